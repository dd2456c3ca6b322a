// Full Unicode lower-casing on Windows: the system's ICU (icu.dll, Windows 10 1903 and
// later), reached through declarations of our own; where it is missing, LCMapStringEx with
// linguistic casing in the invariant locale, which maps one character to one (U+0130 gives
// "i" alone, and a final sigma stays σ).
#include <windows.h>

#include <climits>
#include <cstdint>
#include <optional>

#include "common/text.h"
#include "platform/unicode.h"
#include "platform/win_text.h"

namespace trelvo {

namespace {

// From ICU's C API (unicode/ustring.h); icu.dll exports it without a version suffix.
using UErrorCode = int;
constexpr UErrorCode kIcuBufferOverflow = 15;
using StrToLowerFn = int32_t(__cdecl*)(wchar_t* dest, int32_t capacity, const wchar_t* src,
                                       int32_t length, const char* locale, UErrorCode* error);

StrToLowerFn icu_str_to_lower() {
    static const StrToLowerFn function = [] {
        // Only the system folder: a planted icu.dll beside the program is never loaded.
        HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        FARPROC proc = icu ? GetProcAddress(icu, "u_strToLower") : nullptr;
        return reinterpret_cast<StrToLowerFn>(reinterpret_cast<void*>(proc));
    }();
    return function;
}

std::optional<std::wstring> lower_with_icu(const std::wstring& text) {
    StrToLowerFn to_lower = icu_str_to_lower();
    if (!to_lower) return std::nullopt;
    std::wstring out(text.size() + 16, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode error = 0;
        // "" is the root locale: the user's own (Turkish, say) would change U+0130 and I.
        const int32_t length = to_lower(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                        static_cast<int32_t>(text.size()), "", &error);
        if (error == kIcuBufferOverflow) {
            out.assign(static_cast<size_t>(length), L'\0');
            continue;
        }
        if (error > 0) return std::nullopt;
        out.resize(static_cast<size_t>(length));
        return out;
    }
    return std::nullopt;
}

std::wstring lower_with_lcmap(const std::wstring& text) {
    const int length =
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, text.data(),
                      static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0) return text;
    std::wstring out(static_cast<size_t>(length), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, text.data(),
                  static_cast<int>(text.size()), out.data(), length, nullptr, nullptr, 0);
    return out;
}

}  // namespace

std::string to_lower_full(std::string_view text) {
    // ASCII alone needs no system call and gives the same result.
    if (is_ascii(text) || text.size() > INT_MAX / 4) return ascii_lower(text);
    const std::wstring wide = win::to_wide(text);
    if (auto lowered = lower_with_icu(wide)) return win::to_utf8(*lowered);
    return win::to_utf8(lower_with_lcmap(wide));
}

}  // namespace trelvo
