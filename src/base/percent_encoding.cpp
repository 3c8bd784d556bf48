#include "base/percent_encoding.h"

namespace tw {
namespace {

bool ascii_alphanumeric(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string percent_encode(std::string_view text, std::string_view kept) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (ascii_alphanumeric(byte) || kept.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0F]);
        }
    }
    return out;
}

}  // namespace

std::string url_query_encode(std::string_view text) { return percent_encode(text, "-_.~@"); }

std::string encode_file_name_header(std::string_view text) { return percent_encode(text, "-_.~ ()"); }

}  // namespace tw
