// The running client's front end in its real WebKitGTK window, over its own
// store filled with generated mail and answered by the program's commands:
// the list shows the store's messages, opens, searches and sorts, the
// settings show their pages, and each state is kept as a picture for a
// person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/desktop_fixture.h"
#include "app/windows.h"
#include "records/view.h"
#include "store/db/list_views.h"
#include "store/key_files.h"
#include "ui/mail_fixture.h"
#include "ui/page_actions.h"
#include "ui/window_snapshot.h"

namespace tw::test {
namespace {

using nlohmann::json;

const std::filesystem::path shots_dir = TW_UI_SHOTS_DIR;

// Small enough to set up in a moment, large enough to page and jump.
constexpr int big_inbox = 6000;

// A count as the page writes it in English: digits in groups of three.
std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

records::View inbox_view() {
    records::View view;
    view.kind = "role";
    view.role = "inbox";
    return view;
}

class MainWindowTest : public DesktopFixture {
protected:
    // The client's database, held until the answer goes.
    auto db() { return desktop_->state()->db.lock(); }

    // The mail goes into the started client's store; the page, which found
    // no account at first, is loaded again to show it.
    void SetUp() override {
        DesktopFixture::SetUp();
        desktop_->setup_app();
        view_ = wait_for_page_of(app::kMainWindow);
        ASSERT_NE(view_, nullptr);
        ASSERT_NE(desktop_->state(), nullptr);
        fill_mail(*db(), data_dir_, big_inbox);
        // As for a user who saved the key: no reminder covers the view.
        store::mark_recovery_key_saved(data_dir_);
        // The page before the reload may already list the new mail: only
        // the reloaded one counts, or the reload wipes the rows waited for.
        ASSERT_EQ(page("window.twBeforeReload = true; return true;"), true);
        note_faces_at_first_rows();
        webkit_web_view_reload(view_);
        // A busy machine takes long to list the first of thousands of rows.
        ASSERT_TRUE(iterate_until(
            [&] {
                return page("return !window.twBeforeReload && document.querySelectorAll('.msg-row').length > 10;") ==
                       true;
            },
            std::chrono::seconds(120)));
    }


    // From the next page on: the state of the product font's upright faces
    // when the first rows enter the document (window.twFacesAtRows).
    void note_faces_at_first_rows() {
        WebKitUserScript* script = webkit_user_script_new(
            "new MutationObserver((_, seen) => {"
            "  if (!document.querySelector('.msg-row')) return;"
            "  seen.disconnect();"
            "  window.twFacesAtRows = [...document.fonts].filter((f) => f.style === 'normal').map((f) => f.status);"
            "}).observe(document, { childList: true, subtree: true });",
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), script);
        webkit_user_script_unref(script);
    }

    // Runs `body` in the page (an async function body) and answers its value.
    json page(const std::string& body) { return run_page_function(view_, body).value_or(json{{"script", "failed"}}); }

    bool wait(const std::string& condition) { return wait_for_page(view_, condition); }

    // Waits for the fonts and two painted frames, then keeps two pictures:
    // the web view's own, and the X screen as the window shows it there.
    void shoot(const std::string& name) {
        page("await document.fonts.ready; await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));");
        EXPECT_TRUE(save_snapshot(view_, shots_dir / (name + ".png"))) << name;
        iterate_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
        const std::string screen = "import -window root '" + (shots_dir / (name + "-screen.png")).string() + "'";
        EXPECT_EQ(std::system(screen.c_str()), 0) << screen;
    }

    void click(const std::string& selector) {
        ASSERT_EQ(page("const el = document.querySelector(" + json(selector).dump() + "); if (!el) return false; el.click(); return true;"),
                  true)
            << selector;
    }

    // Clicks the button or item whose own text is exactly `label`.
    void click_text(const std::string& selector, const std::string& label) {
        ASSERT_EQ(page("const el = [...document.querySelectorAll(" + json(selector).dump() + ")].find(e => e.textContent.trim() === " +
                       json(label).dump() + "); if (!el) return false; el.click(); return true;"),
                  true)
            << selector << " " << label;
    }

    // Types `text` into the field labelled `label`, then leaves it.
    void type_into(const std::string& label, const std::string& text) { ASSERT_TRUE(type_into_field(view_, label, text)) << label; }

    void press(const std::string& key) {
        page("window.dispatchEvent(new KeyboardEvent('keydown', {key: " + json(key).dump() + ", bubbles: true}));");
    }

