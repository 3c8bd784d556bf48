#include "content/html/sanitizer.h"

#include <vector>

#include "base/ascii_text.h"
#include "content/html/browser_url.h"
#include "content/html/escape.h"
#include "content/html/gumbo_tree.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

const std::set<std::string, std::less<>> kUrlAttributes{
    "href", "src", "cite", "background", "action", "longdesc", "poster", "usemap", "codebase",
    "data", "formaction", "icon", "manifest", "profile", "classid", "archive", "dynsrc", "lowsrc"};

const std::set<std::string, std::less<>> kVoidElements{"area", "br", "col", "hr", "img", "wbr"};

// Style sheet text stays raw; only an end-tag opener could leave the element.
void append_style_text(std::string& out, std::string_view css) { out += replace_all(css, "</", "<\\/"); }

const GumboVector* children_of(const GumboNode* node) {
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) return &node->v.element.children;
    if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
    return nullptr;
}

struct Frame {
    const GumboNode* node;
    unsigned int next_child;
    std::string close_tag;
    bool style_text;
};

class Serializer {
public:
    explicit Serializer(const SanitizerPolicy& policy) : policy_(policy) {}

    std::string run(const GumboNode* root) {
        std::vector<Frame> stack;
        stack.push_back(Frame{root, 0, {}, false});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const GumboVector* children = children_of(frame.node);
            if (children == nullptr || frame.next_child >= children->length) {
                out_ += frame.close_tag;
                stack.pop_back();
                continue;
            }
            const auto* child = static_cast<const GumboNode*>(children->data[frame.next_child++]);
            const bool style_text = frame.style_text;
            if (auto next = visit(child, style_text)) stack.push_back(std::move(*next));
        }
        return std::move(out_);
    }

