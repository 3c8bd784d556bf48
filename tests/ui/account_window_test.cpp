// The running client in its real window, with the real keyring, a fresh
// user on the test Dovecot server and the SMTP sink: an account added in the
// settings dialog's editor as a user fills it in, its mail in the main view,
// and messages moved by dragging and by the move dialog, which the server
// follows. Pictures of each state are kept for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/desktop_fixture.h"
#include "app/windows.h"
#include "service/mail_account_fixture.h"
#include "store/key_files.h"
#include "sync/test_mailbox.h"
#include "ui/page_actions.h"
#include "ui/window_snapshot.h"

namespace tw::test {
namespace {

using nlohmann::json;

const std::filesystem::path shots_dir = TW_UI_SHOTS_DIR;

// A message's id on the server, as the test tells them apart there.
std::string message_id(int n) { return "<move-" + std::to_string(n) + "@example.test>"; }

class AccountWindowTest : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        server_.emplace("dovecot_full");
        sink_ = read_peer("smtp");
        add_sink_user(sink_, server_->user(), server_->password());
        for (int n = 1; n <= 3; ++n) server_->save("INBOX", test_message(message_id(n), "Site visit " + std::to_string(n)));
        desktop_->setup_app();
        // As for a user who saved the key: no reminder covers the view.
        store::mark_recovery_key_saved(data_dir_);
        page_ = wait_for_page_of(app::kMainWindow);
        ASSERT_NE(page_, nullptr);
    }

    // A watcher notices its stop when its IDLE ends, which new mail does.
    void TearDown() override {
        if (auto state = desktop_->state()) {
            const auto accounts = state->sync->worker_accounts();
            for (const std::int64_t account : accounts) state->sync->stop_sync_worker(account);
            if (server_ && !accounts.empty()) server_->save("INBOX", test_message("<wake@example.test>", "wake"));
        }
        DesktopFixture::TearDown();
    }

    json page(const std::string& body) { return run_page_function(page_, body).value_or(json{{"script", "failed"}}); }
    bool wait(const std::string& condition) { return wait_for_page(page_, condition); }

    void shoot(const std::string& name) {
        page("await document.fonts.ready; await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));");
        EXPECT_TRUE(save_snapshot(page_, shots_dir / (name + ".png"))) << name;
    }

    // Clicks the first element under `selector` whose text starts with `label`.
    void click_text(const std::string& selector, const std::string& label) {
        ASSERT_EQ(page("const el = [...document.querySelectorAll(" + json(selector).dump() + ")].find(e => e.textContent.trim().startsWith(" +
                       json(label).dump() + ")); if (!el) return false; el.click(); return true;"),
                  true)
            << selector << " " << label;
    }

    // Sets the control `selector` picks (the nth match) as typing or
    // choosing does: its value, then the event the form listens to.
    void set_value(const std::string& selector, int nth, const std::string& value, const std::string& event = "input") {
        ASSERT_EQ(page("const el = document.querySelectorAll(" + json(selector).dump() + ")[" + std::to_string(nth) +
                       "]; if (!el) return false; el.value = " + json(value).dump() +
                       "; el.dispatchEvent(new Event(" + json(event).dump() + ", {bubbles: true}));"
                       "el.dispatchEvent(new FocusEvent('blur')); await new Promise(r => setTimeout(r, 30)); return true;"),
                  true)
            << selector << " " << nth;
    }

    void type_into(const std::string& label, const std::string& text) { ASSERT_TRUE(type_into_field(page_, label, text)) << label; }

    // Fills in the editor for the test user, as a person would: the address
    // and password, then the server settings the address did not give.
    void fill_in_the_account() {
        type_into("Email address", server_->user());
        type_into("Password", server_->password());
        type_into("Your name, as recipients see it", "Tess Tester");
        type_into("Account label in Tanglewick", "Work");
        if (page("return !!document.querySelector('.server-hint .button');") == true)
            click_text(".server-hint .button", "Show server settings");
        ASSERT_TRUE(wait("document.querySelector('.server-settings')"));
        const json& ports = server_->peer()["ports"];
        set_value(".server-fields:nth-of-type(1) .server-row input", 0, server_->peer()["tls_name"].get<std::string>());
        set_value(".server-fields:nth-of-type(1) select", 0, "tls", "change");
        set_value(".server-fields:nth-of-type(1) .server-row input", 1, std::to_string(ports["imaps"].get<int>()));
        set_value(".server-fields:nth-of-type(2) .server-row input", 0, "localhost");
        set_value(".server-fields:nth-of-type(2) select", 0, "starttls", "change");
        set_value(".server-fields:nth-of-type(2) .server-row input", 1, std::to_string(sink_["ports"]["starttls"].get<int>()));
        type_into("Sign-in name (usually your email address)", server_->user());
        ASSERT_EQ(page("const box = document.querySelector('.server-settings .check input'); if (!box.checked) box.click(); return box.checked;"),
                  true);
    }

