// The client's four kinds of window with their sizes, limits, titles and
// placement, on a real display, and the page each one loads.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/unlock_window.h"
#include "app/windows.h"
#include "shell/case_name.h"
#include "shell/web_view_harness.h"
#include "shellkit/app_core.h"
#include "shellkit/application.h"

namespace tw::app {
namespace {

using tw::test::iterate_until;
using tw::test::wait_for_page;

// Each table row names a way to open one window and what GTK and the page must then report. The
// test starts a fresh application, opens the window, finds its web view by label and climbs from
// there to the GTK window. Title, frame and default size can be read at once, but the page
// address, the position and a resize settle only while the main loop runs, so those are polled.
struct WindowCase {
    const char* what;
    shell::Window (*open)(shell::Application&);
    std::string label;
    std::string title;
    int width, height;
    int min_width, min_height;  // 0: none
    bool resizable;
    bool centred;
    std::string address;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WindowCase.
void PrintTo(const WindowCase& c, std::ostream* os) { tw::test::print_case_name(c.what, os); }

shell::Window compose(shell::Application& app) {
    return open_compose_window(app, "compose-0123456789", "index.html?view=compose&mode=new");
}
// Built straight from the spec, because open_unlock_window wants a StartShell and not an
// application.
shell::Window unlock(shell::Application& app) { return shell::WindowBuilder(app, unlock_window_spec()).build(); }
shell::Window message(shell::Application& app) {
    return open_message_window(app, "message-0123456789", "index.html?view=message&id=7");
}

class WindowTable : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTable, OpensWithItsSettings) {
    const WindowCase& c = GetParam();
    shell::ApplicationOptions options;
    options.assets = shell::embedded_assets();
    options.quit_when_last_window_closes = false;
    shell::Application app(options);
    c.open(app);
    WebKitWebView* view = shell::web_view_of(app, c.label);
    ASSERT_NE(view, nullptr);
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    EXPECT_STREQ(gtk_window_get_title(window), c.title.c_str());
    EXPECT_FALSE(gtk_window_get_decorated(window)) << "no window has the system's frame";
    EXPECT_EQ(gtk_window_get_resizable(window), c.resizable);
    int width = 0, height = 0;
    gtk_window_get_default_size(window, &width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    // The whole address is compared, so a lost or changed query such as "?view=unlock" fails here.
    ASSERT_TRUE(wait_for_page(view, "location.href === '" + c.address + "'"));
    if (c.centred) {
        // The test display is 1400 x 1000.
        ASSERT_TRUE(iterate_until([&] {
            // The expected corner is half the space left over: the main window, 1340 x 880,
            // belongs at (30, 60) and the unlock window, 560 x 620, at (420, 190). Two pixels
            // either way are allowed.
            int x = -1, y = -1;
            gtk_window_get_position(window, &x, &y);
            return std::abs(x - (1400 - c.width) / 2) <= 2 && std::abs(y - (1000 - c.height) / 2) <= 2;
        }));
    }
    if (c.min_width > 0) {
        // 100 x 100 is below every minimum in the table, so the window has to stop at its own
        // limit.
        gtk_window_resize(window, 100, 100);
        ASSERT_TRUE(iterate_until([&] {
            gtk_window_get_size(window, &width, &height);
            // The resize is done once the width drops below the opening width. The lambda fills
            // the outer width and height, and the checks after it use those last values.
            return width < c.width;
        }));
        EXPECT_EQ(width, c.min_width);
        EXPECT_EQ(height, c.min_height);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowTable,
    ::testing::Values(
        WindowCase{"main", open_main_window, "main", "Tanglewick", 1340, 880, 920, 560, true, true,
                   "tanglewick://app/index.html"},
        WindowCase{"unlock", unlock, "unlock", "Tanglewick", 560, 620, 0, 0, false, true,
                   "tanglewick://app/index.html?view=unlock"},
        WindowCase{"compose", compose, "compose-0123456789", "New message - Tanglewick", 800, 740, 540, 440, true,
                   false, "tanglewick://app/index.html?view=compose&mode=new"},
        WindowCase{"message", message, "message-0123456789", "Tanglewick", 860, 760, 480, 360, true, false,
                   "tanglewick://app/index.html?view=message&id=7"}));

}  // namespace
}  // namespace tw::app