    WebKitWebView* view_ = nullptr;
};

TEST_F(MainWindowTest, ShowsTheStoresInboxInTheProductsLook) {
    auto first = store::db::list_view_page(*db(), std::nullopt, inbox_view(), 0, 1).at(0);
    auto counts = store::db::view_counts(*db(), std::nullopt, inbox_view());
    EXPECT_EQ(page("return document.querySelector('.msg-row').dataset.id;"), std::to_string(first.id));
    EXPECT_EQ(page("return document.querySelector('.msg-row .subject').textContent;"), first.subject);
    ASSERT_TRUE(wait("document.querySelector('.list-count').textContent === " + json(grouped(counts.unread) + " unread").dump()))
        << page("return document.querySelector('.list-count').textContent;");
    EXPECT_EQ(page("return document.querySelector('.list-body').offsetHeight / 38;"), 200);
    // Drawn in the product font from the first rows on: laid out in a
    // fallback first, the page took WebKit's costly search for it and a
    // second layout when the font came.
    EXPECT_EQ(page("return window.twFacesAtRows;"), json::array({"loaded", "loaded", "loaded", "loaded"}));
    EXPECT_EQ(page("await document.fonts.ready; return ['400', '600', '700'].every(w => document.fonts.check(w + ' 14.5px \"Finlandica Variable\"'));"),
              true);
    EXPECT_EQ(page("return getComputedStyle(document.body).fontFamily.startsWith('\"Finlandica Variable\"');"), true);
    EXPECT_EQ(page("return getComputedStyle(document.body).backgroundColor;"), "rgb(251, 248, 243)");
    // Markup in a subject and a sender is shown as text.
    EXPECT_EQ(page("const row = [...document.querySelectorAll('.msg-row')].find(r => r.textContent.includes('Quarterly'));"
                   "return [row.querySelector('.subject').textContent, row.querySelectorAll('b, script, img').length, window.__pwned ?? null];"),
              json::array({"<b>Quarterly numbers</b> & <script>window.__pwned = true</script>", 0, nullptr}));
    shoot("main-window");
}

TEST_F(MainWindowTest, OpensAMessageInTheReadingPane) {
    click(".msg-row:nth-child(3)");
    ASSERT_TRUE(wait("document.querySelector('.reader-subject') && document.querySelector('.message-frame').offsetHeight > 60"));
    EXPECT_EQ(page("const d = document.querySelector('.message-frame').contentDocument; await d.fonts.ready;"
                   "return d.fonts.check('15px \"Finlandica Variable\"') && getComputedStyle(d.body).fontFamily.startsWith('\"Finlandica');"),
              true);
    shoot("reading-pane");
}

TEST_F(MainWindowTest, SearchesTheStoreAndMarksTheMatches) {
    page("const box = document.querySelector('.search-box input'); box.value = 'budget';"
         "box.dispatchEvent(new Event('input', {bubbles: true}));");
    ASSERT_TRUE(wait("document.querySelector('.list-title')?.textContent === 'Search — all mail' && document.querySelector('.msg-row mark')"));
    EXPECT_EQ(page("return /^[\\d,]+ results · (under 1 ms|[\\d,]+ ms)$/.test(document.querySelector('.list-count').textContent);"), true);
    shoot("search-results");
}

TEST_F(MainWindowTest, SortsBySubjectAndPagesOnScrolling) {
    click(".list-header [data-col=subject]");
    ASSERT_TRUE(wait("document.querySelector('.list-header [data-col=subject] .icon')"));
    records::View by_subject = inbox_view();
    by_subject.sort = "subject";
    by_subject.desc = false;
    auto first = store::db::list_view_page(*db(), std::nullopt, by_subject, 0, 1).at(0);
    ASSERT_TRUE(wait("document.querySelector('.msg-row')?.dataset.id === " + json(std::to_string(first.id)).dump()));
    // Scrolled to the end at every look, as a person would keep scrolling:
    // a list still settling after the sort may draw itself at the top again.
    ASSERT_TRUE(wait("(() => { const el = document.querySelector('.list-scroll'); el.scrollTop = el.scrollHeight;"
                     " return document.querySelector('.list-body').offsetHeight === 400 * 38; })()"));
    // Rows of every age side by side: no date, however old, is cut short.
    EXPECT_EQ(page("await document.fonts.ready; await new Promise(r => requestAnimationFrame(r));"
                   "return [...document.querySelectorAll('.msg-row .date')].filter(c => c.scrollWidth > c.clientWidth)"
                   ".map(c => c.textContent);"),
              json::array());
    shoot("sorted-by-subject");
}

TEST_F(MainWindowTest, MenusThePickerAndTheDeleteQuestion) {
    page("const row = document.querySelectorAll('.msg-row')[4]; const box = row.getBoundingClientRect();"
         "row.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: box.left + 300, clientY: box.top + 20}));");
    ASSERT_TRUE(wait("document.querySelector('.menu')"));
    shoot("row-menu");
    press("Escape");
    ASSERT_TRUE(wait("!document.querySelector('.menu')"));
    click("[title='Choose columns and their order']");
    ASSERT_TRUE(wait("document.querySelector('.picker')"));
    shoot("column-picker");
    press("Escape");
    page("[...document.querySelectorAll('.side-item')].find(b => b.textContent.startsWith('Old projects')).click();");
    ASSERT_TRUE(wait("document.querySelector('.note-band') && document.querySelector('.list-body').offsetHeight === 25 * 38"));
    click(".msg-row");
    press("Delete");
    ASSERT_TRUE(wait("document.querySelector('.dialog-head h2')?.textContent === 'Delete this message for good?'"))
        << page("return document.querySelector('.dialog-head h2')?.textContent ?? null;").dump();
    shoot("delete-question");
}

TEST_F(MainWindowTest, MessageBelowTheListInTheSmallestWindow) {
    click("[title='Message below the list']");
    gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view_))), 920, 560);
    ASSERT_TRUE(wait("innerWidth === 920 && innerHeight === 560"));
    click(".msg-row:nth-child(2)");
    ASSERT_TRUE(wait("document.querySelector('.reader-subject')"));
    EXPECT_EQ(page("const r = document.querySelector('.top-bar [title=Close]').getBoundingClientRect(); return r.right <= innerWidth;"), true);
    shoot("stack-smallest-window");
}

