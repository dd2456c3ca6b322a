// Legacy encodings through MultiByteToWideChar. Malformed input becomes U+FFFD; an encoding
// whose code page the system lacks decodes as UTF-8.
#include "platform/code_pages_win.h"

#include <windows.h>

#include <climits>

#include "platform/win_text.h"

namespace trelvo {

namespace {

UINT code_page_of(std::string_view name) {
    struct Entry {
        std::string_view name;
        UINT code_page;
    };
    static constexpr Entry kCodePages[] = {
        {"ibm866", 866},
        {"iso-8859-2", 28592},
        {"iso-8859-3", 28593},
        {"iso-8859-4", 28594},
        {"iso-8859-5", 28595},
        {"iso-8859-6", 28596},
        {"iso-8859-7", 28597},
        {"iso-8859-8", 28598},
        {"iso-8859-8-i", 28598},
        {"iso-8859-10", 28600},
        {"iso-8859-13", 28603},
        {"iso-8859-14", 28604},
        {"iso-8859-15", 28605},
        {"koi8-r", 20866},
        {"koi8-u", 21866},
        {"macintosh", 10000},
        {"windows-874", 874},
        {"windows-1250", 1250},
        {"windows-1251", 1251},
        {"windows-1252", 1252},
        {"windows-1253", 1253},
        {"windows-1254", 1254},
        {"windows-1255", 1255},
        {"windows-1256", 1256},
        {"windows-1257", 1257},
        {"windows-1258", 1258},
        {"x-mac-cyrillic", 10007},
        // The standard's gbk decoder is its gb18030 decoder.
        {"gbk", 54936},
        {"gb18030", 54936},
        {"big5", 950},
        {"euc-jp", 20932},
        {"iso-2022-jp", 50220},
        {"shift_jis", 932},
        {"euc-kr", 949},
    };
    for (const Entry& e : kCodePages) {
        if (e.name == name) return e.code_page;
    }
    return 0;
}

// The character at `bytes`, `length` bytes long, if the code page defines it.
bool decode_one(UINT code_page, const char* bytes, int length, std::wstring& out) {
    wchar_t units[4];
    const int count = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, length, units, 4);
    if (count <= 0) return false;
    out.append(units, static_cast<size_t>(count));
    return true;
}

// Character by character, for text the code page rejects as a whole: each malformed or
// undefined sequence becomes one U+FFFD (the system would put in a private-use character
// or "?"). A lead byte with a bad trail byte takes the trail byte with it unless that is
// ASCII, which then stands for itself, as the Encoding Standard's decoders do it.
std::wstring decode_by_character(UINT code_page, std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        bool done = false;
        for (size_t length : {1, 2, 4, 3}) {
            if (i + length > bytes.size()) continue;
            if (decode_one(code_page, bytes.data() + i, static_cast<int>(length), out)) {
                i += length;
                done = true;
                break;
            }
        }
        if (done) continue;
        out.push_back(L'\xFFFD');
        const bool lead = IsDBCSLeadByteEx(code_page, b) != 0;
        const bool trail_taken =
            lead && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) >= 0x80;
        i += trail_taken ? 2 : 1;
    }
    return out;
}

}  // namespace

bool decode_with_code_page(std::string_view encoding_name, std::string_view bytes,
                           std::string& out) {
    UINT code_page = code_page_of(encoding_name);
    // A system without GB18030 (Wine) still has GBK, which covers the two-byte forms.
    if (code_page == 54936 && !IsValidCodePage(code_page)) code_page = 936;
    if (code_page == 0 || !IsValidCodePage(code_page)) return false;
    if (bytes.empty()) return true;
    if (bytes.size() > INT_MAX) return false;
    const int size = static_cast<int>(bytes.size());
    // ISO-2022-JP keeps state between characters and takes no flags: decoded as a whole.
    const DWORD strict = code_page == 50220 ? 0 : MB_ERR_INVALID_CHARS;
    std::wstring wide;
    const int length = MultiByteToWideChar(code_page, strict, bytes.data(), size, nullptr, 0);
    if (length > 0) {
        wide.assign(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(code_page, strict, bytes.data(), size, wide.data(), length);
    } else if (strict != 0) {
        wide = decode_by_character(code_page, bytes);
    } else {
        return false;
    }
    out += win::to_utf8(wide);
    return true;
}

}  // namespace trelvo
