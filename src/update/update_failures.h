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
    manifest_request,      // "manifest 请求失败: {error}"
    manifest_status,       // "manifest {HTTP status error}"
    manifest_parse,        // "manifest 解析失败: {error}"
    manifest_platform,     // "manifest 无 {platform key} 平台"
    manifest_entry,        // "manifest 条目解析失败: {error}"
    download_request,      // "下载失败: {error}"
    download_status,       // "下载 {HTTP status error}"
    download_read,         // "读取下载数据失败: {error}"
    download_size,         // "下载大小不符：{received} != {announced}"
    download_digest,       // "sha256 校验失败"
    temp_file_create,      // "创建临时文件失败: {error}"
    temp_file_write,       // "写入临时文件失败: {error}"
    temp_space,            // "临时文件夹空间不足：需要 {size} 字节，可用 {free} 字节"
    replace_failed,        // "替换失败: 请手动将 "{staged file}" 复制到 "{program}""
    restart_no_download,   // "更新文件不存在，请重新下载"
    restart_no_program,    // "无法定位当前程序路径"
    restart_stage,         // "暂存更新文件失败: {error}"
    restart_script_write,  // "写入更新脚本失败"
    restart_script_start,  // "启动更新脚本失败"
    count,                 // not a failure: the table's length
};

std::string update_failure(UpdateFailure failure,
                           std::initializer_list<std::string_view> values = {});

}  // namespace trelvo
