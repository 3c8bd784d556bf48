#pragma once
// Re-parses sanitiser output the way a browser would and reports anything
// that must never be there: elements or attributes off the allow-list,
// foreign (SVG/MathML) elements, comments, event handlers and URLs that can
// run script.
#include <gumbo.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace tw::test {

inline std::vector<std::string> unsafe_parts(const std::string& html, const std::set<std::string>& allowed_tags,
                                             const std::set<std::string>& allowed_attributes) {
    std::vector<std::string> problems;
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    std::vector<const GumboNode*> stack{output->root};
    bool root = true;
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type == GUMBO_NODE_COMMENT) problems.push_back("comment");
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboElement& e = node->v.element;
        const std::string name = e.tag == GUMBO_TAG_UNKNOWN ? "?" : gumbo_normalized_tagname(e.tag);
        if (!root) {
            if (e.tag_namespace != GUMBO_NAMESPACE_HTML) problems.push_back("foreign element " + name);
            if (!allowed_tags.contains(name)) problems.push_back("element " + name);
        }
        root = false;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            const std::string attr = a->name;
            // The URL as a browser reads it: tabs and line breaks removed,
            // controls and spaces at the start ignored.
            std::string value;
            for (const char* p = a->value; *p; ++p) {
                if (*p == '\t' || *p == '\n' || *p == '\r') continue;
                if (value.empty() && static_cast<unsigned char>(*p) <= 0x20) continue;
                value.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
            }
            if (!allowed_attributes.contains(attr) && !(name == "a" && attr == "rel")) {
                problems.push_back("attribute " + attr + " on " + name);
            }
            if (attr.starts_with("on")) problems.push_back("handler " + attr);
            for (const char* bad : {"javascript:", "vbscript:", "data:text", "livescript:"}) {
                if (value.find(bad) == 0) problems.push_back("script url in " + attr);
            }
            if (attr == "href" && (value.starts_with("data:") || value.starts_with("cid:"))) {
                problems.push_back("data or cid link");
            }
        }
        for (unsigned i = 0; i < e.children.length; ++i) stack.push_back(static_cast<const GumboNode*>(e.children.data[i]));
    }
    gumbo_destroy_output(&options, output);
    return problems;
}

// Everything the message display may keep, in either mode.
inline std::set<std::string> mail_allowed_tags() {
    return {"a", "abbr", "acronym", "area", "article", "aside", "b", "bdi", "bdo", "blockquote", "br", "caption",
            "center", "cite", "code", "col", "colgroup", "data", "dd", "del", "details", "dfn", "div", "dl", "dt",
            "em", "figcaption", "figure", "footer", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr",
            "i", "img", "ins", "kbd", "li", "map", "mark", "nav", "ol", "p", "pre", "q", "rp", "rt", "rtc", "ruby",
            "s", "samp", "small", "span", "strike", "strong", "sub", "summary", "sup", "table", "tbody", "td",
            "th", "thead", "time", "tr", "tt", "u", "ul", "var", "wbr", "font", "big", "section", "main", "style"};
}

inline std::set<std::string> mail_allowed_attributes() {
    return {"lang", "title", "href", "hreflang", "dir", "cite", "align", "char", "charoff", "span", "datetime",
            "size", "width", "alt", "height", "src", "start", "summary", "colspan", "headers", "rowspan", "scope",
            "style", "class", "valign", "bgcolor", "cellpadding", "cellspacing", "border", "color", "face",
            "nowrap", "type"};
}

}  // namespace tw::test
