// [SECTION] Header and body callbacks: tell the final response from redirects, stop at a
//           non-2xx header block, collect or stream the body
// [SECTION] Progress callback: the per-phase time limit
// [SECTION] Client: shared DNS and TLS sessions, kept multi handles (parsed CA bundle, open
//           connections), a fresh easy handle per request
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <mutex>
#include <vector>

#include "common/text.h"
#include "platform/http_client_impl.h"
#include "platform/http_failures.h"

namespace trelvo {

namespace {

// [SECTION] Header and body callbacks

// Worded as libcurl's own text for a header block past its bound.
constexpr std::string_view kHeadersTooLargeText = "Too large response headers: > 307200";

std::string_view trim_ows(std::string_view s) {
    auto is_ows = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
    return s;
}

using SteadyClock = std::chrono::steady_clock;

// State of one request, shared with the libcurl callbacks.
struct Transfer {
    CURL* easy = nullptr;
    const HttpChunkSink* sink = nullptr;  // null: collect the body in `body`
    std::string body;

    // The header block being received (one per response of a redirect chain).
    std::optional<std::string> block_content_type;
    bool block_has_location = false;

    bool final_headers = false;  // the final response's header block is complete
    long status = 0;
    std::optional<std::string> content_type;
    bool stopped_on_status = false;  // we ended the transfer after a non-2xx header block
    bool sink_stopped = false;
    std::optional<uint64_t> max_body;  // bytes
    uint64_t body_bytes = 0;
    bool too_large = false;
    std::exception_ptr sink_error;
    bool out_of_memory = false;  // a callback could not store what arrived
    // libcurl's own words for a failure.
    std::array<char, CURL_ERROR_SIZE> errbuf{};

    // Per-phase limit: set only when the body read gets a limit of its own.
    std::optional<SteadyClock::duration> phase_limit;
    SteadyClock::time_point started;
    SteadyClock::time_point headers_at;  // when the final response's headers were complete
    std::optional<SteadyClock::duration> timed_out_after;  // a phase ran past its limit
};

// The redirects we follow. A 300, 304 or 305 with a Location is an answer of its own.
bool is_followed_redirect(long code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

size_t on_header_line(Transfer* t, std::string_view line) {
    size_t len = line.size();
    if (t->final_headers) return len;  // trailers of a chunked body

    if (line.starts_with("HTTP/")) {
        t->block_content_type.reset();
        t->block_has_location = false;
        return len;
    }
    if (trim_ows(line).empty()) {
        long code = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 100 && code < 200) return len;  // interim response
        // libcurl follows these when they name a Location; their body is not ours.
        if (is_followed_redirect(code) && t->block_has_location) return len;
        t->final_headers = true;
        t->headers_at = SteadyClock::now();
        t->status = code;
        t->content_type = t->block_content_type;
        if (code < 200 || code > 299) {
            // The body of an error response is never read: a slow or broken one must not
            // hide the status.
            t->stopped_on_status = true;
            return 0;
        }
        return len;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_ows(line.substr(colon + 1));
    if (ascii_iequal(name, "content-type")) {
        if (!t->block_content_type) t->block_content_type = std::string(value);
    } else if (ascii_iequal(name, "location")) {
        if (!value.empty()) t->block_has_location = true;
    }
    return len;
}

// No exception may unwind through libcurl: every callback catches all and ends the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    try {
        return on_header_line(t, std::string_view(data, size * count));
    } catch (...) {
        t->out_of_memory = true;
        return 0;
    }
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * count;
    if (!t->final_headers) return len;  // body of a redirect response
    t->body_bytes += len;
    if (t->max_body && t->body_bytes > *t->max_body) {
        t->too_large = true;
        return 0;
    }
    try {
        if (!t->sink) {
            t->body.append(data, len);
            return len;
        }
        if ((*t->sink)(std::string_view(data, len))) return len;
        t->sink_stopped = true;
    } catch (const std::bad_alloc&) {
        t->out_of_memory = true;
    } catch (...) {
        // Never let an exception unwind through libcurl; rethrown once it has returned.
        t->sink_error = std::current_exception();
    }
    return 0;
}

// [SECTION] Progress callback

// libcurl calls this on every turn of the transfer, and at least about once a second while
// the connection is idle; a non-zero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    auto* t = static_cast<Transfer*>(user);
    if (!t->phase_limit) return 0;
    SteadyClock::time_point now = SteadyClock::now();
    SteadyClock::duration elapsed = now - (t->final_headers ? t->headers_at : t->started);
    if (elapsed <= *t->phase_limit) return 0;
    t->timed_out_after = now - t->started;
    return 1;
}

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept;
void share_unlock(CURL*, curl_lock_data data, void* user) noexcept;

