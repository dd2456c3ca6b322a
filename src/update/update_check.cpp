// The start-up update check: reads this platform's entry of the published manifest and
// decides whether it is a newer build.

#include <charconv>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "common/job_thread.h"
#include "common/json_depth.h"
#include "platform/http_client.h"
#include "platform/os.h"
#include "update/update_failures.h"
#include "update/update_jobs.h"

namespace trelvo {

namespace {

using nlohmann::json;

#ifdef _WIN32
constexpr std::string_view kPlatformKey = "win32";
#else
// A Windows build would not run here, so this build reads its own entry.
constexpr std::string_view kPlatformKey = "linux";
#endif

// A manifest is a few hundred bytes; a longer body is refused as it arrives.
constexpr uint64_t kManifestBodyLimit = 1u << 20;

std::string float_text(double value) {
    // The shortest digits that read back as the same number, written out without an
    // exponent; a whole number keeps a ".0" so it still reads as floating point.
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc()) return std::to_string(value);
    std::string_view sci(buffer, static_cast<size_t>(end - buffer));
    std::string text;
    if (sci.starts_with('-')) {
        text = "-";
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    int exponent = std::stoi(std::string(sci.substr(e + 1)));
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    // digits d1 d2 ... stand for d1.d2... times ten to the exponent
    if (exponent < 0) {
        text += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
        text += digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0') + ".0";
    } else {
        text += digits.substr(0, static_cast<size_t>(exponent) + 1) + "." +
                digits.substr(static_cast<size_t>(exponent) + 1);
    }
    return text;
}

// How a decoding error names the value it found.
std::string value_name(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<int64_t>()) + "`";
        case json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
        case json::value_t::number_float:
            return "floating point `" + float_text(value.get<double>()) + "`";
        case json::value_t::string:
            return "string \"" + value.get_ref<const std::string&>() + "\"";
        case json::value_t::array:
            return "sequence";
        default:
            return "map";
    }
}

std::string invalid_type(const json& value, std::string_view expected) {
    return "invalid type: " + value_name(value) + ", expected " + std::string(expected);
}

using Error = std::string;

std::optional<Error> read_string(const json& value, std::string& out) {
    if (!value.is_string()) return invalid_type(value, "a string");
    out = value.get_ref<const std::string&>();
    return std::nullopt;
}

std::optional<Error> read_i64(const json& value, int64_t& out) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<int64_t>();
        return std::nullopt;
    }
    if (value.is_number_unsigned()) {
        uint64_t n = value.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return "invalid value: integer `" + std::to_string(n) + "`, expected i64";
        }
        out = static_cast<int64_t>(n);
        return std::nullopt;
    }
    return invalid_type(value, "i64");
}

std::optional<Error> read_u64(const json& value, uint64_t& out) {
    if (value.is_number_unsigned()) {
        out = value.get<uint64_t>();
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        int64_t n = value.get<int64_t>();
        if (n < 0) return "invalid value: integer `" + std::to_string(n) + "`, expected u64";
        out = static_cast<uint64_t>(n);
        return std::nullopt;
    }
    return invalid_type(value, "u64");
}

// The five fields in their array order; the object form reports missing ones in this order.
enum Field { File, Mtime, Size, Sha256, Url, FieldCount };
constexpr std::string_view kFieldNames[FieldCount] = {"file", "mtime", "size", "sha256", "url"};

std::optional<Error> read_field(Field field, const json& value, PlatformEntry& entry) {
    switch (field) {
        case File:
            return read_string(value, entry.file);
        case Mtime:
            return read_i64(value, entry.mtime);
        case Size:
            return read_u64(value, entry.size);
        case Sha256:
            return read_string(value, entry.sha256);
        default:
            return read_string(value, entry.url);
    }
}

