// [SECTION] Handles and texts: owned WinHTTP handles, error texts, URL preparation
// [SECTION] One exchange: redirects, headers, body under the time limits
// [SECTION] Client: one WinHTTP session shared by every thread
//
// The shared HTTP client on Windows: one WinHTTP session (it pools connections and TLS
// sessions itself), used synchronously from the job threads; redirects are followed here. The time
// limit is kept by handing WinHTTP, before each blocking call, the time that is left; so a request
// never runs much past its deadline, and a body that trickles in is cut off between reads.
#include <windows.h>
// After windows.h:
#include <shlwapi.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>

#include "common/text.h"
#include "platform/http_client.h"
#include "platform/http_client_impl.h"
#include "platform/http_failures.h"
#include "platform/win_text.h"

namespace trelvo {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr size_t kChunkSize = 16 * 1024;

// [SECTION] Handles and texts

struct HandleCloser {
    void operator()(void* handle) const {
        if (handle) WinHttpCloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The system's text for a WinHTTP error (its messages live in winhttp.dll) or any other.
std::string winhttp_error_text(DWORD code) {
    if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
        wchar_t* buffer = nullptr;
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"winhttp.dll"), code, 0,
                           reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        std::wstring message = length > 0 && buffer ? std::wstring(buffer, length) : L"";
        if (buffer) LocalFree(buffer);
        while (!message.empty() &&
               (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
            message.pop_back();
        }
        if (code == ERROR_WINHTTP_TIMEOUT && message.empty()) message = L"The operation timed out";
        if (!message.empty()) {
            return win::to_utf8(message) + " (os error " + std::to_string(code) + ")";
        }
    }
    return win::error_text(code);
}

// Spaces, control bytes and bytes of non-ASCII characters are sent percent-encoded, as
// browsers (and the Linux build) send them; WinHTTP then sees plain ASCII and is told not
// to escape anything again.
std::wstring prepare_url(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(url.size());
    for (char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) {
            encoded.push_back('%');
            encoded.push_back(kHex[b >> 4]);
            encoded.push_back(kHex[b & 0x0F]);
        } else {
            encoded.push_back(c);
        }
    }
    return win::to_wide(encoded);
}

// Header values come back as UTF-16 that WinHTTP decoded from their bytes in the ANSI code
// page (windows-1252 turns 0x8A into U+0160). Encoding them back in that code page gives
// the bytes again, as long as the round trip is exact; otherwise each unit up to U+00FF is
// taken as one byte and anything else as '?'.
std::string header_bytes(const std::wstring& value) {
    if (value.empty()) return {};
    const int units = static_cast<int>(value.size());
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, value.data(), units,
                                           nullptr, 0, nullptr, &lossy);
    if (length > 0 && !lossy) {
        std::string bytes(static_cast<size_t>(length), '\0');
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, value.data(), units, bytes.data(), length,
                            nullptr, &lossy);
        std::wstring back(value.size(), L'\0');
        const int back_units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, back.data(),
                                                   static_cast<int>(back.size()));
        if (!lossy && back_units == units && back == value) return bytes;
    }
    std::string bytes;
    bytes.reserve(value.size());
    for (wchar_t c : value) bytes.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return bytes;
}

std::optional<std::wstring> query_header_text(HINTERNET request, DWORD query) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    value.resize(size / sizeof(wchar_t));
    return value;
}

// Milliseconds left until `deadline`, at least 1 (0 would mean "no time limit" to WinHTTP).
int left_ms(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 1, INT32_MAX));
}

void limit_next_call(HINTERNET request, SteadyClock::time_point deadline) {
    const int ms = left_ms(deadline);
    WinHttpSetTimeouts(request, ms, ms, ms, ms);
    DWORD response_ms = static_cast<DWORD>(ms);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms,
                     sizeof(response_ms));
}

}  // namespace

struct WinHttpImpl final : HttpClient::Impl {
    Handle session;

    std::expected<HttpResponse, HttpError> perform(const HttpRequest& request,
                                                   const HttpChunkSink* sink) override;
};

