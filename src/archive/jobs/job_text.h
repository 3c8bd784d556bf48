#pragma once
// Counted words in the texts the jobs show.
#include <cstdint>
#include <string>

namespace tw::archive::jobs {

// "1 message", "0 messages", "2 messages".
std::string message_count_text(std::uint64_t count);

}  // namespace tw::archive::jobs
