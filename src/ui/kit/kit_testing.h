#pragma once
// The toolkit layer's hooks for tests and benchmarks: the record of what a frame drew and
// what the font atlas holds. The program never calls them; the build's layer check keeps
// every source file outside src/ui/kit from including this header.

#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/kit.h"

namespace trelvo::kit {

// [SECTION] Item record

// While on, every button, hyperlink and allocated region is recorded with its visible
// label (the id for an allocated region), its id and its screen rectangle; the record
// starts empty at each begin_frame.
struct RecordedItem {
    std::string label;
    Vec2 min, max;
    std::string id;
};
void set_item_recording(bool on);
const std::vector<RecordedItem>& recorded_items();

// While item recording is on: the texts of the labels drawn in the last frame, in order.
const std::vector<std::string>& recorded_texts();

// [SECTION] Font atlas

// What the atlas holds and what its rebuilds cost.
struct AtlasStats {
    int width = 0, height = 0;                  // now
    int largest_width = 0, largest_height = 0;  // the largest so far
    int glyphs = 0;                             // baked glyphs over all sizes
    int rebuilds = 0;
    int compactions = 0;  // rebuilds that dropped glyphs not drawn lately
    int additions = 0;    // times glyphs were added in place, without a rebuild
    double last_rebuild_seconds = 0.0;
    double total_rebuild_seconds = 0.0;
};
AtlasStats atlas_stats();
// Which font files were registered, for tests: "cjk" and "emoji" paths or empty.
std::string registered_font_path(std::string_view name);
// Whether the atlas has a glyph for `c` in the proportional family.
bool atlas_has_glyph(char32_t c);

}  // namespace trelvo::kit
