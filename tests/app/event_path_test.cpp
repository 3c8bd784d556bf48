// The event path on real windows: events from worker threads reach every
// open page in order, "job-progress" takes the local path, the new-mail hook
// reads only integers, and the window-event handler's drops.
#include <fstream>
#include <thread>
#include <vector>

#include "app/event_sink.h"
#include "app/windows.h"
#include "remote/event_hub.h"
#include "desktop_fixture.h"

namespace tw::app {
namespace {

namespace fs = std::filesystem;
using tw::test::iterate_until;
using tw::test::run_page_function;

// Sends events through sinks on the test's own threads and reads back what the page scripts
// recorded. The fixture opens a main, a compose and a message window, and each page pushes the
// [name, payload] pairs it hears into window.__seen, which seen() and every_page_has() fetch by
// running a script in the page. Tests send first, then iterate until the counts match, and compare
// the contents last. The drop test takes another way: it calls window_event_handler() directly and
// looks at the state's attachable files.
constexpr int kThreads = 4;
constexpr int kPerThread = 250;

class EventPathTest : public tw::test::DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        open_main_window(*application_);
        open_compose_window(*application_, "compose-0123456789", "index.html?view=compose");
        open_message_window(*application_, "message-0123456789", "index.html?view=message&id=1");
        for (const std::string& label : labels_) {
            // The page must be there before a script can run in it. A failed ASSERT here ends
            // SetUp(), and GoogleTest then skips the test body.
            ASSERT_NE(wait_for_page_of(label), nullptr) << label;
            // The listeners are in place before any test sends an event. Only these three names
            // are recorded, so a "sync-status" never adds to a page's count.
            ASSERT_TRUE(run_page_function(view(label),
                                          "window.__seen = [];"
                                          " for (const name of ['mail-changed', 'new-mail', 'job-progress'])"
                                          "   window.tanglewick.listenEvent(name, p => window.__seen.push([name, p]));"
                                          " return true;"));
        }
    }

    // When the page gives no answer this is a null value, and a loop over it runs zero times. A
    // caller that loops must therefore also check that it saw something.
    nlohmann::json seen(const std::string& label) {
        return run_page_function(view(label), "return window.__seen;").value_or(nlohmann::json());
    }

    // The count must match exactly, not just be reached, and a page that gives no answer counts as
    // not there yet.
    bool every_page_has(std::size_t count) {
        for (const std::string& label : labels_) {
            auto length = run_page_function(view(label), "return window.__seen.length;");
            if (!length || *length != count) return false;
        }
        return true;
    }

    const std::vector<std::string> labels_ = {kMainWindow, "compose-0123456789", "message-0123456789"};
};

TEST_F(EventPathTest, AThousandEventsFromWorkerThreadsReachEveryWindowInOrder) {
    sync::EventSink sink = make_event_sink(desktop_->windows(), std::make_shared<TrayBadge>(), nullptr);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // Each worker holds its own copy of the sink and its own number t, so nothing here refers
        // to loop variables that have moved on.
        workers.emplace_back([sink, t] {
            for (int i = 0; i < kPerThread; ++i) {
                sink("mail-changed", nlohmann::ordered_json{{"account_id", t}, {"seq", i}});
            }
        });
    }
    // After the joins all 4 * 250 = 1000 calls of the sink have returned; what is left to wait for
    // is their arrival in the pages.
    for (auto& worker : workers) worker.join();
    ASSERT_TRUE(iterate_until([&] { return every_page_has(kThreads * kPerThread); }));
    for (const std::string& label : labels_) {
        // next[t] is the seq expected next from worker t. Events of different workers may mix
        // freely, only the order within one worker is fixed: after (2,0), (0,0), (2,1) it holds
        // {1, 0, 2, 0}.
        std::vector<int> next(kThreads, 0);
        for (const auto& event : seen(label)) {
            ASSERT_EQ(event[0], "mail-changed");
            const int thread = event[1]["account_id"].get<int>();
            EXPECT_EQ(event[1]["seq"].get<int>(), next[static_cast<std::size_t>(thread)]++) << label;
        }
        // The loop alone would pass if the last events of a worker were lost or if seen() came
        // back null; 250 for each worker rules that out.
        EXPECT_EQ(next, std::vector<int>(kThreads, kPerThread)) << label;
    }
}

TEST_F(EventPathTest, PayloadsKeepTheirKeyOrderAndJobProgressReachesTheWindows) {
    sync::EventSink sink = make_event_sink(desktop_->windows(), nullptr, nullptr);
    sink("mail-changed", nlohmann::ordered_json{{"account_id", nullptr}, {"accounts", {3, 1}}});
    // The emitter takes only a payload; the page still hears it under the name "job-progress", as
    // the second entry of its list.
    make_job_progress_emitter(desktop_->windows())(
        nlohmann::ordered_json{{"kind", "export"}, {"done", 1}, {"total", 2}});
    ASSERT_TRUE(iterate_until([&] { return every_page_has(2); }));
    auto events = seen(kMainWindow);
    EXPECT_EQ(events[0], (nlohmann::json{"mail-changed", {{"account_id", nullptr}, {"accounts", {3, 1}}}}));
    EXPECT_EQ(events[1], (nlohmann::json{"job-progress", {{"kind", "export"}, {"done", 1}, {"total", 2}}}));
    // The comparisons above say nothing about key order, because nlohmann::json sorts its keys.
    // The page's own object does: sorted keys would read done, kind, total, while the payload was
    // built as kind, done, total.
    auto keys = run_page_function(view(kMainWindow), "return Object.keys(window.__seen[1][1]);");
    EXPECT_EQ(keys, (nlohmann::json{"kind", "done", "total"}));
}

