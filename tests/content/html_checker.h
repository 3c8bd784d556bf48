#pragma once
// Re-parses sanitiser output the way a browser would and reports anything
// that must never be there: elements or attributes off the allow-list,
// foreign (SVG/MathML) elements, comments, event handlers, URLs that can run
// script or that mean nothing in a mail (relative ones), and styles that
// refer to scripts. Only attributes a browser follows or fetches are read as
// URLs: "javascript:" in a title or a font face is text.
#include <gumbo.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace tw::test {

// An attribute value as a browser's URL parser reads it, lower-cased for
// the checks: tabs and line breaks dropped, controls and spaces at the start
// ignored, backslashes as slashes.
inline std::string url_as_read(const char* value) {
    std::string out;
    for (const char* p = value; *p; ++p) {
        if (*p == '\t' || *p == '\n' || *p == '\r') continue;
        if (out.empty() && static_cast<unsigned char>(*p) <= 0x20) continue;
        out.push_back(*p == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    }
    return out;
}

inline bool is_url_attribute(const std::string& name) {
    static const std::set<std::string> names{"href",     "src",      "cite",   "background", "action",
                                             "formaction", "poster", "lowsrc", "dynsrc",     "longdesc",
                                             "usemap",   "data",     "codebase", "ping",     "srcset"};
    return names.contains(name);
}

inline bool runs_script(const std::string& url) {
    for (const char* bad : {"javascript:", "vbscript:", "livescript:", "data:text"}) {
        if (url.starts_with(bad)) return true;
    }
    return false;
}

inline bool has_scheme(const std::string& url) {
    const std::size_t colon = url.find(':');
    if (colon == 0 || colon == std::string::npos || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// A picture or link source a browser would fetch from the web.
inline bool is_web_url(const std::string& url) {
    return url.starts_with("//") || url.starts_with("http:") || url.starts_with("https:");
}

// True when style text has url() of a script, e.g. url("javascript:...");
// CSS escapes are not decoded here.
inline bool style_names_script(const std::string& css) {
    std::string lower;
    for (char c : css) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (std::size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at + 1)) {
        std::size_t p = at + 4;
        while (p < lower.size() && (std::isspace(static_cast<unsigned char>(lower[p])) || lower[p] == '"' ||
                                    lower[p] == '\'')) {
            ++p;
        }
        std::string scheme;
        for (; p < lower.size() && lower[p] != ':'; ++p) {
            if (lower[p] == '\t' || lower[p] == '\n' || lower[p] == '\r') continue;
            scheme.push_back(lower[p]);
        }
        if (p < lower.size() && runs_script(scheme + ":")) return true;
    }
    return false;
}

struct CheckedHtml {
    std::vector<std::string> problems;
    int web_sources = 0;  // picture sources and backgrounds a browser would fetch from the web
};

inline void check_attributes(const std::string& element, const GumboElement& e, CheckedHtml& result,
                             const std::set<std::string>& allowed_attributes) {
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        const std::string attr = a->name;
        if (!allowed_attributes.contains(attr) && !(element == "a" && attr == "rel")) {
            result.problems.push_back("attribute " + attr + " on " + element);
        }
        if (attr.starts_with("on")) result.problems.push_back("handler " + attr);
        if (attr == "style" && style_names_script(a->value)) result.problems.push_back("script url in style");
        if (!is_url_attribute(attr)) continue;
        const std::string url = url_as_read(a->value);
        if (runs_script(url)) result.problems.push_back("script url in " + attr);
        if (attr == "href" && (url.starts_with("data:") || url.starts_with("cid:"))) {
            result.problems.push_back("data or cid link");
        }
        const bool source = attr == "src" || attr == "background";
        if ((source || attr == "href") && !has_scheme(url) && !url.starts_with("//")) {
            result.problems.push_back("relative url in " + attr);
        }
        if (source && is_web_url(url)) ++result.web_sources;
    }
}

inline std::string text_of(const GumboElement& e) {
    std::string text;
    for (unsigned i = 0; i < e.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(e.children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) text += child->v.text.text;
    }
    return text;
}

inline CheckedHtml check_html(const std::string& html, const std::set<std::string>& allowed_tags,
                              const std::set<std::string>& allowed_attributes) {
    CheckedHtml result;
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    std::vector<const GumboNode*> stack{output->root};
    bool root = true;
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type == GUMBO_NODE_COMMENT) result.problems.push_back("comment");
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboElement& e = node->v.element;
        const std::string name = e.tag == GUMBO_TAG_UNKNOWN ? "?" : gumbo_normalized_tagname(e.tag);
        if (!root) {
            if (e.tag_namespace != GUMBO_NAMESPACE_HTML) result.problems.push_back("foreign element " + name);
            if (!allowed_tags.contains(name)) result.problems.push_back("element " + name);
        }
        root = false;
        if (e.tag == GUMBO_TAG_STYLE && style_names_script(text_of(e))) {
            result.problems.push_back("script url in style sheet");
        }
        check_attributes(name, e, result, allowed_attributes);
        for (unsigned i = 0; i < e.children.length; ++i) stack.push_back(static_cast<const GumboNode*>(e.children.data[i]));
    }
    gumbo_destroy_output(&options, output);
    return result;
}

inline std::vector<std::string> unsafe_parts(const std::string& html, const std::set<std::string>& allowed_tags,
                                             const std::set<std::string>& allowed_attributes) {
    return check_html(html, allowed_tags, allowed_attributes).problems;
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
