#pragma once
// What each build's HTTP transport gives the client members both builds share: libcurl's
// in http_client.cpp, WinHTTP's in http_client_win.cpp.

#include "platform/http_client.h"

namespace trelvo {

struct HttpClient::Impl {
    virtual ~Impl() = default;

    // One GET; a null `sink` collects the body in the response.
    virtual std::expected<HttpResponse, HttpError> perform(const HttpRequest& request,
                                                           const HttpChunkSink* sink) = 0;

    HttpClientOptions options;
};

}  // namespace trelvo