private:
    // Writes what a node contributes before its children; gives the frame to
    // walk its children with, or nothing when they are not to be visited.
    std::optional<Frame> visit(const GumboNode* node, bool style_text) {
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                if (!style_text) append_html_escaped(out_, node->v.text.text, false);
                else if (style_sheet_allowed(node->v.text.text)) append_style_text(out_, node->v.text.text);
                return std::nullopt;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                return visit_element(node);
            default:
                return std::nullopt;
        }
    }

    bool style_sheet_allowed(std::string_view css) const {
        return !policy_.style_sheet_allowed || policy_.style_sheet_allowed(css);
    }

    std::optional<Frame> visit_element(const GumboNode* node) {
        const GumboElement& element = node->v.element;
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return std::nullopt;
        const std::string name = element_name(element);
        if (policy_.content_removal_tags.contains(name)) return std::nullopt;
        if (!policy_.tags.contains(name)) return Frame{node, 0, {}, false};
        write_start_tag(name, element);
        if (kVoidElements.contains(name)) return std::nullopt;
        if (name == "pre" && starts_with_line_feed(element)) out_.push_back('\n');
        std::string close_tag = "</";
        close_tag.append(name).push_back('>');
        return Frame{node, 0, std::move(close_tag), name == "style"};
    }

    // A parser drops one line feed right after <pre>; keep a leading one.
    static bool starts_with_line_feed(const GumboElement& element) {
        if (element.children.length == 0) return false;
        const auto* first = static_cast<const GumboNode*>(element.children.data[0]);
        return (first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
               first->v.text.text[0] == '\n';
    }

    void write_start_tag(const std::string& name, const GumboElement& element) {
        out_.append("<").append(name);
        for (unsigned int i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            if (attribute->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
            if (auto value = allowed_value(name, attribute->name, attribute->value)) {
                out_.append(" ").append(attribute->name).append("=\"");
                append_html_escaped(out_, *value, true);
                out_ += "\"";
            }
        }
        if (name == "a" && !policy_.link_rel.empty()) {
            out_ += " rel=\"";
            append_html_escaped(out_, policy_.link_rel, true);
            out_ += "\"";
        }
        out_ += ">";
    }

    std::optional<std::string> allowed_value(const std::string& element, std::string_view name,
                                             std::string_view value) const {
        if (name == "rel" && element == "a" && !policy_.link_rel.empty()) return std::nullopt;
        const auto per_tag = policy_.tag_attributes.find(element);
        const bool allowed = policy_.generic_attributes.contains(name) ||
                             (per_tag != policy_.tag_attributes.end() && per_tag->second.contains(name));
        if (!allowed) return std::nullopt;
        if (kUrlAttributes.contains(name)) {
            const auto scheme = url_scheme(value);
            if (scheme && !policy_.url_schemes.contains(*scheme)) return std::nullopt;
        }
        if (policy_.attribute_filter) return policy_.attribute_filter(element, name, value);
        return std::string(value);
    }

    const SanitizerPolicy& policy_;
    std::string out_;
};

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_url_scheme_char(char c) {
    return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::optional<std::string> scheme_before_colon(std::string_view text) {
    std::string scheme;
    for (char c : text) {
        if (is_url_ignored_char(c)) continue;
        if (c == ':') return scheme;
        if (!is_url_scheme_char(c)) return std::nullopt;
        scheme.push_back(c);
    }
    return std::nullopt;
}

std::optional<std::string> url_scheme(std::string_view url) {
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
    const auto scheme = scheme_before_colon(url);
    if (!scheme || scheme->empty() || !is_ascii_alpha(scheme->front())) return std::nullopt;
    return ascii_lowercase(*scheme);
}

SanitizerPolicy base_sanitizer_policy() {
    SanitizerPolicy p;
    p.tags = {"a", "abbr", "acronym", "area", "article", "aside", "b", "bdi", "bdo", "blockquote", "br",
              "caption", "center", "cite", "code", "col", "colgroup", "data", "dd", "del", "details", "dfn",
              "div", "dl", "dt", "em", "figcaption", "figure", "footer", "h1", "h2", "h3", "h4", "h5", "h6",
              "header", "hgroup", "hr", "i", "img", "ins", "kbd", "li", "map", "mark", "nav", "ol", "p",
              "pre", "q", "rp", "rt", "rtc", "ruby", "s", "samp", "small", "span", "strike", "strong", "sub",
              "summary", "sup", "table", "tbody", "td", "th", "thead", "time", "tr", "tt", "u", "ul", "var",
              "wbr"};
    p.content_removal_tags = {"script", "style"};
    p.generic_attributes = {"lang", "title"};
    const std::set<std::string, std::less<>> cell{"align", "char", "charoff"};
    p.tag_attributes = {
        {"a", {"href", "hreflang"}},
        {"bdo", {"dir"}},
        {"blockquote", {"cite"}},
        {"col", {"align", "char", "charoff", "span"}},
        {"colgroup", {"align", "char", "charoff", "span"}},
        {"del", {"cite", "datetime"}},
        {"ins", {"cite", "datetime"}},
        {"hr", {"align", "size", "width"}},
        {"img", {"align", "alt", "height", "src", "width"}},
        {"ol", {"start"}},
        {"q", {"cite"}},
        {"table", {"align", "char", "charoff", "summary"}},
        {"tbody", cell},
        {"tfoot", cell},
        {"thead", cell},
        {"tr", cell},
        {"td", {"align", "char", "charoff", "colspan", "headers", "rowspan"}},
        {"th", {"align", "char", "charoff", "colspan", "headers", "rowspan", "scope"}},
    };
    p.url_schemes = {"bitcoin", "ftp",  "ftps",  "geo",         "http", "https", "im",     "irc",    "ircs",
                     "magnet",  "mailto", "mms", "mx",          "news", "nntp",  "openpgp4fpr", "sip", "sms",
                     "smsto",   "ssh",  "tel",   "url",         "webcal", "wtai", "xmpp"};
    p.link_rel = "noopener noreferrer";
    return p;
}

std::string sanitize(std::string_view html, const SanitizerPolicy& policy) {
    const GumboTree tree(html);
    return Serializer(policy).run(tree.root());
}

}  // namespace tw::content