std::once_flag g_curl_init_once;
CURLcode g_curl_init_result = CURLE_FAILED_INIT;

// Kept multi handles, one per request in flight. libcurl keeps two things per multi handle
// between transfers: the CA bundle it parsed (about 30 ms of CPU for the system's bundle)
// and the connections it may reuse. A multi handle is used by one thread at a time.
class MultiPool {
  public:
    // give_back runs in a clean-up and must not allocate.
    MultiPool() { idle_.reserve(kMaxIdle); }
    ~MultiPool() { clear(); }

    CURLM* take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                CURLM* multi = idle_.back();
                idle_.pop_back();
                return multi;
            }
        }
        return curl_multi_init();
    }

    void give_back(CURLM* multi) {
        {
            std::lock_guard lock(mutex_);
            if (idle_.size() < kMaxIdle) {
                // Last in, first out: a request after another finds its connection open.
                idle_.push_back(multi);
                return;
            }
        }
        curl_multi_cleanup(multi);
    }

    void clear() {
        std::lock_guard lock(mutex_);
        for (CURLM* multi : idle_) curl_multi_cleanup(multi);
        idle_.clear();
    }

  private:
    // More requests than this at once get multi handles that end with their request.
    static constexpr size_t kMaxIdle = 8;
    std::mutex mutex_;
    std::vector<CURLM*> idle_;
};

// Runs one transfer on `multi` to its end, as curl_easy_perform does on a multi handle of
// its own. `multi_failed` tells a fault of the multi handle itself, not worth keeping.
CURLcode run_transfer(CURLM* multi, CURL* easy, bool& multi_failed) {
    auto as_easy_code = [&](CURLMcode mc) {
        multi_failed = true;
        return mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
    };
    for (;;) {
        int running = 0;
        if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
            return as_easy_code(mc);
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) return msg->data.result;
        }
        if (running == 0) {  // ended without saying how
            multi_failed = true;
            return CURLE_FAILED_INIT;
        }
        // libcurl shortens the wait to its own next timer.
        if (CURLMcode mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr); mc != CURLM_OK) {
            return as_easy_code(mc);
        }
    }
}

}  // namespace

// [SECTION] Client

struct CurlImpl final : HttpClient::Impl {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
    MultiPool multis;

    ~CurlImpl() override {
        // Their connections may still use the share's TLS sessions.
        multis.clear();
        if (share) curl_share_cleanup(share);
    }

    // A fresh easy handle per request. libcurl 7.88 keeps a pointer to the last header of a
    // handle's previous response and follows it when the next response opens with a folded
    // header line (a use after free found by fuzzing), so handles are never reused. What is
    // worth keeping lives in the multi handle a request runs on (the parsed CA bundle, open
    // connections) and in the share (TLS sessions, DNS).
    CURL* take_handle() { return curl_easy_init(); }
    void give_back(CURL* easy) { curl_easy_cleanup(easy); }

    std::expected<HttpResponse, HttpError> perform(const HttpRequest& request,
                                                   const HttpChunkSink* sink) override;

