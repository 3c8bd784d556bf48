#pragma once
// The viewer's platform over the running shell: events to every window,
// the system's dialogs and opener, and the program's run time.
#include <filesystem>
#include <memory>
#include <optional>

#include "shellkit/application.h"
#include "shellkit/async_runtime.h"
#include "shellkit/event_emitter.h"
#include "shellkit/main_thread_gate.h"
#include "shellkit/task_dialogs.h"
#include "viewer/viewer_platform.h"

namespace tw::viewer {

class ShellPlatform final : public ViewerPlatform {
public:
    ShellPlatform(shell::Application& app, shell::AsyncRuntime& runtime);
    ~ShellPlatform() override;

    void emit(const std::string& name, const nlohmann::json& payload) override;
    void spawn(std::function<void()> task) override;
    void spawn_blocking(std::function<void()> work) override;
    std::optional<std::filesystem::path> ask_save_path(const std::string& parent,
                                                       const shell::SaveDialogSpec& spec) override;
    std::vector<std::filesystem::path> ask_open_paths(const std::string& parent,
                                                      const shell::OpenDialogSpec& spec) override;
    void open_file(const std::filesystem::path& file) override;
    void open_web_link(const std::string& url) override;
    void open_window(const shell::WindowSpec& spec) override;
    void destroy_window(const std::string& label) override;

    // From now on no dialog or opener is shown: the main loop has ended,
    // and a task waiting for one gets the cancelled answer.
    void close();

private:
    // Hands the address to the shell's opener on the main thread and waits.
    void open_uri(const std::string& uri);

    shell::Application& app_;
    shell::AsyncRuntime& runtime_;
    const shell::EventEmitter events_;
    shell::MainThreadGate main_gate_;
    const shell::TaskDialogs dialogs_;
};

}  // namespace tw::viewer
