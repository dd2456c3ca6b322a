/*
 * Parses CSS selector text in two passes. A tokenizer first turns the whole string into a vector
 * of tokens ending in an End token. A recursive-descent parser then reads that vector into a
 * SelectorList of complex selectors, each a chain of compounds joined by white space. Bad input
 * comes back as an error string naming the problem and the byte offset where it was found. Type
 * and attribute names are lower-cased; ids, classes and attribute values keep their case.
 */
#include "platform/css_selector.h"

#include <algorithm>
#include <optional>

#include "common/text.h"

namespace trelvo::css {
namespace {

// ---------------------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------------------

enum class Tok { Ident, Hash, String, Space, Delim, PrefixMatch, End };

// One lexical unit; offset is the byte where it starts, which every error message reports.
struct Token {
    Tok kind = Tok::End;
    std::string text;  // ident, hash name, string content
    char delim = 0;    // '*', '.', '[', ']', '=', ','
    size_t offset = 0;
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool is_name_start(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as name characters, so UTF-8 sequences in names pass through byte
    // by byte unchecked.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || u >= 0x80;
}
bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-';
}

std::string error_at(size_t offset, std::string_view what) {
    return "invalid selector: " + std::string(what) + " at " + std::to_string(offset);
}

class Tokenizer {
  public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    // The End token is pushed as well, so the parser always has a last token to peek at.
    std::expected<std::vector<Token>, std::string> run() {
        std::vector<Token> out;
        while (true) {
            auto token = next();
            if (!token) return std::unexpected(token.error());
            bool done = token->kind == Tok::End;
            out.push_back(std::move(*token));
            if (done) return out;
        }
    }

  private:
    // An ident starts with a name-start character, or with '-' followed by a name-start or another
    // '-'. So "-x" and "--x" qualify, while "-" alone or "-1" falls through to "unsupported
    // character".
    bool starts_ident(size_t at) const {
        if (at >= text_.size()) return false;
        if (is_name_start(text_[at])) return true;
        return text_[at] == '-' && at + 1 < text_.size() &&
               (is_name_start(text_[at + 1]) || text_[at + 1] == '-');
    }

    std::string take_name() {
        size_t start = pos_;
        while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    std::expected<Token, std::string> next() {
        Token t;
        t.offset = pos_;
        // At the end of input this returns the default Token, whose kind is End.
        if (pos_ >= text_.size()) return t;
        char c = text_[pos_];
        // A run of white space becomes one Space token; the parser decides whether it is a
        // combinator.
        if (is_space(c)) {
            while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
            t.kind = Tok::Space;
            return t;
        }
        if (starts_ident(pos_)) {
            t.kind = Tok::Ident;
            t.text = take_name();
            return t;
        }
        switch (c) {
            case '#':
                ++pos_;
                if (!starts_ident(pos_)) return std::unexpected(error_at(t.offset, "bad id"));
                t.kind = Tok::Hash;
                t.text = take_name();
                return t;
            case '\'':
            case '"': {
                // The string ends at the next quote of the same kind, so 'a"b' has the body a"b.
                // Escapes are refused below, so an escaped quote can never shorten the string.
                size_t close = text_.find(c, pos_ + 1);
                if (close == std::string_view::npos) {
                    return std::unexpected(error_at(t.offset, "unterminated string"));
                }
                std::string_view body = text_.substr(pos_ + 1, close - pos_ - 1);
                if (body.find_first_of("\\\n\r\f") != std::string_view::npos) {
                    return std::unexpected(error_at(t.offset, "unsupported string content"));
                }
                t.kind = Tok::String;
                t.text = std::string(body);
                pos_ = close + 1;
                return t;
            }
            // A '^' not followed by '=' breaks out and is reported as an unsupported character.
            case '^':
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '=') {
                    pos_ += 2;
                    t.kind = Tok::PrefixMatch;
                    return t;
                }
                break;
            case '*':
            case '.':
            case '[':
            case ']':
            case '=':
            case ',':
                ++pos_;
                t.kind = Tok::Delim;
                t.delim = c;
                return t;
            default:
                break;
        }
        return std::unexpected(error_at(t.offset, "unsupported character"));
    }

    std::string_view text_;
    size_t pos_ = 0;
};

// ---------------------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------------------

class Parser {
  public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // Commas may have white space on either side. A trailing comma fails in compound() with
    // "expected a selector".
    std::expected<SelectorList, std::string> list() {
        SelectorList out;
        skip_space();
        while (true) {
            auto complex = this->complex();
            if (!complex) return std::unexpected(complex.error());
            out.selectors.push_back(std::move(*complex));
            skip_space();
            if (peek().kind == Tok::End) return out;
            if (!is_delim(',')) return std::unexpected(error_at(peek().offset, "expected ','"));
            ++pos_;
            skip_space();
        }
    }

