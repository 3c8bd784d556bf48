// The unlock window of the running client in its real WebKitGTK window, on
// the real keyring: a store whose key the keyring lost is opened by typing
// its recovery key, the main window follows, and the settings' General page
// with the recovery key, export, backup and restore dialogs over it show
// what the program holds. Each state is kept as a picture for a person to
// look at.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "app/desktop_fixture.h"
#include "app/unlock_window.h"
#include "app/windows.h"
#include "store/db/connection.h"
#include "store/db/folders.h"
#include "store/db/schema.h"
#include "store/key_files.h"
#include "store/keyring_test_support.h"
#include "store/open_store.h"
#include "store/secret_entries.h"
#include "store/store_layout.h"
#include "store/unlock.h"
#include "store/unlock_state.h"
#include "ui/mail_fixture.h"
#include "ui/window_snapshot.h"

namespace tw::test {
namespace {

using nlohmann::json;

const std::filesystem::path shots_dir = TW_UI_SHOTS_DIR;

// As a person types it: lower case, spaces for the dashes.
std::string typed_loosely(std::string key) {
    for (char& c : key) c = c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

class UnlockWindowTest : public DesktopFixture {
protected:
    void TearDown() override {
        DesktopFixture::TearDown();
        store::set_unlock_state("");
    }

    // A store with mail, made as an earlier run would have, whose key is
    // saved by the user and then lost by the keyring; answers its recovery key.
    std::string make_store_with_lost_key() {
        store::open_store(data_dir_);
        {
            store::db::Connection connection =
                store::db::open_database(data_dir_ / store::database_file_name, store::db::worker_cache_kib);
            store::db::migrate(connection);
            fill_mail(connection, data_dir_, 60);
            // One made as the program makes them, with the store's mark on its path.
            store::db::create_local_folder(connection, 1, "Kept receipts", std::nullopt);
        }
        // No reminder covers the windows.
        store::mark_recovery_key_saved(data_dir_);
        std::string key = store::read_recovery_key(data_dir_);
        store::delete_secret(store::store_key_entry);
        return key;
    }

    json page(const std::string& label, const std::string& body) {
        return run_page_function(view(label), body).value_or(json{{"script", "failed"}});
    }
    bool wait(const std::string& label, const std::string& condition) { return wait_for_page(view(label), condition); }
    std::string text_of(const std::string& label, const std::string& selector) {
        json value = page(label, "return document.querySelector(" + json(selector).dump() + ")?.innerText ?? null;");
        return value.is_string() ? value.get<std::string>() : "(none)";
    }

    // Types into the recovery key field one character at a time.
    void type_key(const std::string& text) {
        page(app::kUnlockWindow,
             "const field = document.querySelector('.unlock-code'); field.focus(); field.value = '';"
             "field.dispatchEvent(new Event('input', {bubbles: true}));"
             "for (const c of " + json(text).dump() + ") {"
             "  field.value += c; field.dispatchEvent(new InputEvent('input', {bubbles: true, data: c}));"
             "  await new Promise(r => setTimeout(r, 0)); }");
    }

    void click(const std::string& label, const std::string& selector) {
        page(label, "document.querySelector(" + json(selector).dump() + ").click();");
    }

    // Escape as the focused element gets it.
    void press_escape(const std::string& label) {
        page(label, "(document.activeElement ?? document.body).dispatchEvent("
                    "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true, cancelable: true}));");
    }

    // Fonts and two painted frames first, so the picture shows the page.
    void shoot(const std::string& label, const std::string& name) {
        page(label, "await document.fonts.ready; await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));");
        EXPECT_TRUE(save_snapshot(view(label), shots_dir / (name + ".png"))) << name;
    }
};

TEST_F(UnlockWindowTest, TheRecoveryKeyTypedIntoTheWindowOpensTheMail) {
    const std::string recovery_key = make_store_with_lost_key();
    desktop_->setup_app();
    ASSERT_NE(wait_for_page_of(app::kUnlockWindow), nullptr);
    ASSERT_TRUE(wait(app::kUnlockWindow, "document.activeElement?.classList.contains('unlock-code')"))
        << "the key field takes focus";
    EXPECT_EQ(text_of(app::kUnlockWindow, ".unlock-step h1"), "Unlock your mail");
    EXPECT_FALSE(has_window(app::kMainWindow));
    shoot(app::kUnlockWindow, "unlock-window");

    // A well-formed key that is not this store's.
    type_key("k7qf 2m9d xr4t 8wpl c3vn h6jb y5zs");
    EXPECT_EQ(page(app::kUnlockWindow, "return document.querySelector('.unlock-code').value;"),
              "K7QF 2M9D XR4T 8WPL C3VN H6JB Y5ZS");
    click(app::kUnlockWindow, ".unlock-actions .button.primary");
    ASSERT_TRUE(wait(app::kUnlockWindow, "document.querySelector('.unlock-error')"));
    EXPECT_NE(text_of(app::kUnlockWindow, ".unlock-error"), "");
    EXPECT_TRUE(wait(app::kUnlockWindow, "document.activeElement?.classList.contains('unlock-code')"));
    EXPECT_EQ(text_of(app::kUnlockWindow, ".unlock-actions .button.primary"), "Unlock");
    EXPECT_TRUE(has_window(app::kUnlockWindow));
    shoot(app::kUnlockWindow, "unlock-window-wrong-key");

    type_key(typed_loosely(recovery_key));
    click(app::kUnlockWindow, ".unlock-actions .button.primary");
    ASSERT_TRUE(iterate_until([&] { return has_window(app::kMainWindow) && !has_window(app::kUnlockWindow); },
                              std::chrono::seconds(120)));
    ASSERT_NE(desktop_->state(), nullptr);
    ASSERT_NE(wait_for_page_of(app::kMainWindow), nullptr);

    // The General page over the unlocked store.
    const std::string main = app::kMainWindow;
    ASSERT_TRUE(wait(main, "[...document.querySelectorAll('.side-item')].some(i => i.textContent.includes('Settings'))"));
    page(main, "[...document.querySelectorAll('.side-item')].find(i => i.textContent.includes('Settings')).click();");
    ASSERT_TRUE(wait(main, "document.querySelector('.settings-nav-item')"));
    page(main, "[...document.querySelectorAll('.settings-nav-item')].find(i => i.textContent === 'General').click();");
    ASSERT_TRUE(wait(main, "document.querySelector('.settings-section .settings-small')"));
    EXPECT_EQ(text_of(main, ".encryption-status").rfind("Encrypted. Your mail, the search index and settings", 0), 0u)
        << text_of(main, ".encryption-status");
    EXPECT_EQ(text_of(main, ".settings-section .settings-small"),
              "Your recovery key is saved. Showing it again asks for your password first.");
    EXPECT_EQ(page(main, "return [...document.querySelectorAll('.archive-choice span')].map(s => s.textContent);"),
              (json{"Work: archive moves mail to", "Personal: archive moves mail to"}));
    // Folders on this computer by the names the user gave them, not as the store marks them.
    EXPECT_EQ(page(main, "return [...document.querySelectorAll('.archive-choice option')].map(o => o.textContent)"
                         ".filter(t => t.endsWith('(on this computer)'));"),
              (json{"Old projects › 2019 (on this computer)", "Kept receipts (on this computer)", "Old projects (on this computer)",
                    "Letters (on this computer)"}));
    EXPECT_NE(text_of(main, ".general-page").find(data_dir_.string()), std::string::npos) << "the data folder is shown";
    shoot(main, "settings-general");
    page(main, "const p = document.querySelector('.settings-page'); p.scrollTop = p.scrollHeight;");
    shoot(main, "settings-general-end");

    // A check box reaches the program's settings.
    page(main, "[...document.querySelectorAll('label.check')].find(l => l.textContent.includes('inside attachments'))"
               ".querySelector('input').click();");
    ASSERT_TRUE(iterate_until([&] {
        return call_from_page(main, "get_settings", json::object())["resolved"].value("index_attachments", "") == "1";
    }));

    // Without a desktop's confirmation in tests, the key shows at once.
    page(main, "[...document.querySelectorAll('.settings-section button')].find(b => b.textContent === 'Show recovery key').click();");
    ASSERT_TRUE(wait(main, "document.querySelector('.recovery-code')"));
    EXPECT_EQ(text_of(main, ".recovery-code"), recovery_key);
    shoot(main, "recovery-key-dialog");
    press_escape(main);
    ASSERT_TRUE(wait(main, "!document.querySelector('.recovery-code') && document.querySelector('.general-page')"))
        << "Escape closes only the dialog over the settings";

    // The export and backup section, and each of its dialogs over the settings.
    page(main, "document.querySelector('.export-backup-section').scrollIntoView({block: 'center'});");
    shoot(main, "settings-export-backup");
    struct Opened {
        const char* button;
        const char* title;
        const char* shot;
    };
    const Opened dialogs[] = {{"Export mail…", "Export mail", "export-dialog-from-settings"},
                              {"Back up…", "Back up", "backup-dialog"},
                              {"Restore a backup…", "Restore a backup", "restore-dialog"}};
    for (const auto& [button, title, shot] : dialogs) {
        page(main, "[...document.querySelectorAll('.export-backup-section button')].find(b => b.textContent === " +
                       json(button).dump() + ").click();");
        const std::string titles = "[...document.querySelectorAll('.dialog-head h2')].map(h => h.textContent).join('|')";
        ASSERT_TRUE(wait(main, titles + " === " + json(std::string("Settings|") + title).dump())) << title;
        shoot(main, shot);
        press_escape(main);
        ASSERT_TRUE(wait(main, titles + " === 'Settings'")) << title;
    }
}

TEST_F(UnlockWindowTest, ALockedKeyringShowsWhyTheMailCouldNotOpen) {
    store::open_store(data_dir_);
    lock_default_keyring();
    desktop_->setup_app();
    ASSERT_NE(wait_for_page_of(app::kUnlockWindow), nullptr);
    ASSERT_TRUE(wait(app::kUnlockWindow, "document.querySelector('.unlock-step h1')?.textContent === 'Tanglewick could not open'"));
    EXPECT_EQ(text_of(app::kUnlockWindow, ".unlock-step p").rfind("could not read Tanglewick's key from your desktop's keyring", 0), 0u)
        << text_of(app::kUnlockWindow, ".unlock-step p");
    EXPECT_EQ(page(app::kUnlockWindow, "return !!document.querySelector('[title=\"Close Tanglewick\"]');"), true);
    shoot(app::kUnlockWindow, "unlock-window-failed");
}

// The window as the start-up leaves it while an older plain database is
// encrypted: the state the encryption thread keeps until it is done.
TEST_F(UnlockWindowTest, WhileEncryptingThereIsNoWayOut) {
    store::set_unlock_state("encrypting");
    desktop_->open_window(app::unlock_window_spec());
    ASSERT_NE(wait_for_page_of(app::kUnlockWindow), nullptr);
    ASSERT_TRUE(wait(app::kUnlockWindow, "document.querySelector('.unlock-step h1')?.textContent === 'Encrypting your mail'"));
    EXPECT_EQ(page(app::kUnlockWindow, "return document.querySelector('[title=\"Close Tanglewick\"]') === null;"), true);
    shoot(app::kUnlockWindow, "unlock-window-encrypting");
    store::set_unlock_state("unlock");
    EXPECT_TRUE(wait(app::kUnlockWindow, "document.querySelector('[title=\"Close Tanglewick\"]')"))
        << "the way out comes back with the next state";
}

}  // namespace
}  // namespace tw::test
