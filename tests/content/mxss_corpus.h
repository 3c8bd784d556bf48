#pragma once
// The mutation-XSS vectors of tests/data/html/mxss_vectors.txt, each entry
// after a line "----".
#include <fstream>
#include <string>
#include <vector>

#include "support/paths.h"

namespace tw::test {

inline std::vector<std::string> read_mxss_corpus() {
    std::ifstream in(source_dir() / "tests" / "data" / "html" / "mxss_vectors.txt");
    std::vector<std::string> entries;
    std::string line;
    std::string current;
    bool started = false;
    while (std::getline(in, line)) {
        if (line == "----") {
            if (started && !current.empty()) entries.push_back(current);
            current.clear();
            started = true;
        } else if (started) {
            current += (current.empty() ? "" : "\n") + line;
        }
    }
    if (!current.empty()) entries.push_back(current);
    return entries;
}

}  // namespace tw::test
