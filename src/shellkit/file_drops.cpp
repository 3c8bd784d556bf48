#include "shellkit/file_drops.h"

#include <webkit2/webkit2.h>

#include <utility>

#include "shellkit/app_core.h"
#include "shellkit/event_emitter.h"

namespace tw::shell {
namespace {

constexpr const char* kUriList = "text/uri-list";

struct DropTarget {
    std::weak_ptr<AppCore> core;
    std::string label;
    bool awaiting_data = false;  // our own request for the dropped files' list
};

bool carries_files(GdkDragContext* context) {
    GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
    }
    return false;
}

// Handlers run before the web view's own; answering TRUE keeps a file drag
// from the page, which would otherwise get the files without their paths.
gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!carries_files(context)) return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (!carries_files(context)) return FALSE;
    static_cast<DropTarget*>(data)->awaiting_data = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
    return TRUE;
}

std::vector<std::string> uris_of(GtkSelectionData* selection) {
    std::vector<std::string> uris;
    gchar** list = gtk_selection_data_get_uris(selection);
    for (gchar** uri = list; uri != nullptr && *uri != nullptr; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
    return uris;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    if (!target.awaiting_data) return;
    target.awaiting_data = false;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    WindowEvent event;
    event.kind = WindowEvent::Kind::files_dropped;
    event.label = target.label;
    event.paths = local_paths_of(uris_of(selection));
    gtk_drag_finish(context, !event.paths.empty(), FALSE, time);
    std::shared_ptr<AppCore> core = target.core.lock();
    if (!core || event.paths.empty()) return;
    core->tell(event);
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& path : event.paths) paths.push_back(path.string());
    EventEmitter(core).emit_to(target.label, kFileDropEvent, {{"type", "drop"}, {"paths", paths}});
}

void delete_target(gpointer data) { delete static_cast<DropTarget*>(data); }

}  // namespace

std::vector<std::filesystem::path> local_paths_of(const std::vector<std::string>& uris) {
    std::vector<std::filesystem::path> paths;
    for (const std::string& uri : uris) {
        gchar* host = nullptr;
        gchar* file = g_filename_from_uri(uri.c_str(), &host, nullptr);
        // A file of another computer is no local path, whatever its name.
        const bool local = file != nullptr && (host == nullptr || g_strcmp0(host, "localhost") == 0);
        if (local) paths.emplace_back(file);
        g_free(file);
        g_free(host);
    }
    return paths;
}

void take_file_drops(WebKitWebView* view, std::weak_ptr<AppCore> core, std::string label) {
    auto* target = new DropTarget{std::move(core), std::move(label)};
    g_object_set_data_full(G_OBJECT(view), "tw-file-drops", target, delete_target);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), target);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), target);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), target);
}

}  // namespace tw::shell
