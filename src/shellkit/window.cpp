/*
 * Builds top-level GTK windows that each hold one web view, and carries their events to the shared
 * core. WindowBuilder::build makes the frame and the view, enters both in the core's windows under
 * the label, connects the signals and then loads the page. A Window handle owns no widget: it
 * holds the label and a weak reference, and looks the window up again on each call, so it may
 * outlive the window. Signal handlers reach the core the same way. A close request passes through
 * on_delete, which can hold it, while Window::destroy does not.
 */
#include "shellkit/window.h"

#include <utility>

#include "base/error.h"
#include "shellkit/app_core.h"
#include "shellkit/asset_response.h"
#include "shellkit/event_emitter.h"
#include "shellkit/file_drops.h"
#include "shellkit/navigation_policy.h"
#include "shellkit/page_bridge.h"
#include "shellkit/web_context.h"

namespace tw::shell {
namespace {

// What a signal handler needs to find its window's entry. The reference is weak so that connected
// handlers do not keep the core alive; a signal that comes after the core has gone is dropped.
struct DestroyTarget {
    std::weak_ptr<AppCore> core;
    std::string label;
};

// GTK emits "destroy" however the window ends, by its close button or by Window::destroy, so the
// core is told here and not in the methods that close.
void on_destroy(GtkWidget*, gpointer data) {
    const auto& target = *static_cast<const DestroyTarget*>(data);
    if (auto core = target.core.lock()) core->forget_window(target.label);
}

void delete_destroy_target(gpointer data, GClosure*) { delete static_cast<DestroyTarget*>(data); }

// Handlers fill in the kind and, for a resize, the size; the label is added here, on the event's
// own copy.
void tell_core(const DestroyTarget& target, WindowEvent event) {
    if (auto core = target.core.lock()) {
        event.label = target.label;
        core->tell(event);
    }
}

// GTK sends configure events for moves too, so a resized event may repeat the size told before.
// FALSE lets GTK's own handling of the event go on.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::resized;
    gtk_window_get_size(GTK_WINDOW(widget), &event.width, &event.height);
    tell_core(*static_cast<const DestroyTarget*>(data), std::move(event));
    return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
    WindowEvent event;
    // One handler serves both focus signals; the event itself says which of the two it is.
    event.kind = focus->in ? WindowEvent::Kind::focus_gained : WindowEvent::Kind::focus_lost;
    tell_core(*static_cast<const DestroyTarget*>(data), std::move(event));
    return FALSE;
}

// Minimising reads as a resize to nothing and coming back as a resize to
// the window's size, as on desktops that report it so; the program's
// handler then asks whether the window is minimised.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* state, gpointer data) {
    // The same signal reports maximising, tiling and other state changes; they are left out here
    // because only the iconified bit matters.
    if ((state->changed_mask & GDK_WINDOW_STATE_ICONIFIED) == 0) return FALSE;
    WindowEvent event;
    event.kind = WindowEvent::Kind::resized;
    // When the window has just been minimised, width and height stay as WindowEvent initialises
    // them.
    if ((state->new_window_state & GDK_WINDOW_STATE_ICONIFIED) == 0) {
        gtk_window_get_size(GTK_WINDOW(widget), &event.width, &event.height);
    }
    tell_core(*static_cast<const DestroyTarget*>(data), std::move(event));
    return FALSE;
}

// A held close goes to the page, which may be holding unsaved work.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    const auto& target = *static_cast<const DestroyTarget*>(data);
    std::shared_ptr<AppCore> core = target.core.lock();
    const OpenWindow* entry = core ? core->find(target.label) : nullptr;
    // FALSE lets GTK go on to its default, which destroys the window. That is also the answer when
    // the core or the entry is gone, so a window nobody tracks can still be closed.
    if (entry == nullptr || !entry->close_held) return FALSE;
    EventEmitter(core).emit_to(target.label, std::string(kCloseRequestedEvent), nullptr);
    // TRUE stops the default, so the window stays until destroy() is called or the hold is lifted
    // and it is closed again.
    return TRUE;
}

