#include "shellkit/application.h"

#include <utility>

#include "base/error.h"
#include "shellkit/app_core.h"
#include "shellkit/automation.h"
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
    if (unique != nullptr) g_object_unref(unique);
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

void AppCore::tell(const WindowEvent& event) const {
    if (hooks.window_events) hooks.window_events(event);
}

WebKitWebView* web_view_of(const Application& app, std::string_view label) {
    const OpenWindow* entry = app.core()->find(label);
    return entry ? entry->view : nullptr;
}

namespace {

void on_activate(GApplication*, gpointer data) {
    auto* core = static_cast<AppCore*>(data);
    if (core->hooks.on_activate) core->hooks.on_activate();
}

// Without a session bus GLib would try to start one through X11; a missing
// bus means there is nobody to find anyway.
void set_default_window_icon(std::string_view png) {
    if (png.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    const bool read = gdk_pixbuf_loader_close(loader, nullptr) && written;
    if (GdkPixbuf* icon = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
        gtk_window_set_default_icon(icon);
    } else {
        log_diagnostic("the window icon could not be read");
    }
    g_object_unref(loader);
}

bool session_bus_reachable() {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return false;
    gchar* socket = g_build_filename(runtime, "bus", nullptr);
    const bool present = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    return present;
}

}  // namespace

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
    set_default_window_icon(core_->options.window_icon_png);
    core_->debug_port = core_->options.debug_port;
    core_->web_context =
        new_web_context(core_->options.assets, core_->debug_port, core_->options.allow_automation);
    if (core_->options.allow_automation) answer_automation(core_->web_context, core_);
    core_->loop = g_main_loop_new(nullptr, FALSE);
    register_window_commands(core_->commands, core_);
}

Application::~Application() = default;

const std::string& Application::id() const { return core_->id; }

CommandRegistry& Application::commands() { return core_->commands; }

void Application::set_hooks(ProgramHooks hooks) { core_->hooks = std::move(hooks); }

bool Application::claim_uniqueness(const std::string& unique_id) {
    if (core_->unique != nullptr) return true;
    if (!session_bus_reachable()) {
        log_diagnostic("no session bus: only the data folder's lock keeps a second copy out");
        return true;
    }
    if (!g_application_id_is_valid(unique_id.c_str())) throw Error("Not an application identifier: " + unique_id);
    GApplication* unique = g_application_new(unique_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(unique, "activate", G_CALLBACK(on_activate), core_.get());
    GError* error = nullptr;
    if (!g_application_register(unique, nullptr, &error)) {
        log_diagnostic(std::string("could not register on the session bus: ") + (error ? error->message : "?"));
        g_clear_error(&error);
        g_object_unref(unique);
        return true;
    }
    if (g_application_get_is_remote(unique)) {
        g_application_activate(unique);
        if (GDBusConnection* bus = g_application_get_dbus_connection(unique)) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        }
        g_object_unref(unique);
        return false;
    }
    core_->unique = unique;
    return true;
}

int Application::run() {
    g_main_loop_run(core_->loop);
    return core_->exit_code.load();
}

void Application::quit(int exit_code) {
    core_->exit_code.store(exit_code);
    g_main_loop_quit(core_->loop);
}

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

bool Application::present_window(std::string_view label) {
    const OpenWindow* entry = core_->find(label);
    if (entry == nullptr) return false;
    gtk_window_deiconify(entry->window);
    gtk_window_present(entry->window);
    return true;
}

std::vector<std::string> Application::window_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, entry] : core_->windows) labels.push_back(label);
    return labels;
}

void Application::open_uri(const std::string& uri) const { core_->options.open_uri(uri); }

EventEmitter Application::events() const { return EventEmitter(core_); }

}  // namespace tw::shell
