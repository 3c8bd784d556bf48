// The reader in the real WebKitGTK window of the running client, over its
// own store: pictures from the web load only once the user asks, nothing
// that reached a message runs, and pictures of the reader and the composer
// are kept for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "app/desktop_fixture.h"
#include "app/windows.h"
#include "content/message_fields.h"
#include "store/db/message_rows.h"
#include "store/db/query.h"
#include "ui/composer_typing.h"
#include "ui/picture_server.h"
#include "ui/window_snapshot.h"

namespace tw::test {
namespace {

using nlohmann::json;

const std::filesystem::path shots_dir = TW_UI_SHOTS_DIR;

// Builds a complete message with CRLF line ends, where the blank line after Content-Type separates
// headers from `html`. The Message-ID comes from a hash of the subject, so two messages with the
// same subject in one test would share an id. The first recipient is the address of the account
// that SetUp creates, which is why the reader can show it as "me".
std::string html_message(const std::string& subject, const std::string& html) {
    return "From: Ann Lee <ann@pictures.example>\r\nTo: Mara <mara@example.org>, bob@example.org\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>{}(subject)) +
           "@example.org>\r\nDate: Mon, 7 Oct 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/html; charset=utf-8\r\n\r\n" +
           html + "\r\n";
}

// Starts the client, then puts one account with one inbox straight into its store, and gives the
// tests helpers to add a message, open it, run script in the page and keep a picture. The order in
// a test is store_message, then open_message, since the page learns of a new row only through the
// reload there.
class ReaderWindowTest : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        desktop_->setup_app();
        page_ = wait_for_page_of(app::kMainWindow);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use page_
        // without checking it.
        ASSERT_NE(page_, nullptr);
        auto state = desktop_->state();
        ASSERT_NE(state, nullptr);
        auto db = state->db.lock();
        // The account points at port 1 on the loopback address, so it names no real mail server.
        store::db::execute(*db,
                           "INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, smtp_host, "
                           "smtp_port, smtp_security) VALUES('Work', 'mara@example.org', 'mara', '127.0.0.1', 1, 'tls', "
                           "'127.0.0.1', 1, 'tls')",
                           {});
        // The row just inserted is taken to be the one with the highest id; the folder below is
        // found the same way and needs this id first.
        account_ = store::db::query_one(*db, "SELECT max(id) FROM accounts", {}, store::db::read_integer);
        store::db::execute(*db,
                           "INSERT INTO folders(account_id, path, name, delim, role, selectable, local) "
                           "VALUES(?1, 'INBOX', 'INBOX', '/', 'inbox', 1, 0)",
                           {account_});
        folder_ = store::db::query_one(*db, "SELECT max(id) FROM folders", {}, store::db::read_integer);
    }

    // Writes the message as already read into the inbox from SetUp and returns its row id, which
    // open_message uses to find the row in the list. The page is not told about it.
    std::int64_t store_message(const std::string& raw) {
        auto db = desktop_->state()->db.lock();
        store::db::NewMessage message;
        message.raw = raw;
        message.account_id = account_;
        message.folder_id = folder_;
        message.seen = true;
        return store::db::insert_message(*db, data_dir_, message, content::parse_message_fields(raw, 1));
    }

    // Shows the store's messages in the page again and opens `id`.
    void open_message(std::int64_t id) {
        // The old document answers until the reload replaces it: a row found
        // (and clicked) there would be gone with it.
        page("window.__beforeReload = true;");
        webkit_web_view_reload(page_);
        const std::string row = "document.querySelector('.msg-row[data-id=\"" + std::to_string(id) + "\"]')";
        // The new document comes with a fresh window object, so the mark is missing exactly when
        // the reload has replaced the old page. The row is looked for only then. A failed ASSERT
        // ends this helper, not the test that called it.
        ASSERT_TRUE(wait_for_page(page_, "!window.__beforeReload && " + row));
        page("" + row + ".click();");
        // The click only starts the opening. The message counts as open once the frame's body
        // holds an element, so a test message needs at least one tag in its body; bare text would
        // wait until the timeout.
        ASSERT_TRUE(wait_for_page(page_, "document.querySelector('.message-frame')?.contentDocument?.body?.childElementCount > 0"));
    }

