#pragma once
// The new-mail mark of the tray icon: while the main window is minimised,
// mail that arrives switches the mark on; coming back switches it off. The
// tray icon itself switches the mark; until there is one, the rule runs and
// nothing is shown.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include <nlohmann/json.hpp>

#include "shellkit/window_event.h"

namespace tw::app {

class TrayBadge {
public:
    using Switch = std::function<void(bool on)>;

    // The tray's switch of the mark (called from any thread); empty: no tray.
    void set_switch(Switch on_off);

    // The rule for a "new-mail" payload: when the main window is away and
    // the payload's integer "newest" is at most 120 s older than the moment
    // it went away, the mark goes on (once). Anything else in "newest" (a
    // text, a fraction, null, nothing) changes nothing. Any thread.
    void on_new_mail(const nlohmann::ordered_json& payload);

    // Follows the main window (other labels are ignored) through its
    // resize and focus events: minimised means away since `now` (the first
    // time only); focus gained or a non-zero size while not minimised means
    // back, which switches the mark off when it was on. Main thread.
    void track_main_window(const shell::WindowEvent& event, bool minimised, std::int64_t now);

    std::int64_t away_since() const { return away_since_.load(); }
    bool badge_shown() const { return badge_shown_.load(); }

private:
    void flip(bool on);

    std::atomic<std::int64_t> away_since_{0};
    std::atomic<bool> badge_shown_{false};
    std::mutex switch_mutex_;
    Switch switch_;
};

}  // namespace tw::app
