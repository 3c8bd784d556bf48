#include "shellkit/file_dialog.h"

#include <gtk/gtk.h>

#include <utility>

#include "shellkit/app_core.h"
#include "shellkit/application.h"

namespace tw::shell {
namespace {

// One answer per dialog, whether it was answered, cancelled or destroyed.
template <class Answer, class Value>
struct Pending {
    Answer answer;
    bool answered = false;

    void give(Value value) {
        if (answered) return;
        answered = true;
        answer(std::move(value));
    }
};

using PendingSave = Pending<SaveAnswer, std::optional<std::filesystem::path>>;
using PendingOpen = Pending<OpenAnswer, std::vector<std::filesystem::path>>;

std::vector<std::filesystem::path> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::filesystem::path> paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* file = files; file != nullptr; file = file->next) {
        paths.emplace_back(static_cast<const char*>(file->data));
    }
    g_slist_free_full(files, g_free);
    return paths;
}

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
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

void on_open_response(GtkDialog* dialog, gint response, gpointer data) {
    auto& pending = *static_cast<PendingOpen*>(data);
    std::vector<std::filesystem::path> paths;
    if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    pending.give(std::move(paths));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed unanswered (its parent closed, the program ended)
// counts as cancelled, so that nobody waits for it for ever.
template <class P>
void on_dialog_destroy(GtkWidget*, gpointer data) {
    static_cast<P*>(data)->give({});
}

template <class P>
void delete_pending(gpointer data, GClosure*) {
    delete static_cast<P*>(data);
}

template <class P>
void show_with_answer(GtkWidget* dialog, GCallback on_response, P* pending) {
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", on_response, pending);
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_dialog_destroy<P>), pending, delete_pending<P>,
                          GConnectFlags{});
    gtk_widget_show(dialog);
}

GtkFileFilter* make_filter(const std::string& name, const std::vector<std::string>& extensions) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const std::string& extension : extensions) {
        gtk_file_filter_add_pattern(filter, extension == "*" ? "*" : case_blind_pattern(extension).c_str());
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
    if (!spec.extensions.empty()) gtk_file_chooser_add_filter(chooser, make_filter(spec.filter_name, spec.extensions));
    show_with_answer(dialog, G_CALLBACK(on_save_response), new PendingSave{std::move(answer)});
}

void ask_open_paths(Application& app, const std::string& parent, const OpenDialogSpec& spec, OpenAnswer answer) {
    const OpenWindow* owner = app.core()->find(parent);
    const bool folder = spec.kind == OpenDialogKind::folder;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        spec.title.c_str(), owner ? owner->window : nullptr,
        folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
        folder ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, spec.kind == OpenDialogKind::many_files ? TRUE : FALSE);
    for (const FileFilterSpec& filter : spec.filters) {
        gtk_file_chooser_add_filter(chooser, make_filter(filter.name, filter.extensions));
    }
    show_with_answer(dialog, G_CALLBACK(on_open_response), new PendingOpen{std::move(answer)});
}

}  // namespace tw::shell
