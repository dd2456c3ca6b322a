// The shipped .exe as Windows reads it: the icon Explorer and the taskbar show, the version
// block (product "trelvo-quick-query", the build's version) and the manifest with per-monitor
// DPI and long-path awareness.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win_text.h"

namespace trelvo {
namespace {

// The build's path of the program (a Linux path): Wine's Z: drive is the Linux root.
std::wstring program_path() {
    std::wstring path = L"Z:" + win::to_wide(TRELVO_PROGRAM_EXE);
    for (auto& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

std::wstring version_string(const std::wstring& file, const wchar_t* name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return L"<no version block>";
    std::string block(size, '\0');
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return L"<unreadable>";
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) {
        return L"<missing>";
    }
    return static_cast<const wchar_t*>(value);
}

TEST(WinProgramResources, IconVersionAndManifest) {
    const std::wstring exe = program_path();
    const struct {
        const wchar_t* name;
        std::string value;
    } strings[] = {
        {L"ProductName", "trelvo-quick-query"},
        {L"ProductVersion", TRELVO_VERSION},
        {L"FileVersion", TRELVO_VERSION},
        {L"FileDescription", "鹭汀商行快速查询系统"},
        {L"OriginalFilename", "trelvo-quick-query.exe"},
    };
    for (const auto& s : strings) {
        EXPECT_EQ(win::to_utf8(version_string(exe, s.name)), s.value) << win::to_utf8(s.name);
    }

    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << GetLastError();
    // The window's 32 x 32 icon, as the first icon of the file.
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
    EXPECT_NE(icon, nullptr);
    if (icon) DestroyIcon(icon);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    const std::string manifest(bytes, SizeofResource(module, found));
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);
    FreeLibrary(module);
}

}  // namespace
}  // namespace trelvo