    // A script that fails gives an object instead of null. Checks that expect null, such as those
    // for `__pwned`, therefore fail when the script itself broke, rather than passing by accident.
    json page(const std::string& body) { return run_page_function(page_, body).value_or(json{{"script", "failed"}}); }

    // Waits for the fonts and another 200 ms so that the picture shows the settled page. A
    // snapshot that cannot be saved fails the test but lets it go on.
    void shoot(const std::string& name) {
        page("await document.fonts.ready; await new Promise(r => setTimeout(r, 200));");
        EXPECT_TRUE(save_snapshot(page_, shots_dir / (name + ".png"))) << name;
    }

    WebKitWebView* page_ = nullptr;
    std::int64_t account_ = 0;
    std::int64_t folder_ = 0;
};

// A picture of the frame's document: whether it has loaded, and its width.
std::string picture_state(const std::string& title) {
    // Gives the script for page(), which answers null when no picture has this title. naturalWidth
    // is the width of the decoded image, not the width attribute, and stays 0 for a picture that
    // did not load.
    return "const img = document.querySelector('.message-frame').contentDocument.querySelector('img[title=\"" + title +
           "\"]'); return img ? {complete: img.complete, width: img.naturalWidth, src: img.src} : null;";
}

TEST_F(ReaderWindowTest, WebPicturesMakeNoRequestUntilShown) {
    // The listener is the web view's proxy, so that pictures can live on
    // named hosts: a page treats a plain-http picture from a loopback or
    // numeric address differently from one on a named host.
    PictureServer web("127.0.0.1");
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(web.origin().c_str(), nullptr);
    // Set before the message is opened, so that a picture requested too early would already arrive
    // at the listener and be counted. The null list above means that no host bypasses the proxy.
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_view_get_website_data_manager(page_),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    // Three ways to reach the web: a plain http image, an https image and a background in a style
    // attribute. All three must stay quiet until the button is pressed.
    const std::int64_t id = store_message(html_message(
        "Plans with pictures",
        "<p>The plans are below.</p><p><img title=\"http\" src=\"http://pictures.example/plain.gif\" width=\"40\" "
        "height=\"40\"> <img title=\"https\" src=\"https://pictures.example/secure.gif\" width=\"40\" "
        "height=\"40\"></p><p style=\"background:url(http://pictures.example/style.gif)\">Best regards,<br>Ann</p>"));
    open_message(id);

    ASSERT_TRUE(wait_for_page(page_, "document.querySelector('.pictures-band')"));
    // An image also counts as complete when it failed or has no source. Waiting for this gives
    // early requests the time to happen before the count of 0 below is checked.
    ASSERT_TRUE(wait_for_page(page_, "[...document.querySelector('.message-frame').contentDocument.images].every(i => i.complete)"));
    EXPECT_EQ(web.all_requests(), 0);
    shoot("reader-pictures-hidden");

    page("[...document.querySelectorAll('.pictures-band button')].find(b => b.textContent === 'Show pictures').click();");
    // The band goes away once the pictures are allowed, which shows that the click was handled.
    ASSERT_TRUE(wait_for_page(page_, "!document.querySelector('.pictures-band')"));
    // An https picture reaches a proxy as CONNECT, which the listener answers with 502. The
    // picture itself cannot load, so only the asking is checked.
    ASSERT_TRUE(iterate_until([&] { return web.tunnels() >= 1; })) << "the https picture was not asked for";
    // While the frame is being replaced the image may be missing. The `?.` then gives undefined
    // and the wait goes on.
    ASSERT_TRUE(wait_for_page(page_, "document.querySelector('.message-frame').contentDocument.querySelector('img[title=http]')?.complete"));
    const json state = page(picture_state("http"));
    std::string asked;
    for (const std::string& line : web.paths()) asked += line + "; ";
    std::cout << "[reader] shown: " << state.dump() << "; asked: " << asked << "\n";
    // `complete` is true for a failed picture as well, so the width decides: the listener's GIF
    // gives 1, although the page draws it 40 wide, and a broken picture gives 0.
    EXPECT_GT(state.value("width", 0), 0) << "the http picture does not show: " << asked;
    // A client sends a proxy the full address in the request line, hence the host in the expected
    // text. The space at the end makes sure the path stops there.
    EXPECT_NE(asked.find("GET http://pictures.example/plain.gif "), std::string::npos) << asked;
    shoot("reader-pictures-shown");
}

