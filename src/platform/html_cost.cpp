// [SECTION] Element kinds: which tags the tree builder treats alike
// [SECTION] Scanner: tags, text runs, comments and raw text, in one pass
// [SECTION] Estimate: the tree builder's work, step by step
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/html.h"

namespace trelvo {

namespace {

// ---------------------------------------------------------------------------------------
// [SECTION] Element kinds
// ---------------------------------------------------------------------------------------

enum class Kind : uint8_t {
    Other,       // opened and kept open until its end tag or an ancestor's
    Block,       // closes an open p first: the parser looks down the stack
    Paragraph,   // p: closes an open p
    Item,        // li: closes an open li, then an open p
    Definition,  // dd, dt: close an open dd or dt, then an open p
    Cell,        // td, th: close an open cell of their table; a Marker
    Row,         // tr: closes an open cell of its table; never stacks by itself
    Marker,      // caption, applet, object, marquee, template: the formatting list stops here
    Option,      // Option, optgroup, rb, rp, rt, rtc: a new one closes the current one
    Ignored,     // merged or auto-closed by the parser (html, body, tbody, ...)
    Voided,      // has no content and never stays open
    Formatting,  // also kept in the list the parser re-opens after misnested markup
    Single,      // Formatting, but a new one closes the open one (a, nobr)
    Raw,         // text up to its own end tag, never markup
    Plaintext,   // the rest of the page is text
    Foreign,     // svg and math: raw-text elements inside them hold markup
};

struct NamedKind {
    std::string_view name;
    Kind kind;
};

// Sorted by name.
constexpr NamedKind kKinds[] = {
    {"a", Kind::Single},
    {"address", Kind::Block},
    {"applet", Kind::Marker},
    {"area", Kind::Voided},
    {"article", Kind::Block},
    {"aside", Kind::Block},
    {"b", Kind::Formatting},
    {"base", Kind::Voided},
    {"basefont", Kind::Voided},
    {"bgsound", Kind::Voided},
    {"big", Kind::Formatting},
    {"blockquote", Kind::Block},
    {"body", Kind::Ignored},
    {"br", Kind::Voided},
    {"caption", Kind::Marker},
    {"center", Kind::Block},
    {"code", Kind::Formatting},
    {"col", Kind::Voided},
    {"colgroup", Kind::Ignored},
    {"dd", Kind::Definition},
    {"details", Kind::Block},
    {"dialog", Kind::Block},
    {"dir", Kind::Block},
    {"div", Kind::Block},
    {"dl", Kind::Block},
    {"dt", Kind::Definition},
    {"em", Kind::Formatting},
    {"embed", Kind::Voided},
    {"fieldset", Kind::Block},
    {"figcaption", Kind::Block},
    {"figure", Kind::Block},
    {"font", Kind::Formatting},
    {"footer", Kind::Block},
    {"form", Kind::Block},
    {"frame", Kind::Voided},
    {"h1", Kind::Block},
    {"h2", Kind::Block},
    {"h3", Kind::Block},
    {"h4", Kind::Block},
    {"h5", Kind::Block},
    {"h6", Kind::Block},
    {"head", Kind::Ignored},
    {"header", Kind::Block},
    {"hgroup", Kind::Block},
    {"hr", Kind::Voided},
    {"html", Kind::Ignored},
    {"i", Kind::Formatting},
    {"iframe", Kind::Raw},
    {"image", Kind::Voided},
    {"img", Kind::Voided},
    {"input", Kind::Voided},
    {"keygen", Kind::Voided},
    {"li", Kind::Item},
    {"link", Kind::Voided},
    {"listing", Kind::Block},
    {"main", Kind::Block},
    {"marquee", Kind::Marker},
    {"math", Kind::Foreign},
    {"menu", Kind::Block},
    {"meta", Kind::Voided},
    {"nav", Kind::Block},
    {"nobr", Kind::Single},
    {"noembed", Kind::Raw},
    {"noframes", Kind::Raw},
    {"object", Kind::Marker},
    {"ol", Kind::Block},
    {"optgroup", Kind::Option},
    {"option", Kind::Option},
    {"p", Kind::Paragraph},
    {"param", Kind::Voided},
    {"plaintext", Kind::Plaintext},
    {"pre", Kind::Block},
    {"rb", Kind::Option},
    {"rp", Kind::Option},
    {"rt", Kind::Option},
    {"rtc", Kind::Option},
    {"s", Kind::Formatting},
    {"script", Kind::Raw},
    {"section", Kind::Block},
    {"small", Kind::Formatting},
    {"source", Kind::Voided},
    {"strike", Kind::Formatting},
    {"strong", Kind::Formatting},
    {"style", Kind::Raw},
    {"summary", Kind::Block},
    {"svg", Kind::Foreign},
    {"table", Kind::Block},
    {"tbody", Kind::Ignored},
    {"td", Kind::Cell},
    {"template", Kind::Marker},
    {"textarea", Kind::Raw},
    {"tfoot", Kind::Ignored},
    {"th", Kind::Cell},
    {"thead", Kind::Ignored},
    {"title", Kind::Raw},
    {"tr", Kind::Row},
    {"track", Kind::Voided},
    {"tt", Kind::Formatting},
    {"u", Kind::Formatting},
    {"ul", Kind::Block},
    {"wbr", Kind::Voided},
    {"xmp", Kind::Raw},
};
static_assert(std::is_sorted(std::begin(kKinds), std::end(kKinds),
                             [](const NamedKind& a, const NamedKind& b) {
                                 return a.name < b.name;
                             }));

Kind kind_of(std::string_view lower_name) {
    auto it = std::lower_bound(std::begin(kKinds), std::end(kKinds), lower_name,
                               [](const NamedKind& k, std::string_view n) { return k.name < n; });
    return it != std::end(kKinds) && it->name == lower_name ? it->kind : Kind::Other;
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// ---------------------------------------------------------------------------------------
// [SECTION] Scanner
// ---------------------------------------------------------------------------------------

struct Tag {
    std::string name;             // lower-case, at most kMaxName bytes (longer names are cut alike)
    std::string_view attributes;  // as written, up to the closing '>'
    bool end = false;
};

constexpr size_t kMaxName = 32;

class Scanner {
  public:
    explicit Scanner(std::string_view html) : html_(html) {}

    bool done() const { return at_ >= html_.size(); }

    // A tag at the cursor, or nothing when the cursor is in text; the text run (possibly
    // empty) up to the next tag is skipped by skip_text.
    bool tag_here() const {
        if (at_ + 1 >= html_.size() || html_[at_] != '<') return false;
        char next = html_[at_ + 1];
        if (is_alpha(next)) return true;
        return next == '/' && at_ + 2 < html_.size() && is_alpha(html_[at_ + 2]);
    }

    // Skips text, comments, doctypes and processing instructions; true when any text was
    // passed (comments and the like are not text).
    bool skip_text() {
        bool text = false;
        while (!done() && !tag_here()) {
            if (html_[at_] == '<' && at_ + 1 < html_.size() &&
                (html_[at_ + 1] == '!' || html_[at_ + 1] == '?' || html_[at_ + 1] == '/')) {
                at_ = html_.substr(at_, 4) == "<!--" ? comment_end(at_ + 4) : bogus_end(at_ + 2);
                continue;
            }
            text = true;
            size_t next = html_.find('<', at_ + 1);
            at_ = next == std::string_view::npos ? html_.size() : next;
        }
        return text;
    }

    Tag read_tag() {
        Tag tag;
        ++at_;  // '<'
        if (html_[at_] == '/') {
            tag.end = true;
            ++at_;
        }
        while (at_ < html_.size() && !is_space(html_[at_]) && html_[at_] != '/' &&
               html_[at_] != '>') {
            if (tag.name.size() < kMaxName) tag.name.push_back(lower(html_[at_]));
            ++at_;
        }
        // Attributes: a quoted value may hold '>'.
        const size_t attributes_at = at_;
        char quote = 0;
        char last = 0;
        while (at_ < html_.size()) {
            char c = html_[at_++];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                if (last == '=' || is_space(last)) quote = c;
            } else if (c == '>') {
                break;
            }
            if (!is_space(c) || quote) last = c;
        }
        tag.attributes = html_.substr(attributes_at, at_ - attributes_at);
        return tag;
    }

    // Passes raw text up to (not over) the end tag of `name`, or to the end of the page.
    void skip_raw(std::string_view name) {
        while (at_ < html_.size()) {
            size_t open = html_.find("</", at_);
            if (open == std::string_view::npos) break;
            size_t i = 0;
            while (i < name.size() && open + 2 + i < html_.size() &&
                   lower(html_[open + 2 + i]) == name[i]) {
                ++i;
            }
            if (i == name.size()) {
                at_ = open;
                return;
            }
            at_ = open + 2;
        }
        at_ = html_.size();
    }

    void skip_rest() { at_ = html_.size(); }

  private:
    // A comment ends at "-->" or "--!>"; "<!-->" and "<!--->" are whole comments.
    size_t comment_end(size_t body) const {
        for (std::string_view abrupt : {">", "->"}) {
            if (html_.substr(body, abrupt.size()) == abrupt) return body + abrupt.size();
        }
        for (size_t at = html_.find("--", body); at != std::string_view::npos;
             at = html_.find("--", at + 1)) {
            if (html_.substr(at + 2, 1) == ">") return at + 3;
            if (html_.substr(at + 2, 2) == "!>") return at + 4;
        }
        return html_.size();
    }

    size_t bogus_end(size_t from) const {
        size_t close = html_.find('>', from);
        return close == std::string_view::npos ? html_.size() : close + 1;
    }

    std::string_view html_;
    size_t at_ = 0;
};

// ---------------------------------------------------------------------------------------
// [SECTION] Estimate
// ---------------------------------------------------------------------------------------

// Names the estimate asks about, as small numbers; other names get theirs when first seen.
enum Name : uint32_t {
    TagP,
    TagLi,
    TagDd,
    TagDt,
    TagTd,
    TagTh,
    TagTable,
    TagUl,
    TagOl,
    TagDl,
    TagCaption,
    TagButton,
    TagObject,
    TagApplet,
    TagMarquee,
    TagTemplate,
    TagSvg,
    TagMath,
    TagTr,
    KnownNameCount
};
constexpr std::string_view kKnownNames[] = {
    "p",       "li",     "dd",     "dt",     "td",      "th",       "table", "ul",   "ol", "dl",
    "caption", "button", "object", "applet", "marquee", "template", "svg",   "math", "tr"};
static_assert(std::size(kKnownNames) == KnownNameCount && KnownNameCount <= 32);

// A set of known names as bits.
constexpr uint32_t mask(std::initializer_list<uint32_t> names) {
    uint32_t bits = 0;
    for (uint32_t name : names) bits |= 1u << name;
    return bits;
}

// An upper estimate of the HTML5 tree builder's work, in steps of one element looked at on
// the stack of open elements. Each byte, tag and text run costs a fixed amount; tags that
// look down the stack (blocks, end tags) cost its depth; formatting elements closed by an
// ancestor's end tag are re-opened at the next text or inline tag, each a new element. The
// stack and the list of formatting elements follow the parser's rules, simplified so that
// the estimate errs on the high side.
class Estimate {
  public:
    // Steps for one byte of the page (the tokenizer reads them one by one), for one tag or
    // text run, and for one re-opened formatting element (a new element): each costs
    // about as much as looking at this many stack entries.
    static constexpr uint64_t kByte = 32;
    static constexpr uint64_t kToken = 400;
    static constexpr uint64_t kReopen = 400;
    // The look for formatting elements to re-open takes several times a plain look down
    // the stack per entry.
    static constexpr uint64_t kCheck = 4;
    // The parser lists at most this many formatting elements of one name and attributes.
    static constexpr uint32_t kSameListed = 3;

