#pragma once
// Helpers for the network tests: a gate that holds server handlers until the test ends, a
// slow answer, and the scratch folder (TempDir) they use.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/http_client.h"
#include "support/local_server.h"
#include "support/test_folders.h"

namespace trelvo::test {

// Server handlers wait here to play a server that never answers. Opened by the test's
// teardown before the server stops, so a stopping server never waits out the full delay.
class Gate {
  public:
    void wait(std::chrono::milliseconds at_most = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, at_most, [this] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Answers `status` (200 when not given) and sends "<html>" of a body whose rest waits at
// `gate`: a body that stalls until the test ends.
inline void serve_stalled_body(httplib::Server& server, const std::string& path, Gate& gate,
                               std::optional<int> status = std::nullopt) {
    server.Get(path, [&gate, status](const httplib::Request&, httplib::Response& res) {
        if (status) res.status = *status;
        res.set_chunked_content_provider("text/html", [&gate](size_t, httplib::DataSink& sink) {
            sink.write("<html>", 6);
            gate.wait();
            sink.done();
            return true;
        });
    });
}

// Answers 200 with `body` in two halves: the headers after `head_delay`, the first half at
// once, the second half `body_delay` later.
inline void serve_slowly(httplib::Server& server, const std::string& path, std::string body,
                         std::string content_type, std::chrono::milliseconds head_delay,
                         std::chrono::milliseconds body_delay) {
    server.Get(path, [=](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(head_delay);
        res.set_chunked_content_provider(content_type, [=](size_t, httplib::DataSink& sink) {
            size_t half = body.size() / 2;
            if (!sink.write(body.data(), half)) return false;
            std::this_thread::sleep_for(body_delay);
            if (!sink.write(body.data() + half, body.size() - half)) return false;
            sink.done();
            return true;
        });
    });
}

// A local server and a client builder for client tests; the gate opens before the server
// stops.
class HttpClientFixture : public ::testing::Test {
  protected:
    ~HttpClientFixture() override { gate.open(); }

    std::shared_ptr<HttpClient> make_client(std::chrono::milliseconds limit) {
        auto built = HttpClient::build({.user_agent = "trelvo-test/1.0", .time_limit = limit});
        EXPECT_TRUE(built.has_value());
        return built.value_or(nullptr);
    }

    Gate gate;
    LocalServer srv;
};

}  // namespace trelvo::test
