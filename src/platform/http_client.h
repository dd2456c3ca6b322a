#pragma once
// The shared HTTP client, behind a thread-safe object: libcurl on Linux (one share handle
// for the DNS cache and TLS sessions, kept multi handles for the parsed CA bundle and open
// connections, a fresh easy handle per request), one WinHTTP session on Windows. Blocking
// calls, made from job threads only.
//
// Every request: User-Agent set once at build time, no proxy of any kind (proxy
// environment variables ignored), redirects followed up to 10, no response decompression,
// a time limit (client-wide, or per request) over the whole exchange, or, when the request
// asks for it, over each of its two phases. A redirect never leaves https for http.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace trelvo {

struct HttpClientOptions {
    std::string user_agent;
    std::chrono::milliseconds time_limit{22000};  // per request; see body_limit_restarts
};

struct HttpRequest {
    std::string url;
    // One optional extra request header, e.g. {"Accept-Encoding", "identity"}.
    std::optional<std::pair<std::string, std::string>> extra_header = std::nullopt;
    // Replaces the client-wide time limit for this request.
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt;
    // false: the limit bounds the whole exchange, body included.
    // true: the limit bounds sending the request until the final response's headers are in,
    // then bounds the body read afresh, counted from the end of those headers. Each phase is
    // checked about once a second while the transfer is idle, so it may run up to about a
    // second past the limit; twice the limit is a hard ceiling on the whole exchange.
    bool body_limit_restarts = false;
    // A 2xx body longer than this ends the request with a body error naming the bound,
    // checked as the bytes arrive, so nothing past it is held.
    std::optional<uint64_t> max_body_bytes = std::nullopt;
};

struct HttpResponse {
    int status = 0;
    std::string final_url;                    // after redirects
    std::optional<std::string> content_type;  // absent when the response had none
    std::string body;                         // empty when streamed or when status is not 2xx

    bool ok() const { return status >= 200 && status <= 299; }
};

enum class HttpErrorKind {
    Send,          // no response: bad URL, connection, TLS, time limit, redirect limit
    Body,          // a response began but its body could not be read, in time or at all
    BodyTooLarge,  // the body passed the request's max_body_bytes
    SinkStopped,   // the streaming sink asked to stop
    Count,         // not a kind: how many there are (the text table's length)
};

// The text of a body that could not be read; the update check reports an unreadable
// manifest with it too.
inline constexpr std::string_view kHttpBodyErrorText = "error decoding response body";

// Callers branch on `kind`; `text` is what a user or a log sees.
struct HttpError {
    HttpErrorKind kind;
    std::string text;

    // A body that could not be taken, for whatever reason.
    bool is_body_error() const {
        return kind == HttpErrorKind::Body || kind == HttpErrorKind::BodyTooLarge;
    }
};

// Receives body bytes in arrival order; return false to stop the transfer.
using HttpChunkSink = std::function<bool(std::string_view)>;

class HttpClient {
  public:
    // Fails only when the library cannot be set up or the User-Agent is no valid header value.
    static std::expected<std::shared_ptr<HttpClient>, std::string> build(HttpClientOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET with the whole body read into memory. For a status outside 200-299 the body is
    // not read (the response carries the status only), so a slow or broken error body
    // still gives the status.
    // Errors: send: "error sending request for url (URL): reason"; body: "error decoding
    // response body"; body_too_large: "error decoding response body: larger than N bytes".
    std::expected<HttpResponse, HttpError> get(const HttpRequest& request) const;

    // As `get`, but a 2xx body goes to `sink` in chunks (of at most 16 KiB) and is not kept.
    // When `sink` returns false the call ends with a sink_stopped error ("body sink
    // stopped"); an exception thrown by `sink` ends the transfer and reaches the caller
    // unchanged.
    std::expected<HttpResponse, HttpError> get_streamed(const HttpRequest& request,
                                                        const HttpChunkSink& sink) const;

    // The options it was built with.
    const HttpClientOptions& options() const;

    struct Impl;

  private:
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The protocols a redirect may lead to from a request that started with `start_scheme`:
// those of the start or stronger ("https" from https, "http,https" from http).
std::string_view redirect_protocols(std::string_view start_scheme);

// Standard reason phrase of a status code, or "<unknown status code>".
std::string_view http_reason_phrase(int status);

// "HTTP 404 Not Found"
std::string http_status_error(int status);

}  // namespace trelvo
