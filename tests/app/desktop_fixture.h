#pragma once
// The desktop client in the test process, as the program builds it: the
// shell over the real front end, the async run time, the Desktop with the
// real command dispatcher and window-event handler, on a data folder of its
// own (TANGLEWICK_DATA_DIR, so the secret-store entries are the test ones).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shellkit/async_runtime.h"
#include "app/data_dir.h"
#include "app/desktop.h"
#include "app/window_events.h"
#include "base/error.h"
#include "service/commands/dispatcher.h"
#include "shell/web_view_harness.h"
#include "shellkit/app_core.h"
#include "shellkit/application.h"
#include "shellkit/tray_indicator.h"
#include "shellkit/window.h"
#include "support/paths.h"
#include "sync/thread_watch.h"
#include "support/temp_dir.h"

namespace tw::test {

class DesktopFixture : public ::testing::Test {
protected:
    void SetUp() override {
        data_dir_ = dir_.path() / "data";
        ::setenv("TANGLEWICK_DATA_DIR", data_dir_.c_str(), 1);
        app::prepare_data_dir(data_dir_);
        shell::ApplicationOptions options;
        options.assets = shell::embedded_assets();
        options.quit_when_last_window_closes = false;
        if (const shell::Asset* icon = shell::program_icons().find("128x128.png")) options.window_icon_png = icon->bytes;
        // Nothing leaves the test for the desktop's browser or file opener.
        options.open_uri = [this](const std::string& uri) {
            if (opener_error_) throw Error(*opener_error_);
            opened_.push_back(uri);
        };
        application_ = std::make_unique<shell::Application>(options);
        // Two command threads, as on a small machine.
        runtime_ = std::make_unique<shell::AsyncRuntime>(2);
        desktop_ = std::make_shared<app::Desktop>(*application_, *runtime_, data_dir_);
        // There is no tray host here: the fake stands in for the desktop's.
        desktop_->tray_factory = [this](const shell::TraySpec& spec) {
            auto tray = std::make_unique<FakeTray>(spec);
            tray_ = tray.get();
            return tray;
        };
        shell::ProgramHooks hooks;
        hooks.invoke = [this](shell::PageCall& call) { return commands::invoke_handler(*desktop_, call); };
        hooks.window_events = [this](const shell::WindowEvent& event) {
            app::window_event_handler(*desktop_, event);
        };
        application_->set_hooks(std::move(hooks));
    }

    // The client's background threads end with the shared state; they are
    // waited for, so that none outlives the test's data folder.
    void TearDown() override {
        desktop_->close();
        application_->set_hooks({});
        runtime_->shutdown(std::chrono::seconds(30));
        if (auto state = desktop_->state()) {
            for (std::int64_t account : state->sync->worker_accounts()) state->sync->stop_sync_worker(account);
            state->sync->await_stopped_workers();
        }
        desktop_.reset();
        await_threads_end(
            [] {
                for (const char* name : {"tg-indexer", "db-encrypt", "store-encrypt"}) {
                    if (threads_named(name) != 0) return false;
                }
                return true;
            },
            "a background thread of the client did not end");
    }

    WebKitWebView* view(const std::string& label) const { return shell::web_view_of(*application_, label); }
    bool has_window(const std::string& label) const { return application_->window(label).has_value(); }

    // Waits until the window is open and its page has the front end running.
    WebKitWebView* wait_for_page_of(const std::string& label) {
        if (!iterate_until([&] { return has_window(label); })) return nullptr;
        WebKitWebView* page = view(label);
        if (!wait_for_page(page, "window.tanglewick && document.readyState === 'complete'")) return nullptr;
        return page;
    }

    // What callCommand(name, args) settles with in the window's page:
    // {"resolved": value} or {"rejected": text}.
    nlohmann::json call_from_page(const std::string& label, const std::string& name, const nlohmann::json& args) {
        const std::string body = "try { return {resolved: await window.tanglewick.callCommand(" +
                                 nlohmann::json(name).dump() + ", " + args.dump() +
                                 ")}; } catch (e) { return {rejected: e}; }";
        return run_page_function(view(label), body).value_or(nlohmann::json{{"script", "failed"}});
    }

    // Starts the call in the page without waiting (the window may close
    // before it answers).
    void post_from_page(const std::string& label, const std::string& name, const nlohmann::json& args) {
        const std::string script = "window.tanglewick.callCommand(" + nlohmann::json(name).dump() + ", " +
                                   args.dump() + ").catch(() => {});";
        webkit_web_view_evaluate_javascript(view(label), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    }

    // Saves a picture of the whole display as <build>/artefacts/<name>.png
    // once the window shows more than its background (the page's own paint
    // reaches the screen a little after the page has laid itself out).
    // Answers how many colours the window's part of the picture has.
    int screenshot(const std::string& label, const std::string& name) {
        WebKitWebView* page = view(label);
        run_page_function(page, "await document.fonts.ready; return true;");
        const std::filesystem::path folder = binary_dir() / "artefacts";
        std::filesystem::create_directories(folder);
        const std::filesystem::path picture = folder / (name + ".png");
        int colours = 0;
        // A loaded machine can take long to paint the first frame of a page.
        // Each try drains the main loop first: a page that calls the program
        // on a timer would otherwise take the one iteration between two
        // captures, and the window's own drawing would never come.
        iterate_until(
            [&] {
                for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
                colours = window_colours(page, picture);
                return colours > 2;
            },
            std::chrono::seconds(120));
        return colours;
    }

    // Takes the picture and counts the colours inside the window holding
    // `page`; 0 when no picture could be made.
    int window_colours(WebKitWebView* page, const std::filesystem::path& picture) {
        gdk_display_sync(gdk_display_get_default());
        if (std::system(("import -window root '" + picture.string() + "'").c_str()) != 0) return 0;
        GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(page)));
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(window, &x, &y);
        gtk_window_get_size(window, &width, &height);
        const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                                 std::to_string(y);
        const std::filesystem::path count = dir_.path() / "colours.txt";
        const std::string convert =
            "convert '" + picture.string() + "' -crop " + crop + " -format %k info: > '" + count.string() + "'";
        if (std::system(convert.c_str()) != 0) return 0;
        int colours = 0;
        std::ifstream(count) >> colours;
        return colours;
    }

    // The tray icon as the program shows it. Main thread.
    struct FakeTray final : shell::TrayHost {
        explicit FakeTray(shell::TraySpec made) : spec(std::move(made)), icon(spec.icon), tooltip(spec.tooltip) {}
        void set_icon(const std::filesystem::path& png) override { icon = png; }
        void set_tooltip(const std::string& text) override { tooltip = text; }
        // A click on a menu item, as the desktop reports it.
        void choose(const std::string& id) const { spec.on_menu(id); }

        shell::TraySpec spec;
        std::filesystem::path icon;
        std::string tooltip;
    };

    TempDir dir_;
    std::filesystem::path data_dir_;
    std::vector<std::string> opened_;           // addresses handed to the opener
    std::optional<std::string> opener_error_;  // the opener fails with this text
    FakeTray* tray_ = nullptr;                 // owned by the client
    std::unique_ptr<shell::Application> application_;
    std::unique_ptr<shell::AsyncRuntime> runtime_;
    std::shared_ptr<app::Desktop> desktop_;
};

}  // namespace tw::test
