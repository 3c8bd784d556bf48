#pragma once
// The client's windows besides the unlock window (app/unlock_window.h). None
// has the system's frame: every page draws its own title bar with drag
// regions and its window buttons.
#include <string>

#include "shellkit/program_windows.h"
#include "shellkit/window.h"

namespace tw::app {

inline constexpr const char* kMainWindow = shell::kMainWindow;
inline constexpr const char* kUnlockWindow = "unlock";
inline constexpr const char* kComposePrefix = shell::kComposePrefix;
inline constexpr const char* kMessagePrefix = shell::kMessagePrefix;

// Each opens its window, shows it and starts loading its page, on the main
// thread. Throws tw::Error with the shell's text when the window cannot be
// built (its label is taken, for one).

// "main" on index.html, "Tanglewick", 1340 x 880, at least 920 x 560,
// centred; the page handles every drop itself (rows dragged onto folders).
shell::Window open_main_window(shell::Application& app);

// A compose window ("compose-" and its own ten characters) on `page`, "New
// message - Tanglewick", 800 x 740, at least 540 x 440; files dropped on it
// reach the window-event handler.
shell::Window open_compose_window(shell::Application& app, const std::string& label, const std::string& page);

// A message window ("message-" and its own ten characters) on `page`,
// "Tanglewick", 860 x 760, at least 480 x 360.
shell::Window open_message_window(shell::Application& app, const std::string& label, const std::string& page);

}  // namespace tw::app