// A page's window.close() and a WebDriver session's "close window" reach
// the view as its close request. They close the window as its title bar's
// close button does, held closes included: the page cannot skip the
// question about unsaved work, nor is it ignored.
void on_view_close(WebKitWebView* view, gpointer) {
    // For a view that is in no window, GTK returns the topmost widget it finds, possibly the view
    // itself, hence the type check.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top)) gtk_window_close(GTK_WINDOW(top));
}

void connect_window_events(GtkWindow* window, const std::shared_ptr<AppCore>& core, const std::string& label) {
    struct Signal {
        const char* name;
        GCallback callback;
    };
    const Signal signals[] = {{"destroy", G_CALLBACK(on_destroy)},
                              {"delete-event", G_CALLBACK(on_delete)},
                              {"configure-event", G_CALLBACK(on_configure)},
                              {"focus-in-event", G_CALLBACK(on_focus)},
                              {"focus-out-event", G_CALLBACK(on_focus)},
                              {"window-state-event", G_CALLBACK(on_window_state)}};
    for (const Signal& signal : signals) {
        // Each connection gets its own DestroyTarget, which GLib frees through
        // delete_destroy_target when that handler goes away. Sharing one among the six signals
        // would free it six times.
        g_signal_connect_data(window, signal.name, signal.callback, new DestroyTarget{core, label},
                              delete_destroy_target, GConnectFlags{});
    }
}

// Makes the view with its bridge and navigation policy in place before anything is loaded. The
// reference returned is floating; build() hands it to the window by adding the view to it.
WebKitWebView* new_page_view(AppCore& core, const std::shared_ptr<AppCore>& shared, const std::string& label) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    attach_page_bridge(content, shared, label);
    WebKitSettings* settings = new_page_settings(core.debug_port.has_value());
    // A session only drives pages made for it, and only a test build
    // launched by WebDriver allows one.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", core.web_context, "user-content-manager", content, "settings", settings,
        "is-controlled-by-automation", core.options.allow_automation ? TRUE : FALSE, nullptr));
    // The view holds its own references to both objects, so the ones from their creation are
    // dropped.
    g_object_unref(settings);
    g_object_unref(content);
    keep_view_on_own_pages(view, core.options.open_uri);
    return view;
}

GtkWindow* new_frame(const WindowSpec& spec) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, spec.width, spec.height);
    // One positive side is enough to set the hint; the other side is passed on as it stands.
    if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = spec.min_width;
        geometry.min_height = spec.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window, spec.decorated ? TRUE : FALSE);
    if (spec.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    return window;
}

// Runs `action` on the window's GtkWindow when it is still open.
template <typename Action>
bool with_window(const std::weak_ptr<AppCore>& weak, const std::string& label, Action action) {
    // The locked core stays alive until the action is done, even if the action ends the window.
    std::shared_ptr<AppCore> core = weak.lock();
    if (!core) return false;
    const OpenWindow* entry = core->find(label);
    if (entry == nullptr) return false;
    // The action may destroy the window, and on_destroy then has the core forget it, so `entry`
    // must not be used after this call. The true below says that the window was found, not that
    // the action had an effect.
    action(entry->window);
    return true;
}

}  // namespace

Window::Window(std::string label, std::weak_ptr<AppCore> core) : label_(std::move(label)), core_(std::move(core)) {}

bool Window::is_open() const {
    return with_window(core_, label_, [](GtkWindow*) {});
}

bool Window::minimise() const { return with_window(core_, label_, gtk_window_iconify); }

bool Window::toggle_maximise() const {
    return with_window(core_, label_, [](GtkWindow* w) {
        if (gtk_window_is_maximized(w)) {
            gtk_window_unmaximize(w);
        } else {
            gtk_window_maximize(w);
        }
    });
}

// Only asks: GTK sends the delete event later from the main loop, and on_delete may hold it. True
// therefore does not mean that the window has closed.
bool Window::close() const { return with_window(core_, label_, gtk_window_close); }

// Sends no delete event, so a held close does not stop it and the page is not asked.
bool Window::destroy() const {
    return with_window(core_, label_, [](GtkWindow* w) { gtk_widget_destroy(GTK_WIDGET(w)); });
}

