#pragma once
// The HTTP client's failure texts, one table shared by every build (libcurl here, WinHTTP
// on Windows), so both word a failure alike. For the client adapters only; callers read
// HttpError.

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace trelvo {

// An error of `kind` with its text from the table; `values` fill its places in order:
//   Send          "error sending request for url ({url}): {reason}"
//   Body          "error decoding response body"
//   BodyTooLarge  "error decoding response body: larger than {bound} bytes"
//   SinkStopped   "body sink stopped"
HttpError http_error(HttpErrorKind kind, std::initializer_list<std::string_view> values = {});

// "HTTP client setup failed: {reason}"
std::string http_setup_error(std::string_view reason);

// The setup error for options no build can use (a User-Agent that is no valid header
// value).
std::expected<void, std::string> http_options_error(const HttpClientOptions& options);

}  // namespace trelvo
