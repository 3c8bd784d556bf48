#include "content/html/escape.h"

namespace tw::content {

void append_html_escaped(std::string& out, std::string_view text, bool quotes) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (quotes) out += "&quot;";
                else out.push_back(c);
                break;
            default: out.push_back(c);
        }
    }
}

std::string escape_html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_html_escaped(out, text, false);
    return out;
}

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_html_escaped(out, text, true);
    return out;
}

}  // namespace tw::content
