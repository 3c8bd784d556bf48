#pragma once
// Wiping secrets from memory once they are no longer needed, in a way the
// compiler may not drop as a dead store.
#include <cstddef>
#include <string>

namespace tw {

void secure_wipe(void* data, std::size_t size) noexcept;

// Wipes every byte of the string's buffer, up to its capacity, and leaves
// the string empty.
void secure_wipe(std::string& text) noexcept;

}  // namespace tw