  private:
    // Clamps to the last token, which is always End, so looking past the end yields End instead of
    // reading out of range.
    const Token& peek(size_t ahead = 0) const {
        return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
    }
    bool is_delim(char c, size_t ahead = 0) const {
        return peek(ahead).kind == Tok::Delim && peek(ahead).delim == c;
    }
    void skip_space() {
        while (peek().kind == Tok::Space) ++pos_;
    }

    std::expected<Complex, std::string> complex() {
        Complex out;
        while (true) {
            auto compound = this->compound();
            if (!compound) return std::unexpected(compound.error());
            out.compounds.push_back(std::move(*compound));
            // White space is a descendant combinator unless the list or selector ends.
            if (peek().kind != Tok::Space) return out;
            // A Space followed by End or ',' is not a combinator. "a b " ends after b, and in "a ,
            // b" control returns so list() can skip the space and read the comma.
            if (peek(1).kind == Tok::End || is_delim(',', 1)) return out;
            // Consumes the combinator; the tokenizer never emits two Space tokens in a row.
            ++pos_;
        }
    }

    // Reads an optional type or '*', then any sequence of #id, .class and [...]. '*' leaves type
    // empty, so it matches any element, but it still advances pos_, so "*" alone is accepted.
    std::expected<Compound, std::string> compound() {
        Compound out;
        size_t start = pos_;
        if (peek().kind == Tok::Ident) {
            out.type = peek().text;
            out.type = ascii_lower(out.type);
            ++pos_;
        } else if (is_delim('*')) {
            ++pos_;
        }
        while (true) {
            const Token& t = peek();
            if (t.kind == Tok::Hash) {
                out.ids.push_back(t.text);
                ++pos_;
            } else if (is_delim('.')) {
                // The class name must follow '.' directly: ". x" fails because a Space token comes
                // between them.
                if (peek(1).kind != Tok::Ident) {
                    return std::unexpected(error_at(t.offset, "expected a class name"));
                }
                out.classes.push_back(peek(1).text);
                pos_ += 2;
            } else if (is_delim('[')) {
                auto test = attribute();
                if (!test) return std::unexpected(test.error());
                out.attributes.push_back(std::move(*test));
            } else {
                break;
            }
        }
        // Nothing was consumed, e.g. ", a" or empty input, so the error points at the current
        // token.
        if (pos_ == start) return std::unexpected(error_at(peek().offset, "expected a selector"));
        return out;
    }

    // '[' name ']' or '[' name ('=' | '^=') value ']', white space allowed inside.
    std::expected<AttributeTest, std::string> attribute() {
        // The '[' offset is kept so an unclosed bracket is reported where it opened.
        size_t open = peek().offset;
        ++pos_;
        skip_space();
        if (peek().kind != Tok::Ident) {
            return std::unexpected(error_at(peek().offset, "expected an attribute name"));
        }
        AttributeTest out;
        out.name = peek().text;
        out.name = ascii_lower(out.name);
        ++pos_;
        skip_space();
        if (is_delim(']')) {
            ++pos_;
            return out;
        }
        if (is_delim('=')) {
            out.op = AttributeTest::Op::Equals;
        } else if (peek().kind == Tok::PrefixMatch) {
            out.op = AttributeTest::Op::Prefix;
        } else {
            return std::unexpected(error_at(peek().offset, "unsupported attribute test"));
        }
        ++pos_;
        skip_space();
        // The value may be a quoted string or a bare identifier.
        if (peek().kind != Tok::String && peek().kind != Tok::Ident) {
            return std::unexpected(error_at(peek().offset, "expected an attribute value"));
        }
        // Unlike the name, the value keeps its case.
        out.value = peek().text;
        ++pos_;
        skip_space();
        if (!is_delim(']')) return std::unexpected(error_at(open, "unclosed '['"));
        ++pos_;
        return out;
    }

    std::vector<Token> tokens_;  // always ends with Tok::End
    size_t pos_ = 0;
};

}  // namespace

// Tokenizing finishes before parsing starts. A bad character anywhere in the text is therefore
// reported before any syntax error that comes earlier in it.
std::expected<SelectorList, std::string> parse_selector_list(std::string_view text) {
    auto tokens = Tokenizer(text).run();
    if (!tokens) return std::unexpected(tokens.error());
    return Parser(std::move(*tokens)).list();
}

}  // namespace trelvo::css
