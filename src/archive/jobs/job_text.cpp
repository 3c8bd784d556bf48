/*
 * Joins a count to its noun; only 1 takes the singular.
 */
#include "archive/jobs/job_text.h"

namespace tw::archive::jobs {

std::string message_count_text(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " message" : " messages");
}

}  // namespace tw::archive::jobs
