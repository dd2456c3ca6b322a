/*
 * Tests the page parsers on hand-written HTML. It covers URL joining between the quote site and
 * the second site, article pages (title, the image section after a marker, candidate quote lines
 * and their de-duplication), plain block text, and forum threads with their fallback to block
 * text. Every call that needs origins gets the fixed SiteConfig from test_site. article() and
 * thread() wrap a fragment in the markup the parsers look for, so each case only writes the part
 * under test. Expected values are the parsers' exact outputs, including joins made without a
 * slash.
 */
#include "scraper/page_parsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/html.h"
#include "scraper/site_urls.h"

namespace trelvo {
namespace {

SiteConfig test_site() {
    return {"https://q.example", "q.example", "https://www.plimo.example", "plimo.example", ""};
}

// Puts the body, unescaped, inside an entry-content div after an entry-title h1, so every article
// case has both a title and a content scope.
std::string article(std::string_view body) {
    return "<html><head><title>t</title></head><body><h1 class=entry-title>标题</h1>"
           "<div class=entry-content>" +
           std::string(body) + "</div></body></html>";
}

// Collects line names in page order, so one comparison checks both which lines survived
// de-duplication and their order.
std::vector<std::string> names(const QuotePage& page) {
    std::vector<std::string> out;
    for (const auto& line : page.lines) out.push_back(line.name);
    return out;
}

TEST(SecondSiteUrl, JoinsByPlainConcatenation) {
    struct Case {
        std::string path, url;
    } cases[] = {
        {"/sj-price", "https://www.plimo.example/sj-price"},
        {"sj-price", "https://www.plimo.examplesj-price"},
        {"", "https://www.plimo.example"},
        {"http://other/x", "http://other/x"},
        {"httpx", "httpx"},
        {"htt", "https://www.plimo.examplehtt"},
        {"HTTP://x", "https://www.plimo.exampleHTTP://x"},
    };
    // Streaming the path makes a failing case name itself.
    for (const auto& c : cases) EXPECT_EQ(second_site_url(test_site(), c.path), c.url) << c.path;
}

// Plimo entries are always second-site entries. Their path is the part after the host, or
// "/speech" when the URL has no path or names another host, and a bare path is kept. Forum entries
// count as second-site only when their host is the second domain. Otherwise the entry is joined to
// the quote origin: any run of leading slashes becomes one, an empty URL gives the origin plus
// "/", and a full quote-site URL is kept.
TEST(OtherQuoteEntries, SecondSiteTestAndUrls) {
    auto site = test_site();
    struct Case {
        Category entry;
        bool second_site;
        std::string target;  // article path, or forum thread URL
    } cases[] = {
        {{"p", "https://www.plimo.example/speech", CategoryKind::Plimo}, true, "/speech"},
        {{"p", "https://www.plimo.example", CategoryKind::Plimo}, true, "/speech"},
        {{"p", "http://plimo.example/a/b?c=1", CategoryKind::Plimo}, true, "/a/b?c=1"},
        {{"p", "https://elsewhere.example/x", CategoryKind::Plimo}, true, "/speech"},
        {{"p", "/sj", CategoryKind::Plimo}, true, "/sj"},
        {{"f", "https://plimo.example/forum-thread", CategoryKind::Forum}, true, "/forum-thread"},
        {{"f", "thread-1-1.html", CategoryKind::Forum}, false, "https://q.example/thread-1-1.html"},
        {{"f", "/thread-1-1.html", CategoryKind::Forum},
         false,
         "https://q.example/thread-1-1.html"},
        {{"f", "//thread-1-1.html", CategoryKind::Forum},
         false,
         "https://q.example/thread-1-1.html"},
        {{"f", "https://q.example/t?x=1", CategoryKind::Forum}, false, "https://q.example/t?x=1"},
        {{"f", "", CategoryKind::Forum}, false, "https://q.example/"},
    };
    for (const auto& c : cases) {
        // ASSERT stops at the first misclassified entry, because the target would then be built by
        // the wrong function.
        ASSERT_EQ(is_second_site_entry(site, c.entry), c.second_site) << c.entry.url;
        std::string target = c.second_site ? second_site_entry_path(site, c.entry.url)
                                           : forum_thread_url(site, c.entry.url);
        EXPECT_EQ(target, c.target) << c.entry.url;
    }
}

// Only images from the block whose text holds a marker ("===" or "=>>") onward are kept. That
// block is a child element of the content, and its images count even when they come before the
// marker, as a.jpg does in the second case. Text split over children ("=" then "==") still forms a
// marker. Bare body text, script text and "== =" do not. Sources without "http" are joined by
// plain concatenation, a missing or empty src gives the bare origin, and duplicates stay.
TEST(ArticlePage, ImageSectionMarker) {
    struct Case {
        std::string name, body;
        std::vector<std::string> images;
    } cases[] = {
        {"marker in a p between images",
         "<img src=/1.jpg><img src=/2.jpg><p>图片 === 如下</p><img src=/3.jpg>"
         "<img src='http://cdn.example/4.jpg'><img src=5.jpg>",
         {"https://www.plimo.example/3.jpg", "http://cdn.example/4.jpg",
          "https://www.plimo.example5.jpg"}},
        {"marker deep in a wrapping div",
         "<div><img src=/a.jpg><section><p><span>=&gt;&gt;</span></p></section>"
         "<img src=/b.jpg></div><img src=/c.jpg>",
         {"https://www.plimo.example/a.jpg", "https://www.plimo.example/b.jpg",
          "https://www.plimo.example/c.jpg"}},
        {"marker as bare text of the body", "===<img src=/a.jpg>=>><img src=/b.jpg>", {}},
        {"script holding ===",
         "<img src=/a.jpg><script>if (a === b) {}</script><img src=/b.jpg>",
         {"https://www.plimo.example/b.jpg"}},
        {"missing, empty and protocol-relative sources",
         "<p>===</p><img><img src=''><img src='//cdn.example/x.jpg'><img src=/b.jpg>"
         "<img src=/b.jpg>",
         {"https://www.plimo.example", "https://www.plimo.example//cdn.example/x.jpg",
          "https://www.plimo.example/b.jpg", "https://www.plimo.example/b.jpg"}},
        {"no marker", "<p>== =</p><img src=/a.jpg>", {}},
        {"marker joined from two children, after a block without one",
         "<div><p>x</p><img src=/a.jpg></div><div><p>=</p><p>==</p></div><img src=/b.jpg>"
         "<div><span>==</span>=</div><img src=/c.jpg>",
         {"https://www.plimo.example/b.jpg", "https://www.plimo.example/c.jpg"}},
    };
    for (const auto& c : cases) {
        auto page = parse_article_page(article(c.body), test_site());
        EXPECT_EQ(page.images, c.images) << c.name;
    }
}

// Only the first entry-title h1 is read, trimmed of ASCII spaces and U+3000. When it is blank or
// absent the default title is used, even if a later h1 has text.
TEST(ArticlePage, Title) {
    struct Case {
        std::string html, title;
    } cases[] = {
        {"<h1 class=entry-title> \u3000 X1 报价 </h1><h1 class=entry-title>second</h1>", "X1 报价"},
        {"<h1 class=entry-title> \u3000 </h1><h1 class=entry-title>second</h1>", "报价"},
        {"<h1>no class</h1>", "报价"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_article_page(c.html, test_site()).title, c.title);
}

TEST(ArticlePage, NestedBlocksAndDeduplication) {
    // The div is a candidate of its own, visited before its children; the first p repeats
    // the div's name and spec and is dropped.
    auto page =
        parse_article_page(article("<div>\n<p>X1 ￥100</p>\n<p>X2 ￥200</p>\n</div>"), test_site());
    // line_count counts candidates before de-duplication: the div plus its two p elements make 3.
    EXPECT_EQ(page.line_count, 3u);
    ASSERT_EQ(page.lines.size(), 2u);
    EXPECT_EQ(page.lines[0].name, "X1");
    // The div's whole text parses as one line named X1, carrying both prices, so the first p (same
    // name, empty spec) is the duplicate.
    EXPECT_EQ(page.lines[0].prices, (std::vector<int64_t>{100, 200}));
    EXPECT_EQ(page.lines[1].name, "X2");
    // Block text lists the div's text first, then each p again.
    EXPECT_EQ(page.text, "X1 ￥100\nX2 ￥200\nX1 ￥100\nX2 ￥200\n");

    // Same model and configuration written with 丨 and |: the first stays.
    page = parse_article_page(article("<p>X1丨16G ￥100</p><li>X1 | 16G ￥90</li>"), test_site());
    // Both elements are candidates, but the second one, though cheaper, is dropped: the first
    // occurrence wins regardless of price.
    EXPECT_EQ(page.line_count, 2u);
    ASSERT_EQ(page.lines.size(), 1u);
    EXPECT_EQ(page.lines[0].prices, (std::vector<int64_t>{100}));
}

TEST(ArticlePage, CandidateLineWhiteSpace) {
    auto page = parse_article_page(
        article("<p>A\n￥100\t现货 </p><p>&nbsp;\u3000</p><p>no price</p>"), test_site());
    // The p holding only a no-break space and U+3000 is no candidate. The priced p and the "no
    // price" p make the 2, and only the priced one yields a line.
    EXPECT_EQ(page.line_count, 2u);
    ASSERT_EQ(page.lines.size(), 1u);
    EXPECT_EQ(page.lines[0].name, "A");
    EXPECT_EQ(page.lines[0].note, "现货");
}

TEST(ArticlePage, FosterParentedBlockFollowsItsStartTag) {
    // The p is moved before the table in the tree, but its start tag comes after the div's.
    auto page = parse_article_page(
        article("<table><tr><td><div>A ￥1</div></td></tr><p>B ￥2</p></table>"), test_site());
    // Lines follow start-tag order (A before B), while the tree puts B first.
    EXPECT_EQ(names(page), (std::vector<std::string>{"A", "B"}));
    // Block text walks each scope in tree order.
    EXPECT_EQ(page.text, "B ￥2\nA ￥1\nA ￥1\nA ￥1\n");
}

// Empty input still gives the default title, with no images, lines or text.
TEST(ArticlePage, EmptyPage) {
    auto page = parse_article_page("", test_site());
    EXPECT_EQ(page.title, "报价");
    EXPECT_TRUE(page.images.empty());
    EXPECT_TRUE(page.lines.empty());
    EXPECT_EQ(page.line_count, 0u);
    EXPECT_EQ(page.text, "");
}

TEST(BlockText, NestedBlocksAndScopes) {
    auto doc = HtmlDocument::parse(
        "<div class=entry-content>bare<div>\n<p> A </p>\n<p>B</p>\n</div><br>"
        "<td>c</td><h4>\tD\n</h4><span>E</span></div><div class=entry-content><li>F</li></div>");
    // Each block inside every matching scope adds its text in tree order, with nested blocks
    // repeated. Only the ends of a block's whole text are trimmed, so the div contributes "A \nB"
    // before the p elements give "A" and "B". Bare text, br, the stray td and the inline span add
    // nothing. The h4 is trimmed, and the li comes from the second scope.
    EXPECT_EQ(extract_block_text(doc, ".entry-content"), "A \nB\nA\nB\nD\nF\n");
    // The scope element itself is not a block of its own.
    EXPECT_EQ(extract_block_text(doc, "div.entry-content"), "A \nB\nA\nB\nD\nF\n");
    // The p scopes hold no block elements, and a scope is not a block itself, so the result is
    // empty.
    EXPECT_EQ(extract_block_text(doc, "p"), "");
    // An unparsable selector yields empty text rather than an error.
    EXPECT_EQ(extract_block_text(doc, "p >"), "");
    EXPECT_EQ(extract_block_text(doc, ".missing"), "");
}

// The subject has surrounding spaces, which title trimming must remove to give the expected title.
std::string thread(std::string_view posts) {
    return "<html><body><span id=thread_subject> 主题 </span>" + std::string(posts) +
           "</body></html>";
}

// Posts are the elements with class t_f. Text split only by br yields nothing. When block elements
// give no priced line, the parser falls back to the block text (the table-cell case). The last
// case has block lines in two posts, so no fallback runs, and the text joins both posts.
TEST(ForumThread, BlocksAndFallback) {
    struct Case {
        std::string name, posts;
        uint64_t line_count;
        std::vector<std::string> names;
        std::string text;
    } cases[] = {
        {"text and br only",
         "<table><tr><td class=t_f>X1 ￥100<br>X2 ￥200</td></tr></table>",
         0,
         {},
         ""},
        {"two p without a price",
         "<div class=t_f><p>你好</p><p>谢谢</p></div>",
         4,
         {},
         "你好\n谢谢\n"},
        {"prices only in table cells: fallback reads the block text",
         "<div class=t_f><table><tr><td>X1 ￥100</td></tr></table></div>",
         2,
         {"X1"},
         "X1 ￥100\nX1 ￥100\n"},
        {"block lines found: no fallback",
         "<div class=t_f><p>X1 ￥1</p><p>x</p></div><div class=t_f><li>X2 ￥2</li></div>",
         3,
         {"X1", "X2"},
         "X1 ￥1\nx\nX2 ￥2\n"},
    };
    for (const auto& c : cases) {
        auto page = parse_forum_thread(thread(c.posts));
        EXPECT_EQ(page.title, "主题") << c.name;
        EXPECT_EQ(page.line_count, c.line_count) << c.name;
        EXPECT_EQ(names(page), c.names) << c.name;
        EXPECT_EQ(page.text, c.text) << c.name;
        EXPECT_TRUE(page.images.empty()) << c.name;
    }
    // With no thread_subject span the default title is used.
    EXPECT_EQ(parse_forum_thread("<p>x</p>").title, "报价");
}

}  // namespace
}  // namespace trelvo
