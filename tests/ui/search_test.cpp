// The search row, its keys and the hit cursor, in headless frames.
#include "ui/search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_driver.h"
#include "ui/frame_update.h"

namespace trelvo {
namespace {

using test::UiDriver;

// Builds a page whose text and table both hold four lines, three of them with "apple", so a search
// for apple has hits 0 to 2 in either view and stepping can wrap at both ends. `kind` lets a test
// turn the same data into an image page.
QuotePage table_page(CategoryKind kind = CategoryKind::Text) {
    QuotePage page;
    page.title = "测试报价";
    page.url = "http://127.0.0.1:9/page";
    page.kind = kind;
    // Three hits for "apple": with two, stepping on and stepping back visit the same hits.
    page.text = "apple one\napple two\npear\napple four\n";
    // The table lines match the text lines one for one, so both views count the same three hits,
    // and the pear line is the one line that never matches.
    page.lines = {QuoteLine{"apple", "one", {100}, ""}, QuoteLine{"apple", "two", {200}, ""},
                  QuoteLine{"pear", "three", {300}, ""}, QuoteLine{"apple", "four", {400}, ""}};
    return page;
}

// Sets the raw F key entry and the Ctrl modifier straight on the global ImGuiIO rather than going
// through the driver's key helpers, then runs one frame so the UI's shortcut handling sees Ctrl+F
// held during it.
void press_ctrl_f(UiDriver& driver, QueryApp& app) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown['F'] = true;
    io.KeyCtrl = true;
    driver.frame(app);
}

// Each row sets up a search state, applies `n` hits and checks the cursor. A query that differs
// from `applied` resets the cursor to 0 and scrolls only when the filter is off. Steps wrap: index
// 0 with step -1 and 5 hits gives 4, and index 4 with +1 gives 0. "ab " trims to "ab", which
// equals the applied query, so the cursor stays. Index 7 with 5 hits and no step comes out as 2,
// which is 7 mod 5.
TEST(ApplySearchStep, MovesTheCursorAsTheQueryAndStepSay) {
    struct Case {
        const char* name;
        const char* search_text;
        const char* applied;
        size_t hit_index;
        int32_t hit_step;
        bool filter;
        size_t n;
        size_t want_index;
        bool want_scroll;
        const char* want_applied;
    };
    const std::vector<Case> cases = {
        {"new query with hits", "ab", "", 3, 1, false, 5, 0, true, "ab"},
        {"new query with hits, filter on", "ab", "", 3, 1, true, 5, 0, false, "ab"},
        {"new query without hits", "abz", "ab", 2, 0, false, 0, 0, false, "abz"},
        {"query made blank", " \u3000", "ab", 2, 0, false, 0, 0, false, ""},
        {"wrap back from the first", "ab", "ab", 0, -1, false, 5, 4, false, "ab"},
        {"wrap on from the last", "ab", "ab", 4, 1, false, 5, 0, false, "ab"},
        {"no hits", "ab", "ab", 2, 1, false, 0, 0, false, "ab"},
        {"a trailing space keeps the cursor", "ab ", "ab", 2, 0, false, 5, 2, false, "ab"},
        {"fewer hits than the cursor", "ab", "ab", 7, 0, false, 5, 2, false, "ab"},
    };
    UiDriver driver;
    // A fresh app for each case, so flags left by one row cannot affect the next.
    for (const auto& c : cases) {
        auto app = driver.make_app();
        app->search.text = c.search_text;
        app->search.applied_query = c.applied;
        app->search.hit_index = c.hit_index;
        app->search.hit_step = c.hit_step;
        app->search.filter_hits_only = c.filter;
        apply_search_step(app->search, c.n);
        EXPECT_EQ(app->search.hit_index, c.want_index) << c.name;
        // The pending step is used up in every case, so a later frame cannot apply it a second
        // time.
        EXPECT_EQ(app->search.hit_step, 0) << c.name;
        EXPECT_EQ(app->search.scroll_to_hit, c.want_scroll) << c.name;
        EXPECT_EQ(app->search.applied_query, c.want_applied) << c.name;
    }
}

// Previous and next both pressed in one frame net out to one step back (hit_step -1) with a scroll
// request, so the cursor moves from 2 to 1 out of 5 hits.
TEST(ApplySearchStep, PreviousAndNextInOneFrameStepBack) {
    UiDriver driver;
    auto app = driver.make_app();
    app->search.text = app->search.applied_query = "ab";
    app->search.hit_index = 2;
    apply_hit_flags(app->search, true, true);
    EXPECT_EQ(app->search.hit_step, -1);
    EXPECT_TRUE(app->search.scroll_to_hit);
    apply_search_step(app->search, 5);
    EXPECT_EQ(app->search.hit_index, 1u);
}

// Zero hits give the not-found caption in both views whatever the filter. With the filter on, the
// caption counts hits out of the total, with a unit word that depends on the view. With it off, it
// adds the cursor's 1-based position, so index 4 reads as the fifth.
TEST(HitCaption, TextsOfBothViews) {
    struct Case {
        SearchView view;
        size_t hits, total;
        bool filter;
        size_t index;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {SearchView::Table, 0, 12, false, 0, "未找到「Ab c」"},
        {SearchView::Text, 0, 12, true, 0, "未找到「Ab c」"},
        {SearchView::Table, 3, 1200, true, 2, "找到 3 / 1200 条"},
        {SearchView::Text, 3, 1200, true, 2, "找到 3 / 1200 行"},
        {SearchView::Table, 5, 12, false, 4, "命中 5 / 12 · 第 5 处"},
        {SearchView::Text, 5, 12, false, 0, "命中 5 / 12 · 第 1 处"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hit_caption_text(c.view, "Ab c", c.hits, c.total, c.filter, c.index), c.expected);
    }
}

// SetUp runs one frame so start-up work is done before each test. show_page installs a page, then
// runs two frames before the test inspects recorded items. drawn asks whether an item with that
// label was recorded.
class SearchRowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = driver.make_app();
        driver.frame(*app);
    }
    void show_page(QuotePage page) {
        test::show_page(*app, std::move(page));
        driver.frames(*app, 2);
    }
    bool drawn(const std::string& label) const { return driver.find_item(label).has_value(); }

    UiDriver driver;
    std::unique_ptr<QueryApp> app;
};