    Estimate(size_t bytes, uint64_t budget) : budget_(budget), work_(kByte * bytes) {
        for (uint32_t i = 0; i < KnownNameCount; ++i) ids_.emplace(std::string(kKnownNames[i]), i);
    }

    bool over() const { return work_ > budget_; }
    uint64_t work() const { return work_; }
    // Inside svg or math, raw-text elements hold markup.
    bool in_foreign() const { return foreign_ > 0; }

    void text() {
        work_ += kToken;
        reopen();
    }

    void start(const Tag& tag, Kind kind) {
        work_ += kToken;
        const uint32_t name = id(tag.name);
        switch (kind) {
            case Kind::Block:
            case Kind::Paragraph:
                close_p();
                push(name, kind, 0);
                break;
            case Kind::Item:
                close_open(mask({TagLi}),
                           mask({TagUl, TagOl, TagTable, TagTd, TagTh, TagCaption, TagTemplate}));
                close_p();
                push(name, kind, 0);
                break;
            case Kind::Definition:
                close_open(mask({TagDd, TagDt}),
                           mask({TagDl, TagTable, TagTd, TagTh, TagCaption, TagTemplate}));
                close_p();
                push(name, kind, 0);
                break;
            case Kind::Cell:
            case Kind::Row:
                close_open(mask({TagTd, TagTh}), mask({TagTable, TagTemplate}));
                if (kind == Kind::Cell) push(name, kind, 0);
                break;
            case Kind::Marker:
                reopen();
                push(name, kind, 0);
                break;
            case Kind::Ignored:
                work_ += stack_.size();
                break;
            case Kind::Voided:
                reopen();
                break;
            case Kind::Single:
                // A second one first closes the open one, as its end tag would.
                if (listed(name)) end(tag.name);
                reopen();
                push(name, Kind::Formatting, key_of(tag));
                break;
            case Kind::Formatting:
                reopen();
                push(name, kind, key_of(tag));
                break;
            case Kind::Option:
                // A new option closes an open one that is the current element.
                if (!stack_.empty() && stack_.back().kind == Kind::Option) {
                    pop_to(stack_.size() - 1);
                }
                reopen();
                push(name, kind, 0);
                break;
            default:
                // Pushed even when written self-closing: only inside svg and math does that
                // close it, and the parser may have left those where this count has not.
                reopen();
                push(name, kind, 0);
                break;
        }
    }

