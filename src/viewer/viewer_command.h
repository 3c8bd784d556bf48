#pragma once
// One command of the viewer's page: its name, where it runs, and its body.
// Each group of commands lives in a file of its own and lists its table
// here; the dispatcher (viewer_commands.h) joins the groups.
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/command_args.h"
#include "shellkit/command_registry.h"
#include "viewer/viewer_platform.h"
#include "viewer/viewer_state.h"

namespace tw::viewer {

// One call of the page as a command body sees it.
struct ViewerCall {
    std::shared_ptr<ViewerState> state;
    ViewerPlatform& platform;
    shell::PageCall page;

    // A required argument read by the shell's argument reader (its own
    // words for a missing or mistyped one).
    template <class T>
    T arg(std::string_view key) const {
        return records::read_command_arg<T>(page.args, page.name, key);
    }
    // A required argument of any JSON value, null included.
    nlohmann::json any_arg(std::string_view key) const {
        return records::read_any_command_arg(page.args, page.name, key);
    }
    // The label of the calling window (a dialog's parent).
    const std::string& window() const { return page.reply.window_label(); }
};

enum class Run {
    at_once,  // on the thread that received the call (the main thread)
    task,     // as a task on the run time, answered when it completes
};

struct ViewerCommand {
    std::string_view name;
    Run run;
    // The answer as JSON, or a thrown tw::Error whose text the page shows.
    nlohmann::ordered_json (*body)(const ViewerCall& call);
    // Instead of `body`: the answer already written as JSON text.
    std::string (*text_body)(const ViewerCall& call) = nullptr;
};

// The groups, each in its own file.
std::span<const ViewerCommand> local_state_commands();  // connection_info, stash_put, stash_take
std::span<const ViewerCommand> connection_commands();   // connection_probe, _login, _resume, _disconnect
std::span<const ViewerCommand> forwarded_commands();    // rpc
std::span<const ViewerCommand> settings_commands();     // get_settings, set_setting
std::span<const ViewerCommand> attachment_commands();   // open_attachment, save_attachment
std::span<const ViewerCommand> upload_commands();       // pick_attachments, file_info
std::span<const ViewerCommand> window_commands();       // pick_image, open_external, close_window,
                                                        // open_message_window, open_compose

}  // namespace tw::viewer
