#pragma once
// The running shell of a program: GTK, the main loop, the web context that
// serves the embedded front end, the open windows and the page commands.
// Every member function runs on the main thread unless it says otherwise.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shellkit/assets.h"
#include "shellkit/command_registry.h"

namespace tw::shell {

struct AppCore;
class Window;
class EventEmitter;

struct ApplicationOptions {
    std::string product_name = "Tanglewick";
    AssetBundle assets;
    // Lets a WebDriver session control the web views; only tests ask for it.
    bool allow_automation = false;
    // run() returns once the last open window has gone.
    bool quit_when_last_window_closes = true;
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

    // Runs the main loop until quit() or, when so configured, until the last
    // window has closed.
    void run();
    void quit();

    // The open window with this label, if any.
    std::optional<Window> window(std::string_view label) const;
    // Destroys the window with this label; false when there is none.
    bool destroy_window(std::string_view label);
    std::vector<std::string> window_labels() const;

    // Sends events to this application's pages; the emitter may be copied to
    // and used on any thread, and outlives the application harmlessly.
    EventEmitter events() const;

    // For the shell's own parts (window builder, tests of the web views).
    const std::shared_ptr<AppCore>& core() const { return core_; }

private:
    std::shared_ptr<AppCore> core_;
};

}  // namespace tw::shell