// The table tab is selected first because a text-kind page with lines opens as a table. The frame
// between the two clicks redraws the row with the new selection before the second click.
TEST_F(SearchRowTest, TabsSwitchTheView) {
    show_page(table_page());
    ASSERT_EQ(app->view_mode, ViewMode::Table);
    ASSERT_TRUE(driver.click_item(*app, "文字报价"));
    EXPECT_EQ(app->view_mode, ViewMode::Text);
    driver.frame(*app);
    ASSERT_TRUE(driver.click_item(*app, "表格报价"));
    EXPECT_EQ(app->view_mode, ViewMode::Table);
}

// An image page draws neither the tabs, the filter checkbox nor the search box, and Ctrl+F leaves
// the focus request unset.
TEST_F(SearchRowTest, ImagePageShowsOnlyTheTitle) {
    show_page(table_page(CategoryKind::Image));
    for (const char* label : {"表格报价", "文字报价", "仅命中", "search_box"}) {
        EXPECT_FALSE(drawn(label)) << label;
    }
    press_ctrl_f(driver, *app);
    EXPECT_FALSE(app->search.focus);
}

// The step arrows and the clear button appear as soon as the box holds any text, even only spaces.
// A blank query still has no cursor, so the down arrow leaves index 0. Turning the filter on hides
// the arrows but keeps the clear button.
TEST_F(SearchRowTest, StepButtonsShowWhileTypedAndFilterOff) {
    show_page(table_page());
    EXPECT_TRUE(drawn("search_box"));
    EXPECT_TRUE(drawn("仅命中"));
    EXPECT_FALSE(drawn("清除"));

    app->search.text = "  ";  // spaces count as typed text
    driver.frame(*app);
    EXPECT_TRUE(drawn("↑"));
    EXPECT_TRUE(drawn("↓"));
    EXPECT_TRUE(drawn("清除"));
    ASSERT_TRUE(driver.click_item(*app, "↓"));
    EXPECT_EQ(app->search.hit_index, 0u) << "a blank query has no cursor";

    app->search.text = "apple";
    app->search.filter_hits_only = true;
    driver.frame(*app);
    EXPECT_FALSE(drawn("↑"));
    EXPECT_FALSE(drawn("↓"));
    EXPECT_TRUE(drawn("清除"));
}

// "APPLE" matches the three apple lines without regard to case. The steps trace 0→1→2, back to 1
// and 0, wrap back to 2, wrap on to 0, then 1.
TEST_F(SearchRowTest, StepsWrapAroundTheHits) {
    show_page(table_page());
    app->search.text = "APPLE";
    driver.frame(*app);
    EXPECT_EQ(app->search.hit_index, 0u);
    struct Step {
        const char* button;
        size_t want;
    };
    // From the middle hit each way, then across both ends.
    const std::vector<Step> steps = {{"↓", 1}, {"↓", 2}, {"↑", 1}, {"↑", 0},
                                     {"↑", 2}, {"↓", 0}, {"↓", 1}};
    for (const Step& step : steps) {
        ASSERT_TRUE(driver.click_item(*app, step.button));
        EXPECT_EQ(app->search.hit_index, step.want) << step.button;
    }
}