TEST_F(MainWindowTest, SettingsWithTheAccountsTheRemovalCardAndTheEditor) {
    click_text(".side-item", "Settings");
    ASSERT_TRUE(wait("document.querySelector('.settings-heading')?.textContent === 'Mail accounts'"));
    EXPECT_EQ(page("return document.querySelectorAll('.account-card').length;"), 3);
    EXPECT_EQ(page("const r = document.querySelector('.dialog').getBoundingClientRect(); return [r.width, r.height];"), json::array({760, 600}));
    shoot("settings-accounts");
    click_text(".account-card .button", "Remove");
    ASSERT_TRUE(wait("document.querySelector('.removal')"));
    shoot("settings-removal");
    click_text(".removal .button", "Cancel");
    click(".add-account");
    ASSERT_TRUE(wait("document.querySelector('.settings-heading')?.textContent === 'Add an account'"));
    type_into("Email address", "ann.lee@icloud.com");
    ASSERT_TRUE(wait("document.querySelector('.provider-note')"));
    click_text(".server-hint .button", "Show server settings");
    ASSERT_TRUE(wait("document.querySelector('.server-settings')"));
    EXPECT_EQ(page("return [...document.querySelectorAll('.server-fields input')].map(i => i.value);"),
              json::array({"imap.mail.me.com", "993", "smtp.mail.me.com", "587"}));
    shoot("account-editor");
    // Without a password "Add account" is disabled, and still readable.
    page("document.querySelector('.editor-foot').scrollIntoView(); return true;");
    EXPECT_EQ(page("return document.querySelector('.editor-foot .button.primary').disabled;"), true);
    shoot("account-editor-foot");

    // An edited account's password label takes two lines; the fields beside
    // it stay in line.
    click_text(".editor-foot .button", "Cancel");
    click_text(".account-card .button", "Edit");
    ASSERT_TRUE(wait("document.querySelector('.settings-heading')?.textContent.startsWith('Edit ')"));
    EXPECT_EQ(page("const rows = [...document.querySelectorAll('.editor-columns, .server-row')].flatMap(g => {"
                   "  const byTop = new Map();"
                   "  for (const f of g.children) {"
                   "    const top = Math.round(f.getBoundingClientRect().top);"
                   "    byTop.set(top, [...(byTop.get(top) ?? []), f.querySelector('input, select').getBoundingClientRect().top]);"
                   "  }"
                   "  return [...byTop.values()]; });"
                   "return rows.filter(r => new Set(r).size > 1).length;"),
              0);
    shoot("account-editor-edit");
}

