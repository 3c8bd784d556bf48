#include "app/app_state.h"

#include <system_error>

namespace tw::app {
namespace fs = std::filesystem;

void AttachableFiles::allow(const std::vector<fs::path>& paths) {
    std::vector<fs::path> canonical;
    for (const fs::path& path : paths) {
        std::error_code error;
        fs::path real = fs::canonical(path, error);
        if (!error && fs::is_regular_file(real, error) && !error) canonical.push_back(std::move(real));
    }
    std::lock_guard lock(mutex_);
    paths_.insert(canonical.begin(), canonical.end());
}

bool AttachableFiles::allowed(const fs::path& path) const {
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error) return false;
    std::lock_guard lock(mutex_);
    return paths_.contains(real);
}

}  // namespace tw::app
