// The left panel in headless frames: cards, icons, clicks and the other-quote start.
#include "ui/left_panel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sample_site.h"
#include "support/ui_driver.h"
#include "ui/kit/kit_testing.h"

namespace trelvo {
namespace {

using test::UiDriver;

// Builds a card's label the way the panel shows it: the icon chosen for the name, two spaces, then
// the name. The tests find and click cards by this exact text.
std::string card_label(const Category& category) {
    return std::string(category_icon(category.name)) + "  " + category.name;
}

// The order in which keywords are tried decides, not where they sit in the name. "手机与化妆品" gets the
// phone icon, and "化妆镜 港行" gets the cosmetics icon rather than the 港行 one. A name with a space
// inside the keyword, like "手 机", or an empty name falls back to the laptop icon.
TEST(CategoryIcon, FirstKeywordThatMatchesWins) {
    const struct {
        const char* name;
        const char* icon;
    } cases[] = {
        {"手机报价", "📱"},      {"化妆品报价", "💄"},        {"联想台式机/一体机/显示器", "🖥"},
        {"戴尔显示器", "🖥"}, {"港行Thinkpad报价", "🌏"},  {"手机与化妆品", "📱"},
        {"化妆镜 港行", "💄"},   {"华硕电脑 订货报价", "💻"}, {"", "💻"},
        {"手 机", "💻"},
    };
    for (const auto& c : cases) EXPECT_EQ(category_icon(c.name), c.icon) << c.name;
}

TEST(LeftPanel, StartsWithTenCardsInOrderAndNoOtherQuoteCards) {
    UiDriver driver;
    auto app = driver.make_app();
    driver.frames(*app, 2);
    ASSERT_EQ(app->categories.size(), 10u);
    float last_top = -1.f;
    for (const auto& category : app->categories) {
        const auto card = driver.find_item(card_label(category));
        ASSERT_TRUE(card) << category.name;
        // Each card's top must lie strictly below the previous card's, so the cards appear in the
        // order of app->categories.
        EXPECT_GT(card->min.y, last_top) << "table order";
        last_top = card->min.y;
    }
    EXPECT_EQ(card_label(app->categories[0]), "📱  手机报价");
    for (const auto& item : kit::recorded_items()) {
        // rfind with start position 0 is a prefix test: no recorded item may begin with the
        // other-quote marker before any other quotes exist.
        EXPECT_NE(item.label.rfind("💬 ", 0), 0u) << "no other quotes yet: " << item.label;
    }
    const auto& texts = kit::recorded_texts();
    const auto heading = std::find(texts.begin(), texts.end(), "💬 其它报价");
    ASSERT_NE(heading, texts.end());
    // Makes sure the heading is not the last recorded text before the next entry is dereferenced.
    ASSERT_NE(heading + 1, texts.end());
    EXPECT_EQ(*(heading + 1), "暂未获取到其它报价");

    // Assigning other_quotes and drawing one frame is enough for its card to appear and for the
    // placeholder text to vanish.
    app->other_quotes = {{"机械革命 本周报价", "http://h/forum.php?tid=1", CategoryKind::Forum}};
    driver.frame(*app);
    EXPECT_TRUE(driver.find_item("💬 机械革命 本周报价"));
    EXPECT_EQ(std::count(kit::recorded_texts().begin(), kit::recorded_texts().end(),
                         "暂未获取到其它报价"),
              0);
}

TEST(LeftPanel, ClickOnTheSelectedCardStartsAnotherFetch) {
    UiDriver driver;
    auto app = driver.make_app();
    driver.frames(*app, 2);
    // Drops the jobs recorded during the start-up frames, so the count below covers only the two
    // clicks.
    driver.services().jobs.clear();
    const std::string label = card_label(app->categories[3]);
    ASSERT_TRUE(driver.click_item(*app, label));
    EXPECT_EQ(app->selected_category, 3u);
    EXPECT_TRUE(app->busy);
    // Overwrites the status so the check below proves the second click set it again.
    app->status = "抓取完成";
    ASSERT_TRUE(driver.click_item(*app, label)) << "the selected card is still a card";
    EXPECT_EQ(app->status, "正在抓取 " + app->categories[3].name);
    // Two category-page jobs: a click on the already selected card is not ignored.
    EXPECT_EQ(driver.services().inputs_of(JobKind::CategoryPage).size(), 2u);
    EXPECT_EQ(app->verify.retry_target, (RetryTarget{RetryTarget::CategoryIndex{3}}));
}

TEST(LeftPanel, OtherQuoteClickClearsTheCategoryAndStartsItsJobEvenWhileBusy) {
    UiDriver driver;
    auto app = driver.make_app();
    app->other_quotes = {{"机械革命 本周报价", "http://h/forum.php?tid=1", CategoryKind::Forum},
                         {"智写办公本报价", "http://second.example/speech", CategoryKind::Plimo}};
    driver.frames(*app, 2);
    ASSERT_TRUE(driver.click_item(*app, card_label(app->categories[0])));
    ASSERT_TRUE(app->busy);
    // Clearing here leaves kinds() listing only the job started by the other-quote click, not the
    // category fetch still marked busy.
    driver.services().jobs.clear();

    ASSERT_TRUE(driver.click_item(*app, "💬 智写办公本报价"));
    // The other-quote click unselects the category and starts its own job even though the first
    // fetch has not finished.
    EXPECT_FALSE(app->selected_category);
    EXPECT_EQ(app->selected_other_quote, 1u);
    EXPECT_TRUE(app->busy);
    EXPECT_EQ(app->status, "正在抓取 智写办公本报价");
    EXPECT_EQ(app->verify.retry_target,
              (RetryTarget{RetryTarget::OtherQuote{Category{
                  "智写办公本报价", "http://second.example/speech", CategoryKind::Plimo}}}));
    EXPECT_EQ(driver.services().kinds(), (std::vector<JobKind>{JobKind::OtherQuotePage}));
    EXPECT_EQ(driver.services().inputs_of(JobKind::OtherQuotePage),
              (std::vector<std::string>{"智写办公本报价"}));

    // A category click clears the other-quote selection again.
    ASSERT_TRUE(driver.click_item(*app, card_label(app->categories[2])));
    EXPECT_FALSE(app->selected_other_quote);
    EXPECT_EQ(app->selected_category, 2u);
}

TEST(LeftPanel, OtherQuotePageOfTheSampleSiteArrives) {
    auto sample = sample::SampleSite::start();
    ASSERT_TRUE(sample) << sample.error();
    UiDriver driver;
    auto app = driver.make_app((*sample)->site_config());
    // Entries as the list job makes them: a forum thread and the second site's article.
    app->other_quotes = {
        {"论坛报价",
         (*sample)->quote_origin() + "/forum.php?mod=viewthread&tid=7301&extra=page%3D1",
         CategoryKind::Forum},
        {"文章报价", (*sample)->second_origin() + "/speech", CategoryKind::Plimo}};
    // With run_jobs set, started jobs actually fetch from the sample site, so busy clears and a
    // page arrives.
    driver.services().run_jobs = true;
    driver.frames(*app, 2);
    for (const char* label : {"💬 论坛报价", "💬 文章报价"}) {
        ASSERT_TRUE(driver.click_item(*app, label));
        // Busy clearing marks the job as finished, whether or not it succeeded. A present
        // current_page with lines and no retry target then shows success.
        ASSERT_TRUE(driver.frames_until(*app, [&] { return !app->busy; })) << label;
        ASSERT_TRUE(app->current_page) << app->status;
        EXPECT_FALSE(app->current_page->lines.empty()) << label << ": " << app->status;
        EXPECT_FALSE(app->verify.retry_target);
    }
}

TEST(LeftPanel, LongLabelKeepsTheCardOneRowHigh) {
    UiDriver driver;
    auto app = driver.make_app();
    driver.frames(*app, 2);
    const auto short_first = driver.find_item(card_label(app->categories[0]));
    const auto short_second = driver.find_item(card_label(app->categories[1]));
    ASSERT_TRUE(short_first && short_second);

    std::string long_name;
    // Forty repetitions of a seven-character name give 280 characters, far wider than the panel.
    for (int i = 0; i < 40; ++i) long_name += "很长的品类名称";
    app->categories[0].name = long_name;
    driver.frames(*app, 2);
    const auto long_first = driver.find_item(card_label(app->categories[0]));
    const auto second = driver.find_item(card_label(app->categories[1]));
    ASSERT_TRUE(long_first && second);
    // An unchanged height means the long label does not grow the card to a second row.
    EXPECT_EQ(long_first->max.y - long_first->min.y, short_first->max.y - short_first->min.y);
    EXPECT_EQ(long_first->max.x, short_first->max.x) << "the card keeps the panel's width";
    EXPECT_EQ(second->min.y, short_second->min.y) << "the next card does not move down";
}

}  // namespace
}  // namespace trelvo
