#pragma once
// Building the application state once, after the window exists.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"
#include "common/site_config.h"
#include "ui/query_app.h"
#include "ui/services.h"

namespace trelvo {

// The application state, with its start-up jobs running. Needs the toolkit layer's
// context current. The error (the HTTP client cannot be built) stops the program.
// `replace_failure`: the text of a failed replace (the program was started again by the
// replace script); it is shown in the update area, and no update check runs, since it
// would only offer the build that could not be put in place.
std::expected<std::unique_ptr<QueryApp>, std::string> query_app_new(
    const SiteConfig& site, std::shared_ptr<Services> services,
    std::optional<std::string> replace_failure = std::nullopt);

// The ten configured categories, in their fixed order.
std::vector<Category> configured_categories(const SiteConfig& site);

// "trelvo-quick-query/cache" under the local application-data folder, else under this
// user's checked temporary folder (os::temp_dir), each used only when it and the folders
// above it are this user's alone (os::make_private_dir). Created when missing. Empty when
// there is no such folder: then there is no page cache.
std::filesystem::path prepare_page_cache_dir();

// The QR picture scaled to 100 x 100, or nothing when the bytes do not decode.
std::optional<DecodedImage> decode_miniprogram_qr(std::span<const uint8_t> jpeg);

// Every fixed text of the program, so the font atlas holds their glyphs from the first
// frame on.
std::string_view fixed_text_glyphs();

}  // namespace trelvo
