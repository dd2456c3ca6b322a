// The loaders' block text and candidate lines against a plain reading of their rules (each
// scope selects its blocks afresh, each block reads its text afresh), on the sample site's
// pages, the benchmark page and generated tag soup; and the bound on nested text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "benchmark_pages.h"
#include "common/text.h"
#include "platform/html.h"
#include "sample_pages.h"
#include "scraper/page_parsers.h"
#include "scraper/quote_line.h"

namespace trelvo {
namespace {

HtmlSelector sel(std::string_view text) {
    return *HtmlSelector::parse(text);
}

std::string plain_block_text(const HtmlDocument& doc, std::string_view scope) {
    const HtmlSelector blocks = sel("div, p, li, br, tr, td, h1, h2, h3, h4");
    std::string out;
    for (const auto& element : doc.select(sel(scope))) {
        for (const auto& block : element.select(blocks)) {
            std::string text = block.text();
            std::string_view trimmed = trim(text);
            if (trimmed.empty()) continue;
            out.append(trimmed);
            out.push_back('\n');
        }
    }
    return out;
}

struct PlainLines {
    uint64_t count = 0;
    std::vector<std::string> names;  // of the parsed lines, before deduplication
};

PlainLines plain_candidate_lines(const HtmlDocument& doc, std::string_view blocks) {
    PlainLines out;
    for (const auto& element : doc.select(sel(blocks))) {
        const std::string raw = element.text();
        std::string text;
        for (size_t pos = 0, len = 0; pos < raw.size(); pos += len) {
            char32_t c = decode_utf8_at(raw, pos, &len);
            text += is_white_space(c) ? std::string(" ") : raw.substr(pos, len);
        }
        std::string_view line = trim(text);
        if (line.empty()) continue;
        ++out.count;
        if (auto parsed = parse_quote_line(line)) out.names.push_back(parsed->name);
    }
    return out;
}

std::string tag_soup(unsigned seed) {
    std::mt19937 rng(seed);
    const char* tags[] = {"div", "p", "li", "span", "td", "tr", "table", "h1", "br", "ul", "b"};
    const char* texts[] = {"X1 丨 i7/16G ￥5999 现货",
                           " \n\t",
                           "=== 图",
                           "小新 ￥3999/￥3899",
                           "&nbsp;\u3000",
                           "plain",
                           "<div class=t_f>",
                           "<div class=entry-content>"};
    std::string html = "<body><div class=entry-content><div class=t_f>";
    for (int i = 0, n = 60 + int(rng() % 200); i < n; ++i) {
        switch (rng() % 3) {
            case 0:
                html += std::string("<") + tags[rng() % 11] + (rng() % 3 ? ">" : " class=t_f>");
                break;
            case 1:
                html += texts[rng() % 8];
                break;
            default:
                html += std::string("</") + tags[rng() % 11] + ">";
        }
    }
    return html;
}

std::vector<std::string> pages() {
    std::vector<std::string> out;
    for (const auto& a : sample::second_site_articles())
        out.push_back(sample::article_html(a.path));
    for (const auto& t : sample::thread_ids()) out.push_back(sample::thread_html(t));
    out.push_back(sample::thread_list_html());
    out.push_back(bench::synthetic_article());
    for (unsigned seed = 0; seed < 200; ++seed) out.push_back(tag_soup(seed));
    return out;
}

TEST(BlockText, MatchesThePlainReadingOnSampleBenchmarkAndGeneratedPages) {
    for (const std::string& html : pages()) {
        HtmlDocument doc = HtmlDocument::parse(html);
        for (std::string_view scope : {".entry-content", ".t_f"}) {
            ASSERT_EQ(extract_block_text(doc, scope), plain_block_text(doc, scope))
                << scope << "\n"
                << html.substr(0, 300);
        }
        PlainLines forum = plain_candidate_lines(doc, ".t_f div, .t_f p, .t_f li");
        QuotePage page = parse_forum_thread(html);
        if (!forum.names.empty()) {  // otherwise the block-text fallback adds to both
            ASSERT_EQ(page.line_count, forum.count) << html.substr(0, 300);
            ASSERT_LE(page.lines.size(), forum.names.size());
            if (!page.lines.empty()) {
                EXPECT_EQ(page.lines.front().name, forum.names.front());
            }
        }
    }
}

// Each nested block repeats all the text inside it: the output grows with the square of
// the nesting, so it is cut at 16 MiB, keeping what came before the cut.
TEST(BlockText, NestedTextIsCutAtTheBound) {
    constexpr size_t kBound = 16u << 20;
    constexpr int kDepth = 8000;
    std::string html = "<div class=t_f>";
    for (int i = 0; i < kDepth; ++i) html += "<div>";
    for (int i = 0; i < 2000; ++i) html += "型号 ￥12345 ";
    QuotePage page = parse_forum_thread(html);
    EXPECT_LE(page.text.size(), kBound);
    EXPECT_GT(page.text.size(), kBound / 2);
    ASSERT_FALSE(page.text.empty());
    EXPECT_EQ(page.text.back(), '\n');
    // Every kept block is whole: the text is a run of copies of the innermost text.
    std::string_view first_line = std::string_view(page.text).substr(0, page.text.find('\n'));
    EXPECT_EQ(page.text.size() % (first_line.size() + 1), 0u);
    // The candidate lines stop at the bound too, and every kept one was read.
    EXPECT_GT(page.line_count, 0u);
    EXPECT_LT(page.line_count, uint64_t(kDepth));
    ASSERT_EQ(page.lines.size(), 1u);  // all the same model and spec
    EXPECT_EQ(page.lines[0].prices.size(), 2000u);
}

}  // namespace
}  // namespace trelvo
