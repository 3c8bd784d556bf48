#include "viewer/shell_platform.h"

#include <future>
#include <utility>

#include "base/error.h"
#include "shellkit/event_emitter.h"
#include "shellkit/main_thread.h"
#include "shellkit/system_opener.h"

namespace tw::viewer {
namespace fs = std::filesystem;

namespace {
constexpr const char* kClosingText = "Tanglewick Remote is closing";
}  // namespace

ShellPlatform::ShellPlatform(shell::Application& app, shell::AsyncRuntime& runtime)
    : app_(app), runtime_(runtime), events_(app.events()) {}

ShellPlatform::~ShellPlatform() { close(); }

void ShellPlatform::close() { open_->store(false); }

void ShellPlatform::emit(const std::string& name, const nlohmann::json& payload) { events_.emit(name, payload); }

void ShellPlatform::spawn(std::function<void()> task) { runtime_.spawn(std::move(task)); }

void ShellPlatform::spawn_blocking(std::function<void()> work) { runtime_.spawn_blocking(std::move(work)); }

bool ShellPlatform::post_to_main(std::function<void()> job) {
    if (!open_->load()) return false;
    shell::post_to_main_thread([open = open_, job = std::move(job)] {
        if (open->load()) job();
    });
    return true;
}

template <class Value, class Show>
Value ShellPlatform::wait_for_dialog(Show show) {
    auto answer = std::make_shared<std::promise<Value>>();
    std::future<Value> chosen = answer->get_future();
    const bool posted = post_to_main([show = std::move(show), answer] {
        show([answer](Value value) { answer->set_value(std::move(value)); });
    });
    if (!posted) return Value{};
    try {
        return chosen.get();
    } catch (const std::future_error&) {
        return Value{};  // the program closed before the dialog was shown
    }
}

std::optional<fs::path> ShellPlatform::ask_save_path(const std::string& parent, const shell::SaveDialogSpec& spec) {
    return wait_for_dialog<std::optional<fs::path>>([this, parent, spec](shell::SaveAnswer answer) {
        shell::ask_save_path(app_, parent, spec, std::move(answer));
    });
}

std::vector<fs::path> ShellPlatform::ask_open_paths(const std::string& parent, const shell::OpenDialogSpec& spec) {
    return wait_for_dialog<std::vector<fs::path>>([this, parent, spec](shell::OpenAnswer answer) {
        shell::ask_open_paths(app_, parent, spec, std::move(answer));
    });
}

void ShellPlatform::open_file(const fs::path& file) {
    const std::string uri = shell::file_uri(file);
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    const bool posted = post_to_main([this, uri, done] {
        try {
            app_.open_uri(uri);
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    if (!posted) throw Error(kClosingText);
    try {
        finished.get();
    } catch (const std::future_error&) {
        throw Error(kClosingText);  // dropped unrun as the program closed
    }
}

}  // namespace tw::viewer
