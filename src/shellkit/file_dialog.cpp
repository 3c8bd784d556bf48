#include "shellkit/file_dialog.h"

#include <gtk/gtk.h>

#include <utility>

#include "shellkit/app_core.h"
#include "shellkit/application.h"

namespace tw::shell {
namespace {

struct PendingSave {
    SaveAnswer answer;
    bool answered = false;

    void give(std::optional<std::filesystem::path> path) {
        if (answered) return;
        answered = true;
        answer(std::move(path));
    }
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto& pending = *static_cast<PendingSave*>(data);
    std::optional<std::filesystem::path> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = file;
            g_free(file);
        }
    }
    pending.give(std::move(path));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed unanswered (its parent closed, the program ended)
// counts as cancelled, so that nobody waits for it for ever.
void on_dialog_destroy(GtkWidget*, gpointer data) { static_cast<PendingSave*>(data)->give(std::nullopt); }

void delete_pending(gpointer data, GClosure*) { delete static_cast<PendingSave*>(data); }

GtkFileFilter* filter_for(const SaveDialogSpec& spec) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, spec.filter_name.c_str());
    for (const std::string& extension : spec.extensions) {
        gtk_file_filter_add_pattern(filter, case_blind_pattern(extension).c_str());
    }
    return filter;
}

}  // namespace

std::string case_blind_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        const char lower = g_ascii_tolower(c);
        const char upper = g_ascii_toupper(c);
        if (lower == upper) {
            pattern.push_back(c);
        } else {
            pattern += std::string("[") + lower + upper + "]";
        }
    }
    return pattern;
}

void ask_save_path(Application& app, const std::string& parent, const SaveDialogSpec& spec, SaveAnswer answer) {
    const OpenWindow* owner = app.core()->find(parent);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(spec.title.c_str(), owner ? owner->window : nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, spec.suggested_name.c_str());
    if (!spec.extensions.empty()) gtk_file_chooser_add_filter(chooser, filter_for(spec));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);

    auto* pending = new PendingSave{std::move(answer)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_dialog_destroy), pending, delete_pending,
                          GConnectFlags{});
    gtk_widget_show(dialog);
}

}  // namespace tw::shell
