#pragma once
// Plain records that carry quote data from the jobs to the UI thread.

#include <cstdint>
#include <string>
#include <vector>

namespace trelvo {

// What a quote source is: Text or Image for configured categories (the view kind a page
// takes over), Forum or Plimo for other quotes (where the entry came from). A page is only
// ever Text or Image.
enum class CategoryKind { Text, Image, Forum, Plimo };

// One clickable quote source.
struct Category {
    std::string name;
    std::string url;  // absolute ("http...") or site-relative ("/...")
    CategoryKind kind = CategoryKind::Text;

    bool operator==(const Category&) const = default;
};

// One parsed quote line.
struct QuoteLine {
    std::string name;             // model; may be empty
    std::string spec;             // configuration; may be empty
    std::vector<int64_t> prices;  // whole yuan in line order; never empty, each >= 0
    std::string note;
};

// A loaded quote page.
struct QuotePage {
    std::string title;
    std::string url;                   // the requested URL, not the one after redirects
    std::string text;                  // block text: one trimmed block per line, each ended by '\n'
    std::vector<std::string> images;   // absolute image URLs in document order
    std::vector<QuoteLine> lines;      // no two share both name and spec
    std::vector<int32_t> line_colors;  // one per text line, filled by the UI on arrival
    CategoryKind kind = CategoryKind::Text;  // Text or Image
    uint64_t line_count = 0;  // non-empty candidate lines examined (images on the cosmetics path)
    bool from_cache = false;
};

// Why a page could not be loaded. The kind is what the UI branches on; it never reads the
// text to learn it.
struct PageError {
    enum class Kind {
        Failed,        // fetch or parse failure; `text` is its error text, shown as is
        Verification,  // the site asked for its IP check; `text` explains, `verify_url` opens it
    };
    Kind kind = Kind::Failed;
    std::string text;
    std::string verify_url;  // only for `Verification`

    bool operator==(const PageError&) const = default;
};

// A picture decoded to unmultiplied RGBA8, rows top to bottom.
struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // exactly width * height * 4 bytes
};

// One platform's entry of the update manifest.
struct PlatformEntry {
    std::string file;
    int64_t mtime = 0;   // ms since the Unix epoch
    uint64_t size = 0;   // bytes
    std::string sha256;  // 64 lower-case hex digits when offered
    std::string url;

    bool operator==(const PlatformEntry&) const = default;
};

}  // namespace trelvo
