#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/html.h"
#include "sample_pages.h"

namespace trelvo {
namespace {

std::string repeat(std::string_view unit, size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// `open` with {} replaced by 0, 1, 2, ... (distinct attributes defeat the parser's
// merging of identical formatting elements).
std::string numbered(std::string_view open, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) {
        std::string unit(open);
        unit.replace(unit.find("{}"), 2, std::to_string(i));
        out += unit;
    }
    return out;
}

bool refused(const std::string& html) {
    return html_parse_refusal(html).has_value();
}

TEST(HtmlParseRefusal, PagesThatParseToday) {
    std::vector<std::pair<std::string, std::string>> pages;
    for (const auto& article : sample::second_site_articles()) {
        pages.emplace_back(article.path, sample::article_html(article.path));
    }
    for (const auto& tid : sample::thread_ids()) pages.emplace_back(tid, sample::thread_html(tid));
    pages.emplace_back("thread list", sample::thread_list_html());
    pages.emplace_back("cosmetics", sample::cosmetics_topic_html());
    pages.emplace_back("frame", sample::cosmetics_frame_html());
    pages.emplace_back("verification", sample::verification_html("/x"));
    // The committed fuzz corpus: seeds from real markup, and regressions that once cost
    // seconds and now parse in a fraction of one.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TRELVO_FUZZ_CORPUS_DIR) + "/html")) {
        std::ifstream in(entry.path(), std::ios::binary);
        pages.emplace_back(entry.path().filename(),
                           std::string{std::istreambuf_iterator<char>(in), {}});
    }
    ASSERT_GT(pages.size(), 30u);
    for (const auto& [name, html] : pages) EXPECT_FALSE(refused(html)) << name;
}

TEST(HtmlParseRefusal, MarkupThatWouldKeepTheParserBusy) {
    const std::string p_runs = repeat("<p>x</p>", 2000);
    struct Case {
        const char* name;
        std::string html;
        bool refused;
    };
    const std::vector<Case> cases = {
        // Open formatting elements, then paragraphs that look down past all of them.
        {"16000 b then 2000 p", numbered("<b id={}>", 16000) + p_runs, true},
        {"64000 b then 8000 p", numbered("<b id={}>", 64000) + repeat("<p>x</p>", 8000), true},
        {"4000 b then 2000 p", numbered("<b id={}>", 4000) + p_runs, false},
        {"30000 div then 2000 p", repeat("<div>", 30000) + p_runs, true},
        {"5000 div", repeat("<div>", 5000) + "<p id=x>end</p>", false},
        // Formatting elements closed by their paragraph are re-opened in each next one.
        {"2000 p with an unclosed b", numbered("<p><b id={}></p>", 2000), true},
        {"2000 p, each b closed", repeat("<p><b>x</b></p>", 2000), false},
        // Sloppy but shallow: unclosed formatting in cells and paragraphs.
        {"table cells with unclosed b", "<table>" + repeat("<tr><td><b>x</td><td>y", 5000), false},
        {"paragraphs with unclosed font", repeat("<p><font color=red>x", 5000), false},
        // Deep inline nesting parses in linear time.
        {"100000 nested span", repeat("<span>x", 100000), false},
        // Size alone: a page the parser reads too slowly, and one it reads in time.
        {"4 MB of paragraphs", repeat("<p>x</p>", 500000), true},
        {"1 MB of text", std::string(1 << 20, 'x'), false},
        // What the tokenizer reads as text or a comment must not hide markup from the count.
        {"after an abrupt comment", "<!-->" + numbered("<b id={}>", 16000) + p_runs + "-->", true},
        {"after a comment ended by --!>",
         "<!-- x --!>" + numbered("<b id={}>", 16000) + p_runs + "-->", true},
        {"svg title holds markup",
         "<svg><title>" + numbered("<b id={}>", 16000) + p_runs + "</title></svg>", true},
        {"quoted > in attributes", "<div title='>' " + numbered("<b id={}>", 16000) + p_runs, true},
        // Written self-closing, yet opened: outside svg and math the slash means nothing,
        // and a breakout tag leaves svg where the markup does not say so.
        {"self-closing divs", repeat("<div/>", 30000) + p_runs, true},
        {"self-closing spans after an svg breakout",
         "<b><svg><i>" + repeat("<span/>", 50000) + repeat("x<br>", 50000), true},
        {"nested options", numbered("<option><b id={}>", 16000) + p_runs, true},
        {"an svg icon", "<svg>" + repeat("<path d='M0 0'/>", 300) + "</svg>" + p_runs, false},
        // Raw text is never markup.
        {"markup inside script", "<script>" + repeat("<div>", 30000) + "</script>" + p_runs, false},
        {"markup inside textarea",
         "<textarea>" + numbered("<b id={}>", 16000) + p_runs + "</TEXTAREA>", false},
        {"empty page", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(refused(c.html), c.refused) << c.name;
}

TEST(HtmlParseRefusal, TheErrorTextAndTheCountStopAtTheBudget) {
    const std::string hostile = numbered("<b id={}>", 16000) + repeat("<p>x</p>", 2000);
    EXPECT_EQ(html_parse_refusal(hostile), std::string(kHtmlTooNestedError));
    // The pre-pass stops soon after the budget rather than counting the whole page.
    // (one token of this page costs at most a few times its depth of 18,000 elements).
    const uint64_t small_budget = 10'000'000;
    const uint64_t counted = html_parse_work(hostile, small_budget);
    EXPECT_GT(counted, small_budget);
    EXPECT_LT(counted, small_budget + 200'000);
}

}  // namespace
}  // namespace trelvo
