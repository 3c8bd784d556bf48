/*
 * Turns a page's window calls into operations on that page's own window. Each registered handler
 * builds a Window handle from the label in the reply, runs one operation on it, then either
 * resolves with null or throws. Handlers keep a weak pointer to the core, so registering them does
 * not keep it alive.
 */
#include "shellkit/window_commands.h"

#include <utility>

#include "base/error.h"
#include "shellkit/window.h"

namespace tw::shell {
namespace {

using Operation = std::function<bool(const Window&, const nlohmann::json&)>;

CommandHandler window_command(std::weak_ptr<AppCore> core, Operation operation) {
    return [core = std::move(core), operation = std::move(operation)](const nlohmann::json& args, Reply reply) {
        // The label comes from the reply and not from args, so a page cannot name another window
        // here.
        Window window(reply.window_label(), core);
        if (!operation(window, args)) throw Error("The window is closed");
        reply.resolve(nullptr);
    };
}

// Args that are no object end in the same Error, because find then gives end(). {"title": 5} is
// refused, while an empty text passes.
std::string title_argument(const nlohmann::json& args) {
    auto title = args.find("title");
    if (title == args.end() || !title->is_string()) throw Error("window_set_title needs a text title");
    return title->get<std::string>();
}

// A number 1 or the text "true" is refused, not converted.
bool hold_argument(const nlohmann::json& args) {
    auto hold = args.find("hold");
    if (hold == args.end() || !hold->is_boolean()) throw Error("window_hold_close needs hold: true or false");
    return hold->get<bool>();
}

}  // namespace

void register_window_commands(CommandRegistry& registry, const std::weak_ptr<AppCore>& core) {
    registry.add("window_minimize", window_command(core, [](const Window& w, const auto&) { return w.minimise(); }));
    registry.add("window_toggle_maximize",
                 window_command(core, [](const Window& w, const auto&) { return w.toggle_maximise(); }));
    registry.add("window_close", window_command(core, [](const Window& w, const auto&) { return w.close(); }));
    registry.add("window_destroy", window_command(core, [](const Window& w, const auto&) { return w.destroy(); }));
    // The argument is checked before hold_close runs, so a malformed call reports its own error
    // even when the window is gone.
    registry.add("window_hold_close", window_command(core, [](const Window& w, const nlohmann::json& args) {
                     return w.hold_close(hold_argument(args));
                 }));
    registry.add("window_set_title", window_command(core, [](const Window& w, const nlohmann::json& args) {
                     return w.set_title(title_argument(args));
                 }));
    registry.add("window_start_dragging",
                 window_command(core, [](const Window& w, const auto&) { return w.start_dragging(); }));
}

}  // namespace tw::shell
