#include "shellkit/web_context.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

#include "shellkit/asset_response.h"
#include "shellkit/asset_scheme.h"
#include "shellkit/raster_choice.h"

namespace tw::shell {
namespace {

// The web process is told how much memory it may use: past a third of it,
// it lets go of caches and collects garbage; past half, everything it can.
// It is never killed for its size.
constexpr guint kWebMemoryLimitMib = 1024;

WebKitWebContext* new_ephemeral_context() {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryLimitMib);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    return context;
}

constexpr const char* kWebProcessModule = "libtw_frame_events.so";

// Where the module lies: installed beside the program (<prefix>/bin and
// <prefix>/lib/tanglewick/web-process), else in the build that made it.
std::string web_process_folder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::vector<std::filesystem::path> folders;
    if (!error) folders.push_back(program.parent_path().parent_path() / "lib" / "tanglewick" / "web-process");
    folders.emplace_back(TW_WEB_PROCESS_DIR);
    for (const auto& folder : folders) {
        if (std::filesystem::is_regular_file(folder / kWebProcessModule, error)) return folder.string();
    }
    return {};
}

// Every web process loads the program's module, which hands the events of
// script-less frames (a message's links, the pointer over them, keys) to the
// page; it acts on the program's own pages only.
void load_web_process_module(WebKitWebContext* context) {
    const std::string folder = web_process_folder();
    if (folder.empty()) {
        log_diagnostic("the web process module is missing: links and keys inside messages will do nothing");
        return;
    }
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    const std::string origin(kAssetOrigin);
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(origin.c_str()));
}

}  // namespace

WebKitWebContext* new_web_context(const AssetBundle& assets, std::optional<std::uint16_t> debug_port,
                                  bool allow_automation) {
    if (debug_port) {
        // WebKit reads the inspector address from the environment when its
        // first context starts; there is no per-view switch.
        std::string address = "127.0.0.1:" + std::to_string(*debug_port);
        setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), 1);
    }
    // Read by the web process when it starts, as the inspector's address is.
    prefer_cpu_raster_without_gpu();
    WebKitWebContext* context = new_ephemeral_context();
    // One page of the program's own, never navigated away from: documents
    // and pages are not kept for going back, and resources only briefly.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_asset_scheme(context, assets);
    load_web_process_module(context);
    webkit_web_context_set_automation_allowed(context, allow_automation ? TRUE : FALSE);
    return context;
}

WebKitSettings* new_page_settings(bool debugging) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, debugging ? TRUE : FALSE);
    return settings;
}

}  // namespace tw::shell
