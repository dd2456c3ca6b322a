#include "sample_site.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "sample_images.h"
#include "sample_pages.h"

namespace trelvo::sample {
namespace {

// Both the bind address and the host in every origin and domain string, so the two sites differ
// only by port.
constexpr const char* kHost = "127.0.0.1";
constexpr const char* kHtmlUtf8 = "text/html; charset=utf-8";

// One prebuilt answer; the body may be HTML in UTF-8 or GBK, image bytes or JSON.
struct Resource {
    std::string body;
    std::string content_type;
    bool page = false;  // answered with the verification redirect while that is on
};

// Keeps unreserved characters and writes every other byte as %XX in upper-case hex, so a whole URL
// fits in one query value. For example ':' (0x3A) gives hex[3]='3' and hex[10]='A', so "%3A";
// multi-byte UTF-8 characters are encoded byte by byte.
std::string percent_encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string origin_of(int port) {
    return std::string("http://") + kHost + ":" + std::to_string(port);
}

// Draws the picture fresh on each call, with a fixed size per kind (a phone is 240x320, for
// example); the QR kind ignores hue. The bmp flag picks the encoder.
std::string image_bytes(const ImageSpec& spec) {
    Picture picture;
    switch (spec.kind) {
        case ImageSpec::ProductPhone:
            picture = product_picture(Silhouette::Phone, spec.hue, 240, 320);
            break;
        case ImageSpec::ProductLaptop:
            picture = product_picture(Silhouette::Laptop, spec.hue, 320, 220);
            break;
        case ImageSpec::ProductBottle:
            picture = product_picture(Silhouette::Bottle, spec.hue, 200, 260);
            break;
        case ImageSpec::Banner:
            picture = product_picture(Silhouette::Banner, spec.hue, 480, 120);
            break;
        case ImageSpec::WechatQr:
            picture = fake_qr_picture();
            break;
    }
    return spec.bmp ? encode_bmp(picture) : encode_png(picture);
}

// Images are never pages, so they stay reachable while verification is on; a repeated path
// overwrites the earlier entry.
void add_images(std::map<std::string, Resource>& to, const std::vector<ImageSpec>& specs) {
    for (const auto& spec : specs)
        to[spec.path] = {image_bytes(spec), spec.bmp ? "image/bmp" : "image/png", false};
}

// A bound server that has not been started holds its socket until it listens and stops.
struct Listener {
    // Held by pointer so the server keeps its address when the Listener is moved, and the raw
    // pointer the thread uses stays valid.
    std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>();
    std::thread thread;
    int port = 0;
    bool bound = false;  // holds a socket that only listen-then-stop releases
    bool started = false;

    bool bind(int wanted) {
        // httplib's default adds SO_REUSEPORT, which would let a second instance share a
        // busy port; SO_REUSEADDR alone still allows a quick restart.
        server->set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        // Port 0 takes whatever port the system hands out; otherwise the result is the wanted
        // port, or -1 when that bind fails, and only a positive port counts as bound.
        port = wanted == 0 ? server->bind_to_any_port(kHost)
                           : (server->bind_to_port(kHost, wanted) ? wanted : -1);
        bound = port > 0;
        return bound;
    }

    // Must follow a successful bind, because listen_after_bind uses the socket that bind created.
    void run() {
        started = true;
        auto ended = std::make_shared<std::atomic<bool>>(false);
        // The lambda shares ended so the wait below also stops if listen_after_bind returns early,
        // for example on failure, instead of spinning forever.
        thread = std::thread([s = server.get(), ended] {
            s->listen_after_bind();
            *ended = true;
        });
        // The socket already listens after bind; wait for the accept loop anyway.
        while (!server->is_running() && !*ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop() {
        // A moved-from Listener, such as the temporary in reset, has a null server and does
        // nothing here.
        if (!server) return;
        if (bound && !started) run();  // httplib closes the socket only of a running server
        // A listener that never bound has no thread, so there is nothing to stop or join.
        if (!thread.joinable()) return;
        server->stop();
        thread.join();
    }

    // Releases the socket and joins the thread first, then replaces every field with a fresh
    // unbound Listener so that bind can be called again; start uses this to try another quote
    // port.
    void reset() {
        stop();
        *this = Listener();
    }

    Listener() = default;
    Listener(Listener&&) = default;
    Listener& operator=(Listener&&) = default;
    ~Listener() { stop(); }
};

// The program tells second-site entries by the second domain ("127.0.0.1:PORT") occurring
// in a URL, so that text must not occur in the quote origin too.
bool domains_clash(int quote_port, int second_port) {
    return std::to_string(quote_port).starts_with(std::to_string(second_port));
}

}  // namespace

struct SampleSite::Impl {
    Listener quote;
    Listener second;
    std::map<std::string, Resource> quote_resources;
    std::map<std::string, Resource> second_resources;
    // Read by both server threads on every page request and written from any thread, hence atomic.
    std::atomic<bool> verification{false};

