#pragma once
// Reads a fixture message from tests/data/eml.
#include <fstream>
#include <sstream>
#include <string>

#include "support/paths.h"

namespace tw::test {

inline std::string read_eml(const std::string& name) {
    std::ifstream in(source_dir() / "tests" / "data" / "eml" / name, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace tw::test