// Works in two stages: first a message with a script, an error handler, a script link and a hover
// handler goes the normal way through the store, then similar markup is put directly into the
// frame. Each payload would set `__pwned` on a window outside its own, so one look at the end
// covers both stages.
TEST_F(ReaderWindowTest, NothingThatReachedAMessageRuns) {
    const std::int64_t id = store_message(html_message(
        "Hostile", "<p title=\"plain\">Plain text</p><script>parent.__pwned = 'script'</script>"
                   "<img src=\"data:,\" onerror=\"parent.__pwned = 'onerror'\">"
                   "<a href=\"javascript:parent.__pwned = 'link'\">a script link</a>"
                   "<div onmouseover=\"parent.__pwned = 'hover'\">hover</div>"));
    open_message(id);
    // allow-same-origin lets the page, and these tests, read the frame's document. Without
    // allow-scripts beside it the browser runs no script in the frame, so the value has to match
    // exactly.
    EXPECT_EQ(page("return document.querySelector('.message-frame').getAttribute('sandbox');"), "allow-same-origin");

    // Even markup that got past the sanitiser stays inert in the frame.
    page("const f = document.querySelector('.message-frame');"
         "const loaded = new Promise(r => f.addEventListener('load', r, {once: true}));"
         "f.srcdoc = f.srcdoc.replace('<body>', '<body><script>parent.__pwned = \"injected\"</' + 'script>"
         "<img src=x onerror=\"parent.__pwned = &quot;handler&quot;\"><p id=marker>marker</p>"
         "<a id=js href=\"javascript:parent.__pwned = &quot;link&quot;\">js</a>"
         "<iframe srcdoc=\"<script>top.__pwned = 1</' + 'script>\"></iframe>');"
         "await loaded; return true;");
    // Only the injected markup has this marker. Finding it proves that `<body>` was matched in the
    // srcdoc and that the changed document is the one now loaded; otherwise the checks below would
    // say nothing.
    ASSERT_TRUE(wait_for_page(page_, "document.querySelector('.message-frame').contentDocument.getElementById('marker')"));
    // The page's own handler of the frame's events tells when the click and
    // the hover have been dispatched, and what it answered.
    page("const take = window.__twFrameInput; window.__frameInputs = [];"
         "window.__twFrameInput = (frame, input) => {"
         "  const cancelled = take(frame, input); window.__frameInputs.push([input.type, cancelled]); return cancelled; };"
         "const d = document.querySelector('.message-frame').contentDocument;"
         "d.getElementById('js').click();"
         "d.querySelector('div')?.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));"
         "return true;");
    // The hover is sent to the div of the stored message, which is still there because only the
    // `<body>` tag was replaced. Without a div no mouseover would be recorded and this wait would
    // fail.
    ASSERT_TRUE(wait_for_page(page_, "['click', 'mouseover'].every(t => window.__frameInputs.some(([type]) => type === t))"));
    // Entries are pairs such as ['click', true], the second part being what the page's own handler
    // returned.
    EXPECT_EQ(page("return window.__frameInputs.find(([type]) => type === 'click')[1];"), true)
        << "the link's own action is cancelled";
    // The broken picture has had its error, the inner frame has run through.
    ASSERT_TRUE(wait_for_page(page_, "document.querySelector('.message-frame').contentDocument.querySelector('img[src=x]')"
                                     ".complete && document.querySelector('.message-frame').contentDocument"
                                     ".querySelector('iframe').contentDocument?.readyState === 'complete'"));
    // Checked only after the click, the hover, the picture's error and the inner frame are
    // through, because a payload still pending would not have left its mark yet.
    EXPECT_EQ(page("return window.__pwned ?? null;"), nullptr);
    // The frame's own window is looked at too, in case a payload ran there and set the name on the
    // wrong window.
    EXPECT_EQ(page("return document.querySelector('.message-frame').contentWindow.__pwned ?? null;"), nullptr);
    shoot("reader-hostile");
}

