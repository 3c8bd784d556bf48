#pragma once
// Bytes handed on a piece at a time as they are made, so that a large
// content never needs a whole second copy.
#include <cstdint>
#include <functional>
#include <span>

namespace tw::store {

using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

}  // namespace tw::store
