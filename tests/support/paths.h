#pragma once
// Where the tests find the source tree, the build tree and the running test
// peers' description files; fixed when the tests are configured.
#include <filesystem>

namespace tw::test {

inline std::filesystem::path source_dir() { return TW_SOURCE_DIR; }
inline std::filesystem::path binary_dir() { return TW_BINARY_DIR; }
inline std::filesystem::path peers_dir() { return TW_TEST_PEERS_DIR; }

}  // namespace tw::test
