// The central area's layout: the quick-navigation grid, or the page on show under the
// search row and its address, as the table (caption, header band, rows) or as the text
// view (caption, lines and images), each in a scroll area. What the views draw comes from
// the page's cache (central_data.h); the rows and lines are drawn by central_views.cpp.
#include <algorithm>
#include <memory>
#include <string>

#include "common/text.h"
#include "ui/central_data.h"
#include "ui/central_views.h"
#include "ui/kit/kit.h"
#include "ui/left_panel.h"
#include "ui/palette.h"
#include "ui/panels.h"
#include "ui/search.h"

namespace trelvo {

namespace {

const kit::Vec2 kGridSpacing(20.f, 16.f);
const kit::Vec2 kTileSize(240.f, 64.f);
constexpr float kTileRadius = 10.f;
constexpr kit::Color kTileFill = kit::rgb(255, 255, 255);
constexpr kit::Color kTileOutline = kit::rgb(228, 231, 237);
constexpr kit::Color kTileText = kit::rgb(31, 45, 61);
constexpr kit::Color kCaptionGrey = kit::rgb(96, 98, 102);
constexpr float kHeaderHeight = 26.f;
constexpr kit::Color kHeaderFill = kit::rgb(240, 242, 245);
constexpr kit::Color kHeaderText = kit::rgb(31, 45, 61);
constexpr kit::Color kCellOutline = kit::rgb(228, 231, 237);
constexpr float kCellInset = 10.f;
constexpr kit::Color kNoMatchGrey = kit::rgb(150, 150, 150);

void quick_nav_grid(const std::vector<Category>& categories, QueryApp& app) {
    kit::Grid grid("quick_nav_grid", 3, kGridSpacing);
    for (size_t i = 0; i < categories.size(); ++i) {
        grid.cell();
        kit::IdScope scope(i);
        const std::string text =
            std::string(category_icon(categories[i].name)) + " " + categories[i].name;
        const kit::Response tile = kit::allocate("nav_tile", kTileSize);
        const float hover = kit::animate_bool(tile.id, tile.hovered);
        kit::Painter painter = kit::painter();
        kit::paint_rect_filled(painter, tile.min, tile.max, kTileRadius,
                               (tile.hovered ? kHoverAccent : kTileFill));
        kit::paint_rect_stroke(painter, tile.min, tile.max, kTileRadius, 1.f,
                               (tile.hovered ? kHoverAccent : kTileOutline));
        kit::paint_text(painter, tile.center(), kit::Anchor::CenterCenter, text, 17.f + 3.f * hover,
                        (tile.hovered ? kit::rgb(255, 255, 255) : kTileText));
        if (tile.clicked) start_category_fetch(app, i);
        if ((i + 1) % 3 == 0) grid.end_row();
    }
}

void quick_navigation(QueryApp& app) {
    kit::heading("快速导航");
    quick_nav_grid(app.categories, app);
}

void hit_caption(SearchView view, const SearchState& search, std::string_view query,
                 size_t hit_count, size_t total) {
    kit::label(kit::RichText(hit_caption_text(view, query, hit_count, total,
                                              search.filter_hits_only, search.hit_index))
                   .sized(kHitCaptionSize)
                   .colored(kCaptionGrey));
    kit::add_space(4.f);
}

void table_header_cell(kit::Painter painter, std::string_view text, float x, float y, float width) {
    kit::ClipScope clip(painter, kit::Vec2(x, y), kit::Vec2(x + width, y + kHeaderHeight));
    kit::paint_text(painter, kit::Vec2(x + 8.f, y + 5.5f), kit::Anchor::LeftTop, text, 15.f,
                    kHeaderText);
}

void header_band(const ColumnWidths& w) {
    const kit::Vec2 origin = kit::cursor_screen_pos();
    const float x0 = origin.x, y0 = origin.y;
    const float right = x0 + w.name + w.spec + w.price;
    kit::Painter painter = kit::painter();
    kit::paint_rect_filled(painter, origin, kit::Vec2(right, y0 + kHeaderHeight), 0.f, kHeaderFill);
    table_header_cell(painter, kHeaderName, x0, y0, w.name);
    table_header_cell(painter, kHeaderSpec, x0 + w.name, y0, w.spec);
    table_header_cell(painter, kHeaderPrice, x0 + w.name + w.spec, y0, w.price);
    kit::paint_line(painter, kit::Vec2(x0, y0 + kHeaderHeight),
                    kit::Vec2(right, y0 + kHeaderHeight), 1.f, kCellOutline);
    kit::add_space(kHeaderHeight);
}

const std::vector<size_t>& no_hits() {
    static const std::vector<size_t> none;
    return none;
}

void text_view(QueryApp& app, CentralCache& cache, const QuotePage& page,
               const std::string& query) {
    const bool blank = query.empty();
    const std::vector<size_t>& hits = blank ? no_hits() : cache.text_hits(query);
    const SearchPass pass = run_search_pass(app.search, blank, hits);
    const std::vector<TextViewLine>& shown = cache.text_rows(query, app.search.filter_hits_only);
    const bool has_text = !trim(page.text).empty();
    if (page.kind != CategoryKind::Image && !blank && has_text) {
        hit_caption(SearchView::Text, app.search, query, hits.size(), cache.text_lines().size());
    }
    const float height = kit::available_size().y;
    kit::vertical_scroll_area("text_view_scroll", std::max(height - 20.f, 100.f), [&] {
        text_and_image_body(app, has_text, shown, query, hits, app.search.filter_hits_only,
                            pass.current_hit, page.line_colors, kTextPalette, pass.scroll_now,
                            page.images);
    });
    if (pass.scroll_now) app.search.scroll_to_hit = false;
}

void table_view(QueryApp& app, CentralCache& cache, const QuotePage& page,
                const std::string& query) {
    const bool blank = query.empty();
    const std::vector<size_t>& hits = blank ? no_hits() : cache.table_hits(query);
    const SearchPass pass = run_search_pass(app.search, blank, hits);
    const std::vector<TableRow>& rows = cache.table_rows(query, app.search.filter_hits_only);
    if (!blank) hit_caption(SearchView::Table, app.search, query, hits.size(), page.lines.size());
    // The rows' width inside their scroll area, bar or no bar, so that the band, the rows
    // and their outlines all end at one x and nothing lies under the bar.
    const ColumnWidths widths =
        cache.widths(kit::scroll_area_width("quote_table_scroll"), kCellInset,
                     kit::text_layout_generation(), table_text_width);
    header_band(widths);
    // Measured below the band: the rows' area must end inside the panel, or its last row
    // could never be scrolled fully into view.
    const float height = kit::available_size().y;
    if (rows.empty() && !blank && app.search.filter_hits_only) {
        kit::add_space(12.f);
        kit::label(
            kit::RichText("未找到包含「" + query + "」的报价").sized(14.f).colored(kNoMatchGrey));
        app.search.scroll_to_hit = false;
        return;
    }
    // No lower bound: a tiny area stays a tiny area (the layer reads 0 as "all the room").
    kit::vertical_scroll_area("quote_table_scroll", std::max(height - 20.f, 1.f), [&] {
        quote_table_rows(app, widths, rows, hits, pass.current_hit, kTextPalette, kCellInset,
                         kCellOutline, pass.scroll_now);
    });
    if (pass.scroll_now) app.search.scroll_to_hit = false;
}

}  // namespace

void central_content(QueryApp& app) {
    if (app.view_mode == ViewMode::Navigation) {
        quick_navigation(app);
        return;
    }
    if (!app.current_page) {
        kit::label("暂无数据");
        return;
    }
    if (!app.central_cache) app.central_cache = std::make_shared<CentralCache>();
    CentralCache& cache = *app.central_cache;
    // Held for the frame: the rows and lines point into this copy.
    const std::shared_ptr<const QuotePage> page = cache.sync(app);
    search_bar_row(app, page->title, page->kind);
    kit::label(page->url);
    kit::add_space(8.f);
    const std::string query(trim(app.search.text));
    if (app.view_mode == ViewMode::Text) {
        text_view(app, cache, *page, query);
    } else {
        table_view(app, cache, *page, query);
    }
}

}  // namespace trelvo
