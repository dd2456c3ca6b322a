/*
 * Builds one large quote-style article page the first time it is called and hands every later
 * caller a reference to the same string. A lambda run by the function-local static's initializer,
 * which C++ runs once even under concurrent first calls, assembles the page in order: the head,
 * navigation and title, the numbered quote lines, a section marker, 200 image paragraphs and the
 * closing tags.
 */
#pragma once
// Pages shared by the loader benchmark and the tests that check the loader's output on it.

#include <string>

namespace trelvo::bench {

// About 1 MB: 5,000 quote blocks in .entry-content (every tenth a div holding two p, some
// list items, inline markup), then the image section marker and 200 images.
inline const std::string& synthetic_article() {
    static const std::string page = [] {
        std::string html =
            "<!DOCTYPE html><html><head><meta charset=utf-8><title>报价</title>"
            "<script>var x = 1;</script></head><body><div id=page><header><nav><ul>"
            "<li><a href=/>首页</a></li><li><a href=/sj-price>报价</a></li></ul></nav>"
            "</header><article><h1 class=entry-title>ThinkPad 笔记本报价 2024</h1>"
            "<div class=\"entry-content clearfix\">\n<p>本期报价如下，价格随时变动。</p>\n";
        const char* models[] = {"ThinkPad X1 Carbon", "ThinkPad T14s", "小新 Pro 16",
                                "拯救者 Y9000P", "ThinkBook 14+"};
        const char* specs[] = {"i7-1365U/16G/1T", "R7-7840HS/32G/1T", "i5-13500H/16G/512G",
                               "i9-14900HX/32G/2T RTX4070"};
        const char* notes[] = {"现货", "低价 含票", "订货 3天", "新到：未税", ""};
        int n = 0;
        // The loop stops on lines made, not on blocks: each ten blocks use 12 lines (eight single,
        // one div pair, one list pair), so the last block is 4166 and n ends at exactly 5000.
        for (int block = 0; n < 5000; ++block) {
            auto line = [&] {
                // Each part cycles on n: model every 5, spec every 4, note every 5, tag class
                // every 7, generation every 20. The price is 4000 + (n*37) % 9000, from 4000 to
                // 12999, and the second price is always 100 lower; for n = 3, 4111 and 4011.
                std::string s = std::string(models[n % 5]) + " G" + std::to_string(n / 20) +
                                " 丨 " + specs[n % 4] + " <strong>￥" +
                                std::to_string(4000 + (n * 37) % 9000) + "</strong>/￥" +
                                std::to_string(3900 + (n * 37) % 9000) + " " + notes[n % 5] +
                                " <span class=\"tag c" + std::to_string(n % 7) + "\">编号" +
                                std::to_string(n) + "</span> 质保一年，全国联保";
                // Each call uses up one value of n, so a block that calls line() twice takes two
                // consecutive numbers.
                ++n;
                return s;
            };
            if (block % 10 == 9) {
                html += "<div class=\"group\">\n  <p>" + line() + "</p>\n  <p>" + line() +
                        "</p>\n</div>\n";
            } else if (block % 10 == 4) {
                html += "<ul>\n<li>" + line() + "</li>\n<li>" + line() + "</li>\n</ul>\n";
            } else {
                html += "<p style=\"margin:0\">" + line() + "</p>\n";
            }
        }
        // The marker paragraph separates the quote text from the 200 picture paragraphs that
        // follow it.
        html += "<p>=== 图片报价 ===</p>\n";
        for (int i = 0; i < 200; ++i) {
            html += "<p><img src=\"/wp-content/uploads/2024/05/price-" + std::to_string(i) +
                    ".jpg\" alt=\"报价图\" width=800 height=1200></p>\n";
        }
        html += "</div></article><footer><p>联系我们</p></footer></div></body></html>";
        return html;
    }();
    return page;
}

}  // namespace trelvo::bench
