#pragma once
// Where the web process draws its pages. Without a graphics device its GPU
// drawing runs on a GL emulated by the processor, which takes several times
// longer than the engine's own processor drawing; the first frame of a
// window with a few hundred rows then waits most of a second for it.
#include <filesystem>

namespace tw::shell {

// The variable that makes the web process draw with the processor.
inline constexpr const char* kCpuRasterVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// True when `dri_dir` (normally /dev/dri) holds no render node
// ("renderD…"), so that no GL but an emulated one can be had. A folder
// that cannot be read counts as none.
bool lacks_render_node(const std::filesystem::path& dri_dir);

// Before the first web context: asks for processor drawing when there is no
// render node, unless the environment already says how to draw (the user's
// word wins either way).
void prefer_cpu_raster_without_gpu(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace tw::shell
