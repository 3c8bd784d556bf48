#pragma once
// The desktop client in the test process, as the program builds it: the
// shell over the real front end, the async run time, the Desktop with the
// real command dispatcher and window-event handler, on a data folder of its
// own (TANGLEWICK_DATA_DIR, so the secret-store entries are the test ones).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/async_runtime.h"
#include "app/data_dir.h"
#include "app/desktop.h"
#include "app/window_events.h"
#include "service/commands/dispatcher.h"
#include "shell/web_view_harness.h"
#include "shellkit/app_core.h"
#include "shellkit/application.h"
#include "shellkit/window.h"
#include "support/paths.h"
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
        application_ = std::make_unique<shell::Application>(options);
        runtime_ = std::make_unique<app::AsyncRuntime>();
        desktop_ = std::make_shared<app::Desktop>(*application_, *runtime_, data_dir_);
        shell::ProgramHooks hooks;
        hooks.invoke = [this](shell::PageCall& call) { return commands::invoke_handler(*desktop_, call); };
        hooks.window_events = [this](const shell::WindowEvent& event) {
            app::window_event_handler(*desktop_, event);
        };
        application_->set_hooks(std::move(hooks));
    }

    void TearDown() override {
        desktop_->close();
        application_->set_hooks({});
        runtime_->shutdown(std::chrono::seconds(30));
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

    // Saves a picture of the whole display as <build>/artefacts/<name>.png,
    // once the window's page has painted its current state. True when the
    // picture was written.
    bool screenshot(const std::string& label, const std::string& name) {
        run_page_function(view(label),
                          "await document.fonts.ready;"
                          " await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
                          " return true;");
        for (int turn = 0; turn < 1000 && g_main_context_pending(nullptr); ++turn) {
            g_main_context_iteration(nullptr, FALSE);
        }
        gdk_display_sync(gdk_display_get_default());
        const std::filesystem::path folder = binary_dir() / "artefacts";
        std::filesystem::create_directories(folder);
        const std::filesystem::path picture = folder / (name + ".png");
        const std::string command = "import -window root '" + picture.string() + "'";
        return std::system(command.c_str()) == 0 && std::filesystem::exists(picture);
    }

    TempDir dir_;
    std::filesystem::path data_dir_;
    std::unique_ptr<shell::Application> application_;
    std::unique_ptr<app::AsyncRuntime> runtime_;
    std::shared_ptr<app::Desktop> desktop_;
};

}  // namespace tw::test
