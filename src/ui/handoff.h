#pragma once
// What several panels share: the browser hand-off, image copies to the clipboard with
// their status texts, and the lazily uploaded image textures. UI thread only.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ui/query_app.h"

namespace trelvo {

// Hands an http or https URL, unchanged, to the default browser; the error when the
// handler cannot be started. Anything else is refused: some addresses come from pages.
std::expected<void, std::string> open_url(QueryApp& app, const std::string& url);
// The same through `services`, for the window's own links, which reach no panel.
std::expected<void, std::string> open_url(Services& services, const std::string& url);

// `url` with every byte outside ASCII percent-encoded as RFC 3986 writes it ("%E9%B9%AD"),
// everything else unchanged. The URL handler's command line may pass through the system's
// ANSI code page, which cannot hold every character; ASCII reaches the browser intact.
std::string ascii_url(std::string_view url);

// Puts the decoded image under `key` on the clipboard; "图片尚未加载" when there is none,
// "写入剪贴板失败: {}" when the clipboard refuses.
std::expected<void, std::string> copy_image_to_clipboard(QueryApp& app, const std::string& key);

// The status text of a copy: the success text, or "复制失败: " and the error.
std::string clipboard_status_text(const std::expected<void, std::string>& copied,
                                  std::string_view success_text);

// The texture of the image under `key`, uploaded the first time it is asked for and kept
// for the run; none while the image has not arrived. Never starts a download.
std::optional<kit::Texture> texture_for_url(QueryApp& app, const std::string& key);

}  // namespace trelvo
