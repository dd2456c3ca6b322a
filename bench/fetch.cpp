// Fetching over TLS: 20 sequential small pages from a local HTTPS server, the client's CPU
// per request beside a baseline of one reused libcurl handle with the same options. The
// server's certificate comes from a test CA that this process, in a mount namespace of its
// own, adds to a copy of the system's CA bundle bound over the bundle itself; so both sides
// read the real bundle path and pay what parsing the system's trust store costs. Prints the
// median of several rounds and how many connections the server saw per round.
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "support/tls_support.h"

namespace trelvo::bench {
namespace {

constexpr int kPages = 20;
constexpr int kRounds = 7;

// Only the calling thread's CPU time is counted, in milliseconds; for example 1 s and 500,000 ns
// give 1000.5.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Sorts its own copy and takes the element at size/2; with kRounds = 7 that is index 3, the true
// middle.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each connection the server sees is identified by its client port, and the set counts each port
// once. A kept-alive connection reuses its port, so twenty requests on one connection count as
// one.
class ConnectionCount {
  public:
    void saw(int port) {
        std::lock_guard lock(mutex_);
        ports_.insert(port);
    }
    // Returns the count and resets it, so each call covers only the requests made since the
    // previous call.
    size_t take() {
        std::lock_guard lock(mutex_);
        size_t n = ports_.size();
        ports_.clear();
        return n;
    }

  private:
    std::mutex mutex_;
    std::set<int> ports_;
};

// libcurl's write callback: returning the full size * count tells libcurl every byte was taken,
// and any other value would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Headers are discarded, but the full length is still returned so that the transfer goes on.
size_t skip_header(char*, size_t size, size_t count, void*) {
    return size * count;
}

// One easy handle kept for every request, with the options the client sets on its own.
class ReusedHandle {
  public:
    // The share object lets DNS results and TLS sessions be reused between transfers, and the easy
    // handle itself keeps its connection for the next request.
    explicit ReusedHandle(const std::string& user_agent) {
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        easy_ = curl_easy_init();
        curl_easy_setopt(easy_, CURLOPT_SHARE, share_);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, user_agent.c_str());
        // An empty proxy string together with NOPROXY "*" keeps environment proxy settings from
        // routing the requests elsewhere.
        curl_easy_setopt(easy_, CURLOPT_PROXY, "");
        curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, 22000L);
        curl_easy_setopt(easy_, CURLOPT_MAXAGE_CONN, 90L);
        // With no CA directory set, verification reads only the default bundle file, which is the
        // one rebound in this process's namespace.
        curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, skip_header);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
    }
    ~ReusedHandle() {
        curl_easy_cleanup(easy_);
        curl_share_cleanup(share_);
    }
    // Success needs libcurl to finish with CURLE_OK and the final response to be exactly 200.
    bool get(const std::string& url) {
        body_.clear();
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        long status = 0;
        return curl_easy_perform(easy_) == CURLE_OK &&
               curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
               status == 200;
    }

  private:
    CURLSH* share_ = nullptr;
    CURL* easy_ = nullptr;
    std::string body_;
};

struct Figures {
    double cpu_ms_per_request;
    size_t connections_per_round;
};

template <class Get>
Figures measure(const char* name, test::LocalTlsServer& server, ConnectionCount& count, Get get) {
    // The warm-up pays for the first connection and the first trust-store parse outside the timed
    // rounds, and take() then drops the warm-up's connection from the count.
    if (!get(server.url("/page/0"))) {  // warm-up: first connection, first parse
        std::fprintf(stderr, "%s: the warm-up request failed\n", name);
        std::exit(1);
    }
    count.take();
    std::vector<double> per_request;
    size_t connections = 0;
    for (int round = 0; round < kRounds; ++round) {
        double start = thread_cpu_ms();
        for (int i = 0; i < kPages; ++i) {
            if (!get(server.url("/page/" + std::to_string(i)))) {
                std::fprintf(stderr, "%s: request %d failed\n", name, i);
                std::exit(1);
            }
        }
        // The round's CPU is divided by the 20 pages, giving a per-request figure.
        per_request.push_back((thread_cpu_ms() - start) / kPages);
        // The largest count over the rounds is kept, so one round that needed new connections
        // still shows.
        connections = std::max(connections, count.take());
    }
    return {median(per_request), connections};
}

int run() {
    test::TestCa ca("Trelvo Bench CA");
    std::ifstream system_bundle(test::system_ca_bundle(), std::ios::binary);
    std::string bundle((std::istreambuf_iterator<char>(system_bundle)),
                       std::istreambuf_iterator<char>());
    // A newline is added when the bundle lacks one, so that the test CA's PEM starts on a line of
    // its own.
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
    // The combined bundle is put in place before the server and either client start, so both sides
    // read it at the real bundle path.
    if (auto reason = test::trust_only_in_private_namespace(bundle + ca.pem())) {
        std::fprintf(stderr, "bench_fetch needs a private mount namespace: %s\n", reason->c_str());
        return 1;
    }
    test::LocalTlsServer server(ca.issue("IP:127.0.0.1"));
    ConnectionCount count;
    const std::string page(2000, 'x');
    server.server().Get(R"(/page/\d+)", [&](const httplib::Request& req, httplib::Response& res) {
        count.saw(req.remote_port);
        res.set_content(page, "text/html; charset=utf-8");
    });
    // Up to 1000 requests per connection and 10 s of idling let a whole round of 20 stay on one
    // connection.
    server.server().set_keep_alive_max_count(1000);
    server.server().set_keep_alive_timeout(10);
    server.start();

    const std::string user_agent = "trelvo-bench";
    auto client = HttpClient::build({user_agent, std::chrono::milliseconds(22000)});
    if (!client) {
        std::fprintf(stderr, "cannot build the client: %s\n", client.error().c_str());
        return 1;
    }
    ReusedHandle baseline(user_agent);
    // The baseline runs first and the client second, and both use the same counter, which each
    // measure() resets after its warm-up.
    Figures base = measure("baseline", server, count,
                           [&](const std::string& url) { return baseline.get(url); });
    Figures ours = measure("client", server, count, [&](const std::string& url) {
        auto result = (*client)->get({.url = url});
        return result && result->status == 200;
    });
    std::printf("%d sequential pages over TLS, median of %d rounds\n", kPages, kRounds);
    std::printf("  reused handle (baseline): %.3f ms CPU per request, %zu connection(s)\n",
                base.cpu_ms_per_request, base.connections_per_round);
    std::printf("  client:                   %.3f ms CPU per request, %zu connection(s)\n",
                ours.cpu_ms_per_request, ours.connections_per_round);
    std::printf("  client / baseline: %.2fx (target at most 1.5x)\n",
                ours.cpu_ms_per_request / base.cpu_ms_per_request);
    return 0;
}

}  // namespace
}  // namespace trelvo::bench

int main() {
    // Setup failures that throw are printed and turned into exit code 1.
    try {
        return trelvo::bench::run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
