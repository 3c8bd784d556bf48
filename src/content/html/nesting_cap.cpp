#include "content/html/nesting_cap.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/ascii_text.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

constexpr std::array<std::string_view, 16> kVoid{"area", "base", "br", "col", "embed", "hr", "img", "input",
                                                 "keygen", "link", "meta", "param", "source", "track", "wbr",
                                                 "image"};
// Elements whose start tag closes an open one of their kind, so that a run
// of them does not nest.
constexpr std::array<std::string_view, 13> kSelfClosing{"p",  "li", "dt", "dd", "tr", "td", "th",
                                                        "option", "optgroup", "rb", "rt", "rp", "rtc"};
constexpr std::array<std::string_view, 10> kRawText{"script",   "style",   "textarea", "title",   "xmp",
                                                    "iframe",   "noembed", "noframes", "noscript", "plaintext"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view name) {
    for (std::string_view s : set) {
        if (s == name) return true;
    }
    return false;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

struct Tag {
    std::string name;       // lower-cased
    std::size_t end = 0;    // one past the closing ">" (or the input's end)
    bool self_closing = false;
};

// Reads a tag whose name starts at `name_start`; quoted attribute values may
// hold ">".
Tag read_tag(std::string_view s, std::size_t name_start) {
    Tag tag;
    std::size_t i = name_start;
    while (i < s.size() && !is_tag_space(s[i]) && s[i] != '/' && s[i] != '>') ++i;
    tag.name = ascii_lowercase(s.substr(name_start, i - name_start));
    char quote = 0;
    bool after_equals = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
            continue;
        }
        if ((c == '"' || c == '\'') && after_equals) {
            quote = c;
            continue;
        }
        if (c == '>') {
            tag.self_closing = i > name_start && s[i - 1] == '/';
            tag.end = i + 1;
            return tag;
        }
        if (c == '=') after_equals = true;
        else if (!is_tag_space(c)) after_equals = false;
    }
    tag.end = s.size();
    return tag;
}

class DepthCapper {
public:
    DepthCapper(std::string_view s, std::size_t max_depth) : s_(s), max_depth_(max_depth) {
        out_.reserve(s.size());
    }

    std::string run() {
        std::size_t i = 0;
        while (i < s_.size()) {
            const std::size_t lt = s_.find('<', i);
            if (lt == std::string_view::npos) {
                out_.append(s_.substr(i));
                break;
            }
            out_.append(s_.substr(i, lt - i));
            i = markup_at(lt);
        }
        return std::move(out_);
    }

private:
    // Handles the markup starting at `lt`; returns where to continue.
    std::size_t markup_at(std::size_t lt) {
        if (s_.substr(lt, 4) == "<!--") {
            const std::size_t close = s_.find("-->", lt + 4);
            const std::size_t end = close == std::string_view::npos ? s_.size() : close + 3;
            out_.append(s_.substr(lt, end - lt));
            return end;
        }
        if (lt + 2 < s_.size() && s_[lt + 1] == '/' && is_alpha(s_[lt + 2])) return end_tag(lt);
        if (lt + 1 < s_.size() && is_alpha(s_[lt + 1])) return start_tag(lt);
        out_.push_back('<');
        return lt + 1;
    }

    std::size_t start_tag(std::size_t lt) {
        const Tag tag = read_tag(s_, lt + 1);
        const std::string_view text = s_.substr(lt, tag.end - lt);
        if (in(kRawText, tag.name)) {
            const std::size_t close = std::min(find_ascii_caseless(s_, "</" + tag.name, tag.end), s_.size());
            out_.append(s_.substr(lt, close - lt));
            return close;
        }
        if (tag.self_closing || in(kVoid, tag.name) || in(kSelfClosing, tag.name)) {
            out_.append(text);
        } else if (depth_ < max_depth_) {
            ++depth_;
            out_.append(text);
        } else {
            ++dropped_[tag.name];
        }
        return tag.end;
    }

    std::size_t end_tag(std::size_t lt) {
        const Tag tag = read_tag(s_, lt + 2);
        auto dropped = dropped_.find(tag.name);
        if (dropped != dropped_.end() && dropped->second > 0) {
            --dropped->second;
            return tag.end;
        }
        const bool counted = !in(kVoid, tag.name) && !in(kSelfClosing, tag.name) && !in(kRawText, tag.name);
        if (counted && depth_ > 0) --depth_;
        out_.append(s_.substr(lt, tag.end - lt));
        return tag.end;
    }

    std::string_view s_;
    std::size_t max_depth_;
    std::size_t depth_ = 0;
    std::map<std::string, std::size_t> dropped_;
    std::string out_;
};

}  // namespace

std::string cap_nesting_depth(std::string_view html, std::size_t max_depth) {
    return DepthCapper(html, max_depth).run();
}

}  // namespace tw::content