    void end(const std::string& tag_name) {
        work_ += kToken;
        const uint32_t name = id(tag_name);
        if (name == TagTr) {
            close_open(mask({TagTd, TagTh}), mask({TagTable, TagTemplate}));
            return;
        }
        // Looked for from the top of the stack; found or not, the parser looks this far.
        size_t found = find_name(name);
        if (found != kNotFound) {
            pop_to(found);
            return;
        }
        // An end tag of a formatting element that an ancestor closed drops it from the list.
        work_ += reopen_list_.size();
        for (size_t i = reopen_list_.size(); i-- > 0;) {
            if (reopen_list_[i].name == name) {
                unlist(reopen_list_[i].key);
                reopen_list_.erase(reopen_list_.begin() + long(i));
                break;
            }
        }
    }

  private:
    struct Open {
        uint32_t name;
        Kind kind;
        bool listed;   // a formatting element still in the parser's list
        uint64_t key;  // name and attributes of a formatting element
    };
    struct Listed {
        uint32_t name;
        uint64_t key;
    };
    static constexpr size_t kNotFound = SIZE_MAX;

    uint32_t id(const std::string& name) {
        return ids_.emplace(name, uint32_t(ids_.size())).first->second;
    }

    static uint64_t key_of(const Tag& tag) {
        // FNV-1a over the name and the attributes as written: attributes written in another
        // order count as different, so fewer elements are merged than the parser merges.
        uint64_t hash = 0xcbf29ce484222325;
        for (std::string_view part :
             {std::string_view(tag.name), std::string_view("\0", 1), tag.attributes}) {
            for (char c : part) hash = (hash ^ uint8_t(c)) * 0x100000001b3;
        }
        return hash;
    }

