// [SECTION] Helpers
// [SECTION] Second site: articles
// [SECTION] Quote site: home, cosmetics topic, forum
// [SECTION] Verification page
#include "sample_pages.h"

#include <iconv.h>

#include <cerrno>
#include <map>

namespace trelvo::sample {
namespace {

// [SECTION] Helpers

std::string escape(std::string_view text) {
    // Replaces the five characters that matter in HTML text and quoted attribute values: A<B & "C"
    // becomes A&lt;B &amp; &quot;C&quot;. Bytes of multibyte UTF-8 never equal these ASCII values,
    // so they pass through unchanged.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string paragraphs(const std::vector<std::string>& lines) {
    std::string out;
    // Each line is escaped and wrapped in its own <p>, so the lines must be plain text, not
    // markup.
    for (const auto& line : lines) out += "<p>" + escape(line) + "</p>\n";
    return out;
}

// Only the title is escaped. `body` goes in verbatim and must carry its own <body> element, since
// nothing else is emitted between </head> and </html>.
std::string document(std::string_view title, std::string_view charset, std::string_view body) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"";
    out += charset;
    out += "\">\n<title>";
    out += escape(title);
    out += "</title>\n</head>\n";
    out += body;
    out += "</html>\n";
    return out;
}

// [SECTION] Second site: articles

struct ArticleBody {
    ArticleSpec spec;
    // Used in the body class postid-N, the article id post-N and its class post-N.
    int post_id;
    std::string content;  // inner HTML of .entry-content
};

const std::vector<ArticleBody>& articles() {
    // Built once on first use; this order is also the order of second_site_articles and of the
    // links on second_home_html.
    static const std::vector<ArticleBody> list = [] {
        std::vector<ArticleBody> a;
        // Mixes text with images in two wrappers, plain <p> and a figure, and includes one .bmp
        // among the PNGs; each src has a matching entry in second_site_images.
        a.push_back({{"/sj-price", "手机报价（示例）"},
                     4101,
                     paragraphs({"手机报价以下方图片为准，每日上午更新。本页数据均为示例。"}) +
                         "<p><img src=\"/images/banner.png\" alt=\"本周活动\"></p>\n" +
                         paragraphs({"=== 今日报价图 ==="}) +
                         "<p><img src=\"/images/sj/1.png\" alt=\"\"></p>\n"
                         "<p><img src=\"/images/sj/2.png\" alt=\"\"></p>\n"
                         "<figure class=\"wp-block-image\"><img src=\"/images/sj/3.png\" "
                         "alt=\"\"></figure>\n"
                         "<p><img src=\"/images/sj/4.bmp\" alt=\"\"></p>\n"});
        // Quote lines use either 丨 or an ASCII | between model and spec. Some carry two prices
        // split by a slash, and some have words after the price.
        a.push_back({{"/thinkpad-sz", "Thinkpad 深圳报价（示例）"},
                     4102,
                     paragraphs({
                         "深圳现货报价，含税价另询。以下型号与价格均为示例数据。",
                         "T-Nova 14 G5 丨 U7-155H/32G/1T/2.8K ￥9,999 现货",
                         "T-Nova 14 G5 丨 U5-125H/16G/1T/2.2K ￥7,899 现货",
                         "E-Lite 14 | R5-7535HS/16G/512G ￥4,299/￥4,199 低价：含票",
                         "E-Lite 16 | R7-7735HS/16G/1T ￥4,999 新到",
                         "P-Work 16s | U9-185H/64G/2T/4K ￥16,800 订货 七天到货",
                         "Z-Flip 13 | U7-258V/32G/1T/触屏 ￥12,500 主推",
                         "E-Lite 14 丨 R5-7535HS/16G/512G ￥4,259 下午调价",
                     }) +
                         "<ul>\n<li>配件：T-Dock 扩展坞 丨 USB-C 100W ￥899</li>\n"
                         "<li>配件：T-Pen 触控笔 丨 蓝牙 ￥299 零售</li>\n</ul>\n" +
                         paragraphs({"=>> 到货实拍"}) +
                         "<p><img src=\"/images/pc/tnova14.png\" alt=\"T-Nova 14\"></p>\n" +
                         paragraphs({"价格随时变动，下单前请来电确认。"})});
        a.push_back({{"/thinkpad-dh", "Thinkpad 订货报价（示例）"},
                     4103,
                     paragraphs({
                         "订货周期三到七天，付款后排单。示例数据。",
                         "型号：T-Nova 16 G3 | U7-155H/32G/1T/3.2K ￥10,499 订货：七天",
                         "型号：T-Nova 14s | U5-125U/16G/512G ￥6,399 订货",
                         "型号：P-Work 14 | U7-165H/32G/1T/RTX500 ￥13,999/￥13,699 订货 量大可谈",
                         "型号：E-Lite 15 | i5-13420H/16G/512G ￥3,899 未税",
                     })});
        a.push_back({{"/lenovo-sz", "联想笔记本 深圳报价（示例）"},
                     4104,
                     paragraphs({
                         "深圳现货，示例数据。",
                         "晨光 Pro 14 丨 R7-8845H/32G/1T/2.8K 120Hz ￥5,699 现货",
                         "晨光 Pro 16 丨 i7-13700H/32G/1T/2.5K ￥6,199 现货",
                         "晨光 Air 15 | i5-13420H/16G/512G ￥3,999 低价 未税 走量",
                         "极风 Y7 | i9-14900HX/32G/1T/RTX4060 ￥8,999/￥8,799 单机",
                         "极风 R7 | R7-8845H/16G/1T/RTX4050 ￥6,499 主推",
                     })});
        a.push_back({{"/lenovo-dh", "联想笔记本 订货报价（示例）"},
                     4105,
                     paragraphs({
                         "以下为订货价，不含运费。示例数据。",
                         "晨光 Pro 14 丨 U5-225H/32G/1T/2.8K ￥5,899 订货",
                         "晨光 Air 14 丨 i5-1334U/16G/1T ￥3,799 订货 标配",
                         "极风 Y9 丨 i9-14900HX/32G/2T/RTX4080 ￥17,999 订货 十天",
                     })});
        // The third field sets spec.gbk, so article_html declares charset gbk for this page;
        // article_html itself converts no text, and utf8_to_gbk is the separate converter.
        a.push_back({{"/lenovo-desktop", "联想台式机/一体机/显示器（示例）", true},
                     4106,
                     paragraphs({
                         "台式机、一体机与显示器报价，均为示例数据。",
                         "启原 M7 台式机 丨 i5-14400/16G/1T ￥3,899",
                         "启原 M9 台式机 丨 i7-14700/32G/1T+2T ￥6,299 订货",
                         "一体机 A27 丨 27英寸 2K/i7/32G/1T ￥6,499",
                         "显示器 L24 丨 23.8英寸 IPS 100Hz ￥699 零售",
                         "显示器 L27Q 丨 27英寸 2K 165Hz ￥1,299",
                     })});
        a.push_back({{"/huawei", "华为笔记本 订货报价（示例）"},
                     4107,
                     paragraphs({
                         "订货报价，示例数据。",
                         "云帆 Book 14 丨 U5-125H/16G/1T ￥5,499 订货",
                         "云帆 Book 16 丨 U7-155H/16G/1T ￥6,299 订货",
                         "云帆 Pro 16 丨 U7-155H/32G/1T/3K ￥7,999 订货 约五天",
                     })});
        a.push_back({{"/asus", "华硕电脑 订货报价（示例）"},
                     4108,
                     paragraphs({
                         "订货报价，示例数据。",
                         "星跃 15 丨 R7-8845H/16G/1T/2.8K OLED ￥5,299",
                         "星跃 14 丨 U5-125H/16G/1T ￥4,699 新到",
                         "天穹 G16 丨 i9-14900HX/32G/1T/RTX4070 ￥12,999 订货",
                     })});
        a.push_back({{"/htmls/4587.html", "港行Thinkpad报价（示例）"},
                     4587,
                     paragraphs({
                         "港行机器，英文键盘，示例数据。",
                         "T-Nova 14 G5 港行 丨 U7-155H/32G/1T ￥8,650 港版",
                         "Z-Flip 13 港行 丨 U7-258V/32G/1T ￥11,200 港版 少量",
                     })});
        a.push_back({{"/speech", "智写办公本报价（示例）"},
                     4201,
                     paragraphs({
                         "智写办公本报价，示例数据。",
                         "智写办公本 P1 丨 10.3英寸/4G/64G ￥2,599",
                         "智写办公本 S2 Pro 丨 13.3英寸/6G/128G ￥4,299 新到",
                     })});
        return a;
    }();
    return list;
}

}  // namespace

