#include "sync/thread_names.h"

namespace tw::sync {

std::string thread_name(std::string_view prefix, std::int64_t account_id) {
    std::string id = std::to_string(account_id);
    if (id.size() >= max_thread_name) return id.substr(id.size() - max_thread_name);
    const std::size_t room = max_thread_name - id.size();
    return std::string(prefix.substr(0, room)) + id;
}

}  // namespace tw::sync
