// The background jobs in the running client's real window: a folder kept on
// this computer exported to an mbox file from its sidebar menu, with the
// folder chosen in the program's own folder dialog, the job bar showing the
// export's progress and then what it wrote. Pictures of the export dialog and
// of the job bar running and finished are kept for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/desktop_fixture.h"
#include "app/windows.h"
#include "store/db/query.h"
#include "store/key_files.h"
#include "ui/file_chooser.h"
#include "ui/mail_fixture.h"
#include "ui/window_snapshot.h"

namespace tw::test {
namespace {

using nlohmann::json;

const std::filesystem::path shots_dir = TW_UI_SHOTS_DIR;

// The fixture's first account and its folder "Old projects", kept only on
// this computer, which the test fills with the inbox's messages so that the
// export runs long enough to be watched.
constexpr std::int64_t old_projects = 40;
constexpr int inbox_messages = 3000;

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Lines of `file` that begin with `prefix`.
int lines_starting(const std::filesystem::path& file, const std::string& prefix) {
    std::ifstream in(file, std::ios::binary);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.starts_with(prefix) ? 1 : 0;
    return n;
}

class JobWindowTest : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        desktop_->setup_app();
        view_ = wait_for_page_of(app::kMainWindow);
        ASSERT_NE(view_, nullptr);
        ASSERT_NE(desktop_->state(), nullptr);
        {
            auto db = desktop_->state()->db.lock();
            fill_mail(*db, data_dir_, inbox_messages);
            store::db::execute(*db, "UPDATE messages SET folder_id = ?1 WHERE folder_id = 1", {old_projects});
        }
        total_ = store::db::query_one(*desktop_->state()->db.lock(), "SELECT count(*) FROM messages WHERE folder_id = ?1",
                                      {old_projects}, store::db::read_integer);
        store::mark_recovery_key_saved(data_dir_);
        // The page before the reload may already list the folder, and on a
        // busy machine still answers for a while after the reload began.
        ASSERT_EQ(page("window.__beforeReload = true; return true;"), true);
        webkit_web_view_reload(view_);
        ASSERT_TRUE(wait("!window.__beforeReload && "
                         "[...document.querySelectorAll('.side-label')].some(l => l.textContent === 'Old projects')"));
    }

    // The job's thread ends right after its last report; none outlives the
    // test's data folder.
    void TearDown() override {
        EXPECT_TRUE(iterate_until([] { return threads_named("tg-export") == 0; }));
        DesktopFixture::TearDown();
    }

    json page(const std::string& body) { return run_page_function(view_, body).value_or(json{{"script", "failed"}}); }
    bool wait(const std::string& condition) { return wait_for_page(view_, condition); }

    void shoot(const std::string& name) {
        page("await document.fonts.ready; await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));");
        EXPECT_TRUE(save_snapshot(view_, shots_dir / (name + ".png"))) << name;
    }

    WebKitWebView* view_ = nullptr;
    std::int64_t total_ = 0;  // the messages of "Old projects"
};

TEST_F(JobWindowTest, ExportsAFolderFromItsMenuToAnMboxFileWithTheJobBarShowingIt) {
    const std::filesystem::path exports = dir_.path() / "exports";
    std::filesystem::create_directories(exports);
    // Every "job-progress" the page receives, in order.
    page("window.__jobEvents = []; window.tanglewick.listenEvent('job-progress', p => window.__jobEvents.push(p));");

    page("const item = [...document.querySelectorAll('.side-item')].find(i => i.querySelector('.side-label')?.textContent === 'Old projects');"
         "const r = item.getBoundingClientRect();"
         "item.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, clientX: r.left + 20, clientY: r.top + 8}));");
    ASSERT_TRUE(wait("[...document.querySelectorAll('.menu-item')].some(i => i.textContent === 'Export this folder…')"));
    page("[...document.querySelectorAll('.menu-item')].find(i => i.textContent === 'Export this folder…').click();");
    ASSERT_TRUE(wait("document.querySelector('.dialog-head h2')?.textContent === 'Export mail'"));
    // The count as the page writes numbers in the locale it runs in.
    const std::string grouped = page("return (" + std::to_string(total_) + ").toLocaleString();").get<std::string>();
    EXPECT_EQ(page("return [...document.querySelectorAll('.export-folder')].filter(f => f.querySelector('input').checked)"
                   ".map(f => [f.querySelector('.export-folder-name').textContent, f.querySelector('small').textContent]);"),
              json::array({json::array({"On this computer › Old projects", grouped})}));
    EXPECT_EQ(page("return document.querySelector('input[name=\"export-format\"]').checked;"), true);
    shoot("export-dialog");

    // A fast machine can finish the export between two looks at the page, so
    // the page itself notes the running bar the moment it is drawn.
    page("window.__sawRunning = false;"
         "const seen = () => document.querySelector('.job-bar.running .job-text b')?.textContent === 'Exporting…';"
         "new MutationObserver(() => { if (seen()) window.__sawRunning = true; })"
         ".observe(document.body, {childList: true, subtree: true, characterData: true, attributes: true});");
    page("[...document.querySelectorAll('.dialog-foot button')].find(b => b.textContent === 'Choose where and export').click();");
    ASSERT_TRUE(choose_folder_in_dialog("Choose where to put the export", exports));
    ASSERT_TRUE(wait("!document.querySelector('.dialog')"));

    ASSERT_TRUE(wait("window.__sawRunning === true")) << page("return window.__jobEvents;").dump();
    if (page("return !!document.querySelector('.job-bar.running');") == true) shoot("job-bar-running");

    const std::filesystem::path root = exports / ("Tanglewick export " + today());
    const std::string summary = "Exported " + grouped + " messages from 1 folder to " + root.string() + ".";
    ASSERT_TRUE(iterate_until([&] { return page("return document.querySelector('.job-summary')?.textContent ?? null;") == summary; },
                              std::chrono::seconds(150)))
        << page("return document.querySelector('.job-bar')?.textContent ?? null;").dump();
    EXPECT_EQ(page("return document.querySelectorAll('.job-bar.failed').length;"), 0);
    shoot("job-bar-finished");

    // The page saw the export running with a folder's label before its end.
    const json events = page("return window.__jobEvents;");
    ASSERT_GE(events.size(), 2U);
    EXPECT_EQ(events.front()["finished"], false);
    EXPECT_EQ(events.front()["kind"], "export");
    EXPECT_EQ(events.front()["text"], "On this computer › Old projects");
    EXPECT_EQ(events.back()["finished"], true);
    EXPECT_EQ(events.back()["total"], total_);

    // One mbox file for the folder, with one separator and status per message.
    const std::filesystem::path mbox = root / "Work" / "On this computer" / "Old projects.mbox";
    ASSERT_TRUE(std::filesystem::is_regular_file(mbox)) << mbox;
    EXPECT_EQ(lines_starting(mbox, "X-Mozilla-Status: "), total_);
    std::ifstream in(mbox, std::ios::binary);
    std::string first;
    std::getline(in, first);
    EXPECT_TRUE(first.starts_with("From ") && first.find('@') != std::string::npos) << first;

    // Closing the finished job's bar dismisses the job.
    page("document.querySelector('.job-bar [title=\"Close\"]').click();");
    ASSERT_TRUE(wait("!document.querySelector('.job-bar')"));
    EXPECT_TRUE(iterate_until([&] { return page("return (await window.tanglewick.callCommand('job_status')) === null;") == true; }));
}

}  // namespace
}  // namespace tw::test