// Compares computed styles, which browsers report as rgb() and px whatever form the style sheet
// uses. Link colour and text size are read inside the frame, since the page's own styles do not
// reach into its document.
TEST_F(ReaderWindowTest, ReaderAndComposerInTheProductsLook) {
    const std::int64_t id = store_message(html_message(
        "Site visit on Thursday",
        "<p>Hi Mara,</p><p>Here is the plan for <b>Thursday</b>: we meet at the gate at 9:30 and walk the site "
        "together. The <a href=\"https://maps.example.net/gate\">map of the gate</a> has the details.</p>"
        "<blockquote>Can we bring the printed drawings?</blockquote><p>Best regards,<br>Ann</p>"));
    open_message(id);
    EXPECT_EQ(page("return document.querySelector('.reader-to').textContent;"), "to me, bob@example.org");
    EXPECT_EQ(page("return getComputedStyle(document.querySelector('.reading-pane')).backgroundColor;"),
              "rgb(253, 251, 248)");
    EXPECT_EQ(page("const d = document.querySelector('.message-frame').contentDocument; await d.fonts.ready;"
                   "return [getComputedStyle(d.querySelector('a')).color, getComputedStyle(d.body).fontSize];"),
              json::array({"rgb(178, 80, 26)", "15px"}));
    shoot("reader");

    // The composer in the main view's own page, once it has started.
    webkit_web_view_load_uri(page_, "tanglewick://app/index.html?view=compose&mode=new");
    // An enabled Send button is the sign that the composer has started; typing earlier could meet
    // a page without its editor.
    ASSERT_TRUE(wait_for_page(page_, "document.querySelector('[title=\"Send (Ctrl+Enter)\"]:not([disabled])')"));
    EXPECT_EQ(page("return document.querySelector('.composer-status').textContent;"), "");

    // The tool row's commands as this web view carries them out: tags, never
    // inline styles, and div paragraphs.
    const json html = page(std::string(kTypeBoldWordAndLink) +
        "document.execCommand('insertParagraph'); document.execCommand('insertText', false, 'big');"
        "sel.modify('extend', 'backward', 'word');"
        "const size = document.querySelector('.size-select'); size.dispatchEvent(new MouseEvent('mousedown', {bubbles: true}));"
        "size.value = '4'; size.dispatchEvent(new Event('change', {bubbles: true}));"
        "return area.innerHTML;");
    // page() gives an object when the script fails, and get<std::string>() would throw on that.
    // The script goes on from kTypeBoldWordAndLink and uses the `sel` and `area` set up there.
    ASSERT_TRUE(html.is_string()) << html.dump();
    const std::string text = html.get<std::string>();
    std::cout << "[composer] " << text << "\n";
    EXPECT_NE(text.find("<b>world</b>"), std::string::npos) << text;
    EXPECT_NE(text.find("<div>See"), std::string::npos) << text;
    EXPECT_NE(text.find("<a href=\"https://example.com/plan\">https://example.com/plan</a>"), std::string::npos) << text;
    // The word was selected backward from the caret before the size changed, so the tag holds
    // "big" and nothing else.
    EXPECT_NE(text.find("<font size=\"4\">big</font>"), std::string::npos) << text;
    // The three searches below must find nothing: they keep out style attributes, spans and p
    // paragraphs.
    EXPECT_EQ(text.find("style="), std::string::npos) << text;
    EXPECT_EQ(text.find("<span"), std::string::npos) << text;
    EXPECT_EQ(text.find("<p>"), std::string::npos) << text;
    shoot("composer");
}

}  // namespace
}  // namespace tw::test
