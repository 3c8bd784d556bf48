#pragma once
// Readable, stable names for table-driven cases: test discovery names each
// case after what PrintTo writes, so it must be short and free of spaces.
#include <cctype>
#include <ostream>
#include <string_view>

namespace tw::test {

inline void print_case_name(std::string_view what, std::ostream* os) {
    for (char c : what) *os << (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
}

}  // namespace tw::test
