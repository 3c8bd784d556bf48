#pragma once
// Answering the program's file dialogs as a user would, with the main loop
// running while the dialog gets ready.
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/web_view_harness.h"

namespace tw::test {

// The visible file dialog titled so, once it is up; null when none came.
inline GtkFileChooser* wait_for_dialog(const std::string& title) {
    GtkFileChooser* found = nullptr;
    iterate_until([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
                title == gtk_window_get_title(GTK_WINDOW(w->data))) {
                found = GTK_FILE_CHOOSER(w->data);
            }
        }
        g_list_free(windows);
        return found != nullptr;
    });
    return found;
}

inline std::vector<std::filesystem::path> chosen_in(GtkFileChooser* dialog) {
    std::vector<std::filesystem::path> paths;
    GSList* files = gtk_file_chooser_get_filenames(dialog);
    for (GSList* file = files; file != nullptr; file = file->next) paths.emplace_back(static_cast<char*>(file->data));
    g_slist_free_full(files, g_free);
    return paths;
}

// Selects existing files or a folder and accepts.
inline void open(GtkFileChooser* dialog, const std::vector<std::filesystem::path>& paths) {
    iterate_until([&] {
        for (const std::filesystem::path& path : paths) gtk_file_chooser_select_filename(dialog, path.c_str());
        return chosen_in(dialog) == paths;
    });
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
}

// Types the path and accepts; the question before replacing a file is the
// user's to answer, so it is switched off.
inline void save_as(GtkFileChooser* dialog, const std::filesystem::path& path) {
    gtk_file_chooser_set_do_overwrite_confirmation(dialog, FALSE);
    gtk_file_chooser_set_current_folder(dialog, path.parent_path().c_str());
    gtk_file_chooser_set_current_name(dialog, path.filename().c_str());
    iterate_until([&] { return chosen_in(dialog) == std::vector<std::filesystem::path>{path}; });
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
}

}  // namespace tw::test
