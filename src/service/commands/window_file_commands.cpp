// The commands that reach the user's files and the program's windows: file,
// picture and attachment dialogs, the stash of values handed between
// windows, secondary windows and web links. Dialogs, windows and the opener
// run on the main thread while the command's task waits for them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/windows.h"
#include "records/codec.h"
#include "records/draft.h"
#include "service/attachable_files.h"
#include "service/attachment_copies.h"
#include "service/attachment_data.h"
#include "service/commands/command_table.h"
#include "service/file_descriptions.h"
#include "service/picture_files.h"
#include "service/web_links.h"
#include "shellkit/system_opener.h"
#include "store/file_io.h"

namespace tw::commands {
namespace {

namespace fs = std::filesystem;
using Id = std::int64_t;
using Text = std::string;
using MaybeId = std::optional<std::int64_t>;
using MaybeText = std::optional<std::string>;

constexpr service::AccountScope desktop_scope{};  // the page sees every account

Result bool_result(bool value) { return json_result(nlohmann::json(value)); }

// Hands the address to the desktop's opener on the main thread; its
// failure fails the command with its text.
void open_outside(app::Desktop& desktop, const std::string& uri) {
    // The lambda takes its own copy of the address, so the main thread does not read the caller's
    // string.
    desktop.run_on_main([&desktop, uri] { desktop.application().open_uri(uri); });
}

std::vector<fs::path> paths_of(const std::vector<Text>& texts) { return {texts.begin(), texts.end()}; }

// The opener takes an address, not bytes, so the attachment is first written out as a file and the
// file's URI is what gets opened. The id and the index together pick the attachment.
Result open_attachment(Invocation& c) {
    auto app_state = c.state();
    const auto id = c.arg<Id>("id");
    const auto index = c.arg<std::uint64_t>("index");
    const content::AttachmentContent attachment = service::attachment_data(*app_state, desktop_scope, id, index);
    const fs::path copy = service::write_open_copy(app_state->data_dir, id, index, attachment);
    open_outside(c.app(), shell::file_uri(copy));
    return null_result();
}

// The attachment is read before the dialog opens: its name fills in the suggestion, and one that
// cannot be read fails before the user is asked for a place. The answer is false when no path was
// chosen and true once the file is written.
Result save_attachment(Invocation& c) {
    auto app_state = c.state();
    const auto id = c.arg<Id>("id");
    const auto index = c.arg<std::uint64_t>("index");
    const content::AttachmentContent attachment = service::attachment_data(*app_state, desktop_scope, id, index);
    shell::SaveDialogSpec dialog{"Save attachment", suggested_save_name(attachment.name), "", {}};
    const std::optional<fs::path> path = c.app().ask_save_path(c.window(), std::move(dialog));
    if (!path) return bool_result(false);
    store::write_saved_file(*path, attachment.data);
    return bool_result(true);
}

Result pick_attachments(Invocation& c) {
    auto app_state = c.state();
    const std::vector<fs::path> chosen =
        c.app().ask_open_paths(c.window(), {"Attach files", shell::OpenDialogKind::many_files, {}});
    // Registering the chosen paths is what ties this dialog to the attachment check made when a
    // draft is saved or sent. It covers all chosen paths, also those describe_files then leaves
    // out of the answer.
    service::allow_attachment_paths(*app_state, chosen);
    return records::write_compact(service::describe_files(chosen));
}

// Only describes the paths: unlike pick_attachments it does not register them, so asking about a
// file here does not make it attachable. Paths that cannot be described are missing from the
// answer, which may therefore be shorter than the list given.
Result file_info(Invocation& c) {
    c.state();
    return records::write_compact(service::describe_files(paths_of(c.arg<std::vector<Text>>("paths"))));
}

Result pick_image(Invocation& c) {
    shell::OpenDialogSpec dialog{"Insert picture",
                                 shell::OpenDialogKind::one_file,
                                 {{"Pictures", {"png", "jpg", "jpeg", "gif", "webp", "bmp"}}}};
    const std::vector<fs::path> chosen = c.app().ask_open_paths(c.window(), std::move(dialog));
    // No choice answers null, which the page can tell from a picture's data URL; it also keeps
    // front() from being called on an empty list.
    if (chosen.empty()) return null_result();
    return json_result(nlohmann::json(service::picture_data_url(chosen.front())));
}

// Accepts a value of any JSON type and answers what the stash returns for it, the key that
// stash_take later asks with.
Result stash_put(Invocation& c) {
    auto app_state = c.state();
    return json_result(nlohmann::json(app_state->stash.put(c.any_arg("value"))));
}

Result stash_take(Invocation& c) {
    auto app_state = c.state();
    const std::optional<nlohmann::json> value = app_state->stash.take(c.arg<Text>("key"));
    // A key with no value answers null and is not an error, so a stashed null would look the same
    // to the page as an unknown key.
    return value ? json_result(*value) : null_result();
}

Result open_compose(Invocation& c) {
    const auto mode = c.arg<Text>("mode");
    const auto id = c.arg<MaybeId>("id");
    const auto account = c.arg<MaybeId>("accountId");
    const auto to = c.arg<MaybeText>("to");
    const auto stash = c.arg<MaybeText>("stash");
    // Only the mode is required; the other four are passed on as empty optionals when the page
    // leaves them out. The page address is complete before the main thread is involved, so a bad
    // argument fails without any window work.
    const std::string page = shell::compose_page(mode, id, account, to, stash);
    app::Desktop& desktop = c.app();
    desktop.run_on_main([&desktop, page] {
        // The label is made here, on the main thread, immediately before the window that carries
        // it.
        app::open_compose_window(desktop.application(), shell::new_window_label(app::kComposePrefix), page);
    });
    return null_result();
}

Result open_message_window(Invocation& c) {
    const std::string page = shell::message_page(c.arg<Id>("id"));
    app::Desktop& desktop = c.app();
    desktop.run_on_main([&desktop, page] {
        app::open_message_window(desktop.application(), shell::new_window_label(app::kMessagePrefix), page);
    });
    return null_result();
}

// Closes whichever window has the given label; the window that sent the command is not consulted.
Result close_window(Invocation& c) {
    const auto label = c.arg<Text>("label");
    app::Desktop& desktop = c.app();
    desktop.run_on_main([&desktop, label] { desktop.application().destroy_window(label); });
    return null_result();
}

Result open_external(Invocation& c) {
    const auto url = c.arg<Text>("url");
    // Must come before open_outside, which passes on any address it gets, including the file URIs
    // open_attachment gives it.
    service::check_web_link(url);
    open_outside(c.app(), url);
    return null_result();
}

// Dialogs wait for the user on the blocking pool.
constexpr Command kCommands[] = {
    {"open_attachment", Run::task, open_attachment},
    {"save_attachment", Run::blocking, save_attachment},
    {"pick_attachments", Run::blocking, pick_attachments},
    {"file_info", Run::task, file_info},
    {"pick_image", Run::blocking, pick_image},
    {"stash_put", Run::task, stash_put},
    {"stash_take", Run::task, stash_take},
    {"open_compose", Run::task, open_compose},
    {"open_message_window", Run::task, open_message_window},
    {"close_window", Run::task, close_window},
    {"open_external", Run::task, open_external},
};

}  // namespace

// The span points into a constant table with static storage, so it stays valid for as long as the
// program runs.
std::span<const Command> window_file_commands() { return kCommands; }

}  // namespace tw::commands