std::expected<PlatformEntry, Error> decode_entry(const json& value) {
    PlatformEntry entry;
    if (value.is_object()) {
        bool seen[FieldCount] = {};
        // The object's keys come in ascending byte order; each known value is converted as
        // it is met, so a bad value wins over a missing field.
        for (const auto& [key, item] : value.items()) {
            for (int f = 0; f < FieldCount; ++f) {
                if (key != kFieldNames[f]) continue;
                if (auto error = read_field(static_cast<Field>(f), item, entry)) {
                    return std::unexpected(*error);
                }
                seen[f] = true;
            }
        }
        for (int f = 0; f < FieldCount; ++f) {
            if (!seen[f]) {
                return std::unexpected("missing field `" + std::string(kFieldNames[f]) + "`");
            }
        }
        return entry;
    }
    if (value.is_array()) {
        size_t length = value.size();
        for (size_t i = 0; i < length && i < FieldCount; ++i) {
            if (auto error = read_field(static_cast<Field>(i), value[i], entry)) {
                return std::unexpected(*error);
            }
        }
        if (length < FieldCount) {
            return std::unexpected("invalid length " + std::to_string(length) +
                                   ", expected struct PlatformEntry with 5 elements");
        }
        if (length > FieldCount) {
            return std::unexpected("invalid length " + std::to_string(length) +
                                   ", expected fewer elements in array");
        }
        return entry;
    }
    return std::unexpected(invalid_type(value, "struct PlatformEntry"));
}

const json* find_key(const json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

WorkerMsg::UpdateCheck run_check(const HttpClient& client, const SiteConfig& site) {
    // A failure here only makes every published build look newer.
    auto exe = os::executable_path();
    int64_t local_mtime = exe ? os::file_mtime_ms(*exe) : 0;

    HttpRequest request;
    request.url = site.quote_origin + "/download/manifest.json";
    request.max_body_bytes = kManifestBodyLimit;
    auto response = client.get(request);
    if (!response) {
        // The client fails this way only once a response has begun, so it is the body that
        // could not be read.
        if (response.error().is_body_error()) {
            return {update_failure(UpdateFailure::ManifestParse, {kHttpBodyErrorText})};
        }
        return {update_failure(UpdateFailure::ManifestRequest, {response.error().text})};
    }
    if (!response->ok()) {
        return {
            update_failure(UpdateFailure::ManifestStatus, {http_status_error(response->status)})};
    }
    return decode_manifest(response->body, kPlatformKey, local_mtime);
}

}  // namespace

std::string_view update_platform_key() {
    return kPlatformKey;
}

bool update_offered(const PlatformEntry& entry, int64_t local_mtime) {
    return entry.mtime > local_mtime && entry.sha256.size() == 64;
}

WorkerMsg::UpdateCheck decode_manifest(std::string_view body, std::string_view platform_key,
                                       int64_t local_mtime) {
    // The parser would skip a byte-order mark, and it takes a NUL byte for the end of the
    // input (so text after one would pass unseen); neither belongs in a manifest.
    if (body.starts_with("\xEF\xBB\xBF") || body.find('\0') != std::string_view::npos ||
        !json_depth_within(body)) {
        return {update_failure(UpdateFailure::ManifestParse, {kHttpBodyErrorText})};
    }
    json root = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        return {update_failure(UpdateFailure::ManifestParse, {kHttpBodyErrorText})};
    }

    const json* platforms = find_key(root, "platforms");
    const json* value = platforms ? find_key(*platforms, platform_key) : nullptr;
    if (value == nullptr) return {update_failure(UpdateFailure::ManifestPlatform, {platform_key})};

    auto entry = decode_entry(*value);
    if (!entry) return {update_failure(UpdateFailure::ManifestEntry, {entry.error()})};
    if (!update_offered(*entry, local_mtime)) return {WorkerMsg::NoUpdate{}};
    return {std::move(*entry)};
}

void update_check_job(JobHandles h) {
    run_job(
        h.sender,
        [&] { return WorkerMsg{run_check(checked_handle(h.client, "HTTP client"), h.site)}; },
        [](const std::string& error) {
            return WorkerMsg{
                WorkerMsg::UpdateCheck{update_failure(UpdateFailure::ManifestRequest, {error})}};
        });
}

}  // namespace trelvo
