#include "platform/http_failures.h"

#include <cstddef>
#include <iterator>

#include "common/text.h"

namespace trelvo {

namespace {

// One text per HttpErrorKind, in its order.
constexpr std::string_view kHttpErrorTexts[] = {
    "error sending request for url ({}): {}",              // send
    kHttpBodyErrorText,                                    // body
    "error decoding response body: larger than {} bytes",  // body_too_large
    "body sink stopped",                                   // sink_stopped
};
static_assert(std::size(kHttpErrorTexts) == static_cast<size_t>(HttpErrorKind::Count));

constexpr std::string_view kSetupFailure = "HTTP client setup failed: {}";

// A header field value may hold tab and visible bytes, never other control bytes.
bool is_valid_header_value(std::string_view v) {
    for (char ch : v) {
        unsigned char b = static_cast<unsigned char>(ch);
        if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
    }
    return true;
}

}  // namespace

HttpError http_error(HttpErrorKind kind, std::initializer_list<std::string_view> values) {
    return HttpError{kind, fill_text(kHttpErrorTexts[static_cast<size_t>(kind)], values)};
}

std::string http_setup_error(std::string_view reason) {
    return fill_text(kSetupFailure, {reason});
}

std::expected<void, std::string> http_options_error(const HttpClientOptions& options) {
    if (!is_valid_header_value(options.user_agent)) {
        return std::unexpected(http_setup_error("invalid User-Agent"));
    }
    return {};
}

}  // namespace trelvo
