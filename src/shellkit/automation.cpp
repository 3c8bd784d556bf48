#include "shellkit/automation.h"

#include "shellkit/app_core.h"

namespace tw::shell {
namespace {

using WeakCore = std::weak_ptr<AppCore>;

void delete_weak_core(gpointer data, GClosure*) { delete static_cast<WeakCore*>(data); }

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    std::shared_ptr<AppCore> core = static_cast<WeakCore*>(data)->lock();
    if (!core || core->windows.empty()) return nullptr;
    return core->windows.begin()->second.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const auto& weak = *static_cast<WeakCore*>(data);
    if (std::shared_ptr<AppCore> core = weak.lock()) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, core->options.product_name.c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
    }
    g_signal_connect_data(session, "create-web-view", G_CALLBACK(on_create_web_view), new WeakCore(weak),
                          delete_weak_core, GConnectFlags{});
}

}  // namespace

void answer_automation(WebKitWebContext* context, const std::shared_ptr<AppCore>& core) {
    g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started), new WeakCore(core),
                          delete_weak_core, GConnectFlags{});
}

}  // namespace tw::shell
