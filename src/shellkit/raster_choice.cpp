#include "shellkit/raster_choice.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace tw::shell {

bool lacks_render_node(const std::filesystem::path& dri_dir) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri_dir, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("renderD")) return false;
    }
    return true;
}

void prefer_cpu_raster_without_gpu(const std::filesystem::path& dri_dir) {
    if (std::getenv(kCpuRasterVariable) != nullptr) return;
    if (lacks_render_node(dri_dir)) setenv(kCpuRasterVariable, "1", 0);
}

}  // namespace tw::shell