    // What one request holds besides its Transfer, released when it ends.
    struct Handles {
        CurlImpl* impl;
        CURL* easy;
        curl_slist* headers = nullptr;
        CURLU* url = nullptr;
        CURLM* multi = nullptr;
        bool added = false;         // easy is in multi
        bool multi_failed = false;  // multi is not worth keeping
        ~Handles() {
            if (added) curl_multi_remove_handle(multi, easy);
            impl->give_back(easy);
            if (multi && multi_failed) {
                curl_multi_cleanup(multi);
            } else if (multi) {
                impl->multis.give_back(multi);
            }
            if (headers) curl_slist_free_all(headers);
            if (url) curl_url_cleanup(url);
        }
    };
    std::expected<void, HttpError> set_options(const HttpRequest& request, Handles& handles,
                                               Transfer& t) const;
    std::expected<CURLcode, HttpError> transfer(const HttpRequest& request, Handles& handles,
                                                Transfer& t);
};

namespace {

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
    auto* impl = static_cast<CurlImpl*>(user);
    if (data < 0 || data >= CURL_LOCK_DATA_LAST) return;
    try {
        impl->share_locks[data].lock();
    } catch (...) {
        // std::mutex::lock fails only on a broken invariant (a deadlock the system saw).
        std::terminate();
    }
}

void share_unlock(CURL*, curl_lock_data data, void* user) noexcept {
    auto* impl = static_cast<CurlImpl*>(user);
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) impl->share_locks[data].unlock();
}

std::unexpected<HttpError> send_error(const HttpRequest& request, std::string_view reason) {
    return std::unexpected(http_error(HttpErrorKind::Send, {request.url, reason}));
}

// The response, or the error a failed transfer means to the caller.
std::expected<HttpResponse, HttpError> outcome(const HttpRequest& request, CURL* easy, CURLcode rc,
                                               Transfer& t) {
    if (rc != CURLE_OK && !t.stopped_on_status) {
        if (!t.final_headers && t.timed_out_after) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*t.timed_out_after);
            // Worded as libcurl words its own time-out.
            return send_error(request, "Operation timed out after " + std::to_string(ms.count()) +
                                           " milliseconds with 0 bytes received");
        }
        if (!t.final_headers && (rc == CURLE_OUT_OF_MEMORY || t.out_of_memory)) {
            // libcurl runs out of room for one endless header line before its header-size
            // bound sees it; it is the same fault as too many headers.
            return send_error(request, kHeadersTooLargeText);
        }
        if (!t.final_headers) {
            std::string_view reason(t.errbuf.data());
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
                reason.remove_suffix(1);
            }
            return send_error(request, reason.empty() ? curl_easy_strerror(rc) : reason);
        }
        if (t.sink_stopped) {
            return std::unexpected(http_error(HttpErrorKind::SinkStopped));
        }
        if (t.too_large) {
            return std::unexpected(
                http_error(HttpErrorKind::BodyTooLarge, {std::to_string(*t.max_body)}));
        }
        return std::unexpected(http_error(HttpErrorKind::Body));
    }

    HttpResponse response;
    if (!t.final_headers) {
        // No header block was seen (should not happen over HTTP); take what libcurl knows.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.status);
        if (t.status == 0) return send_error(request, "no response");
        if (t.status < 200 || t.status > 299) t.body.clear();
    }
    response.status = static_cast<int>(t.status);
    const char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    response.final_url = effective ? effective : request.url;
    response.content_type = std::move(t.content_type);
    if (response.ok()) response.body = std::move(t.body);
    return response;
}

}  // namespace

std::expected<HttpResponse, HttpError> CurlImpl::perform(const HttpRequest& request,
                                                         const HttpChunkSink* sink) {
    CURL* easy = take_handle();
    if (!easy) return send_error(request, "cannot create a transfer handle");
    Handles handles{this, easy};
    Transfer t;
    t.easy = easy;
    t.sink = sink;
    t.max_body = request.max_body_bytes;
    if (auto set = set_options(request, handles, t); !set) {
        return std::unexpected(std::move(set.error()));
    }
    auto rc = transfer(request, handles, t);
    if (!rc) return std::unexpected(std::move(rc.error()));
    return outcome(request, easy, *rc, t);
}