TEST_F(EventPathTest, EveryEventButJobProgressAlsoReachesTheRemoteViewersHub) {
    auto hub = std::make_shared<remote::EventHub>();
    // Subscribed before the first event is sent, so the test does not depend on what a late
    // subscriber would get.
    remote::EventReceiver viewer = hub->subscribe();
    sync::EventSink sink = make_event_sink(desktop_->windows(), nullptr, hub);
    sink("sync-status", nlohmann::ordered_json{{"account_id", 2}, {"state", "idle"}, {"text", ""}});
    // Sent through the same sink as the others: the pages count it among their three, and the
    // hub's list below must lack it.
    sink("job-progress", nlohmann::ordered_json{{"kind", "export"}});
    sink("mail-changed", nlohmann::ordered_json{{"account_id", nullptr}, {"accounts", {3, 1}}});
    sink("new-mail", nlohmann::ordered_json{{"account_id", 1}, {"newest", "soon"}});
    ASSERT_TRUE(iterate_until([&] { return every_page_has(3); }));  // the pages listen for three of them

    std::vector<std::string> relayed;
    // Takes what the hub has queued until the receiver answers with something other than an event.
    // The text "soon" comes through as it was sent, since the relay does not ask for an integer.
    for (remote::Received r = viewer.try_receive(); r.kind == remote::Received::Kind::event; r = viewer.try_receive())
        relayed.push_back(r.event->name + " " + r.event->payload.dump());
    EXPECT_EQ(relayed, (std::vector<std::string>{R"(sync-status {"account_id":2,"state":"idle","text":""})",
                                                 R"(mail-changed {"account_id":null,"accounts":[3,1]})",
                                                 R"(new-mail {"account_id":1,"newest":"soon"})"}));
}

TEST_F(EventPathTest, NewMailWithoutAnIntegerNewestStillReachesThePagesButNotTheBadge) {
    auto tray = std::make_shared<TrayBadge>();
    std::vector<bool> switched;
    tray->set_switch([&](bool on) { switched.push_back(on); });
    auto minimised = shell::WindowEvent::of(shell::WindowEvent::Kind::resized, kMainWindow);
    // Minimised at 1000, so mail dated 2000 would switch the mark on. What holds it back below is
    // only the type of newest.
    tray->track_main_window(minimised, true, 1000);
    sync::EventSink sink = make_event_sink(desktop_->windows(), tray, nullptr);
    for (const nlohmann::ordered_json& newest : {nlohmann::ordered_json("2000"), nlohmann::ordered_json(2000.5),
                                                 nlohmann::ordered_json(nullptr)}) {
        sink("new-mail", nlohmann::ordered_json{{"account_id", 1}, {"newest", newest}});
    }
    // The fourth case has no newest key at all. All four events must reach the pages, hence the
    // count of 4.
    sink("new-mail", nlohmann::ordered_json{{"account_id", 1}});
    ASSERT_TRUE(iterate_until([&] { return every_page_has(4); }));
    EXPECT_TRUE(switched.empty());
    sink("new-mail", nlohmann::ordered_json{{"account_id", 1}, {"newest", 2000}});
    // No iterating in between: the switch is made within the call of the sink.
    EXPECT_EQ(switched, std::vector<bool>{true});
}

TEST_F(EventPathTest, FilesDroppedOnAComposeWindowBecomeAttachableOnlyThere) {
    // The attachable files belong to the state, which is there only after the client's start.
    desktop_->setup_app();
    ASSERT_NE(desktop_->state(), nullptr);
    // Both files exist, so other.txt can be refused only because of the window it was dropped on.
    // missing.txt goes along with each drop, also the accepted one, and must be refused because it
    // does not exist.
    const fs::path file = dir_.path() / "report.pdf";
    std::ofstream(file) << "%PDF";
    const fs::path other = dir_.path() / "other.txt";
    std::ofstream(other) << "x";
    auto drop = [&](const std::string& label, fs::path path) {
        auto event = shell::WindowEvent::of(shell::WindowEvent::Kind::files_dropped, label);
        event.paths = {std::move(path), dir_.path() / "missing.txt"};
        window_event_handler(*desktop_, event);
    };
    drop(kMainWindow, other);
    drop("message-0123456789", other);
    // The bare word without a dash and a tail is not the label of a compose window.
    drop("compose", other);
    // Dropped as "./report.pdf" inside the folder but asked for without the dot below: both
    // spellings must lead to the same file.
    drop("compose-0123456789", dir_.path() / "." / "report.pdf");
    const state::AttachableFiles& attachable = desktop_->state()->attachable;
    EXPECT_TRUE(attachable.allowed(file));
    EXPECT_FALSE(attachable.allowed(other));
    EXPECT_FALSE(attachable.allowed(dir_.path() / "missing.txt"));
}

}  // namespace
}  // namespace tw::app