// Changes the entry itself, so it searches the map directly; with_window hands out only the
// GtkWindow.
bool Window::hold_close(bool held) const {
    std::shared_ptr<AppCore> core = core_.lock();
    if (!core) return false;
    auto entry = core->windows.find(label_);
    if (entry == core->windows.end()) return false;
    entry->second.close_held = held;
    return true;
}

bool Window::set_title(const std::string& title) const {
    return with_window(core_, label_, [&](GtkWindow* w) { gtk_window_set_title(w, title.c_str()); });
}

bool Window::is_minimised() const {
    bool minimised = false;
    with_window(core_, label_, [&](GtkWindow* w) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        // There is no GdkWindow until the widget is realised. Such a window counts as not
        // minimised, and so does one that is no longer open.
        minimised = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
    return minimised;
}

bool Window::start_dragging() const {
    return with_window(core_, label_, [](GtkWindow* w) {
        // The call arrives from the page without a GTK event; the pointer's
        // current position stands in for the press that started the drag.
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr) return;
        gint x = 0;
        gint y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        // Button 1 is the primary button, and the position is in root coordinates, as the move
        // expects. With no event there is no timestamp to pass, hence GDK_CURRENT_TIME.
        gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    });
}

// Keeps a pointer to the application, which must outlive the builder. The setters below only write
// to spec_; no widget exists until build().
WindowBuilder::WindowBuilder(Application& app, std::string label, std::string page) : app_(&app) {
    spec_.label = std::move(label);
    spec_.page = std::move(page);
}

WindowBuilder::WindowBuilder(Application& app, WindowSpec spec) : app_(&app), spec_(std::move(spec)) {}

WindowBuilder& WindowBuilder::title(std::string title) {
    spec_.title = std::move(title);
    return *this;
}

WindowBuilder& WindowBuilder::inner_size(int width, int height) {
    spec_.width = width;
    spec_.height = height;
    return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(int width, int height) {
    spec_.min_width = width;
    spec_.min_height = height;
    return *this;
}

WindowBuilder& WindowBuilder::centred(bool on) {
    spec_.centred = on;
    return *this;
}

WindowBuilder& WindowBuilder::resizable(bool on) {
    spec_.resizable = on;
    return *this;
}

WindowBuilder& WindowBuilder::decorated(bool on) {
    spec_.decorated = on;
    return *this;
}

WindowBuilder& WindowBuilder::file_drops(bool on) {
    spec_.file_drops = on;
    return *this;
}

Window WindowBuilder::build() const {
    const std::shared_ptr<AppCore>& core = app_->core();
    if (spec_.label.empty()) throw Error("A window needs a label");
    // Both checks come before any widget is made, so a refused build leaves nothing to clean up.
    if (core->find(spec_.label) != nullptr) throw Error("A window labelled " + spec_.label + " is already open");

    GtkWindow* window = new_frame(spec_);
    WebKitWebView* view = new_page_view(*core, core, spec_.label);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // The entry must exist before signals can arrive and the page can run: on_delete and the
    // Window methods find the window by it.
    core->windows.emplace(spec_.label, OpenWindow{window, view});
    connect_window_events(window, core, spec_.label);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
    if (spec_.file_drops) take_file_drops(view, core, spec_.label);

    // The slash is added here, so a page "main.html" loads as the origin followed by "/main.html".
    std::string uri = std::string(kAssetOrigin) + "/" + spec_.page;
    webkit_web_view_load_uri(view, uri.c_str());
    gtk_widget_show_all(GTK_WIDGET(window));
    // Dropping the returned handle does not close the window.
    return Window(spec_.label, core);
}

WindowBuilder window_builder_new(Application& app, std::string label, std::string page) {
    return WindowBuilder(app, std::move(label), std::move(page));
}

WindowBuilder window_builder_title(WindowBuilder builder, std::string title) {
    // title() returns a reference to this parameter, so its result is ignored and the builder is
    // returned by value.
    builder.title(std::move(title));
    return builder;
}

}  // namespace tw::shell