// Copies out only the specs, in list order.
std::vector<ArticleSpec> second_site_articles() {
    std::vector<ArticleSpec> out;
    for (const auto& a : articles()) out.push_back(a.spec);
    return out;
}

std::string article_html(std::string_view path) {
    for (const auto& a : articles()) {
        // The path must match exactly; an unknown path falls through to an empty string.
        if (a.spec.path != path) continue;
        const std::string id = std::to_string(a.post_id);
        // Markup shaped like a blog single-post page: a site header, then main with an article
        // whose entry-header holds the entry-title and whose div.entry-content holds the raw
        // content.
        std::string body =
            "<body class=\"post-template-default single single-post postid-" + id +
            "\">\n<div id=\"page\" class=\"site\">\n<header id=\"masthead\" "
            "class=\"site-header\"><p class=\"site-title\"><a href=\"/\">示例报价站</a></p>"
            "</header>\n<main id=\"main\" class=\"site-main\">\n<article id=\"post-" +
            id + "\" class=\"post-" + id +
            " post type-post status-publish\">\n<header class=\"entry-header\"><h1 "
            "class=\"entry-title\">" +
            escape(a.spec.title) +
            "</h1><div class=\"entry-meta\"><span class=\"posted-on\">示例站点</span></div>"
            "</header>\n<div class=\"entry-content\">\n" +
            a.content +
            "</div>\n</article>\n</main>\n<footer class=\"site-footer\"><p>示例报价站 · "
            "仅供测试</p></footer>\n</div>\n</body>\n";
        return document(a.spec.title, a.spec.gbk ? "gbk" : "utf-8", body);
    }
    return {};
}

