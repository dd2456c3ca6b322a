#pragma once
// The made-up pages of the sample site, in the markup the program's parsers read:
// WordPress-like articles on the second site, a Discuz-like forum and a framed cosmetics
// topic on the quote site. Every model name and price here is invented.

#include <string>
#include <string_view>
#include <vector>

namespace trelvo::sample {

struct ArticleSpec {
    std::string path;   // e.g. "/thinkpad-sz"
    std::string title;  // text of .entry-title
    bool gbk = false;   // served as GBK with charset=gbk
};

// The nine category articles and "/speech", in that order.
std::vector<ArticleSpec> second_site_articles();
std::string article_html(std::string_view path);

std::string second_home_html();
std::string quote_home_html();

std::string cosmetics_topic_html();
std::string cosmetics_frame_html();

// The forum's thread list, and one thread page ("" for an unknown thread id).
std::string thread_list_html();
std::string thread_html(std::string_view tid);

// The thread ids that the list links to, in list order.
std::vector<std::string> thread_ids();

// `callback` is the address the visitor was sent away from.
std::string verification_html(std::string_view callback);
std::string verification_passed_html();

std::string not_found_html();

// UTF-8 to GBK; empty when a character has no GBK form.
std::string utf8_to_gbk(std::string_view utf8);

// Paths of the pictures the pages name (served by the site), with what they show.
struct ImageSpec {
    std::string path;
    enum Kind { ProductPhone, ProductLaptop, ProductBottle, Banner, WechatQr } kind;
    int hue = 0;
    bool bmp = false;  // encoded as BMP instead of PNG
};
std::vector<ImageSpec> second_site_images();
std::vector<ImageSpec> quote_site_images();

}  // namespace trelvo::sample
