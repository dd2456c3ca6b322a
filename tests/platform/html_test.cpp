/*
 * Tests the HTML document, selector and element APIs: which selector forms parse and match, the
 * order matches come back in, and how a scoped select treats its scope and ancestors. It also
 * covers what text and text_contains read, and checks that deep or long nesting parses and frees
 * on a small thread stack. The helpers sel and ids turn selector text into a parsed selector and
 * results into a space-separated id list, so each case compares in one line.
 */
#include "platform/html.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

namespace trelvo {
namespace {

HtmlSelector sel(std::string_view text) {
    auto parsed = HtmlSelector::parse(text);
    // An invalid selector fails the calling test with the parser's error text.
    EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    return std::move(*parsed);
}

// The id attributes of the elements, "-" for none.
std::string ids(const std::vector<HtmlElement>& elements) {
    std::string out;
    for (const auto& e : elements) {
        if (!out.empty()) out += ' ';
        // Elements without an id, such as the implied html and head, show as "-".
        out += std::string(e.attribute("id").value_or("-"));
    }
    return out;
}

TEST(HtmlSelect, SelectorForms) {
    auto doc = HtmlDocument::parse(R"(<body id=b>
        <div id=d1 class="entry-content  big">
          <p id=p1 class=x>one</p>
          <div id=d2 class="x y"><p id=p2 data-k="">two</p><span id=s1 lang="zh-CN"></span></div>
        </div>
        <ul id=u><li id=l1 class=X><a id=a1 href="/thread-1" class="xst">t</a></li></ul>
        <TBODY><My-Tag id=m></My-Tag>
    </body>)");
    struct Case {
        std::string selector, ids;
    } cases[] = {
        {"p", "p1 p2"},
        {"P", "p1 p2"},
        {"#d2", "d2"},
        {".x", "p1 d2"},
        {".X", "l1"},
        {".x.y", "d2"},
        {"div.x", "d2"},
        {".big", "d1"},
        {".entry-content p", "p1 p2"},
        {".entry-content *", "p1 d2 p2 s1"},
        {".entry-content div, .entry-content p", "p1 d2 p2"},
        {"body div p", "p1 p2"},
        {"div div p", "p2"},
        {"#d1 #d2 p", "p2"},
        {"span p", ""},
        {"[data-k]", "p2"},
        {"[data-k='']", "p2"},
        {"[DATA-K=\"\"]", "p2"},
        {"[lang^='zh']", "s1"},
        {"[lang^=zh]", "s1"},
        {"[lang^='']", ""},
        {"[lang='zh']", ""},
        {"ul li a.xst", "a1"},
        {"#u [href^='/thread-']", "a1"},
        {"my-tag", "m"},
        {"*", "- - b d1 p1 d2 p2 s1 u l1 a1 m"},
        {"  li ,  p  ", "p1 p2 l1"},
    };
    // Tag and attribute names match case-insensitively, but class values do not (.x against .X). A
    // comma list returns one document-ordered union without duplicates, an empty ^= prefix matches
    // nothing, and "*" includes the implied html and head.
    for (const auto& c : cases) EXPECT_EQ(ids(doc.select(sel(c.selector))), c.ids) << c.selector;
}

TEST(HtmlSelect, InvalidSelectorsAreErrors) {
    // Child and sibling combinators, pseudo-classes, ~=, empty list items, stray punctuation and
    // names starting with a digit must all be errors whose text starts with "invalid selector".
    for (std::string_view bad :
         {"", " ", "p,", ",p", "p > a", "a + b", "a:hover", "[href", "[='x']", "[a~='x']", "#", ".",
          "a..b", "div*", "'x'", "[a='x", "1a", "a, , b"}) {
        auto parsed = HtmlSelector::parse(bad);
        ASSERT_FALSE(parsed.has_value()) << bad;
        EXPECT_TRUE(parsed.error().starts_with("invalid selector")) << parsed.error();
    }
}

TEST(HtmlSelect, DocumentOrderFollowsStartTags) {
    // The p and its span are foster-parented before the table in the tree but start after
    // it in the source; the implied tbody stays between table and tr.
    auto doc = HtmlDocument::parse(
        "<div id=a></div><table id=t><tr id=r><td id=c>1</td></tr>"
        "<p id=f>x<span id=g></span></p></table><p id=z></p>");
    // A whole-document select orders by source start tag, so t precedes the foster-parented f and
    // g, which sit before it in the tree. The implied tbody shows as "-".
    EXPECT_EQ(ids(doc.select(sel("table, tbody, tr, td, p, span, div"))), "a t - r c f g z");
    // Inside one element it is tree order.
    auto body = doc.select(sel("body"));
    ASSERT_EQ(body.size(), 1u);
    // A select scoped to body uses tree order, putting f before t.
    EXPECT_EQ(ids(body[0].select(sel("p, table, div"))), "a f t z");
}

TEST(HtmlSelect, ReopenedFormattingElementsStayInTreePosition) {
    // The second b is made up by the parser inside p2 from the first one's start tag.
    auto doc = HtmlDocument::parse("<p id=p1><b id=b>x<p id=p2>y</p>");
    auto found = doc.select(sel("p, b"));
    // The parser's re-opened b is a second match, in its tree position inside p2, carrying the
    // first b's id.
    EXPECT_EQ(ids(found), "p1 b p2 b");
    auto inner = doc.select(sel("#p2 b"));
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].text(), "y");
}

