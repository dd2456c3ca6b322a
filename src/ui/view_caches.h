#pragma once
// Heights the page views measured, kept between frames so that a long page costs what is on
// screen. Everything else of the rows and lines (colours, hits, hover, copy texts) is derived
// afresh each frame.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelvo {

// Heights by index in the page on show (line index for the table, collected position for
// the text view). They depend only on the page, the wrap widths and the font build, so a
// change of any of these starts the list over; the query and the filter never do.
struct MeasuredHeights {
    uint64_t page_serial = 0;
    float wrap_a = -1.f, wrap_b = -1.f;  // the wrap widths measured at
    uint64_t text_generation = 0;        // kit::text_layout_generation() measured under
    std::vector<float> by_index;         // < 0: not measured yet

    // Keeps the heights when the key is the one they were measured under, else drops them.
    void use_key(uint64_t serial, float a, float b, uint64_t generation) {
        if (serial == page_serial && a == wrap_a && b == wrap_b && generation == text_generation) {
            return;
        }
        page_serial = serial;
        wrap_a = a;
        wrap_b = b;
        text_generation = generation;
        by_index.clear();
    }
    // The slot of `index`, grown with "not measured" as needed.
    float& slot(size_t index) {
        if (index >= by_index.size()) by_index.resize(index + 1, -1.f);
        return by_index[index];
    }
};

struct ViewCaches {
    MeasuredHeights table_rows;  // wraps: configuration, price
    MeasuredHeights text_lines;  // wraps: the region's width, unused
};

}  // namespace trelvo
