#include "shellkit/web_context.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "shellkit/asset_response.h"
#include "shellkit/asset_scheme.h"

namespace tw::shell {

WebKitWebContext* new_web_context(const AssetBundle& assets, std::optional<std::uint16_t> debug_port,
                                  bool allow_automation) {
    if (debug_port) {
        // WebKit reads the inspector address from the environment when its
        // first context starts; there is no per-view switch.
        std::string address = "127.0.0.1:" + std::to_string(*debug_port);
        setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), 1);
    }
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    register_asset_scheme(context, assets);
    webkit_web_context_set_automation_allowed(context, allow_automation ? TRUE : FALSE);
    return context;
}

WebKitSettings* new_page_settings(bool debugging) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, debugging ? TRUE : FALSE);
    return settings;
}

}  // namespace tw::shell