TEST(HtmlSelect, WithinExcludesTheElementAndSeesItsAncestors) {
    auto doc = HtmlDocument::parse(
        "<div class=t_f id=o><div id=i><div id=j></div></div></div><div id=x></div>");
    auto scope = doc.select(sel("#o"));
    ASSERT_EQ(scope.size(), 1u);
    EXPECT_EQ(ids(scope[0].select(sel("div"))), "i j");
    // The scope's own ancestors count for the descendant combinator.
    EXPECT_EQ(ids(scope[0].select(sel("body .t_f div"))), "i j");
    EXPECT_EQ(ids(scope[0].select(sel("#i div"))), "j");

    auto all = doc.select(sel("div"));
    ASSERT_EQ(ids(all), "o i j x");
    // contains is strict: true for a descendant, and false for the element itself, a sibling
    // subtree or an ancestor.
    EXPECT_TRUE(all[0].contains(all[2]));
    EXPECT_FALSE(all[0].contains(all[0]));
    EXPECT_FALSE(all[0].contains(all[3]));
    EXPECT_FALSE(all[2].contains(all[1]));
}

TEST(HtmlElement, TextAttributesAndNames) {
    auto doc = HtmlDocument::parse(
        "<div id=d title=''>a&amp;b<!-- hidden --><script>if (x === 1) {}</script>"
        "<style>p{}</style><svg><![CDATA[c]]></svg> <p>&#x4E28;&nbsp;</p>"
        "<template>tpl</template></div><img id=i src>");
    auto div = doc.select(sel("#d"));
    ASSERT_EQ(div.size(), 1u);
    // text joins the decoded text in tree order, including script, style and CDATA content, but
    // leaves out comments and template content.
    EXPECT_EQ(div[0].text(), "a&bif (x === 1) {}p{}c \u4E28\u00A0");
    EXPECT_EQ(div[0].local_name(), "div");
    // An attribute written without a value gives an empty view; an absent one gives nullopt.
    EXPECT_EQ(div[0].attribute("title"), std::optional<std::string_view>(""));
    EXPECT_EQ(div[0].attribute("src"), std::nullopt);
    EXPECT_TRUE(div[0].text_contains("==="));
    EXPECT_TRUE(div[0].text_contains("&bif"));
    EXPECT_FALSE(div[0].text_contains("hidden"));
    auto img = doc.select(sel("img"));
    ASSERT_EQ(img.size(), 1u);
    EXPECT_EQ(img[0].attribute("src"), std::optional<std::string_view>(""));
    EXPECT_EQ(img[0].text(), "");
}

TEST(HtmlElement, TextContainsAcrossTextNodes) {
    // text_contains searches the joined text, so a match may span separate text nodes and empty
    // elements.
    auto doc = HtmlDocument::parse("<div id=d>a=<b>=</b><i></i>=>x</div>");
    auto div = doc.select(sel("#d"));
    ASSERT_EQ(div.size(), 1u);
    EXPECT_TRUE(div[0].text_contains("==="));
    EXPECT_TRUE(div[0].text_contains("a===>x"));
    EXPECT_FALSE(div[0].text_contains("=>>"));

    // Misnested markup moved around by the parser still reads in tree order.
    doc = HtmlDocument::parse("<div id=d><a>1<p>2</a>3</p><table>4<tr><td>5</table>6</div>");
    div = doc.select(sel("#d"));
    ASSERT_EQ(div.size(), 1u);
    EXPECT_EQ(div[0].text(), "123456");
}

TEST(HtmlDocument, DeepNestingAndEmptyInput) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<div>";
    deep += "<p id=x>end</p>";
    auto doc = HtmlDocument::parse(deep);
    auto found = doc.select(sel("div div p"));
    ASSERT_EQ(found.size(), 1u);
    // The outer div's text reaches the innermost p through all 5000 levels.
    EXPECT_EQ(doc.select(sel("div"))[0].text(), "end");

    auto empty = HtmlDocument::parse("");
    // An empty input still yields three implied elements.
    EXPECT_EQ(ids(empty.select(sel("*"))), "- - -");
}

// Parses and frees a document on a thread with a small stack.
void parse_on_small_stack(const std::string& html, size_t* elements) {
    struct Job {
        const std::string* html;
        size_t* elements;
    } job{&html, elements};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // The 512 KiB stack makes the thread crash if parsing, selecting or freeing recurses deeply.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        // doc is destroyed before the lambda returns, so freeing also runs on the small stack.
        auto doc = HtmlDocument::parse(*j->html);
        *j->elements = doc.select(*HtmlSelector::parse("*")).size();
        return nullptr;
    };
    // job lives on the caller's stack; joining before returning keeps it valid for the thread.
    ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(HtmlDocument, DeepInlineNestingIsFreedWithoutDeepRecursion) {
    // Nested inline elements parse in linear time, so a page can hold very many of them.
    std::string html = "<p>a<!-- c -->b</p><template>";
    for (int i = 0; i < 100000; ++i) html += "<span>x";
    html += "</template>";
    for (int i = 0; i < 100000; ++i) html += "<abbr>y";
    size_t elements = 0;
    parse_on_small_stack(html, &elements);
    // html, head, body, p, template, then the abbr elements; template contents are apart.
    EXPECT_EQ(elements, 100005u);
}

}  // namespace
}  // namespace trelvo