// The scroll request is forced on before the click to show that clear also drops a pending scroll,
// along with the text, the applied query and the cursor.
TEST_F(SearchRowTest, ClearEmptiesTheSearch) {
    show_page(table_page());
    app->search.text = "apple";
    driver.frame(*app);
    ASSERT_TRUE(driver.click_item(*app, "↓"));
    ASSERT_EQ(app->search.hit_index, 1u);
    app->search.scroll_to_hit = true;
    ASSERT_TRUE(driver.click_item(*app, "清除"));
    EXPECT_EQ(app->search.text, "");
    EXPECT_EQ(app->search.applied_query, "");
    EXPECT_EQ(app->search.hit_index, 0u);
    EXPECT_FALSE(app->search.scroll_to_hit);
}

// Turning the filter on clears the scroll request, and turning it off sets it again, even though
// the blank query has no hit to scroll to.
TEST_F(SearchRowTest, FilterChangeSetsTheScrollRequestToItsNegation) {
    show_page(table_page());
    ASSERT_TRUE(driver.click_item(*app, "仅命中"));
    EXPECT_TRUE(app->search.filter_hits_only);
    EXPECT_FALSE(app->search.scroll_to_hit);
    ASSERT_TRUE(driver.click_item(*app, "仅命中"));
    EXPECT_FALSE(app->search.filter_hits_only);
    EXPECT_TRUE(app->search.scroll_to_hit) << "kept while the query is blank";
}

// Ctrl+F only raises a flag. The next frame's search box consumes it, and one more frame lets the
// box hold focus before typing. Typing applies the query with the cursor at 0, and Enter then
// steps 1, 2, wraps to 0, then 1. Clicking empty space takes focus from the box, after which Enter
// neither steps nor asks to scroll.
TEST_F(SearchRowTest, CtrlFFocusesTheBoxFromTheNextFrameAndEnterSteps) {
    show_page(table_page());
    press_ctrl_f(driver, *app);
    EXPECT_TRUE(app->search.focus);
    driver.frame(*app);
    EXPECT_FALSE(app->search.focus) << "cleared once the box asked for focus";
    driver.frame(*app);
    driver.type(*app, "apple");
    EXPECT_EQ(app->search.text, "apple");
    EXPECT_EQ(app->search.hit_index, 0u);
    EXPECT_EQ(app->search.applied_query, "apple");

    // Each Enter steps on (from the middle hit to the last), wrapping after the last hit; the
    // box keeps its focus.
    for (size_t want : {1u, 2u, 0u, 1u}) {
        driver.press_key(*app, ImGuiKey_Enter);
        EXPECT_EQ(app->search.hit_index, want);
    }
    driver.type(*app, "x");
    EXPECT_EQ(app->search.text, "applex") << "typing still reaches the box";

    driver.click(*app, ImVec2(700.f, 800.f));  // the empty area below the table
    driver.press_key(*app, ImGuiKey_Enter);
    EXPECT_EQ(app->search.applied_query, "applex");
    EXPECT_EQ(app->search.hit_step, 0);
    EXPECT_FALSE(app->search.scroll_to_hit) << "Enter outside the box does nothing";
}

// Showing a new page while the box is being edited empties its text, yet the box keeps keyboard
// focus, so the next typed character starts the fresh text.
TEST_F(SearchRowTest, ANewPageEmptiesTheBoxWhileItIsBeingEdited) {
    show_page(table_page());
    press_ctrl_f(driver, *app);
    driver.frames(*app, 2);
    driver.type(*app, "ab");
    ASSERT_EQ(app->search.text, "ab");
    test::show_page(*app, table_page());
    driver.frames(*app, 2);
    EXPECT_EQ(app->search.text, "");
    driver.type(*app, "c");
    EXPECT_EQ(app->search.text, "c") << "the box kept the focus and took up the emptied text";
}

// Ctrl+F is ignored on the navigation grid and on the table view before any page exists. F without
// Ctrl is ignored even with a page shown.
TEST_F(SearchRowTest, CtrlFDoesNothingOnTheGridOrThePlaceholder) {
    ASSERT_EQ(app->view_mode, ViewMode::Navigation);
    press_ctrl_f(driver, *app);
    EXPECT_FALSE(app->search.focus);
    app->view_mode = ViewMode::Table;
    driver.frame(*app);
    press_ctrl_f(driver, *app);
    EXPECT_FALSE(app->search.focus);
    // F alone on a page does nothing either.
    show_page(table_page());
    ImGui::GetIO().KeysDown['F'] = true;
    driver.frame(*app);
    EXPECT_FALSE(app->search.focus);
}

}  // namespace
}  // namespace trelvo
