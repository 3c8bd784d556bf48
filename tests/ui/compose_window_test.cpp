// The compose window of the running client, writing through an account on
// the test Dovecot server and the SMTP sink: what the tool row and a file
// dropped on the window make of the saved draft on the server, how the
// window ends after a send, and the question a close request asks first.
// Pictures of the composer are kept for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "app/desktop_fixture.h"
#include "app/window_events.h"
#include "app/windows.h"
#include "content/message_text.h"
#include "service/account_operations.h"
#include "service/mail_account_fixture.h"
#include "shellkit/window_event.h"
#include "store/db/query.h"
#include "ui/composer_typing.h"
#include "ui/window_snapshot.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path shots_dir = TW_UI_SHOTS_DIR;

class ComposeWindowTest : public DesktopFixture {
protected:
    void SetUp() override {
        server.emplace("dovecot_full");
        sink = read_peer("smtp");
        add_sink_user(sink, server->user(), server->password());
        // The client trusts the system's authorities; here that is the
        // test servers' own.
        ::setenv("SSL_CERT_FILE", server->peer()["ca_cert"].get<std::string>().c_str(), 1);
        DesktopFixture::SetUp();
        desktop_->setup_app();
        ASSERT_NE(wait_for_page_of(app::kMainWindow), nullptr);
        ASSERT_NE(desktop_->state(), nullptr);
        marker = "c" + std::to_string(getpid()) + "x" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        account = service::save_account(*desktop_->state(), std::nullopt, mail_account_input(*server, sink)).id;
    }

    // A watcher notices its stop when its IDLE ends: new mail ends it.
    void TearDown() override {
        if (auto state = desktop_->state()) {
            const auto accounts = state->sync->worker_accounts();
            for (std::int64_t id : accounts) state->sync->stop_sync_worker(id);
            if (!accounts.empty()) server->save("INBOX", test_message("<wake@example.test>", "wake"));
        }
        DesktopFixture::TearDown();
        ::unsetenv("SSL_CERT_FILE");
    }

    // Opens a new message to Ann from the account and answers its window's
    // label once the composer is ready.
    std::string open_composer() {
        EXPECT_EQ(call_from_page(app::kMainWindow, "open_compose",
                                 {{"mode", "new"}, {"id", nullptr}, {"accountId", account},
                                  {"to", "Ann <ann@example.test>"}, {"stash", nullptr}}),
                  (json{{"resolved", nullptr}}));
        std::string label;
        iterate_until([&] {
            for (const std::string& open : application_->window_labels()) {
                if (open.starts_with(app::kComposePrefix)) label = open;
            }
            return !label.empty();
        });
        if (label.empty() || wait_for_page_of(label) == nullptr) return "";
        page_ = view(label);
        if (!wait_for_page(page_, "document.querySelector('[title=\"Send (Ctrl+Enter)\"]:not([disabled])')")) return "";
            fill("Subject", "Plan " + marker);
        return label;
    }

    json page(const std::string& body) { return run_page_function(page_, body).value_or(json{{"script", "failed"}}); }

    // Puts `text` into the composer's field labelled `label` as typing does.
    void fill(const std::string& label, const std::string& text) {
        page("const input = [...document.querySelectorAll('.compose-label')]"
             ".find(l => l.firstChild.textContent === " + json(label).dump() + ").querySelector('input');"
             "input.value = " + json(text).dump() + "; input.dispatchEvent(new Event('input', {bubbles: true})); return true;");
    }

    std::string red_line() { return page("return document.querySelector('.composer-status.error')?.textContent ?? '';"); }

    void click(const std::string& title) {
        page("document.querySelector('[title=\"" + title + "\"]').click(); return true;");
    }

    void shoot(const std::string& name) {
        page("await document.fonts.ready; await new Promise(r => setTimeout(r, 200)); return true;");
        EXPECT_TRUE(save_snapshot(page_, shots_dir / (name + ".png"))) << name;
    }

