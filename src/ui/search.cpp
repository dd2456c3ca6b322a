/*
 * Draws the search row and turns its clicks and keys into this frame's next and previous flags,
 * which apply_hit_flags stores as a pending step on SearchState. The central area later calls
 * run_search_pass with its own hit list, and apply_search_step then moves the hit cursor, wrapping
 * at both ends. The cursor (hit_index) always indexes the list of hits, never the page lines.
 */
#include "ui/search.h"

#include <cstdint>

#include "common/text.h"
#include "ui/kit/kit.h"

namespace trelvo {

namespace {

// The row's body. `next` and `previous` are this frame's flags.
void view_mode_and_search_bar(std::string_view title, CategoryKind kind, ViewMode& view_mode,
                              SearchState& search, bool& next, bool& previous) {
    kit::row_label(kit::RichText(title).as(kit::TextStyle::Heading));
    // Image pages get only the title: no tabs, box, filter or step buttons.
    if (kind == CategoryKind::Image) return;

    kit::row_space(8.f);
    const float tab_height = kit::line_height(kit::kBodySize);
    kit::row_item(tab_height);
    if (kit::selectable_label("tab_table", view_mode == ViewMode::Table, "表格报价").clicked) {
        view_mode = ViewMode::Table;
    }
    kit::row_item(tab_height);
    if (kit::selectable_label("tab_text", view_mode == ViewMode::Text, "文字报价").clicked) {
        view_mode = ViewMode::Text;
    }
    kit::row_space(12.f);
    kit::row_label(kit::RichText("🔍").sized(14.f));
    // The hit caption repeats what is typed: the page's characters are baked at its size too.
    kit::typed_text_shown_at(kHitCaptionSize);

    kit::row_item(kit::frame_height());
    const kit::InputResponse box =
        kit::text_box("search_box", search.text, "搜索关键字…", 180.f, search.focus);
    // The focus request is used once, so the box does not take the focus back on every frame.
    if (search.focus) search.focus = false;
    if (box.enter_pressed) next = true;

    kit::row_item(kit::frame_height());
    const kit::InputResponse filter =
        kit::check_box("filter_hits_only", search.filter_hits_only, "仅命中");
    kit::hover_text("勾选：只显示命中行；不勾选：保留全文并跳转到命中位置");
    // Turning the filter off asks to show the current hit; turning it on withdraws that.
    if (filter.changed) search.scroll_to_hit = !search.filter_hits_only;

    // The step buttons and the clear button appear only while the box holds text.
    if (search.text.empty()) return;
    // With the filter on, only hits are listed, so there is no cursor to step.
    if (!search.filter_hits_only) {
        if (kit::row_button("hit_previous", kit::RichText("↑").sized(13.f)).clicked)
            previous = true;
        kit::hover_text("上一个命中");
        if (kit::row_button("hit_next", kit::RichText("↓").sized(13.f)).clicked) next = true;
        kit::hover_text("下一个命中");
    }
    if (kit::row_button("search_clear", kit::RichText("清除").sized(13.f)).clicked) search.reset();
    kit::hover_text("清空搜索");
}

}  // namespace

void search_bar_row(QueryApp& app, std::string_view title, CategoryKind kind) {
    bool next = false;
    bool previous = false;
    // Items centred on the row, which is at least as high as one interactive widget.
    kit::centered_row(
        "search_row",
        [&] { view_mode_and_search_bar(title, kind, app.view_mode, app.search, next, previous); },
        kit::frame_height());
    // Ctrl+F only asks for focus; the box takes it in the next frame's draw.
    if (kind != CategoryKind::Image && kit::ctrl_held() && kit::key_pressed(kit::Key::F)) {
        app.search.focus = true;
    }
    apply_hit_flags(app.search, next, previous);
}

// Previous is applied second, so when both flags are set its -1 overwrites the +1.
void apply_hit_flags(SearchState& search, bool next, bool previous) {
    if (next) {
        search.hit_step = 1;
        search.scroll_to_hit = true;
    }
    if (previous) {
        search.hit_step = -1;
        search.scroll_to_hit = true;
    }
}

void apply_search_step(SearchState& search, size_t hit_count) {
    const std::string_view query = trim(search.text);
    // A changed query starts again at the first hit and drops any pending step. It scrolls only
    // when there is a hit to show and the filter is off.
    if (query != search.applied_query) {
        search.applied_query = std::string(query);
        search.hit_step = 0;
        if (hit_count > 0 && !search.filter_hits_only && !query.empty())
            search.scroll_to_hit = true;
        search.hit_index = 0;
        return;
    }
    if (hit_count == 0) {
        search.hit_index = 0;
        search.hit_step = 0;
        return;
    }
    if (search.hit_step != 0) {
        const auto n = static_cast<int64_t>(hit_count);
        const auto moved = static_cast<int64_t>(search.hit_index) + search.hit_step;
        // Adding n before the second modulo keeps the result non-negative. With 5 hits, index 0
        // and step -1 give moved -1, then (-1 % 5 + 5) % 5 = 4; index 4 and step +1 give 0.
        search.hit_index = static_cast<size_t>((moved % n + n) % n);
        search.hit_step = 0;
        return;
    }
    // This keeps the cursor in range when the hit list shrinks for the same query, for example
    // index 7 with 5 hits becomes 2.
    search.hit_index %= hit_count;
}

SearchPass run_search_pass(SearchState& search, bool blank, const std::vector<size_t>& hits) {
    apply_search_step(search, blank ? 0 : hits.size());
    SearchPass pass;
    pass.blank = blank;
    if (blank) return pass;
    // After apply_search_step, hit_index is below hits.size() whenever hits is non-empty.
    if (!hits.empty()) pass.current_hit = hits[search.hit_index];
    pass.scroll_now = search.scroll_to_hit && !search.filter_hits_only && !hits.empty();
    return pass;
}

std::string hit_caption_text(SearchView view, std::string_view query, size_t hit_count,
                             size_t total, bool filter_hits_only, size_t hit_index) {
    // The caption is 1-based. With 3 hits out of 40 lines, the filter off and the cursor at 0, it
    // shows the counts 3 / 40 and position 1.
    if (hit_count == 0) return "未找到「" + std::string(query) + "」";
    const std::string counts = std::to_string(hit_count) + " / " + std::to_string(total);
    if (filter_hits_only) return "找到 " + counts + (view == SearchView::Table ? " 条" : " 行");
    return "命中 " + counts + " · 第 " + std::to_string(hit_index + 1) + " 处";
}

}  // namespace trelvo
