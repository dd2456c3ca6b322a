// The job wrapper: one message for every outcome of a job's body.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/job_thread.h"

namespace trelvo {
namespace {

// Builds an UpdateDownload message whose error field is what every case compares; nullopt stands
// for success.
WorkerMsg download_result(std::optional<std::string> error) {
    return WorkerMsg{WorkerMsg::UpdateDownload{std::move(error)}};
}

TEST(RunJob, SendsTheBodysMessageOrTheErrorMadeFromWhatItThrew) {
    struct Case {
        const char* name;
        std::function<WorkerMsg()> body;
        std::optional<std::string> error;
    };
    // A returned message must pass through unchanged. For a thrown std::exception, its what() goes
    // through the error builder, which here prefixes "failed: ". Any other thrown value goes
    // through it as "unknown error".
    const Case cases[] = {
        {"result", [] { return download_result(std::nullopt); }, std::nullopt},
        {"result with error", [] { return download_result("x"); }, "x"},
        {"std exception", []() -> WorkerMsg { throw std::runtime_error("boom"); }, "failed: boom"},
        {"anything else", []() -> WorkerMsg { throw 7; }, "failed: unknown error"},
    };
    for (const Case& c : cases) {
        auto [sender, receiver] = make_channel<WorkerMsg>();
        run_job(sender, c.body,
                [](const std::string& e) { return download_result("failed: " + e); });
        auto message = receiver.try_recv();
        ASSERT_TRUE(message) << c.name;
        EXPECT_EQ(std::get<WorkerMsg::UpdateDownload>(message->payload).error, c.error) << c.name;
        EXPECT_FALSE(receiver.try_recv()) << c.name << ": exactly one message";
    }
}

TEST(RunJob, AGoneReceiverIsOneRefusedSendAndNothingElse) {
    auto [sender, receiver] = make_channel<WorkerMsg>();
    { auto dropped = std::move(receiver); }
    run_job(
        sender, []() -> WorkerMsg { throw std::runtime_error("boom"); },
        [](const std::string& e) { return download_result(e); });
    EXPECT_EQ(sender.refused_sends(), 1u);
}

}  // namespace
}  // namespace trelvo
