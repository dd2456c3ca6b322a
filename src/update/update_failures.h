#pragma once
// The update's failure texts, in one table: what the check, the download and the replace
// report in the update area and the status line.

#include <initializer_list>
#include <string>
#include <string_view>

namespace trelvo {

// One failure the update can report; the comment gives its text, whose "{}" places take
// update_failure's values in order.
enum class UpdateFailure {
    ManifestRequest,   // "manifest 请求失败: {error}"
    ManifestStatus,    // "manifest {HTTP status error}"
    ManifestParse,     // "manifest 解析失败: {error}"
    ManifestPlatform,  // "manifest 无 {platform key} 平台"
    ManifestEntry,     // "manifest 条目解析失败: {error}"
    DownloadRequest,   // "下载失败: {error}"
    DownloadStatus,    // "下载 {HTTP status error}"
    DownloadRead,      // "读取下载数据失败: {error}"
    DownloadSize,      // "下载大小不符：{received} != {announced}"
    DownloadDigest,    // "sha256 校验失败"
    TempFileCreate,    // "创建临时文件失败: {error}"
    TempFileWrite,     // "写入临时文件失败: {error}"
    TempSpace,      // "临时文件夹空间不足：需要 {size} 字节，可用 {free} 字节"
    ReplaceFailed,  // "替换失败: 请手动将 "{staged file}" 复制到 "{program}""
    RestartNoDownload,   // "更新文件不存在，请重新下载"
    RestartNoProgram,    // "无法定位当前程序路径"
    RestartStage,        // "暂存更新文件失败: {error}"
    RestartScriptWrite,  // "写入更新脚本失败"
    RestartScriptStart,  // "启动更新脚本失败"
    Count,               // not a failure: the table's length
};

std::string update_failure(UpdateFailure failure,
                           std::initializer_list<std::string_view> values = {});

}  // namespace trelvo
