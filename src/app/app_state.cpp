/*
 * Keeps two mutex-guarded stores for the client's windows: values handed on under one-time keys,
 * and the paths that may be attached. Allowing a path and asking about it reduce it through the
 * same canonicalisation, so a link and its target match one entry. Paths are resolved and keys
 * made before the lock is taken, so the lock covers only the container work.
 */
#include "app/app_state.h"

#include <system_error>

#include "base/random.h"

namespace tw::app {
namespace fs = std::filesystem;
namespace {

// Dialogs and drops hand over absolute paths without "..": anything else
// comes from a page trying its luck.
bool plain_absolute(const fs::path& path) {
    if (!path.is_absolute()) return false;
    for (const fs::path& part : path) {
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> canonical_regular_file(const fs::path& path) {
    if (!plain_absolute(path)) return std::nullopt;
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (error) return std::nullopt;
    const bool regular = fs::is_regular_file(real, error);
    if (error || !regular) return std::nullopt;
    return real;
}

std::string Stash::put(nlohmann::json value) {
    std::string key = new_uuid_text();
    std::lock_guard lock(mutex_);
    while (entries_.size() >= kCapacity) entries_.pop_front();
    // Appending keeps the list oldest first, which the eviction relies on: with 16 values held,
    // one goes and the count is 16 again.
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

void AttachableFiles::allow(const std::vector<fs::path>& paths) {
    std::vector<fs::path> canonical;
    for (const fs::path& path : paths) {
        if (auto real = canonical_regular_file(path)) canonical.push_back(std::move(*real));
    }
    std::lock_guard lock(mutex_);
    paths_.insert(canonical.begin(), canonical.end());
}

bool AttachableFiles::allowed(const fs::path& path) const {
    // Resolved anew at each question: a link retargeted since allow() is judged by its present
    // target, and a file deleted since is refused.
    const std::optional<fs::path> real = canonical_regular_file(path);
    if (!real) return false;
    std::lock_guard lock(mutex_);
    return paths_.contains(*real);
}

}  // namespace tw::app