std::string second_home_html() {
    std::string links;
    // Paths go into href unescaped and titles escaped, one list item per article in list order.
    for (const auto& a : articles())
        links += "<li><a href=\"" + a.spec.path + "\">" + escape(a.spec.title) + "</a></li>\n";
    return document("示例报价站", "utf-8",
                    "<body>\n<h1>示例报价站</h1>\n<ul>\n" + links + "</ul>\n</body>\n");
}

// [SECTION] Quote site: home, cosmetics topic, forum

std::string quote_home_html() {
    // Query separators in hrefs are written &amp; because they sit in HTML attributes; the last
    // two links switch the verification page on with on=1 and off with on=0.
    return document(
        "示例商行", "utf-8",
        "<body>\n<h1>示例商行</h1>\n<ul>\n"
        "<li><a href=\"/forum.php?mod=forumdisplay&amp;fid=36&amp;filter=typeid&amp;typeid=19\">"
        "报价论坛</a></li>\n"
        "<li><a href=\"/topic-cos.html\">化妆品报价</a></li>\n"
        "<li><a href=\"/images/wechat_qr.png\">微信二维码</a></li>\n"
        "<li><a href=\"/download/manifest.json\">manifest.json</a></li>\n"
        "<li><a href=\"/_sample/verify?on=1\">打开验证页</a> · "
        "<a href=\"/_sample/verify?on=0\">关闭验证页</a></li>\n"
        "</ul>\n</body>\n");
}

std::string cosmetics_topic_html() {
    // The topic page holds no prices itself; they are in the document its iframe loads from
    // /cos_price/index.html.
    return document("化妆品报价", "utf-8",
                    "<body class=\"topic\">\n<div class=\"wp\">\n<h2>化妆品报价专题（示例）</h2>\n"
                    "<p>报价见下方页面，每周更新。</p>\n"
                    "<iframe src=\"/cos_price/index.html\" width=\"100%\" height=\"1800\" "
                    "frameborder=\"0\" scrolling=\"no\"></iframe>\n</div>\n</body>\n");
}

std::string cosmetics_frame_html() {
    // The prices exist only as three pictures, two of them BMP; their paths match
    // quote_site_images.
    return document("化妆品价格", "utf-8",
                    "<body>\n<div class=\"cos-list\">\n"
                    "<img src=\"/images/cos/1.bmp\" alt=\"\">\n"
                    "<img src=\"/images/cos/2.png\" alt=\"\">\n"
                    "<img src=\"/images/cos/3.bmp\" alt=\"\">\n"
                    "</div>\n</body>\n");
}

