#include "content/html/display_html.h"

#include "base/ascii_text.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "content/html/browser_url.h"
#include "content/html/css_text.h"
#include "content/html/sanitizer.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

constexpr std::string_view kRemotePrefix = "tg-remote:";

SanitizerPolicy mail_policy(const CidPictures& cid_pictures, bool quote) {
    SanitizerPolicy p = base_sanitizer_policy();
    for (const char* tag : {"font", "center", "u", "s", "strike", "big", "section", "article", "header", "footer",
                            "main", "figure", "figcaption"}) {
        p.tags.insert(tag);
    }
    for (const char* attribute : {"style", "class", "align", "valign", "bgcolor", "width", "height", "cellpadding",
                                  "cellspacing", "border", "color", "face", "size", "dir", "lang", "title",
                                  "nowrap"}) {
        p.generic_attributes.insert(attribute);
    }
    p.tag_attributes["blockquote"].insert("type");
    p.url_schemes.insert("cid");
    p.url_schemes.insert("data");
    p.link_rel = "noopener noreferrer";
    // A document title parsed inside the body would otherwise show up as
    // stray text at the top of the message.
    p.content_removal_tags.insert("title");
    if (!quote) {
        p.tags.insert("style");
        p.content_removal_tags.erase("style");
        p.style_sheet_allowed = [](std::string_view css) { return !has_script_url(css); };
    }
    p.attribute_filter = [&cid_pictures, quote](std::string_view, std::string_view attribute,
                                                 std::string_view value) {
        return html_attribute_filter(attribute, value, cid_pictures, quote);
    };
    return p;
}

// A quote drops class and any style that could fetch something.
std::optional<std::string> quote_mode_class_or_style(std::string_view attribute, std::string_view value) {
    if (attribute == "class") return std::nullopt;
    const std::string lower = ascii_lowercase(value);
    for (const char* fetching : {"url", "image", "src(", "\\"}) {
        if (lower.find(fetching) != std::string::npos) return std::nullopt;
    }
    return std::string(value);
}

// What a picture source becomes: an embedded "cid:" picture, a data: image
// kept, a web address marked for later in a quote, anything else as read.
std::optional<std::string> source_value(const BrowserUrl& url, std::string_view prefix,
                                        const CidPictures& cid_pictures, bool quote) {
    if (prefix.starts_with("cid:")) {
        const auto found = cid_pictures.find(std::string_view(url.text).substr(4));
        if (found == cid_pictures.end()) return std::nullopt;
        return found->second;
    }
    if (prefix.starts_with("data:")) {
        if (prefix.starts_with("data:image/")) return url.text;
        return std::nullopt;
    }
    if (quote && url.kind == UrlKind::web) return std::string(kRemotePrefix) + url.text;
    return url.text;
}

}  // namespace

std::optional<std::string> html_attribute_filter(std::string_view attribute, std::string_view value,
                                                 const CidPictures& cid_pictures, bool quote) {
    if (attribute == "style" && has_script_url(value)) return std::nullopt;
    if (quote && (attribute == "class" || attribute == "style")) {
        return quote_mode_class_or_style(attribute, value);
    }
    if (attribute != "href" && attribute != "src" && attribute != "background") return std::string(value);
    // Written as a browser would read it, so that what the remote-content
    // test sees is what would load.
    const BrowserUrl url = read_browser_url(value);
    if (url.kind == UrlKind::relative) return std::nullopt;
    const std::string prefix = ascii_lowercase(first_chars(utf8::make_valid(url.text), 12));
    if (attribute == "href") {
        if (prefix.starts_with("data:") || prefix.starts_with("cid:")) return std::nullopt;
        return url.text;
    }
    return source_value(url, prefix, cid_pictures, quote);
}

std::string sanitize_html(std::string_view body, const CidPictures& cid_pictures, bool quote) {
    return sanitize(body, mail_policy(cid_pictures, quote));
}

std::string restore_remote_sources(std::string_view html) {
    return replace_all(html, "=\"tg-remote:", "=\"");
}

}  // namespace tw::content