// The "Other computers" page shows what the program answers for remote
// access: the status with its controls, or, while the program cannot give
// one, the reason in the page's place.
TEST_F(MainWindowTest, TheOtherComputersPageShowsWhatTheProgramAnswers) {
    const json answer = call_from_page(app::kMainWindow, "remote_status", json::object());
    ASSERT_TRUE(answer.contains("resolved") || (answer.contains("rejected") && answer["rejected"].is_string())) << answer.dump();
    click_text(".side-item", "Settings");
    ASSERT_TRUE(wait("document.querySelector('.settings-nav-item')"));
    EXPECT_EQ(page("return [...document.querySelectorAll('.settings-nav-item')].map(i => i.textContent);"),
              json::array({"Accounts", "General", "Other computers"}));
    click_text(".settings-nav-item", "Other computers");

    if (answer.contains("rejected")) {
        const std::string why = answer["rejected"];
        ASSERT_TRUE(wait("document.querySelector('.remote-unavailable')?.textContent === " + json(why).dump())) << why;
        EXPECT_EQ(page("return document.querySelector('.settings-page').innerText.trim();"), why);
        shoot("settings-other-computers-unavailable");
        return;
    }

    const json& status = answer["resolved"];
    ASSERT_TRUE(wait("document.querySelector('.remote-page')"));
    EXPECT_EQ(page("return [...document.querySelectorAll('.remote-page .settings-heading')].map(h => h.textContent)"
                   ".filter(t => t !== 'Recent failed sign-ins');"),
              json::array({"Other computers", "Connected computers", "Certificate"}));
    EXPECT_EQ(page("return [...document.querySelectorAll('.remote-page label.check')].map(l => "
                   "[l.querySelector('span').firstChild.textContent, l.querySelector('input').checked]);"),
              json::array({json::array({"Let Tanglewick Remote on other computers use this mail", status["enabled"]}),
                           json::array({"Only this network and VPNs", status["lan_only"]})}));
    const std::string port = std::to_string(status["port"].get<int>());
    EXPECT_EQ(page("return document.querySelector('.remote-port input').value;"), port);
    EXPECT_EQ(page("return document.querySelector('.remote-port + .settings-small').textContent;"),
              "If this computer has a firewall turned on (ufw or firewalld, say), allow TCP port " + port +
                  " from your home network.");
    if (status["devices"].empty()) {
        EXPECT_EQ(page("return document.querySelector('.remote-page .settings-section:nth-of-type(2) p').textContent;"), "None yet.");
    }
    EXPECT_EQ(page("return document.querySelector('.remote-page .settings-section:last-of-type .button').textContent;"),
              "Make a new certificate…");
    shoot("settings-other-computers");
    page("const p = document.querySelector('.settings-page'); p.scrollTop = p.scrollHeight;");
    shoot("settings-other-computers-end");
}

TEST_F(MainWindowTest, FolderMenuAndTheNewFolderPrompt) {
    page("const item = [...document.querySelectorAll('.side-item')].find(b => b.textContent.startsWith('Old projects'));"
         "const box = item.getBoundingClientRect();"
         "item.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: box.left + 60, clientY: box.top + 16}));");
    ASSERT_TRUE(wait("document.querySelector('.menu')"));
    EXPECT_EQ(page("return [...document.querySelectorAll('.menu-item')].map(i => i.textContent);"),
              json::array({"New subfolder…", "Rename…", "Import mail into this folder…", "Export this folder…", "Delete folder…"}));
    shoot("folder-menu");
    press("Escape");
    ASSERT_TRUE(wait("!document.querySelector('.menu')"));
    click("[title='New folder']");
    ASSERT_TRUE(wait("document.querySelector('.menu')"));
    click_text(".menu-item", "On the mail server");
    ASSERT_TRUE(wait("[...document.querySelectorAll('.menu-item')].some(i => i.textContent === 'In Work')"));
    click_text(".menu-item", "In Work");
    ASSERT_TRUE(wait("document.querySelector('.dialog-head h2')?.textContent === 'New folder'"));
    shoot("new-folder-prompt");
}

}  // namespace
}  // namespace tw::test
