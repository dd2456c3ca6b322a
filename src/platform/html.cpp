// [SECTION] Tree: gumbo's output flattened into an element array in tree order
// [SECTION] Text
// [SECTION] Selector matching
// [SECTION] Public classes
#include "platform/html.h"

#include <gumbo.h>

#include <algorithm>
#include <deque>

#include "common/text.h"
#include "platform/css_selector.h"

namespace trelvo {

// ---------------------------------------------------------------------------------------
// [SECTION] Tree
// ---------------------------------------------------------------------------------------

namespace {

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
    struct Element {
        const GumboNode* node;
        uint32_t parent;  // kNone for top-level elements
        uint32_t end;     // one past the last descendant, in tree order
        std::string_view name;
        std::optional<std::string_view> id;
        std::optional<std::string_view> class_list;
    };

    std::string source;  // gumbo's tree points into it
    GumboOutput* output = nullptr;
    std::vector<Element> elements;         // tree order (pre-order)
    std::vector<uint32_t> document_order;  // indices into elements
    std::deque<std::string> names;         // local names gumbo keeps no lower-case copy of

    ~HtmlTree() {
        if (!output) return;
        hang_all_nodes_off_the_document();
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }

    // gumbo frees its tree recursively, and a page of a few hundred thousand nested inline
    // elements (which parses quickly) overflows the stack there. Every node is moved up to
    // be a child of the document first, so the teardown is two levels deep. The moved
    // nodes' own child lists are emptied, not freed: gumbo frees them with their nodes.
    void hang_all_nodes_off_the_document() {
        GumboNode* document = output->document;
        size_t count = 0;
        walk_all_nodes(
            document, [&](GumboNode*) { ++count; }, [](GumboNode*) {});
        GumboVector& top = document->v.document.children;
        if (count == top.length) return;
        const GumboOptions& options = kGumboDefaultOptions;
        void* block = options.allocator(options.userdata, count * sizeof(void*));
        if (!block) return;
        auto** all = static_cast<void**>(block);
        size_t filled = 0;
        walk_all_nodes(
            document, [&](GumboNode* node) { all[filled++] = node; },
            [](GumboNode* node) { child_list(node)->length = 0; });
        options.deallocator(options.userdata, top.data);
        top.data = all;
        top.length = top.capacity = static_cast<unsigned>(count);
    }

    // Every node of gumbo's tree, template contents included.
    static GumboVector* child_list(GumboNode* node) {
        switch (node->type) {
            case GUMBO_NODE_DOCUMENT:
                return &node->v.document.children;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                return &node->v.element.children;
            default:
                return nullptr;
        }
    }

    // Pre-order over every node below the document; `leave` runs on a node with children
    // once they are all visited. Climbs by parent links, so it needs no memory of its own.
    template <typename Visit, typename Leave>
    static void walk_all_nodes(GumboNode* document, Visit&& visit, Leave&& leave) {
        GumboNode* node = document;
        size_t next = 0;
        while (true) {
            GumboVector* children = child_list(node);
            if (next < children->length) {
                auto* child = static_cast<GumboNode*>(children->data[next]);
                visit(child);
                GumboVector* below = child_list(child);
                if (below && below->length > 0) {
                    node = child;
                    next = 0;
                } else {
                    ++next;
                }
                continue;
            }
            if (node == document) return;
            leave(node);
            next = node->index_within_parent + 1;
            node = node->parent;
        }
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

    static std::optional<std::string_view> find_attribute(const GumboNode* node,
                                                          std::string_view name) {
        const GumboVector& attrs = node->v.element.attributes;
        for (unsigned i = 0; i < attrs.length; ++i) {
            auto* attr = static_cast<const GumboAttribute*>(attrs.data[i]);
            if (ascii_iequal(attr->name, name)) return std::string_view(attr->value);
        }
        return std::nullopt;
    }

    // Pre-order walk without recursion: pages can nest deeper than the stack allows.
    void flatten() {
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
                if (top.index != kNone) elements[top.index].end = uint32_t(elements.size());
                stack.pop_back();
                continue;
            }
            const GumboNode* child = child_at(children, top.next_child++);
            if (!is_element(child)) continue;
            uint32_t index = uint32_t(elements.size());
            elements.push_back({child, top.index, 0, local_name_of(child),
                                find_attribute(child, "id"), find_attribute(child, "class")});
            stack.push_back({child, 0, index});
        }
    }