    // Whether the server holds the message only in `mailbox`, of INBOX and it.
    bool only_in(const std::string& mailbox, int n) {
        return server_->uids_with_message_id(mailbox, message_id(n)).size() == 1 &&
               server_->uids_with_message_id("INBOX", message_id(n)).empty();
    }

    std::string row_of(int n) {
        return "[...document.querySelectorAll('.msg-row')].find(r => r.textContent.includes('Site visit " + std::to_string(n) + "'))";
    }

    std::optional<TestMailbox> server_;
    json sink_;
    WebKitWebView* page_ = nullptr;
};

TEST_F(AccountWindowTest, AddedInTheEditorItsMailShowsAndMovesFollowTheServer) {
    // No account yet: the welcome card leads to the settings dialog's editor.
    ASSERT_TRUE(wait("document.querySelector('.welcome-card .button.primary')"));
    page("document.querySelector('.welcome-card .button.primary').click();");
    ASSERT_TRUE(wait("document.querySelector('.settings-heading')?.textContent === 'Add an account'"));
    fill_in_the_account();
    shoot("account-editor-filled");

    // Saving tries both servers before the account is kept.
    click_text(".editor-foot .button.primary", "Add account");
    ASSERT_TRUE(iterate_until([&] { return page("return !!document.querySelector('.account-card');") == true; },
                              std::chrono::seconds(60)))
        << page("return document.querySelector('.account-editor .error')?.textContent ?? 'no error shown';").dump();
    EXPECT_EQ(page("return document.querySelector('.account-card').textContent.includes(" + json(server_->user()).dump() + ");"), true);
    shoot("settings-with-the-account");
    page("document.querySelector('.dialog [title=Close]').click();");
    ASSERT_TRUE(wait("!document.querySelector('.settings-heading')"));

    // The server's folders and first messages reach the sidebar and the list.
    ASSERT_TRUE(iterate_until([&] {
        return page("const names = [...document.querySelectorAll('.side-item')].map(i => i.textContent);"
                    "return ['Archive', 'Spam'].every(n => names.some(t => t.startsWith(n))) && !!(" + row_of(3) + ");") == true;
    }, std::chrono::seconds(90))) << page("return document.querySelector('.sidebar')?.textContent;").dump();
    EXPECT_EQ(page("return document.querySelectorAll('.msg-row').length;"), 3);
    shoot("main-view-with-mail");

    // A row dragged onto a folder moves there, on the server too.
    ASSERT_EQ(page("const row = " + row_of(1) + "; const data = new DataTransfer();"
                   "row.dispatchEvent(new DragEvent('dragstart', {bubbles: true, cancelable: true, dataTransfer: data}));"
                   "const target = [...document.querySelectorAll('.side-item')].find(i => i.textContent.startsWith('Archive'));"
                   "for (const type of ['dragenter', 'dragover', 'drop'])"
                   "  target.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: data}));"
                   "row.dispatchEvent(new DragEvent('dragend', {bubbles: true, dataTransfer: data})); return true;"),
              true);
    ASSERT_TRUE(wait("!(" + row_of(1) + ")"));
    EXPECT_TRUE(iterate_until([&] { return only_in("Archive", 1); }, std::chrono::seconds(60))) << "the server kept it in INBOX";

    // The move dialog, from the top bar, for the selected row.
    page(row_of(2) + ".click();");
    ASSERT_TRUE(wait("document.querySelector('[title=\"Move to folder\"]') && !document.querySelector('[title=\"Move to folder\"]').disabled"));
    page("document.querySelector('[title=\"Move to folder\"]').click();");
    ASSERT_TRUE(wait("document.querySelector('.move-item')"));
    shoot("move-dialog");
    click_text(".move-item", "Spam");
    ASSERT_TRUE(wait("!(" + row_of(2) + ")"));
    EXPECT_TRUE(iterate_until([&] { return only_in("Junk", 2); }, std::chrono::seconds(60))) << "the server kept it in INBOX";
    EXPECT_FALSE(server_->uids_with_message_id("INBOX", message_id(3)).empty());
}

}  // namespace
}  // namespace tw::test
