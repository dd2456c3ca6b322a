// [SECTION] Arena: gumbo allocates from one bump arena per parse, freed whole
// [SECTION] Tree: gumbo's output copied into flat arrays in tree order
// [SECTION] Selector matching
// [SECTION] Public classes
#include "platform/html.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <deque>

#include "common/text.h"
#include "platform/css_selector.h"

namespace trelvo {

namespace {

// ---------------------------------------------------------------------------------------
// [SECTION] Arena
// ---------------------------------------------------------------------------------------

// gumbo's tree lives only until it is copied, so its nodes need no frees of their own:
// a bump arena drops them all at once, and no recursive teardown can overflow the stack
// on deeply nested pages. Growth buffers that gumbo frees stay until the end of the parse.
class ParseArena {
  public:
    explicit ParseArena(size_t expected) : next_block_(std::clamp<size_t>(expected, kMin, kMax)) {}
    ~ParseArena() {
        for (void* block : blocks_) std::free(block);
    }
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    static void* allocate(void* self, size_t size) {
        return static_cast<ParseArena*>(self)->take(size);
    }
    static void release(void*, void*) {}

  private:
    static constexpr size_t kMin = 64 * 1024;
    static constexpr size_t kMax = 64 * 1024 * 1024;
    static constexpr size_t kAlign = alignof(std::max_align_t);

    void* take(size_t size) {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (size > left_) {
            size_t block = std::max(next_block_, size);
            void* memory = std::malloc(block);
            if (!memory) std::abort();  // as gumbo's own malloc wrapper cannot fail either
            blocks_.push_back(memory);
            cursor_ = static_cast<char*>(memory);
            left_ = block;
            next_block_ = std::min(next_block_ * 2, kMax);
        }
        void* out = cursor_;
        cursor_ += size;
        left_ -= size;
        return out;
    }

    std::vector<void*> blocks_;
    char* cursor_ = nullptr;
    size_t left_ = 0;
    size_t next_block_;
};

// ---------------------------------------------------------------------------------------
// [SECTION] Tree
// ---------------------------------------------------------------------------------------

constexpr uint32_t kNone = UINT32_MAX;

bool is_element(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool is_text(const GumboNode* node) {
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA ||
           node->type == GUMBO_NODE_WHITESPACE;
}

// Children as the DOM sees them: a template's content is a separate fragment, so it is
// neither descendants nor text of the template.
const GumboVector* dom_children(const GumboNode* node) {
    static const GumboVector kNoChildren{};
    if (node->type == GUMBO_NODE_ELEMENT) return &node->v.element.children;
    if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
    return &kNoChildren;
}

const GumboNode* child_at(const GumboVector* children, size_t i) {
    return static_cast<const GumboNode*>(children->data[i]);
}

}  // namespace

struct HtmlTree {
    // A range of `strings` or `text`; offsets, since both grow while the tree is copied.
    struct Span {
        uint32_t begin = 0;
        uint32_t end = 0;
    };
    struct Attribute {
        Span name;
        Span value;
    };
    struct Element {
        uint32_t parent;  // kNone for top-level elements
        uint32_t end;     // one past the last descendant, in tree order
        Span text;        // the element's text: a range of `text`
        uint32_t first_attribute;
        uint32_t attribute_count;
        uint32_t id;          // index into attributes, kNone when absent
        uint32_t class_list;  // index into attributes, kNone when absent
        std::string_view name;
    };

    std::vector<Element> elements;         // tree order (pre-order)
    std::vector<uint32_t> document_order;  // indices into elements
    std::vector<Attribute> attributes;     // grouped by element, in tree order
    std::string strings;                   // attribute names and values
    std::string text;                      // every text node of the document in tree order
    std::deque<std::string> names;         // local names gumbo keeps no lower-case copy of

    std::string_view view(const std::string& store, Span span) const {
        return std::string_view(store).substr(span.begin, span.end - span.begin);
    }
    std::string_view attribute_name(const Attribute& a) const { return view(strings, a.name); }
    std::string_view attribute_value(const Attribute& a) const { return view(strings, a.value); }
    std::string_view text_of(uint32_t index) const { return view(text, elements[index].text); }

    std::optional<std::string_view> id_of(const Element& e) const {
        if (e.id == kNone) return std::nullopt;
        return attribute_value(attributes[e.id]);
    }
    std::optional<std::string_view> class_of(const Element& e) const {
        if (e.class_list == kNone) return std::nullopt;
        return attribute_value(attributes[e.class_list]);
    }