namespace {

struct Thread {
    std::string tid;
    std::string title;
    // Selects the stickthread_ tbody id and adds a separator row after the thread in the list.
    bool sticky;
    std::string post;  // inner HTML of the first post's .t_f
};

const std::vector<Thread>& threads() {
    // Listed in this order rather than by tid (7304 before 7303), which is the order thread_ids
    // and the thread list show; 7303 carries its quotes in a table, the others in divs or plain
    // text.
    static const std::vector<Thread> list = {
        {"7001", "【公告】报价区发帖须知", true, "报价帖请注明型号、配置与价格。"},
        {"7301", "机械革命 笔记本 本周报价（示例）", false,
         "本周报价如下（示例数据）：<br>\n"
         "<div>星迹 16 Pro 丨 i7-14650HX/16G/1T/RTX4060 ￥6,799 现货</div>\n"
         "<div>星迹 16 Super 丨 i9-14900HX/32G/1T/RTX4070 ￥8,999 订货</div>\n"
         "<div>星迹 14 Air 丨 R7-8845H/16G/1T ￥3,999 低价</div>\n"
         "<div>需要的朋友请私信。</div>\n"},
        {"7302", "显卡与内存 价格汇总（示例）", false, "<div>示例显卡 8G ￥2,199</div>\n"},
        {"7304", "机械革命 旧款清仓（示例）", false,
         "<div>星迹 15 旧款 丨 i5-12450H/16G/512G ￥3,299 清仓</div>\n"},
        {"7303", "华为平板 订货报价（示例）", false,
         "以下为订货价：<br>\n<table cellspacing=\"0\" class=\"t_table\">\n<tbody>\n"
         "<tr><td>云帆 Pad 11 丨 8G/128G WiFi ￥1,899 订货</td></tr>\n"
         "<tr><td>云帆 Pad 11 键盘套装 丨 8G/256G ￥2,399 订货</td></tr>\n"
         "<tr><td>云帆 Pad 13 Pro 丨 12G/256G ￥3,599 订货 约三天</td></tr>\n"
         "</tbody>\n</table>\n"},
    };
    return list;
}

std::string thread_link(const std::string& tid) {
    // Already HTML-escaped for use inside href: the separators are &amp;, and extra=page%3D1 is
    // the percent-encoded page=1.
    return "forum.php?mod=viewthread&amp;tid=" + tid + "&amp;extra=page%3D1";
}

}  // namespace

// The tids in list order, the sticky one first.
std::vector<std::string> thread_ids() {
    std::vector<std::string> out;
    for (const auto& t : threads()) out.push_back(t.tid);
    return out;
}

std::string thread_list_html() {
    std::string rows;
    for (const auto& t : threads()) {
        // Each thread gets its own tbody, whose id is the prefix plus the tid, holding a title
        // link with classes s xst and an author cell.
        rows += "<tbody id=\"" + std::string(t.sticky ? "stickthread_" : "normalthread_") + t.tid +
                "\">\n<tr>\n<th class=\"common\"><a href=\"" + thread_link(t.tid) +
                "\" class=\"s xst\">" + escape(t.title) +
                "</a></th>\n<td class=\"by\"><cite><a href=\"home.php?mod=space&amp;uid=2\">"
                "报价员</a></cite></td>\n</tr>\n</tbody>\n";
        // The separator row comes after each sticky thread; with the one sticky entry first, it
        // divides it from the ordinary threads.
        if (t.sticky)
            rows +=
                "<tbody id=\"separatorline\"><tr class=\"ts\"><td></td><th>版块主题</th>"
                "</tr></tbody>\n";
    }
    // The rows sit in table#threadlisttableid inside the moderate form within div#threadlist.
    return document("报价区 - 示例论坛", "utf-8",
                    "<body id=\"nv_forum\">\n<div id=\"wp\" class=\"wp\">\n"
                    "<div id=\"threadlist\" class=\"tl bm bmw\">\n<div class=\"bm_c\">\n"
                    "<form method=\"post\" name=\"moderate\" id=\"moderate\">\n"
                    "<table summary=\"forum_36\" cellspacing=\"0\" cellpadding=\"0\" "
                    "id=\"threadlisttableid\">\n" +
                        rows + "</table>\n</form>\n</div>\n</div>\n</div>\n</body>\n");
}

