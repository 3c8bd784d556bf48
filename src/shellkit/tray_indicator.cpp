#include "shellkit/tray_indicator.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <utility>

#include "base/error.h"

namespace tw::shell {
namespace {

// The part of the indicator library's C interface the program calls,
// declared here from its documented behaviour: an indicator is a GObject
// made from an identifier, an icon name or path and a category, shown once
// its status is active, with a GtkMenu of its owner's.
struct IndicatorLibrary {
    using New = GObject* (*)(const char* id, const char* icon, int category);
    using SetStatus = void (*)(GObject* indicator, int status);
    using SetMenu = void (*)(GObject* indicator, GtkMenu* menu);
    using SetIconFull = void (*)(GObject* indicator, const char* icon, const char* description);
    using SetTitle = void (*)(GObject* indicator, const char* title);

    static constexpr int kCategoryApplicationStatus = 0;
    static constexpr int kStatusActive = 1;

    New make = nullptr;
    SetStatus set_status = nullptr;
    SetMenu set_menu = nullptr;
    SetIconFull set_icon_full = nullptr;
    SetTitle set_title = nullptr;
};

template <class Function>
bool find_symbol(void* library, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(library, name));
    return out != nullptr;
}

// Loaded once and kept: the library registers GObject types that cannot
// be unloaded again.
const IndicatorLibrary* indicator_library() {
    static const IndicatorLibrary* loaded = [] () -> const IndicatorLibrary* {
        for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
            void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr) continue;
            auto* functions = new IndicatorLibrary;
            if (find_symbol(library, "app_indicator_new", functions->make) &&
                find_symbol(library, "app_indicator_set_status", functions->set_status) &&
                find_symbol(library, "app_indicator_set_menu", functions->set_menu) &&
                find_symbol(library, "app_indicator_set_icon_full", functions->set_icon_full) &&
                find_symbol(library, "app_indicator_set_title", functions->set_title)) {
                return functions;
            }
            delete functions;
            log_diagnostic(std::string(name) + " lacks a function the tray needs");
        }
        return nullptr;
    }();
    return loaded;
}

struct MenuTarget {
    std::string id;
    std::function<void(const std::string& id)> on_menu;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    const auto& target = *static_cast<const MenuTarget*>(data);
    if (target.on_menu) target.on_menu(target.id);
}

void delete_menu_target(gpointer data, GClosure*) { delete static_cast<MenuTarget*>(data); }

GtkMenu* build_menu(const TraySpec& spec) {
    GtkWidget* menu = gtk_menu_new();
    if (menu == nullptr) throw Error("The tray menu could not be made");
    for (const TrayMenuEntry& entry : spec.menu) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
        g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), new MenuTarget{entry.id, spec.on_menu},
                              delete_menu_target, GConnectFlags{});
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return GTK_MENU(g_object_ref_sink(menu));
}

class IndicatorTray final : public TrayHost {
public:
    IndicatorTray(const IndicatorLibrary& library, GObject* indicator, GtkMenu* menu)
        : library_(library), indicator_(indicator), menu_(menu) {}
    ~IndicatorTray() override {
        g_object_unref(indicator_);
        gtk_widget_destroy(GTK_WIDGET(menu_));
        g_object_unref(menu_);
    }
    IndicatorTray(const IndicatorTray&) = delete;
    IndicatorTray& operator=(const IndicatorTray&) = delete;

    void set_icon(const std::filesystem::path& png) override {
        library_.set_icon_full(indicator_, png.c_str(), "Tanglewick");
    }
    void set_tooltip(const std::string& text) override { library_.set_title(indicator_, text.c_str()); }

private:
    const IndicatorLibrary& library_;
    GObject* indicator_;
    GtkMenu* menu_;
};

}  // namespace

std::unique_ptr<TrayHost> indicator_tray(const TraySpec& spec) {
    const IndicatorLibrary* library = indicator_library();
    if (library == nullptr) {
        log_diagnostic("no indicator library: the program runs without a tray icon");
        return nullptr;
    }
    GtkMenu* menu = build_menu(spec);
    GObject* indicator =
        library->make(spec.id.c_str(), spec.icon.c_str(), IndicatorLibrary::kCategoryApplicationStatus);
    if (indicator == nullptr) {
        gtk_widget_destroy(GTK_WIDGET(menu));
        g_object_unref(menu);
        throw Error("The tray icon could not be made");
    }
    library->set_status(indicator, IndicatorLibrary::kStatusActive);
    library->set_menu(indicator, menu);
    library->set_title(indicator, spec.tooltip.c_str());
    return std::make_unique<IndicatorTray>(*library, indicator, menu);
}

}  // namespace tw::shell