namespace {

// [SECTION] One exchange

// The next URL of a redirect: `location` resolved against `base`, both already ASCII.
std::optional<std::wstring> resolve_location(const std::wstring& base,
                                             const std::wstring& location) {
    DWORD length = 0;
    wchar_t probe[1];
    UrlCombineW(base.c_str(), location.c_str(), probe, &length, 0);
    if (length == 0) return std::nullopt;
    std::wstring combined(length + 1, L'\0');
    length = static_cast<DWORD>(combined.size());
    if (UrlCombineW(base.c_str(), location.c_str(), combined.data(), &length, 0) != S_OK) {
        return std::nullopt;
    }
    combined.resize(length);
    return combined;
}

// The redirects we follow. A 300, 304 or 305 with a Location is an answer of its own.
bool follows(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::unexpected<HttpError> body_error() {
    return std::unexpected(http_error(HttpErrorKind::Body));
}

std::unexpected<HttpError> send_error(const HttpRequest& request, std::string_view reason) {
    return std::unexpected(http_error(HttpErrorKind::Send, {request.url, reason}));
}

// The final hop of a request: its URL, its open handles and its status.
struct Exchange {
    std::wstring url;
    Handle connection;
    Handle handle;
    DWORD status = 0;
};

// Opens the connection and request handle for `exchange.url`, with the options every
// request carries. Tells whether the hop is https.
std::expected<bool, HttpError> open_hop(HINTERNET session, const HttpRequest& request,
                                        Exchange& exchange) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(exchange.url.c_str(), 0, 0, &parts)) {
        return send_error(request, "invalid URL: " + winhttp_error_text(GetLastError()));
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return send_error(request, "unsupported URL scheme");
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // The fragment is the browser's, never the server's (libcurl sends none either);
    // a redirect's target may carry one too.
    if (const size_t hash = path.find(L'#'); hash != std::wstring::npos) path.resize(hash);
    if (path.empty()) path = L"/";

    exchange.handle.reset();
    exchange.connection.reset(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
    if (!exchange.connection) return send_error(request, winhttp_error_text(GetLastError()));
    const wchar_t* accept[] = {L"*/*", nullptr};
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    exchange.handle.reset(WinHttpOpenRequest(exchange.connection.get(), L"GET", path.c_str(),
                                             nullptr, WINHTTP_NO_REFERER, accept,
                                             secure | WINHTTP_FLAG_ESCAPE_DISABLE));
    if (!exchange.handle) return send_error(request, winhttp_error_text(GetLastError()));
    // No cookies kept or sent back: the request carries only the headers the client
    // sets, as on Linux.
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(exchange.handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled,
                     sizeof(disabled));
    return parts.nScheme == INTERNET_SCHEME_HTTPS;
}

// Sends the hop's request and waits for its response headers; the status.
std::expected<DWORD, HttpError> send_hop(const HttpRequest& request, const std::wstring& extra,
                                         SteadyClock::time_point deadline, HINTERNET handle) {
    limit_next_call(handle, deadline);
    if (!WinHttpSendRequest(handle, extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
                            extra.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0)) {
        return send_error(request, winhttp_error_text(GetLastError()));
    }
    limit_next_call(handle, deadline);
    if (!WinHttpReceiveResponse(handle, nullptr)) {
        return send_error(request, winhttp_error_text(GetLastError()));
    }
    DWORD status = 0;
    DWORD status_size = sizeof(status);
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return send_error(request, "no response");
    }
    return status;
}

// Redirects are followed here rather than by WinHTTP, so the final URL is known and
// every hop counts against the one deadline.
std::expected<void, HttpError> follow_redirects(HINTERNET session, const HttpRequest& request,
                                                SteadyClock::time_point deadline,
                                                Exchange& exchange) {
    std::wstring extra;
    if (request.extra_header) {
        extra = win::to_wide(request.extra_header->first + ": " + request.extra_header->second);
    }
    exchange.url = prepare_url(request.url);
    std::string_view start_scheme;
    for (int redirects = 0;; ++redirects) {
        auto https = open_hop(session, request, exchange);
        if (!https) return std::unexpected(std::move(https.error()));
        if (redirects == 0) start_scheme = *https ? "https" : "http";
        auto status = send_hop(request, extra, deadline, exchange.handle.get());
        if (!status) return std::unexpected(std::move(status.error()));
        exchange.status = *status;
        if (!follows(exchange.status)) return {};
        auto location = query_header_text(exchange.handle.get(), WINHTTP_QUERY_LOCATION);
        // A redirect without a target is the answer.
        if (!location || location->empty()) return {};
        if (redirects == 10) return send_error(request, "Maximum (10) redirects followed");
        auto next = resolve_location(exchange.url, prepare_url(header_bytes(*location)));
        if (!next) return send_error(request, "invalid redirect target");
        // A redirect may keep or raise the start's protection, never lower it.
        if (redirect_protocols(start_scheme) == "https" &&
            !ascii_iequal(win::to_utf8(next->substr(0, 6)), "https:")) {
            return send_error(request, "redirect from https to http refused");
        }
        exchange.url = std::move(*next);
    }
}

// Reads a 2xx body into `body` or hands it to `sink`, within the deadline and the bound.
std::expected<void, HttpError> read_body(HINTERNET req, const HttpRequest& request,
                                         const HttpChunkSink* sink,
                                         SteadyClock::time_point deadline, std::string& body) {
    std::array<char, kChunkSize> buffer;
    uint64_t body_bytes = 0;
    while (true) {
        // Ask what has arrived, then read only that: a read of more would wait for it.
        limit_next_call(req, deadline);
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(req, &available) || SteadyClock::now() >= deadline) {
            return body_error();
        }
        if (available == 0) return {};
        DWORD read = 0;
        DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
        if (request.max_body_bytes) {
            // One byte past the bound is enough to know the body is too large.
            const uint64_t room = *request.max_body_bytes - body_bytes;
            if (room < wanted) wanted = static_cast<DWORD>(room + 1);
        }
        if (!WinHttpReadData(req, buffer.data(), wanted, &read)) return body_error();
        if (read == 0) return {};
        body_bytes += read;
        if (request.max_body_bytes && body_bytes > *request.max_body_bytes) {
            // Nothing past the bound is kept or handed on.
            return std::unexpected(
                http_error(HttpErrorKind::BodyTooLarge, {std::to_string(*request.max_body_bytes)}));
        }
        const std::string_view chunk(buffer.data(), read);
        if (!sink) {
            body.append(chunk);
        } else if (!(*sink)(chunk)) {
            // An exception from the sink leaves through here; the handles close on the way.
            return std::unexpected(http_error(HttpErrorKind::SinkStopped));
        }
    }
}

}  // namespace

