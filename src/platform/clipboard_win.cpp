// The system clipboard on Windows: text as CF_UNICODETEXT; the image as CF_DIBV5 (with its
// alpha) and as CF_DIB (32-bit, for programs that read only the classic format).
#include <windows.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/clipboard.h"
#include "platform/win_text.h"

namespace trelvo::clipboard {

namespace {

// The clipboard's owner: a message-only window of the calling (UI) thread, made once.
// Owning the clipboard with no window makes SetClipboardData fail on some systems.
HWND owner_window() {
    // The lambda runs once per thread, on that thread's first call, so each thread keeps its own
    // window for the rest of its life, and a null result from a failed creation is kept too.
    thread_local HWND window = [] {
        return CreateWindowExW(0, L"STATIC", L"trelvo clipboard", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    }();
    return window;
}

// Another program may hold the clipboard for a moment; try for about half a second.
bool open_clipboard() {
    // Up to 25 tries with a 20 ms sleep after each failure, so about 500 ms of waiting before
    // giving up.
    for (int attempt = 0; attempt < 25; ++attempt) {
        if (OpenClipboard(owner_window())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A global memory block holding `header` followed by the pixels, bottom row first, BGRA.
HGLOBAL make_dib(const void* header, size_t header_size, const DecodedImage& image) {
    // Bytes per row and in all. For example, width 3 and height 2 give 12 and 24. set_image has
    // already checked that width * height * 4 fits in 31 bits, so these products cannot overflow.
    const size_t row = static_cast<size_t>(image.width) * 4;
    const size_t pixels = row * image.height;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, header_size + pixels);
    if (!memory) return nullptr;
    auto* bytes = static_cast<uint8_t*>(GlobalLock(memory));
    if (!bytes) {
        GlobalFree(memory);
        return nullptr;
    }
    // The header is copied as given. Its height must be positive (bottom-up) to match the row
    // order written below.
    std::memcpy(bytes, header, header_size);
    uint8_t* out = bytes + header_size;
    for (uint32_t y = 0; y < image.height; ++y) {
        // Output row y reads source row height-1-y. With height 2, output row 0 is source row 1.
        const uint8_t* in = image.rgba.data() + (image.height - 1 - y) * row;
        for (uint32_t x = 0; x < image.width; ++x, in += 4, out += 4) {
            // RGBA becomes BGRA: red and blue swap, while green and alpha stay in place.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    // The block stays allocated after unlocking, and the caller owns it until SetClipboardData
    // takes it.
    GlobalUnlock(memory);
    return memory;
}

}  // namespace

std::expected<void, std::string> set_text(const std::string& text) {
    const std::wstring wide = win::to_wide(text);
    // The +1 copies the terminating null from c_str along with the text. "ab" gives 3 wchar_t,
    // which is 6 bytes with 2-byte wchar_t.
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    // The lock is skipped when allocation failed, so one branch handles both failures. The error
    // code is read before GlobalFree can change it.
    void* out = memory ? GlobalLock(memory) : nullptr;
    if (!out) {
        const DWORD code = GetLastError();
        if (memory) GlobalFree(memory);
        return std::unexpected("the platform reported an error: " + win::error_text(code));
    }
    std::memcpy(out, wide.c_str(), bytes);
    GlobalUnlock(memory);
    // The data is filled before the clipboard is opened, so the clipboard is held only for the
    // handover.
    if (!open_clipboard()) {
        GlobalFree(memory);
        return std::unexpected(std::string("another program holds the clipboard"));
    }
    std::expected<void, std::string> done;
    // If emptying fails, SetClipboardData is not called, and the block is still ours to free.
    if (!EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, memory)) {
        done =
            std::unexpected("the platform reported an error: " + win::error_text(GetLastError()));
    } else {
        memory = nullptr;  // the clipboard owns it now
    }
    CloseClipboard();
    if (memory) GlobalFree(memory);
    return done;
}

std::expected<void, std::string> set_image(const DecodedImage& image) {
    // The product is taken in 64 bits; 70000 x 70000 x 4 exceeds 0x7fffffff and is rejected. That
    // bound also keeps the LONG dimensions and the DWORD size in range.
    const uint64_t pixel_bytes = uint64_t{image.width} * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.width > 0x7fffffff ||
        image.height > 0x7fffffff || pixel_bytes > 0x7fffffff || image.rgba.size() != pixel_bytes) {
        return std::unexpected(std::string("the image cannot be converted to a clipboard format"));
    }

    BITMAPV5HEADER v5{};
    v5.bV5Size = sizeof(v5);
    v5.bV5Width = static_cast<LONG>(image.width);
    v5.bV5Height = static_cast<LONG>(image.height);
    v5.bV5Planes = 1;
    v5.bV5BitCount = 32;
    v5.bV5Compression = BI_BITFIELDS;
    v5.bV5SizeImage = static_cast<DWORD>(pixel_bytes);
    // These masks, read as a little-endian 32-bit value, describe the B, G, R, A byte order that
    // make_dib writes.
    v5.bV5RedMask = 0x00ff0000;
    v5.bV5GreenMask = 0x0000ff00;
    v5.bV5BlueMask = 0x000000ff;
    v5.bV5AlphaMask = 0xff000000;
    v5.bV5CSType = 0x73524742;  // LCS_sRGB, 'sRGB'
    v5.bV5Intent = LCS_GM_IMAGES;

    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = v5.bV5Width;
    info.biHeight = v5.bV5Height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    info.biSizeImage = v5.bV5SizeImage;

    // Both blocks are built before the clipboard is opened; if either allocation fails, neither is
    // kept.
    HGLOBAL dibv5 = make_dib(&v5, sizeof(v5), image);
    HGLOBAL dib = make_dib(&info, sizeof(info), image);
    if (!dibv5 || !dib) {
        const DWORD code = GetLastError();
        if (dibv5) GlobalFree(dibv5);
        if (dib) GlobalFree(dib);
        return std::unexpected("the platform reported an error: " + win::error_text(code));
    }
    if (!open_clipboard()) {
        GlobalFree(dibv5);
        GlobalFree(dib);
        return std::unexpected(std::string("another program holds the clipboard"));
    }
    std::expected<void, std::string> done;
    if (!EmptyClipboard()) {
        done =
            std::unexpected("the platform reported an error: " + win::error_text(GetLastError()));
    } else if (!SetClipboardData(CF_DIBV5, dibv5)) {
        done =
            std::unexpected("the platform reported an error: " + win::error_text(GetLastError()));
    } else {
        dibv5 = nullptr;  // the clipboard owns it now
        // CF_DIBV5 is already set here. If CF_DIB then fails, the clipboard keeps the V5 image but
        // an error is still returned.
        if (!SetClipboardData(CF_DIB, dib)) {
            done = std::unexpected("the platform reported an error: " +
                                   win::error_text(GetLastError()));
        } else {
            dib = nullptr;
        }
    }
    CloseClipboard();
    // Only handles the clipboard did not take are still non-null, so each block is freed at most
    // once.
    if (dibv5) GlobalFree(dibv5);
    if (dib) GlobalFree(dib);
    return done;
}

}  // namespace trelvo::clipboard
