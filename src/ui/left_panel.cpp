// The left panel: the ten category cards, then the other quotes the list job found, and
// the starts of their page jobs (the quick-navigation grid and the verification retry
// start them from here too). It keeps no state of its own; a click never is refused, even
// while busy or on the selected card, because the last page to arrive is the one shown
// anyway.
#include "ui/left_panel.h"

#include <array>
#include <utility>

#include "scraper/scrape_jobs.h"
#include "ui/job_starter.h"
#include "ui/kit/kit.h"
#include "ui/palette.h"
#include "ui/panels.h"

namespace trelvo {

namespace {

constexpr float kCardHeight = 30.f;
constexpr float kCardRadius = 6.f;
constexpr float kTextInset = 8.f;
constexpr float kCategorySize = 16.f;
constexpr float kOtherQuoteSize = 13.f;
constexpr kit::Color kSelectedFill = kit::rgb(26, 115, 232);

struct IconRule {
    std::string_view keyword;
    std::string_view icon;
};

constexpr std::array<IconRule, 5> kIconRules{{
    {"手机", "📱"},
    {"化妆", "💄"},
    {"台式", "🖥"},
    {"显示器", "🖥"},
    {"港行", "🌏"},
}};
constexpr std::string_view kDefaultIcon = "💻";

// A selected card reads as a solid blue bar: the fill and the white text at the row size
// cover the card's own (hover-grown) text.
void overpaint_selected(const kit::Response& card, std::string_view text, float size) {
    kit::Painter painter = kit::painter();
    kit::paint_rect_filled(painter, card.min, card.max, kCardRadius, kSelectedFill);
    kit::paint_text(painter, kit::Vec2(card.min.x + kTextInset, card.center().y),
                    kit::Anchor::LeftCenter, text, size, kit::rgb(255, 255, 255));
}

void start_other_quote(QueryApp& app, size_t k) {
    app.selected_other_quote = k;
    app.selected_category.reset();
    Category entry = app.other_quotes[k];
    app.busy = true;
    app.status = "正在抓取 " + entry.name;
    app.verify.retry_target = RetryTarget{RetryTarget::OtherQuote{entry}};
    start_other_quote_job(app, std::move(entry));
}

}  // namespace

std::string_view category_icon(std::string_view name) {
    for (const auto& rule : kIconRules) {
        if (name.find(rule.keyword) != std::string_view::npos) return rule.icon;
    }
    return kDefaultIcon;
}

namespace {

// One card row of the full available width × 30 points, text at `size` (+1.5 × hover).
kit::Response category_card(std::string_view id, std::string_view text, float size) {
    const kit::Response card = kit::allocate(id, kit::Vec2(kit::available_size().x, kCardHeight));
    kit::record_painted_item(text, card);
    const float t = kit::animate_bool(card.id, card.hovered);
    const kit::Color fill = card.hovered ? kit::rgb(240, 246, 255) : kit::rgb(245, 247, 250);
    const kit::Color outline = card.hovered ? kHoverAccent : kit::rgb(220, 225, 230);
    const kit::Color ink = card.hovered ? kHoverAccent : kit::rgb(31, 45, 61);
    kit::Painter painter = kit::painter();
    kit::paint_rect_filled(painter, card.min, card.max, kCardRadius, fill);
    kit::paint_rect_stroke(painter, card.min, card.max, kCardRadius, 1.f, outline);
    // One line, never wrapped: a long name runs on and is cut off by the panel's edge.
    kit::paint_text(painter, kit::Vec2(card.min.x + kTextInset, card.center().y),
                    kit::Anchor::LeftCenter, text, size + 1.5f * t, ink);
    return card;
}

}  // namespace

void start_category_fetch(QueryApp& app, size_t index) {
    Category category = app.categories.at(index);
    app.busy = true;
    app.status = "正在抓取 " + category.name;
    app.selected_category = index;
    app.selected_other_quote.reset();
    app.verify.retry_target = RetryTarget{RetryTarget::CategoryIndex{index}};
    std::string input = category.name;
    start_app_job(app, JobKind::CategoryPage, std::move(input),
                  [category = std::move(category)](JobHandles h) mutable {
                      category_page_job(std::move(h), std::move(category));
                  });
}

void start_other_quote_job(QueryApp& app, Category entry) {
    std::string input = entry.name;
    start_app_job(app, JobKind::OtherQuotePage, std::move(input),
                  [entry = std::move(entry)](JobHandles h) mutable {
                      other_quote_page_job(std::move(h), std::move(entry));
                  });
}

namespace {

// The categories, the separator, the other-quotes heading and the other-quote cards.
void left_panel_body(QueryApp& app) {
    kit::add_space(4.f);
    for (size_t i = 0; i < app.categories.size(); ++i) {
        kit::IdScope scope(i);
        const bool selected = app.selected_category == i;
        const Category& category = app.categories[i];
        std::string text(category_icon(category.name));
        text += "  ";
        text += category.name;
        const kit::Response card = category_card("category_card", text, kCategorySize);
        if (selected) overpaint_selected(card, text, kCategorySize);
        if (card.clicked) start_category_fetch(app, i);
        kit::add_space(2.f);
    }
    kit::separator(6.f);
    kit::add_space(8.f);
    kit::label(kit::RichText("💬 其它报价").sized(16.f).colored(kit::rgb(245, 108, 108)));
    kit::add_space(6.f);
    if (app.other_quotes.empty()) {
        kit::label("暂未获取到其它报价");
        return;
    }
    kit::IdScope other_scope("other_quotes");
    for (size_t k = 0; k < app.other_quotes.size(); ++k) {
        kit::IdScope scope(k);
        const bool selected = app.selected_other_quote == k;
        const std::string text = "💬 " + app.other_quotes[k].name;
        const kit::Response card = category_card("other_quote_card", text, kOtherQuoteSize);
        if (selected) overpaint_selected(card, text, kOtherQuoteSize);
        // The list is not touched by the start, so k stays valid for the rest of the loop.
        if (card.clicked) start_other_quote(app, k);
        kit::add_space(2.f);
    }
}

}  // namespace

void left_panel_scroll(QueryApp& app) {
    kit::vertical_scroll_area("left_panel_scroll", 0.f, [&] { left_panel_body(app); });
}

}  // namespace trelvo
