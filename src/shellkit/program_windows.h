#pragma once
// The windows both programs open, apart from their titles: the main window
// and the compose and message windows a page asks for, with their labels,
// their page addresses and their sizes. None has the system's frame: every
// page draws its own title bar with drag regions and its window buttons.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shellkit/window.h"

namespace tw::shell {

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kComposePrefix = "compose-";
inline constexpr const char* kMessagePrefix = "message-";

// `prefix` and the first ten characters of a new UUID, so that several
// windows of one kind, even of one message, can be open at once.
std::string new_window_label(std::string_view prefix);

// "index.html?view=compose&mode=<mode>", then "&id=", "&account=", "&to=" and
// "&stash=" for each part given, in that order; texts query-encoded.
std::string compose_page(std::string_view mode, std::optional<std::int64_t> id, std::optional<std::int64_t> account,
                         const std::optional<std::string>& to, const std::optional<std::string>& stash);
// "index.html?view=message&id=<id>".
std::string message_page(std::int64_t id);

// "main" on index.html, 1340 x 880, at least 920 x 560, centred; the page
// handles every drop itself (rows dragged onto folders).
WindowSpec main_window_spec(std::string title);
// 800 x 740, at least 540 x 440; files dropped on it reach the program's
// window-event handler.
WindowSpec compose_window_spec(std::string label, std::string page, std::string title);
// 860 x 760, at least 480 x 360.
WindowSpec message_window_spec(std::string label, std::string page, std::string title);

}  // namespace tw::shell
