// The update download: streams the published build into a fixed temporary file while
// hashing it, then checks its size and digest.

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "common/job_thread.h"
#include "platform/os.h"
#include "platform/sha256.h"
#include "update/update_failures.h"
#include "update/update_jobs.h"

namespace trelvo {

namespace {

#ifdef _WIN32
constexpr const char* kDownloadName = "trelvo_update.tmp.exe";
#else
constexpr const char* kDownloadName = "trelvo_update.tmp";
#endif

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

std::optional<std::string> run_download(const PlatformEntry& entry, const HttpClient& client) {
    HttpRequest request;
    request.url = entry.url;
    // The stored bytes must be the published ones, so no content coding.
    request.extra_header = {"Accept-Encoding", "identity"};
    request.time_limit = update_download_time_limit(entry.size);

    // The folder is asked for once the response is known to be good.
    std::filesystem::path path;
    std::optional<os::OutFile> file;
    std::optional<std::string> create_error;
    auto open_file = [&] {
        if (file || create_error) return file.has_value();
        auto where = update_download_path();
        if (!where) {
            create_error = update_failure(UpdateFailure::temp_file_create, {where.error()});
            return false;
        }
        path = *where;
        auto created = os::OutFile::create(path);
        if (created) {
            file.emplace(std::move(*created));
        } else {
            create_error = update_failure(UpdateFailure::temp_file_create, {created.error()});
        }
        return file.has_value();
    };

    // Whatever ends the download short of a verified file deletes what was written, on
    // every path, exceptions included: a partial file is of no use and may be large.
    struct Discard {
        std::optional<os::OutFile>& file;
        const std::filesystem::path& path;
        bool keep = false;
        ~Discard() {
            if (keep || !file) return;
            file->close();
            remove_quietly(path);
        }
    } discard{file, path};

    // Each chunk is written and hashed before the next one arrives; nothing of the body is
    // kept in memory.
    Sha256 hash;
    uint64_t count = 0;
    std::optional<std::string> write_error;
    std::optional<uint64_t> oversize;  // bytes counted when the body passed the entry's size
    auto sink = [&](std::string_view chunk) {
        // A body longer than announced is wrong already; more of it would only fill the disk.
        if (!open_file()) return false;
        if (chunk.size() > entry.size - count) {
            oversize = count + chunk.size();
            return false;
        }
        if (auto error = file->write_all(chunk)) {
            write_error = update_failure(UpdateFailure::temp_file_write, {*error});
            return false;
        }
        hash.update(chunk);
        count += chunk.size();
        return true;
    };
    auto size_mismatch = [&](uint64_t got) {
        return update_failure(UpdateFailure::download_size,
                              {std::to_string(got), std::to_string(entry.size)});
    };

    auto response = client.get_streamed(request, sink);
    if (create_error) return create_error;
    if (write_error) return write_error;
    if (oversize) return size_mismatch(*oversize);
    if (!response) {
        if (file || response.error().is_body_error()) {
            return update_failure(UpdateFailure::download_read, {response.error().text});
        }
        return update_failure(UpdateFailure::download_request, {response.error().text});
    }
    if (!response->ok()) {
        return update_failure(UpdateFailure::download_status,
                              {http_status_error(response->status)});
    }
    if (!open_file()) return create_error;  // an empty body never reached the sink

    if (count != entry.size) return size_mismatch(count);
    if (hash.hex_digest() != entry.sha256) return update_failure(UpdateFailure::download_digest);
    // A failed close can mean bytes never reached the disk.
    if (auto error = file->close()) return update_failure(UpdateFailure::temp_file_write, {*error});
    discard.keep = true;
    return std::nullopt;
}

}  // namespace

std::expected<std::filesystem::path, std::string> update_download_path() {
    auto dir = os::temp_dir();
    if (!dir) return std::unexpected(dir.error());
    return *dir / kDownloadName;
}

std::chrono::seconds update_download_time_limit(uint64_t size) {
    return std::chrono::seconds(std::clamp<uint64_t>(size / 51200, 480, 3480) + 120);
}

void update_download_job(Sender<WorkerMsg> sender, PlatformEntry entry,
                         std::shared_ptr<const HttpClient> client) {
    run_job(
        sender,
        [&] {
            return WorkerMsg{WorkerMsg::UpdateDownload{
                run_download(entry, checked_handle(client, "HTTP client"))}};
        },
        [](const std::string& error) {
            return WorkerMsg{WorkerMsg::UpdateDownload{
                update_failure(UpdateFailure::download_request, {error})}};
        });
}

}  // namespace trelvo
