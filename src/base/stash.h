#pragma once
// Values handed from one window to the next, by key, each taken once.
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tw {

// It holds at most kCapacity values: a new one pushes out the oldest, so
// that values nobody took cannot pile up, and a burst of puts never loses
// the value a window is about to take.
class Stash {
public:
    static constexpr std::size_t kCapacity = 16;

    // Stores the value under a new random key (a UUID text) and answers it.
    std::string put(nlohmann::json value);
    // Removes and answers the value of `key`; nothing when there is none.
    std::optional<nlohmann::json> take(const std::string& key);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::list<std::pair<std::string, nlohmann::json>> entries_;  // oldest first
};

}  // namespace tw
