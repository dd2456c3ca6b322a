#pragma once
// The UI's failure texts, in one table: each starts a status line (or an error value), and
// the failure's own text follows it. The job and platform errors that follow are made by
// their subsystems.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace trelvo {

enum class UiFailure {
    PageFetch,       // a page job's error, in the status line
    ImageLoad,       // an image download's error, in the status line
    UpdateCheck,     // the update check's error, in the status line
    UpdateDownload,  // the update download's error, in the status line
    Copy,            // a copy's error, in the status line
    ClipboardWrite,  // the clipboard refused: the copy's error
    Update,          // the last update failure, in the update area
    Count,
};

// Keep in the order of UiFailure.
inline constexpr std::array<std::string_view, static_cast<size_t>(UiFailure::Count)>
    kUiFailureTexts{
        "抓取失败: ",        // PageFetch
        "图片加载失败: ",    // ImageLoad
        "更新检查失败: ",    // UpdateCheck
        "更新下载失败: ",    // UpdateDownload
        "复制失败: ",        // Copy
        "写入剪贴板失败: ",  // ClipboardWrite
        "更新失败: ",        // Update
    };
// More texts than kinds does not compile; fewer would leave a kind without its text.
static_assert(
    [] {
        for (std::string_view text : kUiFailureTexts) {
            if (text.empty()) return false;
        }
        return true;
    }(),
    "every UiFailure has its text");

// The table's text for `kind`, then `error`.
inline std::string failure_text(UiFailure kind, std::string_view error) {
    std::string text(kUiFailureTexts[static_cast<size_t>(kind)]);
    text += error;
    return text;
}

}  // namespace trelvo
