/*
 * Joins two streams that may come from different threads: mail events, which may raise the mark,
 * and main-window events, which record absence and clear it. They meet in two atomics, where a
 * zero `away_since_` means not away, and flip() passes a change on to the tray.
 */
#include "app/tray_badge.h"

#include <utility>

#include "base/json_number.h"

namespace tw::app {
namespace {

// Mail dated up to this long before the window went away still counts.
constexpr std::int64_t kGraceSeconds = 120;

}  // namespace

void TrayBadge::set_switch(Switch on_off) {
    std::lock_guard lock(switch_mutex_);
    switch_ = std::move(on_off);
}

void TrayBadge::on_new_mail(const nlohmann::ordered_json& payload) {
    if (!payload.is_object()) return;
    auto found = payload.find("newest");
    if (found == payload.end()) return;
    const std::optional<std::int64_t> newest = json_integer<std::int64_t>(*found);
    if (!newest) return;
    const std::int64_t away = away_since_.load();
    // Away since 1000, mail dated 880 counts and 879 does not.
    if (away <= 0 || *newest < away - kGraceSeconds) return;
    if (!badge_shown_.exchange(true)) flip(true);
}

void TrayBadge::track_main_window(const shell::WindowEvent& event, bool minimised, std::int64_t now) {
    using Kind = shell::WindowEvent::Kind;
    if (event.label != "main") return;
    if (event.kind != Kind::resized && event.kind != Kind::focus_gained && event.kind != Kind::focus_lost) return;
    if (minimised) {
        std::int64_t expected = 0;
        // Only a zero is replaced, so later events while minimised keep the first moment.
        away_since_.compare_exchange_strong(expected, now > 0 ? now : 0);
        return;
    }
    const bool back = event.kind == Kind::focus_gained || (event.kind == Kind::resized && event.width != 0);
    if (!back) return;
    away_since_.store(0);
    if (badge_shown_.exchange(false)) flip(false);
}

void TrayBadge::flip(bool on) {
    // Copied so that the switch runs without the lock and may itself call set_switch().
    Switch on_off;
    {
        std::lock_guard lock(switch_mutex_);
        on_off = switch_;
    }
    if (on_off) on_off(on);
}

}  // namespace tw::app
