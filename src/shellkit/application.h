#pragma once
// The running shell of a program: GTK, the main loop, the web context that
// serves the embedded front end, the open windows and the page commands.
// Every member function runs on the main thread unless it says otherwise.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shellkit/assets.h"
#include "shellkit/command_registry.h"
#include "shellkit/navigation_policy.h"
#include "shellkit/system_opener.h"
#include "shellkit/window_event.h"

namespace tw::shell {

struct AppCore;
class Window;
class EventEmitter;

struct ApplicationOptions {
    std::string product_name = "Tanglewick";
    AssetBundle assets;
    // Lets a WebDriver session control the web views, each made for it;
    // only tests launched by WebDriver ask for it.
    bool allow_automation = false;
    // Opens WebKit's inspector server on 127.0.0.1 at this port and the
    // developer tools of every page; only builds made for tests ask for it.
    std::optional<std::uint16_t> debug_port;
    // run() returns once the last open window has gone.
    bool quit_when_last_window_closes = true;
    // PNG bytes of the default icon of every window; none when empty.
    std::string_view window_icon_png;
    // Where links that a person opens outside, web links the page asks for
    // and opened attachments go; throws tw::Error with the reason it failed.
    std::function<void(const std::string& uri)> open_uri = open_uri_with_system;
};

// What the program adds to the shell, all run on the main thread.
struct ProgramHooks {
    // The program's own commands: given every call whose name is not one of
    // the shell's (see InvokeHandler).
    InvokeHandler invoke;
    // Told of every window event.
    WindowEventHandler window_events;
    // A second launch of the program asks this one to come forward (see
    // claim_uniqueness).
    std::function<void()> on_activate;
};

// The reverse-domain identifier of a product, e.g. "org.tanglewick.Tanglewick".
std::string application_id(std::string_view product_name);

class Application {
public:
    // Initialises GTK and makes the web context. Throws tw::Error when no
    // display can be opened.
    explicit Application(ApplicationOptions options);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const std::string& id() const;
    // The page commands; add to it before the first page calls.
    CommandRegistry& commands();
    // Replaces the program's hooks; set them before the first window opens.
    void set_hooks(ProgramHooks hooks);

    // Registers the program under `unique_id` on the session bus, so that a
    // later launch with the same identifier finds this one. False when
    // another process already holds it: that one has been asked to come
    // forward and this one should end without opening anything. True (and a
    // diagnostic) when there is no session bus to register on.
    bool claim_uniqueness(const std::string& unique_id);

    // Runs the main loop until quit() or, when so configured, until the last
    // window has closed; answers the exit code given to quit() (0 otherwise).
    int run();
    // Ends the main loop; callable from any thread.
    void quit(int exit_code = 0);

    // The open window with this label, if any.
    std::optional<Window> window(std::string_view label) const;
    // Destroys the window with this label; false when there is none.
    bool destroy_window(std::string_view label);
    // Shows the window on top with the focus, un-minimised; false when
    // there is none.
    bool present_window(std::string_view label);
    std::vector<std::string> window_labels() const;

    // Hands the address to the opener of the options. Throws tw::Error.
    void open_uri(const std::string& uri) const;

    // Sends events to this application's pages; the emitter may be copied to
    // and used on any thread, and outlives the application harmlessly.
    EventEmitter events() const;

    // For the shell's own parts (window builder, tests of the web views).
    const std::shared_ptr<AppCore>& core() const { return core_; }

private:
    std::shared_ptr<AppCore> core_;
};

}  // namespace tw::shell