    std::string quote_origin() const { return origin_of(quote.port); }
    std::string second_origin() const { return origin_of(second.port); }

    void fill_resources();
    void route(Listener& listener, bool is_quote);
    void serve(const httplib::Request& req, httplib::Response& res, bool is_quote);
    bool serve_quote_dynamic(const httplib::Request& req, httplib::Response& res);
    void redirect_to_verification(const httplib::Request& req, httplib::Response& res,
                                  bool is_quote);
};

// Articles flagged gbk are stored as GBK bytes with a gbk charset; if the conversion yields
// nothing, the UTF-8 HTML is kept instead. Every HTML entry is a page subject to the verification
// redirect.
void SampleSite::Impl::fill_resources() {
    for (const auto& spec : second_site_articles()) {
        const std::string html = article_html(spec.path);
        std::string gbk = spec.gbk ? utf8_to_gbk(html) : std::string();
        if (!gbk.empty())
            second_resources[spec.path] = {std::move(gbk), "text/html; charset=gbk", true};
        else
            second_resources[spec.path] = {html, kHtmlUtf8, true};
    }
    second_resources["/"] = {second_home_html(), kHtmlUtf8, true};
    add_images(second_resources, second_site_images());

    quote_resources["/"] = {quote_home_html(), kHtmlUtf8, true};
    quote_resources["/topic-cos.html"] = {cosmetics_topic_html(), kHtmlUtf8, true};
    quote_resources["/cos_price/index.html"] = {cosmetics_frame_html(), kHtmlUtf8, true};
    add_images(quote_resources, quote_site_images());

    // mtime 0: never newer than a real build, so nothing is offered; each build's check
    // (the Linux one and the Windows one under Wine) finds its own entry and succeeds.
    auto entry = [this](const std::string& file) {
        // The URL embeds quote_origin, so fill_resources must run after the quote port is final.
        return nlohmann::json{
            {"file", file},
            {"mtime", 0},
            {"size", 0},
            {"sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
            {"url", quote_origin() + "/download/" + file}};
    };
    const nlohmann::json manifest = {
        {"platforms",
         {{"linux", entry("trelvo-quick-query")}, {"win32", entry("trelvo-quick-query.exe")}}}};
    // Not a page, so the update check still works while verification is on.
    quote_resources["/download/manifest.json"] = {manifest.dump(2), "application/json", false};
}

void SampleSite::Impl::route(Listener& listener, bool is_quote) {
    listener.server->set_keep_alive_timeout(1);  // keeps stop() quick with idle clients
    // ".*" matches every path, so every GET this server receives reaches serve together with the
    // site flag.
    listener.server->Get(".*",
                         [this, is_quote](const httplib::Request& req, httplib::Response& res) {
                             serve(req, res, is_quote);
                         });
}

void SampleSite::Impl::redirect_to_verification(const httplib::Request& req, httplib::Response& res,
                                                bool is_quote) {
    const std::string from = (is_quote ? quote_origin() : second_origin()) + req.target;
    res.set_redirect(quote_origin() + "/yanzheng/index.php?callback=" + percent_encode(from));
}

// Returns true only after writing the response. On false, serve falls back to the static map,
// which has no entry for these paths and answers 404.
bool SampleSite::Impl::serve_quote_dynamic(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/forum.php") {
        const std::string mod = req.get_param_value("mod");
        std::string html;
        if (mod == "forumdisplay") html = thread_list_html();
        if (mod == "viewthread") html = thread_html(req.get_param_value("tid"));
        // An unknown mod, or a tid that thread_html does not know, leaves html empty and so ends
        // in a 404.
        if (html.empty()) return false;
        if (verification) {
            redirect_to_verification(req, res, true);
        } else {
            res.set_content(html, kHtmlUtf8);
        }
        return true;
    }
    // The verification page itself is never redirected, which would otherwise loop.
    if (req.path == "/yanzheng/index.php") {
        res.set_content(verification_html(req.get_param_value("callback")), kHtmlUtf8);
        return true;
    }
    if (req.path == "/yanzheng/pass") {
        // Passing clears the single flag, so both sites open for every visitor.
        verification = false;
        // Only back to our own pages: the callback comes from the visitor.
        const std::string back = req.get_param_value("callback");
        // The trailing "/" keeps an origin that only begins with ours, such as one with a longer
        // host name, from matching.
        if (back.starts_with(quote_origin() + "/") || back.starts_with(second_origin() + "/")) {
            res.set_redirect(back);
        } else {
            res.set_content(verification_passed_html(), kHtmlUtf8);
        }
        return true;
    }
    return false;
}

void SampleSite::Impl::serve(const httplib::Request& req, httplib::Response& res, bool is_quote) {
    // Checked first and on both servers so the switch works even while verification is on; without
    // an on parameter it only reports the state.
    if (req.path == "/_sample/verify") {
        // Any value other than "1" turns verification off.
        if (req.has_param("on")) verification = req.get_param_value("on") == "1";
        res.set_content(verification ? "verification: on\n" : "verification: off\n",
                        "text/plain; charset=utf-8");
        return;
    }
    // The quote site's dynamic paths take precedence over its static map.
    if (is_quote && serve_quote_dynamic(req, res)) return;
    const auto& resources = is_quote ? quote_resources : second_resources;
    const auto it = resources.find(req.path);
    if (it == resources.end()) {
        res.status = 404;
        res.set_content(not_found_html(), kHtmlUtf8);
        return;
    }
    // Non-page resources such as images and the manifest are served regardless of the flag.
    if (it->second.page && verification) {
        redirect_to_verification(req, res, is_quote);
        return;
    }
    res.set_content(it->second.body, it->second.content_type);
}

// The second site is bound first because the clash check needs its port.
std::expected<std::unique_ptr<SampleSite>, std::string> SampleSite::start(int quote_port,
                                                                          int second_port) {
    auto impl = std::make_unique<Impl>();
    if (!impl->second.bind(second_port))
        return std::unexpected("cannot bind " + std::string(kHost) + ":" +
                               std::to_string(second_port));
    // With quote_port 0 the quote site is rebound up to ten more times until its port no longer
    // begins with the second port; a fixed quote port that clashes fails at once.
    for (int attempt = 0;; ++attempt) {
        if (!impl->quote.bind(quote_port))
            return std::unexpected("cannot bind " + std::string(kHost) + ":" +
                                   std::to_string(quote_port));
        if (!domains_clash(impl->quote.port, impl->second.port)) break;
        if (quote_port != 0 || attempt == 10)
            return std::unexpected("quote port " + std::to_string(impl->quote.port) +
                                   " starts with the second site's port " +
                                   std::to_string(impl->second.port));
        // Releases the clashing socket before the next bind.
        impl->quote.reset();
    }
    // The resources need the final ports, and the handlers are installed before run, so no request
    // reaches a server without routes.
    impl->fill_resources();
    impl->route(impl->quote, true);
    impl->route(impl->second, false);
    impl->quote.run();
    impl->second.run();
    // Uses new rather than make_unique because the constructor is private.
    return std::unique_ptr<SampleSite>(new SampleSite(std::move(impl)));
}

SampleSite::SampleSite(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Joins both server threads before impl_ and the maps their handlers read are destroyed.
SampleSite::~SampleSite() {
    impl_->quote.stop();
    impl_->second.stop();
}

std::string SampleSite::quote_origin() const {
    return impl_->quote_origin();
}
std::string SampleSite::second_origin() const {
    return impl_->second_origin();
}
std::string SampleSite::second_domain() const {
    return std::string(kHost) + ":" + std::to_string(impl_->second.port);
}

SiteConfig SampleSite::site_config() const {
    return SiteConfig{
        .quote_origin = quote_origin(),
        .quote_domain = kHost,
        .second_origin = second_origin(),
        .second_domain = second_domain(),
        .wechat_qr_path = "/images/wechat_qr.png",
    };
}

// The same flag that /_sample/verify sets; it applies from the next request on either server.
void SampleSite::set_verification(bool on) {
    impl_->verification = on;
}
bool SampleSite::verification() const {
    return impl_->verification;
}

}  // namespace trelvo::sample
