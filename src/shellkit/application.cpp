#include "shellkit/application.h"

#include <utility>

#include "base/error.h"
#include "shellkit/app_core.h"
#include "shellkit/debug_port.h"
#include "shellkit/event_emitter.h"
#include "shellkit/web_context.h"
#include "shellkit/window.h"
#include "shellkit/window_commands.h"

namespace tw::shell {

AppCore::~AppCore() {
    // Destroying a window calls forget_window; take the map first.
    auto open = std::move(windows);
    windows.clear();
    for (auto& [label, entry] : open) gtk_widget_destroy(GTK_WIDGET(entry.window));
    if (web_context != nullptr) g_object_unref(web_context);
    if (loop != nullptr) g_main_loop_unref(loop);
}

const OpenWindow* AppCore::find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
}

void AppCore::forget_window(std::string_view label) {
    auto it = windows.find(label);
    if (it == windows.end()) return;
    windows.erase(it);
    if (windows.empty() && options.quit_when_last_window_closes) g_main_loop_quit(loop);
}

WebKitWebView* web_view_of(const Application& app, std::string_view label) {
    const OpenWindow* entry = app.core()->find(label);
    return entry ? entry->view : nullptr;
}

std::string application_id(std::string_view product_name) {
    std::string name;
    for (char c : product_name) {
        if (g_ascii_isalnum(c)) name.push_back(c);
    }
    std::string domain;
    for (char c : name) domain.push_back(g_ascii_tolower(c));
    return "org." + domain + "." + name;
}

Application::Application(ApplicationOptions options) : core_(std::make_shared<AppCore>()) {
    if (!gtk_init_check(nullptr, nullptr)) throw Error("Could not open the display");
    core_->options = std::move(options);
    core_->id = application_id(core_->options.product_name);
    // GLib keeps one name per process and warns when it is set again.
    if (g_strcmp0(g_get_prgname(), core_->id.c_str()) != 0) g_set_prgname(core_->id.c_str());
    if (g_strcmp0(g_get_application_name(), core_->options.product_name.c_str()) != 0) {
        g_set_application_name(core_->options.product_name.c_str());
    }
    core_->debug_port = debug_port_from_environment();
    core_->web_context =
        new_web_context(core_->options.assets, core_->debug_port, core_->options.allow_automation);
    core_->loop = g_main_loop_new(nullptr, FALSE);
    register_window_commands(core_->commands, core_);
}

Application::~Application() = default;

const std::string& Application::id() const { return core_->id; }

CommandRegistry& Application::commands() { return core_->commands; }

void Application::run() { g_main_loop_run(core_->loop); }

void Application::quit() { g_main_loop_quit(core_->loop); }

std::optional<Window> Application::window(std::string_view label) const {
    if (core_->find(label) == nullptr) return std::nullopt;
    return Window(std::string(label), core_);
}

bool Application::destroy_window(std::string_view label) {
    const OpenWindow* entry = core_->find(label);
    if (entry == nullptr) return false;
    gtk_widget_destroy(GTK_WIDGET(entry->window));
    return true;
}

std::vector<std::string> Application::window_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, entry] : core_->windows) labels.push_back(label);
    return labels;
}

EventEmitter Application::events() const { return EventEmitter(core_); }

}  // namespace tw::shell