    std::optional<std::string_view> find_attribute(uint32_t index, std::string_view name) const {
        const Element& e = elements[index];
        for (uint32_t i = 0; i < e.attribute_count; ++i) {
            const Attribute& a = attributes[e.first_attribute + i];
            if (ascii_iequal(attribute_name(a), name)) return attribute_value(a);
        }
        return std::nullopt;
    }

    std::string_view local_name_of(const GumboNode* node) {
        const GumboElement& e = node->v.element;
        if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
        GumboStringPiece piece = e.original_tag;
        gumbo_tag_from_original_text(&piece);
        if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
            if (const char* fixed = gumbo_normalize_svg_tagname(&piece)) return fixed;
        }
        std::string name(piece.data ? piece.data : "", piece.length);
        if (e.tag_namespace == GUMBO_NAMESPACE_HTML) {
            for (char& c : name) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return names.emplace_back(std::move(name));
    }

    Span keep_string(const char* data) {
        Span span{uint32_t(strings.size()), 0};
        strings.append(data ? data : "");
        span.end = uint32_t(strings.size());
        return span;
    }

    // One pass over the element's attributes: all are copied, id and class noted.
    void copy_attributes(const GumboNode* node, Element& element) {
        const GumboVector& attrs = node->v.element.attributes;
        element.first_attribute = uint32_t(attributes.size());
        element.attribute_count = attrs.length;
        element.id = element.class_list = kNone;
        for (unsigned i = 0; i < attrs.length; ++i) {
            auto* attr = static_cast<const GumboAttribute*>(attrs.data[i]);
            Attribute copy{keep_string(attr->name), keep_string(attr->value)};
            uint32_t at = uint32_t(attributes.size());
            std::string_view name = attribute_name(copy);
            // gumbo keeps the first of repeated attributes only; the first found counts.
            if (element.id == kNone && ascii_iequal(name, "id")) element.id = at;
            if (element.class_list == kNone && ascii_iequal(name, "class")) element.class_list = at;
            attributes.push_back(copy);
        }
    }

    // Pre-order walk without recursion: pages can nest deeper than the stack allows.
    // Copies everything later reads, so gumbo's tree can go right after.
    void flatten(const GumboOutput* output, size_t source_size) {
        constexpr unsigned kMadeUp = GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
                                     GUMBO_INSERTION_ADOPTION_AGENCY_CLONED;
        // Rough shares of a typical page; the vectors still grow past them.
        elements.reserve(source_size / 64);
        attributes.reserve(source_size / 64);
        text.reserve(source_size / 2);
        strings.reserve(source_size / 8);
        std::vector<uint64_t> key;  // document order sort key, see order_by_start_tags
        key.reserve(source_size / 64);
        uint64_t previous_key = 0;
        bool sorted = true;

        struct Frame {
            const GumboNode* node;
            size_t next_child;
            uint32_t index;  // element index, kNone for the document node
        };
        std::vector<Frame> stack{{output->document, 0, kNone}};
        while (!stack.empty()) {
            Frame& top = stack.back();
            const GumboVector* children = dom_children(top.node);
            if (top.next_child == children->length) {
                if (top.index != kNone) {
                    Element& done = elements[top.index];
                    done.end = uint32_t(elements.size());
                    done.text.end = uint32_t(text.size());
                }
                stack.pop_back();
                continue;
            }
            const GumboNode* child = child_at(children, top.next_child++);
            if (is_text(child)) {
                text.append(child->v.text.text);
                continue;
            }
            if (!is_element(child)) continue;
            uint32_t index = uint32_t(elements.size());
            Element element{};
            element.parent = top.index;
            element.text.begin = uint32_t(text.size());
            element.name = local_name_of(child);
            copy_attributes(child, element);
            elements.push_back(element);

            // Made-up elements have no tag of their own and take the key of the element
            // before them in tree order, so they stay where the tree has them.
            const GumboElement& e = child->v.element;
            bool own_tag = e.original_tag.length > 0 && (child->parse_flags & kMadeUp) == 0;
            uint64_t k = own_tag ? e.start_pos.offset : previous_key;
            if (k < previous_key) sorted = false;
            key.push_back(k);
            previous_key = k;

            stack.push_back({child, 0, index});
        }
        order_by_start_tags(key, sorted);
    }

