#pragma once
// Answers the program's own file dialogs from a test as a person would: the
// real GTK dialog opens in the test process, the test finds it by its title,
// points it at a folder and presses its accept button.
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "shell/web_view_harness.h"

namespace tw::test {

// The open file dialog titled `title`, or null.
inline GtkFileChooser* find_file_chooser(const std::string& title) {
    GtkFileChooser* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr && found == nullptr; w = w->next) {
        auto* window = GTK_WINDOW(w->data);
        const char* shown = gtk_window_get_title(window);
        if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) && shown != nullptr &&
            title == shown) {
            found = GTK_FILE_CHOOSER(window);
        }
    }
    g_list_free(windows);
    return found;
}

// Waits for the folder dialog titled `title`, chooses `folder` in it and
// accepts; false when no such dialog came.
inline bool choose_folder_in_dialog(const std::string& title, const std::filesystem::path& folder) {
    GtkFileChooser* chooser = nullptr;
    if (!iterate_until([&] { return (chooser = find_file_chooser(title)) != nullptr; })) return false;
    // With nothing selected inside it, a folder dialog answers the folder it shows.
    if (!gtk_file_chooser_set_current_folder(chooser, folder.c_str())) return false;
    // The dialog moves there once it has read the folder.
    const bool moved = iterate_until([&] {
        gchar* shown = gtk_file_chooser_get_current_folder(chooser);
        const bool there = shown != nullptr && folder == shown;
        g_free(shown);
        return there;
    });
    if (!moved) return false;
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    return true;
}

}  // namespace tw::test