    static constexpr uint32_t kButtonScope =
        mask({TagTable, TagTd, TagTh, TagCaption, TagButton, TagObject, TagApplet, TagMarquee,
              TagTemplate, TagSvg, TagMath});

    // The highest open element named in `names` (a mask of known names), looked for down to
    // the first of `stops`. The walk is the parser's and the pre-pass's own cost alike.
    size_t find_open(uint32_t names, uint32_t stops) {
        bool any_open = false;
        for (uint32_t name = 0; name < KnownNameCount; ++name) {
            if ((names >> name & 1u) && is_open(name)) any_open = true;
        }
        // The parser still looks (at most this far); the count need not.
        if (!any_open) {
            work_ += stack_.size();
            return kNotFound;
        }
        size_t found = kNotFound;
        size_t i = stack_.size();
        while (i > 0) {
            const uint32_t name = stack_[--i].name;
            if (name >= KnownNameCount) continue;
            if (names >> name & 1u) {
                found = i;
                break;
            }
            if (stops >> name & 1u) break;
        }
        work_ += stack_.size() - i;
        return found;
    }

    size_t find_name(uint32_t name) {
        if (!is_open(name)) {
            work_ += stack_.size();
            return kNotFound;
        }
        size_t i = stack_.size();
        while (i > 0) {
            if (stack_[--i].name == name) {
                work_ += stack_.size() - i;
                return i;
            }
        }
        work_ += stack_.size();
        return kNotFound;
    }

    void close_p() { close_open(mask({TagP}), kButtonScope); }

    void close_open(uint32_t names, uint32_t stops) {
        size_t found = find_open(names, stops);
        if (found != kNotFound) pop_to(found);
    }

