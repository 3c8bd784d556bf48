#include "app/data_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <glib.h>

#include "base/error.h"

namespace tw::app {
namespace fs = std::filesystem;
namespace {

constexpr const char* kProductFolder = "Tanglewick";

std::string private_folder_text(const fs::path& data_dir, const std::string& reason) {
    return "Tanglewick cannot keep its data folder " + data_dir.string() + " private: " + reason;
}

}  // namespace

Environment process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

bool is_unicode(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

fs::path resolve_data_dir(const Environment& environment) {
    if (auto set = environment(kDataDirVariable); set && !set->empty() && is_unicode(*set)) return *set;
    if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty()) return fs::path(*xdg) / kProductFolder;
    if (auto home = environment("HOME")) return fs::path(*home) / ".local/share" / kProductFolder;
    return fs::path(".") / kProductFolder;
}

fs::path resolve_data_dir() { return resolve_data_dir(process_environment()); }

void forget_empty_data_dir_variable() {
    const char* value = std::getenv(kDataDirVariable);
    if (value != nullptr && *value == '\0') ::unsetenv(kDataDirVariable);
}

void prepare_data_dir(const fs::path& data_dir) {
    std::error_code error;
    fs::create_directories(data_dir, error);
    if (error) throw Error("Tanglewick cannot make its data folder " + data_dir.string() + ": " + error.message());
    if (::chmod(data_dir.c_str(), 0700) != 0) throw Error(private_folder_text(data_dir, std::strerror(errno)));
    // Some file systems accept the change and keep their own modes.
    struct stat info {};
    if (::stat(data_dir.c_str(), &info) != 0) throw Error(private_folder_text(data_dir, std::strerror(errno)));
    if ((info.st_mode & 077) != 0) {
        throw Error(private_folder_text(data_dir, "its file system keeps it readable to others"));
    }
}

void remove_staging(const fs::path& data_dir) noexcept {
    std::error_code ignored;
    fs::remove_all(data_dir / kStagingFolder, ignored);
}

void remove_opened_attachments(const fs::path& data_dir) noexcept {
    std::error_code ignored;
    fs::remove_all(data_dir / kStagingFolder / "open", ignored);
}

}  // namespace tw::app
