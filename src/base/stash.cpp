#include "base/stash.h"

#include "base/random.h"

namespace tw {

std::string Stash::put(nlohmann::json value) {
    std::string key = new_uuid_text();
    std::lock_guard lock(mutex_);
    while (entries_.size() >= kCapacity) entries_.pop_front();
    entries_.emplace_back(key, std::move(value));
    return key;
}

std::optional<nlohmann::json> Stash::take(const std::string& key) {
    std::lock_guard lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->first != key) continue;
        nlohmann::json value = std::move(entry->second);
        entries_.erase(entry);
        return value;
    }
    return std::nullopt;
}

std::size_t Stash::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace tw