    // Closes the element at `index` and every one above it. Formatting elements above a
    // closed marker leave the list; the others stay listed, to be re-opened.
    void pop_to(size_t index) {
        size_t lowest_marker = kNotFound;
        for (size_t i = index; i < stack_.size(); ++i) {
            if (stack_[i].kind == Kind::Marker || stack_[i].kind == Kind::Cell) {
                lowest_marker = i;
                break;
            }
        }
        const size_t listed_before = reopen_list_.size();
        for (size_t i = stack_.size(); i-- > index;) {
            const Open& open = stack_[i];
            --open_count_[open.name];
            if (open.kind == Kind::Foreign) --foreign_;
            if (open.kind != Kind::Formatting) continue;
            --open_formatting_[open.name];
            --formatting_total_;
            if (!open.listed) continue;
            if (i != index && i < lowest_marker) {
                reopen_list_.push_back(Listed{open.name, open.key});
            } else {
                unlist(open.key);
            }
        }
        // Listed bottom first, as they were opened.
        std::reverse(reopen_list_.begin() + long(listed_before), reopen_list_.end());
        stack_.resize(index);
    }

    bool is_open(uint32_t name) const { return name < open_count_.size() && open_count_[name] > 0; }

    void push(uint32_t name, Kind kind, uint64_t key) {
        if (open_count_.size() <= name) open_count_.resize(name + 1);
        ++open_count_[name];
        if (kind == Kind::Formatting) {
            // A fourth listed element of the same name and attributes drops the earliest.
            if (listed_by_key_[key] >= kSameListed) drop_earliest(key);
            ++listed_by_key_[key];
            if (open_formatting_.size() <= name) open_formatting_.resize(name + 1);
            ++open_formatting_[name];
            ++formatting_total_;
        }
        if (kind == Kind::Foreign) ++foreign_;
        stack_.push_back(Open{name, kind, kind == Kind::Formatting, key});
    }

    void drop_earliest(uint64_t key) {
        work_ += reopen_list_.size() + stack_.size();
        for (size_t i = 0; i < reopen_list_.size(); ++i) {
            if (reopen_list_[i].key == key) {
                reopen_list_.erase(reopen_list_.begin() + long(i));
                unlist(key);
                return;
            }
        }
        for (Open& open : stack_) {
            if (open.listed && open.key == key) {
                open.listed = false;
                unlist(key);
                return;
            }
        }
    }

    void unlist(uint64_t key) {
        auto it = listed_by_key_.find(key);
        if (it != listed_by_key_.end() && it->second > 0) --it->second;
    }

    bool listed(uint32_t name) {
        if (name < open_formatting_.size() && open_formatting_[name] > 0) return true;
        work_ += reopen_list_.size();
        return std::any_of(reopen_list_.begin(), reopen_list_.end(),
                           [&](const Listed& l) { return l.name == name; });
    }

    // Before text or an inline tag the parser re-opens every listed formatting element
    // that an ancestor closed. Whether there is one, and then each one, is looked for on
    // the whole stack.
    void reopen() {
        if (formatting_total_ == 0 && reopen_list_.empty()) return;
        work_ += kCheck * stack_.size();
        std::vector<Listed> list;
        list.swap(reopen_list_);
        for (const Listed& l : list) {
            work_ += kReopen + stack_.size();
            // Still listed: counted once again by push.
            unlist(l.key);
            push(l.name, Kind::Formatting, l.key);
        }
    }

    uint64_t budget_;
    uint64_t work_;
    std::unordered_map<std::string, uint32_t> ids_;
    std::vector<Open> stack_;
    std::vector<uint32_t> open_count_;     // elements on the stack, by name
    std::vector<size_t> open_formatting_;  // formatting elements on the stack, by name
    size_t formatting_total_ = 0;          // all of them
    std::vector<Listed> reopen_list_;      // listed, but closed by an ancestor
    std::unordered_map<uint64_t, uint32_t> listed_by_key_;
    int foreign_ = 0;  // open svg and math elements
};

}  // namespace

uint64_t html_parse_work(std::string_view html, uint64_t budget) {
    Scanner scanner(html);
    Estimate estimate(html.size(), budget);
    while (!scanner.done() && !estimate.over()) {
        if (scanner.skip_text()) estimate.text();
        if (scanner.done()) break;
        Tag tag = scanner.read_tag();
        if (tag.end) {
            estimate.end(tag.name);
            continue;
        }
        Kind kind = kind_of(tag.name);
        estimate.start(tag, kind);
        if (kind == Kind::Raw && !estimate.in_foreign()) scanner.skip_raw(tag.name);
        if (kind == Kind::Plaintext) scanner.skip_rest();
    }
    return estimate.work();
}

std::optional<std::string> html_parse_refusal(std::string_view html) {
    if (html_parse_work(html, kHtmlParseBudget) <= kHtmlParseBudget) return std::nullopt;
    return std::string(kHtmlTooNestedError);
}

}  // namespace trelvo