    // The raw messages of a server folder.
    std::vector<std::string> on_server(const std::string& mailbox) {
        std::vector<std::string> raws;
        for (std::uint32_t uid : server->uids(mailbox)) {
            std::string out = server->doveadm("fetch -u " + shell_quoted(server->user()) + " text mailbox " +
                                              shell_quoted(mailbox) + " uid " + std::to_string(uid));
            // doveadm puts "text:" on a line of its own before the message.
            raws.push_back(out.substr(out.find('\n') + 1));
        }
        return raws;
    }

    std::optional<TestMailbox> server;
    json sink;
    std::string marker;
    std::int64_t account = 0;
    WebKitWebView* page_ = nullptr;
};

TEST_F(ComposeWindowTest, TheSavedDraftHoldsTheToolRowsTagsAndADroppedFile) {
    const std::string label = open_composer();
    ASSERT_FALSE(label.empty());
    const json typed = page(std::string(kTypeBoldWordAndLink) + "return area.innerHTML;");
    ASSERT_TRUE(typed.is_string()) << typed.dump();

    // The shell's way in for a drop: the window-event handler lets the file
    // be attached, and the page hears of its path.
    const fs::path file = dir_.path() / "site-plan.pdf";
    std::ofstream(file, std::ios::binary) << "%PDF-1.4 plan " << marker;
    auto dropped = shell::WindowEvent::of(shell::WindowEvent::Kind::files_dropped, label);
    dropped.paths = {file};
    app::window_event_handler(*desktop_, dropped);
    application_->events().emit_to(label, shell::kFileDropEvent, {{"type", "drop"}, {"paths", {file.string()}}});
    ASSERT_TRUE(wait_for_page(page_, "document.querySelector('.attachment-chip[title=" + json(file.string()).dump() +
                                         "]')"));
    shoot("compose-window-draft");

    click("Save draft (Ctrl+S)");
    ASSERT_TRUE(wait_for_page(page_, "document.querySelector('.composer-status').textContent.startsWith('Draft saved at')"))
        << page("return document.querySelector('.composer-status').textContent;").dump();
    std::vector<std::string> drafts;
    ASSERT_TRUE(iterate_until([&] { return !(drafts = on_server("Drafts")).empty(); }, std::chrono::seconds(60)));
    ASSERT_EQ(drafts.size(), 1u);
    ASSERT_NE(drafts[0].find(marker), std::string::npos);
    const auto parsed = content::parse_message(drafts[0]);
    ASSERT_TRUE(parsed);
    const std::string html = content::first_html_body(*parsed).value_or("");
    std::cout << "[draft] " << html << "\n";
    EXPECT_NE(html.find("<b>world</b>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"https://example.com/plan\">"), std::string::npos) << html;
    EXPECT_EQ(html.find("style="), std::string::npos) << html;
    EXPECT_NE(drafts[0].find("site-plan.pdf"), std::string::npos) << "the dropped file is not in the draft";
}

// The page's window.close() and the view's close request (WebDriver's close
// window) hold to the title bar's rule: a written message is asked about.
TEST_F(ComposeWindowTest, ACloseRequestAsksBeforeAWrittenMessageGoes) {
    const std::string label = open_composer();
    ASSERT_FALSE(label.empty());
    const std::string asking = "document.querySelector('.dialog h2')?.textContent === 'Save this message as a draft?'";
    const auto answer = [this](const std::string& button) {
        page("[...document.querySelectorAll('.dialog .button')].find(b => b.textContent.trim() === " +
             json(button).dump() + ").click(); return true;");
    };
    page("window.close(); return true;");
    ASSERT_TRUE(wait_for_page(page_, asking)) << page("return document.body.innerText;").dump();
    shoot("compose-window-close-request");
    answer("Keep writing");
    ASSERT_TRUE(wait_for_page(page_, "!document.querySelector('.dialog')"));

    webkit_web_view_try_close(page_);
    ASSERT_TRUE(wait_for_page(page_, asking));
    EXPECT_TRUE(has_window(label));
    answer("Don't save");
    ASSERT_TRUE(iterate_until([&] { return !has_window(label); })) << "the window stayed";
}

TEST_F(ComposeWindowTest, TheWindowClosesOnceTheServerTookTheMessage) {
    const std::string label = open_composer();
    ASSERT_FALSE(label.empty());
    click("Send (Ctrl+Enter)");
    ASSERT_TRUE(iterate_until([&] { return !has_window(label); }, std::chrono::seconds(60))) << "the window stayed";
    EXPECT_EQ(sink_records_with(sink, marker).size(), 1u);
}

TEST_F(ComposeWindowTest, ASentMessageWhoseCopyWasNotKeptSaysSoAndCannotBeSentAgain) {
    const std::string label = open_composer();
    ASSERT_FALSE(label.empty());
    desktop_->state()->db.lock()->execute_batch(
        "CREATE TEMP TRIGGER refuse_copy BEFORE INSERT ON messages BEGIN "
        "SELECT RAISE(ABORT, 'database or disk is full'); END");
    click("Send (Ctrl+Enter)");
    ASSERT_TRUE(wait_for_page(page_, "document.querySelector('.toast')?.textContent.includes('Sent folder')"))
        << page("return document.body.innerText;").dump();
    EXPECT_EQ(sink_records_with(sink, marker).size(), 1u);
    EXPECT_TRUE(has_window(label));
    EXPECT_EQ(page("return document.querySelector('.window-note')?.textContent ?? null;"), "Your message was sent.");
    EXPECT_EQ(page("return document.querySelector('[title=\"Send (Ctrl+Enter)\"]') === null;"), true);
    shoot("compose-window-sent-with-warning");
}

TEST_F(ComposeWindowTest, TheRecipientErrorGoesWithItsCauseAndTheCloseQuestionShowsOnlyItsOwnFailure) {
    const std::string label = open_composer();
    ASSERT_FALSE(label.empty());
    fill("To", "");
    click("Send (Ctrl+Enter)");
    EXPECT_EQ(red_line(), "Add at least one recipient.");
    fill("To", "Ann <ann@example.test>");
    EXPECT_EQ(red_line(), "");

    fill("To", "");
    click("Send (Ctrl+Enter)");
    page("const area = document.querySelector('.editor-area'); area.focus();"
         "document.execCommand('insertText', false, 'Half a thought'); return true;");
    EXPECT_EQ(red_line(), "Add at least one recipient.");
    page("document.querySelector('.window-bar [title=\"Close\"]').click(); return true;");
    ASSERT_TRUE(wait_for_page(page_, "document.querySelector('.dialog[aria-label=\"Save this message as a draft?\"]')"));
    EXPECT_EQ(page("return document.querySelector('.dialog .dialog-error').textContent;"), "");
    EXPECT_EQ(page("return document.querySelector('.dialog').innerText.includes('recipient');"), false);
    shoot("compose-window-close-question");

    // The draft cannot be kept on this computer: the question's own save
    // fails, and says so in its own foot.
    desktop_->state()->db.lock()->execute_batch(
        "CREATE TEMP TRIGGER refuse_draft BEFORE INSERT ON messages BEGIN "
        "SELECT RAISE(ABORT, 'database or disk is full'); END");
    page("[...document.querySelectorAll('.dialog-foot button')].find(b => b.textContent === 'Save draft').click(); return true;");
    ASSERT_TRUE(wait_for_page(page_, "document.querySelector('.dialog .dialog-error').textContent !== ''"));
    const json failure = page("return document.querySelector('.dialog .dialog-error').textContent;");
    EXPECT_EQ(red_line(), failure.get<std::string>());
    // Each of its buttons in one row under the error, none cut short.
    EXPECT_EQ(page("const e = document.querySelector('.dialog .dialog-error').getBoundingClientRect();"
                   "const tops = [...document.querySelectorAll('.dialog-foot button')].map(b => b.getBoundingClientRect().top);"
                   "return tops.every(t => t === tops[0] && t >= e.bottom);"),
              true)
        << failure.dump();
    shoot("compose-window-close-question-failed-save");
    EXPECT_TRUE(has_window(label));
    page("[...document.querySelectorAll('.dialog-foot button')].find(b => b.textContent === \"Don't save\").click(); return true;");
    EXPECT_TRUE(iterate_until([&] { return !has_window(label); }));
}

}  // namespace
}  // namespace tw::test
