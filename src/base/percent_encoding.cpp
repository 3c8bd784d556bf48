#include "base/percent_encoding.h"

#include "base/hex.h"
#include "base/utf8.h"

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

std::string upload_name_encode(std::string_view text) { return percent_encode(text, "-_.~"); }

std::string percent_decode(std::string_view value) {
    std::string bytes;
    bytes.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const int high = value[i] == '%' && i + 2 < value.size() ? hex_digit_value(value[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit_value(value[i + 2]) : -1;
        if (low < 0) {
            bytes.push_back(value[i]);
            continue;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

std::string decode_file_name_header(std::string_view value) { return utf8::make_valid(percent_decode(value)); }

}  // namespace tw