// The easy handle's options: the URL, the shared caches, no proxy, the redirect rule, the
// time limits and the callbacks.
std::expected<void, HttpError> CurlImpl::set_options(const HttpRequest& request, Handles& handles,
                                                     Transfer& t) const {
    CURL* easy = handles.easy;
    // Spaces are encoded as %20 the way libcurl treats a redirect's Location, so a page's
    // "a b.jpg" loads as a browser would load it.
    handles.url = curl_url();
    if (!handles.url) return send_error(request, "cannot create a URL handle");
    if (CURLUcode uc = curl_url_set(handles.url, CURLUPART_URL, request.url.c_str(),
                                    CURLU_ALLOW_SPACE | CURLU_URLENCODE);
        uc != CURLUE_OK) {
        return send_error(request, curl_url_strerror(uc));
    }

    if (request.extra_header) {
        const std::string header_line =
            request.extra_header->first + ": " + request.extra_header->second;
        handles.headers = curl_slist_append(nullptr, header_line.c_str());
        if (!handles.headers) return send_error(request, "cannot build the request headers");
    }
    auto limit = request.time_limit.value_or(options.time_limit);

    curl_easy_setopt(easy, CURLOPT_CURLU, handles.url);
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errbuf.data());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
    // No proxy of any kind: "" disables proxies even when proxy variables are set.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // The system's bundle alone names the trusted CAs (Debian's hashed folder beside it holds
    // the same certificates). With no folder set, libcurl parses the bundle once per multi
    // handle instead of once per connection.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    char* scheme = nullptr;
    std::string start_scheme;
    if (curl_url_get(handles.url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
        start_scheme = scheme;
    }
    curl_free(scheme);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                     std::string(redirect_protocols(start_scheme)).c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    if (request.body_limit_restarts) {
        // Each phase is watched by the progress callback; curl's own timers only bound what
        // the callback may miss: the connection set-up, and the exchange as a whole.
        t.phase_limit = limit;
        long limit_ms = static_cast<long>(std::clamp<int64_t>(limit.count(), 1, LONG_MAX / 2));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limit_ms);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 2 * limit_ms);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    } else {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    }
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 90L);
    if (handles.headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles.headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    return {};
}

// Runs the request on a kept multi handle. An exception from the sink is rethrown here,
// once libcurl has returned.
std::expected<CURLcode, HttpError> CurlImpl::transfer(const HttpRequest& request, Handles& handles,
                                                      Transfer& t) {
    handles.multi = multis.take();
    if (!handles.multi) return send_error(request, "cannot create a transfer handle");
    if (curl_multi_add_handle(handles.multi, handles.easy) != CURLM_OK) {
        return send_error(request, "cannot start the transfer");
    }
    handles.added = true;

    t.started = SteadyClock::now();
    CURLcode rc = run_transfer(handles.multi, handles.easy, handles.multi_failed);
    if (t.sink_error) std::rethrow_exception(t.sink_error);
    return rc;
}

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::build(
    HttpClientOptions options) {
    std::call_once(g_curl_init_once,
                   [] { g_curl_init_result = curl_global_init(CURL_GLOBAL_ALL); });
    if (g_curl_init_result != CURLE_OK) {
        return std::unexpected(http_setup_error(curl_easy_strerror(g_curl_init_result)));
    }
    if (auto usable = http_options_error(options); !usable) {
        return std::unexpected(std::move(usable.error()));
    }

    auto impl = std::make_unique<CurlImpl>();
    impl->options = std::move(options);
    impl->share = curl_share_init();
    if (!impl->share) return std::unexpected(http_setup_error("share"));
    // Connections are not put in the share: libcurl does not support sharing them between
    // concurrent threads. Each kept multi handle keeps its own instead.
    bool ok =
        curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get()) == CURLSHE_OK &&
        curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, share_lock) == CURLSHE_OK &&
        curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, share_unlock) == CURLSHE_OK &&
        curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
        curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ok) return std::unexpected(http_setup_error("share options"));
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

}  // namespace trelvo
