#include "shellkit/system_opener.h"

#include <gio/gio.h>

#include "base/error.h"

namespace tw::shell {

void open_uri_with_system(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return;
    const std::string text = error != nullptr ? error->message : "The link could not be opened";
    g_clear_error(&error);
    throw Error(text);
}

std::string file_uri(const std::filesystem::path& file) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    if (uri == nullptr) {
        const std::string text = error != nullptr ? error->message : "The file could not be named";
        g_clear_error(&error);
        throw Error(text);
    }
    std::string result(uri);
    g_free(uri);
    return result;
}

}  // namespace tw::shell
