// The viewer's main window on a real display: its title, its frame and
// size, and the viewer build of the front end in it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/web_view_harness.h"
#include "shellkit/app_core.h"
#include "shellkit/application.h"
#include "viewer/run_viewer.h"

namespace tw::viewer {
namespace {

using tw::test::iterate_until;
using tw::test::wait_for_page;

TEST(ViewerWindow, MainWindowIsTitledForTheViewerAndShowsItsBuild) {
    shell::ApplicationOptions options;
    options.product_name = "Tanglewick Remote";
    options.assets = shell::embedded_assets();
    options.quit_when_last_window_closes = false;
    shell::Application app(options);
    open_viewer_main_window(app);
    WebKitWebView* view = shell::web_view_of(app, "main");
    ASSERT_NE(view, nullptr);
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    EXPECT_STREQ(gtk_window_get_title(window), "Tanglewick Remote");
    EXPECT_FALSE(gtk_window_get_decorated(window));
    int width = 0, height = 0;
    gtk_window_get_default_size(window, &width, &height);
    EXPECT_EQ(width, 1340);
    EXPECT_EQ(height, 880);
    // The test display is 1400 x 1000.
    EXPECT_TRUE(iterate_until([&] {
        int x = -1, y = -1;
        gtk_window_get_position(window, &x, &y);
        return std::abs(x - 30) <= 2 && std::abs(y - 60) <= 2;
    }));
    ASSERT_TRUE(wait_for_page(view, "location.href === 'tanglewick://app/index.html'"));
    // Only the viewer build has the connection screen, shown while no Host
    // is remembered.
    EXPECT_TRUE(wait_for_page(
        view, "document.querySelector('.connection-card h1, .connection-card h2')?.textContent === 'Tanglewick Remote'"));
}

}  // namespace
}  // namespace tw::viewer
