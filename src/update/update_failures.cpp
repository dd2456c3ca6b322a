/*
 * Maps each UpdateFailure to the text the update area shows: the enumerator's value picks a
 * template from the table, which is passed with the caller's values to fill_text.
 */
#include "update/update_failures.h"

#include <cstddef>
#include <iterator>

#include "common/text.h"

namespace trelvo {

namespace {

// One text per UpdateFailure, in its order.
constexpr std::string_view kUpdateFailureTexts[] = {
    "manifest 请求失败: {}",
    "manifest {}",
    "manifest 解析失败: {}",
    "manifest 无 {} 平台",
    "manifest 条目解析失败: {}",
    "下载失败: {}",
    "下载 {}",
    "读取下载数据失败: {}",
    "下载大小不符：{} != {}",
    "sha256 校验失败",
    "创建临时文件失败: {}",
    "写入临时文件失败: {}",
    "临时文件夹空间不足：需要 {} 字节，可用 {} 字节",
    "替换失败: 请手动将 \"{}\" 复制到 \"{}\"",
    "更新文件不存在，请重新下载",
    "无法定位当前程序路径",
    "暂存更新文件失败: {}",
    "写入更新脚本失败",
    "启动更新脚本失败",
};
// Adding an enumerator without its text, or the reverse, stops the build; only the count is
// checked, not that each text sits at its enumerator's place.
static_assert(std::size(kUpdateFailureTexts) == static_cast<size_t>(UpdateFailure::Count));

}  // namespace

std::string update_failure(UpdateFailure failure, std::initializer_list<std::string_view> values) {
    // failure must be below Count, since its value is used directly as the table index.
    return fill_text(kUpdateFailureTexts[static_cast<size_t>(failure)], values);
}

}  // namespace trelvo
