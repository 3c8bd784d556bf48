#pragma once
// Percent encoding of texts put into addresses and headers: every byte of
// the UTF-8 form outside a small kept set becomes "%" and two upper-case
// hexadecimal digits. Never fails.
#include <string>
#include <string_view>

namespace tw {

// Keeps ASCII letters, digits and "-", "_", ".", "~", "@": the values in a
// window's address query.
std::string url_query_encode(std::string_view text);

// Keeps ASCII letters, digits and "-", "_", ".", "~": a file's name in an
// upload's address.
std::string upload_name_encode(std::string_view text);

// Keeps ASCII letters, digits and "-", "_", ".", "~", " ", "(", ")": an
// attachment's name in a download's header.
std::string encode_file_name_header(std::string_view text);

// "%" with two hexadecimal digits (either case) becomes the byte they give;
// every other byte stays as it is (a "%" near the end or before other
// characters included). The bytes may be any, invalid UTF-8 included.
std::string percent_decode(std::string_view value);

// The reverse, as a viewer reads the header: "%" with two hexadecimal digits
// (either case) becomes the byte they give, every other byte stays as it is
// (a "%" near the end or before other characters included), and the result
// is read as UTF-8 with each invalid sequence made U+FFFD. Never fails.
std::string decode_file_name_header(std::string_view value);

}  // namespace tw
