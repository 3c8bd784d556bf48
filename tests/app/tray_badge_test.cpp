// The new-mail mark's rule: when it goes on, when it goes off, and that each
// switch is made once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/tray_badge.h"

namespace tw::app {
namespace {

using Kind = shell::WindowEvent::Kind;

// Feeds window events and new-mail payloads straight into a TrayBadge and records each call of its
// switch. The times are plain numbers given by the test, so no clock is involved. Minimising the
// main window sets away_since(); mail that is recent enough against that time turns the mark on,
// and coming back to the window clears both.
shell::WindowEvent event(Kind kind, const char* label = "main", int width = 0) {
    auto e = shell::WindowEvent::of(kind, label);
    e.width = width;
    e.height = width;
    return e;
}

nlohmann::ordered_json new_mail(std::int64_t newest) { return {{"account_id", 1}, {"newest", newest}}; }

class TrayBadgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        badge.set_switch([this](bool on) { switches.push_back(on); });
    }
    void minimise_at(std::int64_t now) { badge.track_main_window(event(Kind::resized), true, now); }

    TrayBadge badge;
    std::vector<bool> switches;
};

TEST_F(TrayBadgeTest, MailUpToTwoMinutesOlderThanTheMinimiseCounts) {
    minimise_at(10'000);
    // 10,000 - 121 = 9,879 is just over two minutes before the minimise and does not count; 9,900
    // below does.
    badge.on_new_mail(new_mail(10'000 - 121));
    EXPECT_TRUE(switches.empty());
    badge.on_new_mail(new_mail(10'000 - 100));
    EXPECT_EQ(switches, std::vector<bool>{true});
    badge.on_new_mail(new_mail(10'500));
    EXPECT_EQ(switches, std::vector<bool>{true}) << "the mark is set once";
    EXPECT_TRUE(badge.badge_shown());
}

TEST_F(TrayBadgeTest, MinimisingTwiceKeepsTheFirstTime) {
    minimise_at(10'000);
    minimise_at(20'000);
    // Taking the second time would lose mail that came in between, such as at 15,000.
    EXPECT_EQ(badge.away_since(), 10'000);
}

TEST_F(TrayBadgeTest, LosingFocusWithoutMinimisingNeverShowsTheMark) {
    badge.track_main_window(event(Kind::focus_lost), false, 10'000);
    badge.on_new_mail(new_mail(20'000));
    // 0 means not away. It must be told apart from a real time, or mail at 20,000 would count as
    // newer than 0.
    EXPECT_EQ(badge.away_since(), 0);
    EXPECT_TRUE(switches.empty());
}

TEST_F(TrayBadgeTest, ComingBackSwitchesTheMarkOffOnlyWhenItWasOn) {
    minimise_at(10'000);
    badge.track_main_window(event(Kind::focus_gained), false, 10'100);
    EXPECT_EQ(badge.away_since(), 0);
    EXPECT_TRUE(switches.empty()) << "no mark, no change to the tray";

    minimise_at(11'000);
    badge.on_new_mail(new_mail(11'500));
    // Neither minimised nor of any size: width and height are both 0. The same event with 1340
    // counts as the return.
    badge.track_main_window(event(Kind::resized, "main", 0), false, 11'600);
    EXPECT_EQ(switches, std::vector<bool>{true}) << "a resize to nothing is no coming back";
    badge.track_main_window(event(Kind::resized, "main", 1340), false, 11'700);
    EXPECT_EQ(switches, (std::vector<bool>{true, false}));
    EXPECT_FALSE(badge.badge_shown());
}

TEST_F(TrayBadgeTest, OtherWindowsAndOtherEventsAreIgnored) {
    // Both calls say minimised, so only the wrong label and the wrong kind keep them from
    // counting.
    badge.track_main_window(event(Kind::resized, "message-1"), true, 10'000);
    badge.track_main_window(event(Kind::files_dropped), true, 10'000);
    EXPECT_EQ(badge.away_since(), 0);
}

TEST_F(TrayBadgeTest, NewestMustBeAnInteger) {
    minimise_at(10'000);
    // The numbers are above 10,000 and would count if they were converted. 18446744073709551615 is
    // the largest unsigned 64-bit value and does not fit a signed one, and the last payload is no
    // object at all.
    for (const nlohmann::ordered_json& payload :
         {nlohmann::ordered_json{{"newest", "20000"}}, nlohmann::ordered_json{{"newest", 20000.5}},
          nlohmann::ordered_json{{"newest", nullptr}}, nlohmann::ordered_json{{"account_id", 1}},
          nlohmann::ordered_json{{"newest", 18446744073709551615ULL}}, nlohmann::ordered_json("text")}) {
        badge.on_new_mail(payload);
    }
    EXPECT_TRUE(switches.empty());
}

TEST_F(TrayBadgeTest, WithoutATrayTheRuleRunsAndNothingIsShown) {
    // No switch is set here, so turning the mark on must not depend on having one.
    TrayBadge no_tray;
    no_tray.track_main_window(event(Kind::resized), true, 10'000);
    no_tray.on_new_mail(new_mail(10'000));
    EXPECT_TRUE(no_tray.badge_shown());
}

TEST_F(TrayBadgeTest, ConcurrentNewMailSwitchesTheMarkOnOnce) {
    minimise_at(10'000);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([this] { badge.on_new_mail(new_mail(10'000)); });
    for (auto& t : threads) t.join();
    // Read only after the joins, as the vector has no lock of its own. All eight mails count, yet
    // one call is allowed.
    EXPECT_EQ(switches, std::vector<bool>{true});
}

}  // namespace
}  // namespace tw::app
