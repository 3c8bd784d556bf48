/*
 * Runs a quit as a chain of main-loop callbacks, so nothing here blocks while the user decides. A
 * request goes through the job dialog, if one is needed, to the closing of compose windows, and a
 * timer then looks until none is left or the wait runs out. `pending_` spans the whole chain, and
 * each ending clears it, else later requests would be ignored.
 */
#include "app/quit_request.h"

#include <gtk/gtk.h>

#include <string_view>
#include <utility>

#include "app/windows.h"
#include "shellkit/app_core.h"
#include "shellkit/window.h"

namespace tw::app {
namespace {

constexpr guint kWatchMilliseconds = 100;
constexpr const char* kJobQuestion = "A backup, restore, import or export is still running.";
constexpr const char* kJobDetail = "Quitting now stops it before it is finished.";

std::vector<std::string> compose_labels(const shell::Application& app) {
    std::vector<std::string> labels;
    for (std::string& label : app.window_labels()) {
        if (std::string_view(label).starts_with(kComposePrefix)) labels.push_back(std::move(label));
    }
    return labels;
}

}  // namespace

QuitRequest::QuitRequest(shell::Application& app, Quit quit, JobRunning job_running)
    : app_(app), quit_(std::move(quit)), job_running_(std::move(job_running)) {}

QuitRequest::~QuitRequest() {
    // The timer holds a bare `this`, so it must not outlive the object.
    if (watch_ != 0) g_source_remove(watch_);
}

void QuitRequest::request() {
    if (pending_) return;
    pending_ = true;
    if (job_running_ && job_running_()) {
        ask_about_job();
        return;
    }
    close_composers();
}

void QuitRequest::ask_about_job() {
    const shell::OpenWindow* main = app_.core()->find(kMainWindow);
    GtkWidget* dialog = gtk_message_dialog_new(main ? main->window : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_NONE, "%s", kJobQuestion);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kJobDetail);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Quit", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_window_set_title(GTK_WINDOW(dialog), "Quit Tanglewick");
    auto on_response = +[](GtkDialog* shown, gint response, gpointer data) {
        auto weak = *static_cast<std::weak_ptr<QuitRequest>*>(data);
        // The weak pointer was copied first because destroying the dialog drops this handler,
        // whose cleanup deletes `data`.
        gtk_widget_destroy(GTK_WIDGET(shown));
        auto self = weak.lock();
        if (!self) return;
        if (response == GTK_RESPONSE_ACCEPT) {
            self->close_composers();
        } else {
            // Closing the dialog without choosing a button also lands here and counts as Cancel.
            self->give_up();
        }
    };
    // The dialog does not keep the request alive. The request must be owned by a shared_ptr, else
    // the weak pointer is empty and the answer does nothing.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response),
                          new std::weak_ptr<QuitRequest>(weak_from_this()),
                          [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<QuitRequest>*>(data); },
                          GConnectFlags{});
    gtk_widget_show_all(dialog);
}

void QuitRequest::close_composers() {
    const std::vector<std::string> labels = compose_labels(app_);
    if (labels.empty()) {
        pending_ = false;
        quit_(0);
        return;
    }
    // A page that holds its close asks its own questions; the others close.
    for (const std::string& label : labels) {
        if (auto window = app_.window(label)) window->close();
    }
    asked_at_ = g_get_monotonic_time();
    // A timer still running measures from the new moment; a second would overwrite the id that the
    // destructor removes.
    if (watch_ != 0) return;
    watch_ = g_timeout_add(
        kWatchMilliseconds,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<QuitRequest*>(data);
            if (self->watch_composers()) return G_SOURCE_CONTINUE;
            self->watch_ = 0;
            return G_SOURCE_REMOVE;
        },
        this);
}

bool QuitRequest::watch_composers() {
    if (!pending_) return false;
    // The labels are read afresh, so a compose window opened during the wait also holds up the
    // quit.
    if (compose_labels(app_).empty()) {
        pending_ = false;
        quit_(0);
        return false;
    }
    // Both sides are microseconds: 60 s is 60,000,000, and the first look at or past that gives
    // up.
    const gint64 waited = g_get_monotonic_time() - asked_at_;
    if (waited < static_cast<gint64>(kKeptAfterSeconds) * G_USEC_PER_SEC) return true;
    give_up();
    return false;
}

void QuitRequest::give_up() { pending_ = false; }

}  // namespace tw::app
