// The client's members both builds share; each build's transport and `build` are in
// http_client.cpp (libcurl) or http_client_win.cpp (WinHTTP).
#include "platform/http_client.h"
#include "platform/http_client_impl.h"

namespace trelvo {

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpClient::~HttpClient() = default;

const HttpClientOptions& HttpClient::options() const {
    return impl_->options;
}

std::expected<HttpResponse, HttpError> HttpClient::get(const HttpRequest& request) const {
    return impl_->perform(request, nullptr);
}

std::expected<HttpResponse, HttpError> HttpClient::get_streamed(const HttpRequest& request,
                                                                const HttpChunkSink& sink) const {
    return impl_->perform(request, &sink);
}

}  // namespace trelvo