std::string thread_html(std::string_view tid) {
    for (const auto& t : threads()) {
        if (t.tid != tid) continue;
        // Post ids are the tid with 8 in front: tid 7301 gives post_87301 and postmessage_87301
        // for the first post, and the fixed reply gets the same ids with 1 appended, such as
        // post_873011.
        const std::string post_id = "8" + t.tid;
        std::string body =
            "<body id=\"nv_forum\">\n<div id=\"wp\" class=\"wp\">\n<div id=\"postlist\" "
            "class=\"pl bm\">\n<table cellspacing=\"0\" cellpadding=\"0\"><tr><td "
            "class=\"plc ptm pbn vwthd\"><h1 class=\"ts\"><span id=\"thread_subject\">" +
            escape(t.title) +
            "</span></h1></td></tr></table>\n"
            "<div id=\"post_" +
            post_id +
            "\"><table class=\"plhin\" cellspacing=\"0\" cellpadding=\"0\"><tr><td "
            "class=\"plc\"><div class=\"pct\"><div class=\"pcb\"><div class=\"t_fsz\">\n"
            "<table cellspacing=\"0\" cellpadding=\"0\"><tr><td class=\"t_f\" "
            "id=\"postmessage_" +
            post_id + "\">\n" + t.post +
            "</td></tr></table>\n</div></div></div></td></tr></table></div>\n"
            "<div id=\"post_" +
            post_id +
            "1\"><table class=\"plhin\" cellspacing=\"0\" cellpadding=\"0\"><tr><td "
            "class=\"plc\"><div class=\"pct\"><div class=\"pcb\"><div class=\"t_fsz\">\n"
            "<table cellspacing=\"0\" cellpadding=\"0\"><tr><td class=\"t_f\" "
            "id=\"postmessage_" +
            post_id +
            "1\">\n谢谢楼主分享。\n</td></tr></table>\n</div></div></div></td></tr></table>"
            "</div>\n</div>\n</div>\n</body>\n";
        return document(t.title + " - 示例论坛", "utf-8", body);
    }
    // A tid not in the list yields an empty string.
    return {};
}

// [SECTION] Verification page

std::string verification_html(std::string_view callback) {
    // The callback is echoed into a hidden field, escaped so that quotes or angle brackets in it
    // cannot close the attribute. Submitting sends callback and answer by GET to /yanzheng/pass,
    // and nothing here checks the answer.
    return document("安全验证", "utf-8",
                    "<body>\n<div class=\"box\">\n<h1>安全验证</h1>\n"
                    "<p>当前 IP 访问过于频繁。请在10分钟内完成验证，否则 IP 会被封锁。</p>\n"
                    "<form action=\"/yanzheng/pass\" method=\"get\">\n"
                    "<input type=\"hidden\" name=\"callback\" value=\"" +
                        escape(callback) +
                        "\">\n<div class=\"captcha-question\">示例题目：3 + 4 = ?"
                        "（示例站点不检查答案）</div>\n"
                        "<input type=\"text\" name=\"answer\" autocomplete=\"off\">\n"
                        "<button type=\"submit\">我已完成验证</button>\n</form>\n</div>\n"
                        "</body>\n");
}

// Fixed text, with no form or link.
std::string verification_passed_html() {
    return document("验证通过", "utf-8",
                    "<body>\n<h1>验证通过</h1>\n<p>可以回到程序点「重试」。</p>\n</body>\n");
}

std::string not_found_html() {
    return document("404", "utf-8", "<body>\n<h1>404 页面不存在</h1>\n</body>\n");
}

std::string utf8_to_gbk(std::string_view utf8) {
    // A fresh converter per call, closed before returning; if it cannot be opened, the result is
    // empty.
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // iconv takes non-const input pointers, hence the copy.
    std::string in(utf8);
    // Room of twice the input plus 16 bytes. Any character GBK can encode takes no more bytes in
    // GBK than in UTF-8, so this is enough for all such input.
    std::string out(in.size() * 2 + 16, '\0');
    char* src = in.data();
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    // Every failure returns empty: an unconvertible or malformed sequence, a truncated one, or
    // lack of room. Empty input returns empty too, so callers cannot tell these cases apart.
    if (rc == static_cast<size_t>(-1) || src_left != 0) return {};
    // Shrinks to the bytes written: the capacity minus what iconv left unused.
    out.resize(out.size() - dst_left);
    return out;
}

std::vector<ImageSpec> second_site_images() {
    // Each path matches an img src in the article pages; the trailing true appears only on the
    // .bmp paths.
    return {
        {"/images/banner.png", ImageSpec::Banner, 20},
        {"/images/sj/1.png", ImageSpec::ProductPhone, 210},
        {"/images/sj/2.png", ImageSpec::ProductPhone, 120},
        {"/images/sj/3.png", ImageSpec::ProductPhone, 330},
        {"/images/sj/4.bmp", ImageSpec::ProductPhone, 40, true},
        {"/images/pc/tnova14.png", ImageSpec::ProductLaptop, 0},
    };
}

std::vector<ImageSpec> quote_site_images() {
    // Covers the three images of the cosmetics frame and the QR link on the quote home page.
    return {
        {"/images/cos/1.bmp", ImageSpec::ProductBottle, 340, true},
        {"/images/cos/2.png", ImageSpec::ProductBottle, 290},
        {"/images/cos/3.bmp", ImageSpec::ProductBottle, 20, true},
        {"/images/wechat_qr.png", ImageSpec::WechatQr, 0},
    };
}

}  // namespace trelvo::sample
