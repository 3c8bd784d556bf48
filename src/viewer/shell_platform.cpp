/*
 * Events, tasks and dialogs go straight to their shell helpers, while opening addresses and making
 * or destroying windows pass through the main-thread gate. The dialogs are built on that same
 * gate, so one close() reaches both.
 */
#include "viewer/shell_platform.h"

#include <utility>

#include "base/error.h"
#include "shellkit/event_emitter.h"
#include "shellkit/system_opener.h"
#include "shellkit/test_launch.h"
#include "viewer/viewer_dirs.h"

namespace tw::viewer {
namespace fs = std::filesystem;

namespace {
constexpr const char* kClosingText = "Tanglewick Remote is closing";
}  // namespace

// `dialogs_` is handed `main_gate_`, so the gate must stay declared before it in the class:
// members are initialised in declaration order, whatever this list says.
ShellPlatform::ShellPlatform(shell::Application& app, shell::AsyncRuntime& runtime)
    : app_(app),
      runtime_(runtime),
      events_(app.events()),
      dialogs_(app, main_gate_, shell::dialog_answers_file(process_environment(), test_hooks(), kRemoteDirVariable)) {}

// ViewerProgram's destructor has already called close() by the time this runs, so closing the gate
// must bear repeating.
ShellPlatform::~ShellPlatform() { close(); }

void ShellPlatform::close() { main_gate_.close(); }

void ShellPlatform::emit(const std::string& name, const nlohmann::json& payload) { events_.emit(name, payload); }

void ShellPlatform::spawn(std::function<void()> task) { runtime_.spawn(std::move(task)); }

void ShellPlatform::spawn_blocking(std::function<void()> work) { runtime_.spawn_blocking(std::move(work)); }

std::optional<fs::path> ShellPlatform::ask_save_path(const std::string& parent, const shell::SaveDialogSpec& spec) {
    return dialogs_.ask_save_path(parent, spec);
}

std::vector<fs::path> ShellPlatform::ask_open_paths(const std::string& parent, const shell::OpenDialogSpec& spec) {
    return dialogs_.ask_open_paths(parent, spec);
}

void ShellPlatform::open_file(const fs::path& file) { open_uri(shell::file_uri(file)); }

void ShellPlatform::open_web_link(const std::string& url) { open_uri(url); }

void ShellPlatform::open_uri(const std::string& uri) {
    main_gate_.run([this, uri] { app_.open_uri(uri); }, kClosingText);
}

void ShellPlatform::open_window(const shell::WindowSpec& spec) {
    // The lambda holds its own copy of the spec, and the Window that build() returns is dropped;
    // destroy_window later finds its window by label.
    main_gate_.run([this, spec] { shell::WindowBuilder(app_, spec).build(); }, kClosingText);
}

void ShellPlatform::destroy_window(const std::string& label) {
    main_gate_.run([this, label] { app_.destroy_window(label); }, kClosingText);
}

}  // namespace tw::viewer