std::expected<HttpResponse, HttpError> WinHttpImpl::perform(const HttpRequest& request,
                                                            const HttpChunkSink* sink) {
    const auto limit = request.time_limit.value_or(options.time_limit);
    auto deadline = SteadyClock::now() + limit;
    Exchange exchange;
    if (auto followed = follow_redirects(session.get(), request, deadline, exchange); !followed) {
        return std::unexpected(std::move(followed.error()));
    }

    HINTERNET req = exchange.handle.get();
    HttpResponse response;
    response.status = static_cast<int>(exchange.status);
    response.final_url = win::to_utf8(exchange.url);
    if (auto type = query_header_text(req, WINHTTP_QUERY_CONTENT_TYPE)) {
        response.content_type = header_bytes(*type);
    }
    // The body of an error response is never read: a slow or broken one must not hide
    // the status.
    if (!response.ok()) return response;

    // With a limit per phase the body is timed afresh from the end of the headers.
    if (request.body_limit_restarts) deadline = SteadyClock::now() + limit;
    if (auto read = read_body(req, request, sink, deadline, response.body); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return response;
}

// [SECTION] Client

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::build(
    HttpClientOptions options) {
    if (auto usable = http_options_error(options); !usable) {
        return std::unexpected(std::move(usable.error()));
    }
    auto impl = std::make_unique<WinHttpImpl>();
    // No proxy of any kind: neither the system's Internet settings nor the environment.
    impl->session.reset(WinHttpOpen(win::to_wide(options.user_agent).c_str(),
                                    WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0));
    if (!impl->session) {
        return std::unexpected(http_setup_error(winhttp_error_text(GetLastError())));
    }
    impl->options = std::move(options);
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

}  // namespace trelvo