    // Sort key: the start tag's offset. Made-up elements have no tag of their own and take
    // the key of the element before them in tree order, so they stay where the tree has
    // them; the stable sort keeps ties in tree order.
    void order_by_start_tags() {
        constexpr unsigned kMadeUp = GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
                                     GUMBO_INSERTION_ADOPTION_AGENCY_CLONED;
        std::vector<uint64_t> key(elements.size());
        uint64_t previous = 0;
        bool sorted = true;
        for (size_t i = 0; i < elements.size(); ++i) {
            const GumboNode* node = elements[i].node;
            const GumboElement& e = node->v.element;
            bool own_tag = e.original_tag.length > 0 && (node->parse_flags & kMadeUp) == 0;
            key[i] = own_tag ? e.start_pos.offset : previous;
            if (key[i] < previous) sorted = false;
            previous = key[i];
        }
        document_order.resize(elements.size());
        for (size_t i = 0; i < elements.size(); ++i) document_order[i] = uint32_t(i);
        if (!sorted) {
            std::stable_sort(document_order.begin(), document_order.end(),
                             [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
        }
    }

    // -----------------------------------------------------------------------------------
    // [SECTION] Text
    // -----------------------------------------------------------------------------------

    // Calls `sink` with each descendant text in tree order; stops when it returns true.
    // Walks by sibling index, without a stack of its own: it runs for every block.
    template <typename Sink>
    bool each_text(uint32_t index, Sink&& sink) const {
        const GumboNode* root = elements[index].node;
        if (dom_children(root)->length == 0) return false;
        const GumboNode* node = child_at(dom_children(root), 0);
        while (true) {
            if (is_text(node)) {
                if (sink(std::string_view(node->v.text.text))) return true;
            } else if (node->type == GUMBO_NODE_ELEMENT && node->v.element.children.length > 0) {
                node = child_at(&node->v.element.children, 0);
                continue;
            }
            // Next sibling, climbing until one exists or the root is reached again.
            while (true) {
                const GumboNode* parent = node->parent;
                const GumboVector* siblings = dom_children(parent);
                size_t next = node->index_within_parent + 1;
                if (next < siblings->length) {
                    node = child_at(siblings, next);
                    break;
                }
                node = parent;
                if (node == root) return false;
            }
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
            if (!e.id || *e.id != id) return false;
        }
        for (const auto& cls : c.classes) {
            if (!e.class_list || !has_class(*e.class_list, cls)) return false;
        }
        for (const auto& test : c.attributes) {
            auto value = find_attribute(e.node, test.name);
            if (!value) return false;
            switch (test.op) {
                case css::AttributeTest::Op::exists:
                    break;
                case css::AttributeTest::Op::equals:
                    if (*value != test.value) return false;
                    break;
                case css::AttributeTest::Op::prefix:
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
    return HtmlTree::find_attribute(tree_->elements[index_].node, name);
}

void HtmlElement::append_text(std::string& out) const {
    tree_->each_text(index_, [&](std::string_view piece) {
        out.append(piece);
        return false;
    });
}

std::string HtmlElement::text() const {
    std::string out;
    append_text(out);
    return out;
}

bool HtmlElement::text_contains(std::string_view needle) const {
    if (needle.empty()) return true;
    // Keep the last needle-1 bytes seen so a match across text nodes is found too.
    std::string carry;
    return tree_->each_text(index_, [&](std::string_view piece) {
        if (!carry.empty()) {
            std::string joint = carry;
            joint.append(piece.substr(0, needle.size() - 1));
            if (joint.find(needle) != std::string::npos) return true;
        }
        if (piece.find(needle) != std::string_view::npos) return true;
        carry.append(piece);
        if (carry.size() >= needle.size()) carry.erase(0, carry.size() - (needle.size() - 1));
        return false;
    });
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
    tree->source = std::string(html);
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // parse errors are of no use here; recording them costs time
    tree->output = gumbo_parse_with_options(&options, tree->source.data(), tree->source.size());
    tree->flatten();
    tree->order_by_start_tags();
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

}  // namespace trelvo
