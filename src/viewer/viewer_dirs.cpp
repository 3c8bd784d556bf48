/*
 * Works out the viewer's data and cache folders from the environment and makes a folder private.
 * Both lookups go through user_folder, which tries the XDG variable, then HOME, and throws when
 * neither names an absolute path. Resolving a folder creates nothing; make_private_dir does that
 * separately.
 */
#include "viewer/viewer_dirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "shellkit/application.h"
#include "store/file_io.h"

namespace tw::viewer {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoHomeText =
    "Tanglewick Remote cannot find your home folder to keep its settings in. Set HOME to your home folder and "
    "start it again.";

// The variable's value when it names an absolute folder.
std::optional<fs::path> absolute_folder(const Environment& environment, const char* name) {
    auto value = environment(name);
    if (!value || value->empty() || fs::path(*value).is_relative()) return std::nullopt;
    return fs::path(*value);
}

// XDG_<kind>_HOME, else the home folder joined with `fallback`.
fs::path user_folder(const Environment& environment, const char* variable, const char* fallback) {
    // With XDG_CACHE_HOME set to "cache" and HOME to "/home/u", the relative value is passed over
    // and the answer is "/home/u/.cache".
    if (auto chosen = absolute_folder(environment, variable)) return *chosen;
    if (auto home = absolute_folder(environment, "HOME")) return *home / fallback;
    throw Error(kNoHomeText);
}

}  // namespace

fs::path resolve_viewer_data_dir(const Environment& environment) {
    // A value that is not valid UTF-8 counts as unset and the XDG lookup decides.
    if (auto chosen = environment(kRemoteDirVariable); chosen && utf8::is_valid(*chosen)) return fs::path(*chosen);
    return user_folder(environment, "XDG_DATA_HOME", ".local/share") / shell::application_id(kProductName);
}

fs::path resolve_viewer_cache_dir(const Environment& environment) {
    return user_folder(environment, "XDG_CACHE_HOME", ".cache") / kProductName / "open";
}

void make_private_dir(const fs::path& dir) {
    if (dir.empty()) return;
    store::create_private_directories(dir);
    // Needed for a folder that already existed with wider permissions.
    if (::chmod(dir.c_str(), 0700) != 0) throw Error(os_error_text(errno));
}

}  // namespace tw::viewer
