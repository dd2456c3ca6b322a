// The update download: streams the published build into a temporary file of its own while
// hashing it, then checks its size and digest.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/job_thread.h"
#include "platform/http_client.h"
#include "platform/os.h"
#include "platform/sha256.h"
#include "update/update_failures.h"
#include "update/update_jobs.h"

namespace trelvo {

namespace {

#ifdef _WIN32
constexpr std::string_view kDownloadSuffix = ".tmp.exe";
#else
constexpr std::string_view kDownloadSuffix = ".tmp";
#endif
constexpr std::string_view kDownloadPrefix = "trelvo_update.";

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// The process id in a download's name "trelvo_update.<pid>.<unique><suffix>", or nothing
// for any other name.
std::optional<uint64_t> download_owner(std::string_view name) {
    if (name.size() <= kDownloadPrefix.size() + kDownloadSuffix.size() ||
        !name.starts_with(kDownloadPrefix) || !name.ends_with(kDownloadSuffix)) {
        return std::nullopt;
    }
    name.remove_prefix(kDownloadPrefix.size());
    name.remove_suffix(kDownloadSuffix.size());
    const size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot > 10 || dot + 1 == name.size()) {
        return std::nullopt;
    }
    uint64_t pid = 0;
    for (char c : name.substr(0, dot)) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + static_cast<uint64_t>(c - '0');
    }
    return pid;
}

// Each download has a name of its own, so one whose program has ended would stay for ever:
// those are removed. A download of a program still running is its own to keep.
void remove_downloads_of_ended_programs(const std::filesystem::path& dir) {
    const uint64_t self = os::current_process_id();
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto owner = download_owner(it->path().filename().string());
        if (!owner || *owner == self || os::process_running(*owner)) continue;
        std::error_code kind;
        if (!it->is_symlink(kind) && it->is_regular_file(kind)) remove_quietly(it->path());
    }
}

HttpRequest download_request(const PlatformEntry& entry) {
    HttpRequest request;
    request.url = entry.url;
    // The stored bytes must be the published ones, so no content coding.
    request.extra_header = {"Accept-Encoding", "identity"};
    request.time_limit = update_download_time_limit(entry.size);
    return request;
}

// The temporary file a download is written to. The folder is asked for once the response is
// known to be good. Whatever ends the download short of a verified file deletes what was
// written, on every path, exceptions included: a partial file is of no use and may be large.
class DownloadFile {
  public:
    explicit DownloadFile(uint64_t size) : size_(size) {}
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;
    ~DownloadFile() {
        if (keep_ || !file_) return;
        file_->close();
        remove_quietly(path_);
    }

    // Creates the file on the first call; later calls tell whether that succeeded.
    bool open() {
        if (!file_ && !error_) create();
        return file_.has_value();
    }
    bool is_open() const { return file_.has_value(); }
    os::OutFile& file() { return *file_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }
    void keep() { keep_ = true; }

  private:
    void create() {
        auto dir = os::temp_dir();
        if (!dir) {
            error_ = update_failure(UpdateFailure::TempFileCreate, {dir.error()});
            return;
        }
        remove_downloads_of_ended_programs(*dir);
        // A build larger than the free space would fill the disk before failing.
        if (auto free = os::free_space(*dir); free && *free < size_) {
            error_ = update_failure(UpdateFailure::TempSpace,
                                    {std::to_string(size_), std::to_string(*free)});
            return;
        }
        // A name of this download's own: another copy of the program downloading at the
        // same time can never truncate or overwrite it.
        const std::string prefix =
            std::string(kDownloadPrefix) + std::to_string(os::current_process_id()) + ".";
        auto created = os::OutFile::create_unique(*dir, prefix, kDownloadSuffix, path_);
        if (created) {
            file_.emplace(std::move(*created));
        } else {
            error_ = update_failure(UpdateFailure::TempFileCreate, {created.error()});
        }
    }

