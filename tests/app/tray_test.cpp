// The tray icon on the running client, through a stand-in for the desktop's
// tray host (none can run here): its pictures and menu, the new-mail mark,
// bringing the main window back, and quitting with composers and a job.
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <ctime>

#include "app/desktop_fixture.h"
#include "app/windows.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Works the running client through tray_, which holds the icon, tooltip and menu the client last
// gave it and whose choose() picks a menu entry. SetUp() starts the client and sets the exit code
// to 7, so 7 means still running and 0 means it has quit. Quitting ends at once, after a question
// about a running job, or once the composers have closed. wait_for_question() iterates until a
// message dialog is visible and answers null if none came.
GtkMessageDialog* wait_for_question() {
    GtkMessageDialog* found = nullptr;
    iterate_until([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                found = GTK_MESSAGE_DIALOG(w->data);
            }
        }
        // GTK hands over the list but not the windows in it, so only the list is freed and the
        // dialog found stays valid.
        g_list_free(windows);
        return found != nullptr;
    });
    return found;
}

class TrayTest : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        // The client asks this function when it needs to know, so a test can change job_running_
        // after the start.
        desktop_->job_running = [this] { return job_running_; };
        desktop_->setup_app();
        ASSERT_NE(desktop_->state(), nullptr);
        ASSERT_NE(tray_, nullptr);
        application_->core()->exit_code = 7;  // untouched until the client quits
    }

    int exit_code() const { return application_->core()->exit_code.load(); }

    std::string open_composer(const std::string& tail) {
        const std::string label = std::string(app::kComposePrefix) + tail;
        app::open_compose_window(*application_, label, "index.html?view=compose&mode=new");
        return label;
    }

    bool job_running_ = false;
};

TEST_F(TrayTest, TheIconShowsTheProgramWithItsMenu) {
    EXPECT_EQ(tray_->spec.id, "main");
    EXPECT_EQ(tray_->spec.tooltip, "Tanglewick");
    ASSERT_EQ(tray_->spec.menu.size(), 2u);
    EXPECT_EQ(tray_->spec.menu[0].id, "open");
    EXPECT_EQ(tray_->spec.menu[0].text, "Open Tanglewick");
    EXPECT_EQ(tray_->spec.menu[1].id, "quit");
    EXPECT_EQ(tray_->spec.menu[1].text, "Quit Tanglewick");
    EXPECT_EQ(tray_->icon.parent_path(), data_dir_ / "tray");
    struct stat info {};
    ASSERT_EQ(::stat(tray_->icon.c_str(), &info), 0);
    // The mask keeps the permission bits only: the file may be read and written by its owner and
    // by nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    GdkPixbuf* icon = gdk_pixbuf_new_from_file(tray_->icon.c_str(), nullptr);
    ASSERT_NE(icon, nullptr) << "a PNG the tray host can read";
    EXPECT_GT(gdk_pixbuf_get_width(icon), 0);
    g_object_unref(icon);
    // An entry the menu does not have must do nothing, least of all quit.
    tray_->choose("something else");
    EXPECT_EQ(exit_code(), 7);
}

TEST_F(TrayTest, MailWhileAwayMarksTheIconUntilTheMainWindowIsBack) {
    // A copy, since tray_->icon changes when the mark goes on.
    const fs::path plain = tray_->icon;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    app::TrayBadge& badge = desktop_->tray();
    badge.track_main_window(shell::WindowEvent::of(shell::WindowEvent::Kind::resized, "main"), true, now);
    // 100 seconds before the minimise is still within the two minutes the badge allows.
    badge.on_new_mail({{"newest", now - 100}});
    ASSERT_TRUE(iterate_until([&] { return tray_->tooltip == "Tanglewick: new mail"; }));
    // The marked picture is a different file, not the plain one overwritten, and going back means
    // naming the plain file again.
    EXPECT_NE(tray_->icon, plain);
    EXPECT_TRUE(fs::exists(tray_->icon));

    badge.track_main_window(shell::WindowEvent::of(shell::WindowEvent::Kind::focus_gained, "main"), false, now);
    ASSERT_TRUE(iterate_until([&] { return tray_->tooltip == "Tanglewick"; }));
    EXPECT_EQ(tray_->icon, plain);
}

TEST_F(TrayTest, OpenBuildsTheMainWindowAgainWhenItWasClosed) {
    // Keeps one window open while the main window is destroyed.
    open_composer("0123456789");
    ASSERT_TRUE(application_->destroy_window("main"));
    ASSERT_FALSE(has_window("main"));
    tray_->choose("open");
    EXPECT_TRUE(has_window("main"));
    tray_->choose("open");
    EXPECT_TRUE(has_window("main")) << "an open main window is only brought forward";
}

TEST_F(TrayTest, QuitEndsAtOnceWithoutComposersOrJob) {
    tray_->choose("quit");
    EXPECT_EQ(exit_code(), 0);
}

TEST_F(TrayTest, QuitNamesTheRunningJobFirst) {
    job_running_ = true;
    tray_->choose("quit");
    GtkMessageDialog* question = wait_for_question();
    ASSERT_NE(question, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(question)), "Quit Tanglewick");
    // The answer is handled within this call, so the checks after it need no iterating.
    gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(exit_code(), 7) << "kept running";
    // A cancelled quit must leave no request behind; the next one then asks its question afresh.
    EXPECT_FALSE(desktop_->quit_request().pending());

    tray_->choose("quit");
    question = wait_for_question();
    ASSERT_NE(question, nullptr);
    gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(exit_code(), 0);
}

TEST_F(TrayTest, QuitAsksEveryComposerAndWaitsForThemToClose) {
    const std::string plain = open_composer("plain00000");
    const std::string held = open_composer("held000000");
    // From now on a request to close leaves this window standing, and its page decides.
    ASSERT_TRUE(application_->window(held)->hold_close(true));
    tray_->choose("quit");
    EXPECT_TRUE(iterate_until([&] { return !has_window(plain); })) << "a composer without questions closes";
    EXPECT_TRUE(has_window(held)) << "this page asks its own questions";
    // The quit is neither dropped nor forced while the held composer is open: the request stays
    // pending and the exit code stays 7.
    EXPECT_TRUE(desktop_->quit_request().pending());
    EXPECT_EQ(exit_code(), 7);

    // The page answered: the draft is dealt with, the window goes.
    application_->destroy_window(held);
    // The last composer going is what completes the pending quit; nobody chooses "quit" a second
    // time.
    EXPECT_TRUE(iterate_until([&] { return exit_code() == 0; }));
}

}  // namespace
}  // namespace tw::test
