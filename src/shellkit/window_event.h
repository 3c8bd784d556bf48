#pragma once
// What happens to a window that the program may want to know: its size, its
// focus, and files dropped on its page.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tw::shell {

struct WindowEvent {
    enum class Kind { resized, focus_gained, focus_lost, files_dropped };

    Kind kind = Kind::resized;
    std::string label;  // the window's
    int width = 0;      // resized: the new inner size
    int height = 0;
    std::vector<std::filesystem::path> paths;  // files_dropped: local files, in the order given

    static WindowEvent of(Kind kind, std::string label) {
        WindowEvent event;
        event.kind = kind;
        event.label = std::move(label);
        return event;
    }
};

using WindowEventHandler = std::function<void(const WindowEvent&)>;

// The event a window's page receives when files are dropped on it while the
// shell takes file drops: {"type": "drop", "paths": [text, …]}.
inline constexpr const char* kFileDropEvent = "file-drop";

// The event a window's page receives, with the payload null, when its window
// was asked to close while the page holds the close (Window::hold_close).
inline constexpr const char* kCloseRequestedEvent = "window-close-requested";

}  // namespace tw::shell