    uint64_t size_;
    std::filesystem::path path_;
    std::optional<os::OutFile> file_;
    std::optional<std::string> error_;
    bool keep_ = false;
};

// Each chunk is written and hashed before the next one arrives; nothing of the body is kept
// in memory.
struct DownloadSink {
    DownloadSink(DownloadFile& target, uint64_t expected_size)
        : target(target), expected_size(expected_size) {}

    DownloadFile& target;
    uint64_t expected_size;
    Sha256 hash;
    uint64_t count = 0;
    std::optional<std::string> write_error;
    std::optional<uint64_t> oversize;  // bytes counted when the body passed the entry's size

    bool write(std::string_view chunk) {
        // A body longer than announced is wrong already; more of it would only fill the disk.
        if (!target.open()) return false;
        if (chunk.size() > expected_size - count) {
            oversize = count + chunk.size();
            return false;
        }
        if (auto written = target.file().write_all(chunk); !written) {
            write_error = update_failure(UpdateFailure::TempFileWrite, {written.error()});
            return false;
        }
        hash.update(chunk);
        count += chunk.size();
        return true;
    }
};

std::string size_mismatch(uint64_t got, uint64_t expected) {
    return update_failure(UpdateFailure::DownloadSize,
                          {std::to_string(got), std::to_string(expected)});
}

// The failure that ended the transfer, or nothing when the response arrived whole.
std::optional<std::string> transfer_failure(const std::expected<HttpResponse, HttpError>& response,
                                            const DownloadFile& target, const DownloadSink& sink) {
    if (target.error()) return target.error();
    if (sink.write_error) return sink.write_error;
    if (sink.oversize) return size_mismatch(*sink.oversize, sink.expected_size);
    if (!response) {
        if (target.is_open() || response.error().is_body_error()) {
            return update_failure(UpdateFailure::DownloadRead, {response.error().text});
        }
        return update_failure(UpdateFailure::DownloadRequest, {response.error().text});
    }
    if (!response->ok()) {
        return update_failure(UpdateFailure::DownloadStatus, {http_status_error(response->status)});
    }
    return std::nullopt;
}

// Checks the written file against the entry and closes it.
std::optional<std::string> verify_and_close(const PlatformEntry& entry, DownloadFile& target,
                                            DownloadSink& sink) {
    if (sink.count != entry.size) return size_mismatch(sink.count, entry.size);
    if (sink.hash.hex_digest() != entry.sha256) {
        return update_failure(UpdateFailure::DownloadDigest);
    }
    // A failed close can mean bytes never reached the disk.
    if (auto closed = target.file().close(); !closed) {
        return update_failure(UpdateFailure::TempFileWrite, {closed.error()});
    }
    return std::nullopt;
}

WorkerMsg::UpdateDownload run_download(const PlatformEntry& entry, const HttpClient& client) {
    using Result = WorkerMsg::UpdateDownload;
    DownloadFile target(entry.size);
    DownloadSink sink(target, entry.size);
    auto response = client.get_streamed(
        download_request(entry), [&sink](std::string_view chunk) { return sink.write(chunk); });
    if (auto failure = transfer_failure(response, target, sink)) return Result{failure};
    if (!target.open()) return Result{target.error()};  // an empty body never reached the sink
    if (auto failure = verify_and_close(entry, target, sink)) return Result{failure};
    target.keep();
    return Result{std::nullopt, target.path()};
}

}  // namespace

std::chrono::seconds update_download_time_limit(uint64_t size) {
    return std::chrono::seconds(std::clamp<uint64_t>(size / 51200, 480, 3480) + 120);
}

void update_download_job(JobHandles h, PlatformEntry entry) {
    run_job(
        h.sender,
        [&] { return WorkerMsg{run_download(entry, checked_handle(h.client, "HTTP client"))}; },
        [](const std::string& error) {
            return WorkerMsg{
                WorkerMsg::UpdateDownload{update_failure(UpdateFailure::DownloadRequest, {error})}};
        });
}

}  // namespace trelvo
