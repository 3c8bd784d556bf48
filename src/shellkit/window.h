#pragma once
// A web-view window of the application, named by its label, and the builder
// that opens one. A Window is a handle: once the window is gone its
// operations do nothing and return false. Main thread only.
#include <memory>
#include <string>

namespace tw::shell {

struct AppCore;
class Application;

class Window {
public:
    Window(std::string label, std::weak_ptr<AppCore> core);

    const std::string& label() const { return label_; }
    bool is_open() const;

    bool minimise() const;
    bool toggle_maximise() const;
    // Asks the window to close, as the window manager's close button would.
    bool close() const;
    bool destroy() const;
    // While held, a close request (the window manager's, close(), the page's
    // own window.close() or a WebDriver session's) leaves the window open
    // and sends its page the event "window-close-requested"; the page then
    // destroys the window or keeps it.
    bool hold_close(bool held) const;
    bool set_title(const std::string& title) const;
    // Starts moving the window with the pointer (primary button held).
    bool start_dragging() const;
    // True while the window is minimised; false also when it is gone.
    bool is_minimised() const;

private:
    std::string label_;
    std::weak_ptr<AppCore> core_;
};

struct WindowSpec {
    std::string label;
    std::string page;  // path of the embedded front end, e.g. "index.html?view=unlock"
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;  // 0: no minimum
    int min_height = 0;
    bool centred = false;
    bool resizable = true;
    bool decorated = false;  // pages draw their own title bar
    // The shell takes files dropped on the page: the program's window-event
    // handler and the page's "file-drop" event get their paths, and the page
    // sees no drop of its own. Off, the page handles every drop itself.
    bool file_drops = true;
};

class WindowBuilder {
public:
    WindowBuilder(Application& app, std::string label, std::string page);
    // A builder with every setting of `spec`.
    WindowBuilder(Application& app, WindowSpec spec);

    WindowBuilder& title(std::string title);
    WindowBuilder& inner_size(int width, int height);
    WindowBuilder& min_inner_size(int width, int height);
    WindowBuilder& centred(bool on = true);
    WindowBuilder& resizable(bool on);
    WindowBuilder& decorated(bool on);
    WindowBuilder& file_drops(bool on);

    // Opens the window, shows it and starts loading its page. Throws
    // tw::Error when the label is empty or already taken.
    Window build() const;

private:
    Application* app_;
    WindowSpec spec_;
};

// A builder for a window labelled `label` showing `page`, with the defaults:
// resizable, visible, focused, no system frame, file drops taken by the shell.
WindowBuilder window_builder_new(Application& app, std::string label, std::string page);
// The same builder with its title set.
WindowBuilder window_builder_title(WindowBuilder builder, std::string title);

}  // namespace tw::shell