    // The stable sort keeps ties in tree order.
    void order_by_start_tags(const std::vector<uint64_t>& key, bool sorted) {
        document_order.resize(elements.size());
        for (size_t i = 0; i < elements.size(); ++i) document_order[i] = uint32_t(i);
        if (!sorted) {
            std::stable_sort(document_order.begin(), document_order.end(),
                             [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
        }
    }

    // -----------------------------------------------------------------------------------
    // [SECTION] Selector matching
    // -----------------------------------------------------------------------------------

    static bool has_class(std::string_view list, std::string_view name) {
        auto is_space = [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
        };
        size_t pos = 0;
        while (pos < list.size()) {
            while (pos < list.size() && is_space(list[pos])) ++pos;
            size_t start = pos;
            while (pos < list.size() && !is_space(list[pos])) ++pos;
            if (pos > start && list.substr(start, pos - start) == name) return true;
        }
        return false;
    }

    bool matches(uint32_t index, const css::Compound& c) const {
        const Element& e = elements[index];
        if (!c.type.empty() && !ascii_iequal(e.name, c.type)) return false;
        for (const auto& id : c.ids) {
            auto value = id_of(e);
            if (!value || *value != id) return false;
        }
        for (const auto& cls : c.classes) {
            auto value = class_of(e);
            if (!value || !has_class(*value, cls)) return false;
        }
        for (const auto& test : c.attributes) {
            auto value = find_attribute(index, test.name);
            if (!value) return false;
            switch (test.op) {
                case css::AttributeTest::Op::Exists:
                    break;
                case css::AttributeTest::Op::Equals:
                    if (*value != test.value) return false;
                    break;
                case css::AttributeTest::Op::Prefix:
                    if (test.value.empty() || !value->starts_with(test.value)) return false;
                    break;
            }
        }
        return true;
    }

    // Matching runs top-down in one pass. Only the descendant combinator exists, so for
    // each complex selector the state of an element is how many of its leading compounds
    // the element's ancestors match, taken greedily from the root down (greedy is exact
    // for a chain of descendant steps). An element matches when its ancestors match every
    // compound but the last and the element matches the last. Linear in elements x
    // compounds.
    using State = uint16_t;

    // State after `index` for its children, from the state its ancestors gave it.
    bool step(uint32_t index, const css::SelectorList& list, const State* before,
              State* after) const {
        bool hit = false;
        for (size_t j = 0; j < list.selectors.size(); ++j) {
            const auto& compounds = list.selectors[j].compounds;
            size_t last = compounds.size() - 1;
            State s = before[j];
            if (s == last) {
                if (!hit && matches(index, compounds[last])) hit = true;
                after[j] = s;
            } else {
                after[j] = State(s + (matches(index, compounds[s]) ? 1 : 0));
            }
        }
        return hit;
    }

    // Marks matches among elements [first, last), whose parents are either `scope`
    // (with state `scope_state`) or inside the range.
    std::vector<char> match_range(const css::SelectorList& list, uint32_t scope, uint32_t first,
                                  uint32_t last, const std::vector<State>& scope_state) const {
        size_t m = list.selectors.size();
        std::vector<State> states((last - first) * m);
        std::vector<char> hit(last - first);
        for (uint32_t i = first; i < last; ++i) {
            uint32_t parent = elements[i].parent;
            const State* before =
                parent == scope ? scope_state.data() : &states[(parent - first) * m];
            hit[i - first] = step(i, list, before, &states[(i - first) * m]);
        }
        return hit;
    }

    // State that the ancestors-or-self chain of `index` hands to its children.
    std::vector<State> state_after(uint32_t index, const css::SelectorList& list) const {
        std::vector<uint32_t> chain;
        for (uint32_t i = index; i != kNone; i = elements[i].parent) chain.push_back(i);
        size_t m = list.selectors.size();
        std::vector<State> state(m, 0), next(m);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            step(*it, list, state.data(), next.data());
            state.swap(next);
        }
        return state;
    }
};

// ---------------------------------------------------------------------------------------
// [SECTION] Public classes
// ---------------------------------------------------------------------------------------

std::expected<HtmlSelector, std::string> HtmlSelector::parse(std::string_view text) {
    auto list = css::parse_selector_list(text);
    if (!list) return std::unexpected(list.error());
    for (const auto& complex : list->selectors) {
        if (complex.compounds.size() > UINT16_MAX) {
            return std::unexpected("invalid selector: too many compounds");
        }
    }
    return HtmlSelector(std::make_shared<const css::SelectorList>(std::move(*list)));
}

std::string_view HtmlElement::local_name() const {
    return tree_->elements[index_].name;
}

std::optional<std::string_view> HtmlElement::attribute(std::string_view name) const {
    return tree_->find_attribute(index_, name);
}

std::string_view HtmlElement::text_view() const {
    return tree_->text_of(index_);
}

void HtmlElement::append_text(std::string& out) const {
    out.append(text_view());
}

std::string HtmlElement::text() const {
    return std::string(text_view());
}

bool HtmlElement::text_contains(std::string_view needle) const {
    return text_view().find(needle) != std::string_view::npos;
}

bool HtmlElement::contains(const HtmlElement& other) const {
    return tree_ == other.tree_ && other.index_ > index_ &&
           other.index_ < tree_->elements[index_].end;
}

std::vector<HtmlElement> HtmlElement::select(const HtmlSelector& selector) const {
    const auto& list = selector.list();
    uint32_t first = index_ + 1;
    uint32_t last = tree_->elements[index_].end;
    auto hit = tree_->match_range(list, index_, first, last, tree_->state_after(index_, list));
    std::vector<HtmlElement> out;
    for (uint32_t i = first; i < last; ++i) {
        if (hit[i - first]) out.push_back(HtmlElement(tree_, i));
    }
    return out;
}

HtmlDocument::HtmlDocument(std::unique_ptr<HtmlTree> tree) : tree_(std::move(tree)) {}
HtmlDocument::HtmlDocument(HtmlDocument&&) noexcept = default;
HtmlDocument& HtmlDocument::operator=(HtmlDocument&&) noexcept = default;
HtmlDocument::~HtmlDocument() = default;

HtmlDocument HtmlDocument::parse(std::string_view html) {
    auto tree = std::make_unique<HtmlTree>();
    // gumbo's nodes take a few times the page's size.
    ParseArena arena(html.size() * 4);
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = ParseArena::allocate;
    options.deallocator = ParseArena::release;
    options.userdata = &arena;
    options.max_errors = 0;  // parse errors are of no use here; recording them costs time
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    tree->flatten(output, html.size());
    // The arena frees gumbo's tree and output when it goes.
    return HtmlDocument(std::move(tree));
}

std::vector<HtmlElement> HtmlDocument::select(const HtmlSelector& selector) const {
    const auto& list = selector.list();
    std::vector<HtmlTree::State> top(list.selectors.size(), 0);
    auto hit = tree_->match_range(list, kNone, 0, uint32_t(tree_->elements.size()), top);
    std::vector<HtmlElement> out;
    for (uint32_t i : tree_->document_order) {
        if (hit[i]) out.push_back(HtmlElement(tree_.get(), i));
    }
    return out;
}

HtmlElementSet HtmlDocument::match_all(const HtmlSelector& selector) const {
    const auto& list = selector.list();
    std::vector<HtmlTree::State> top(list.selectors.size(), 0);
    auto hit = tree_->match_range(list, kNone, 0, uint32_t(tree_->elements.size()), top);
    HtmlElementSet set;
    for (uint32_t i = 0; i < hit.size(); ++i) {
        if (hit[i]) set.members_.push_back(HtmlElement(tree_.get(), i));
    }
    return set;
}

std::pair<size_t, size_t> HtmlElementSet::positions_within(const HtmlElement& scope) const {
    uint32_t first = scope.index_ + 1;
    uint32_t last = scope.tree_->elements[scope.index_].end;
    auto by_index = [](const HtmlElement& e, uint32_t i) { return e.index_ < i; };
    auto from = std::lower_bound(members_.begin(), members_.end(), first, by_index);
    auto to = std::lower_bound(from, members_.end(), last, by_index);
    return {size_t(from - members_.begin()), size_t(to - members_.begin())};
}

std::span<const HtmlElement> HtmlElementSet::within(const HtmlElement& scope) const {
    auto [from, to] = positions_within(scope);
    return std::span<const HtmlElement>(members_).subspan(from, to - from);
}

}  // namespace trelvo
