"""The desktop client as a user drives it, in one launch: an account added
against the test servers, its first sync, a message opened, a message
window closed by WebDriver as by its close button, a word of a PDF
attachment found, a reply with an attachment sent (the sink has it, the
server's Sent folder holds the copy), messages moved, starred and deleted
(the server follows), a folder made on this computer, and a message whose
HTML tries to run script shown as text with nothing run."""

import http.server
import sys
import threading
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import (FlowRun, add_account, back_to_inbox, click_text, message, row, show_message,  # noqa: E402
                     side_item, type_into)
from webdriver import wait_until  # noqa: E402

PDF_WORD = "Zanzibarite"
REPLY_MARKER = "reply-marker-7c1e"


class Listener:
    """A local web server that only counts the requests it gets: a script
    in a message that ran would call it."""

    def __init__(self):
        self.paths = []
        listener = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802
                listener.paths.append(self.path)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def script_calls(self):
        return [p for p in self.paths if p.startswith("/ran")]


def seed(user: harness.ServerUser, listener: Listener):
    hostile = (f"<p>Harmless looking text</p>"
               f"<script>fetch('http://127.0.0.1:{listener.port}/ran-script'); top.__e2eRan = 1;"
               f"document.title = 'ran';</script>"
               f"<img src=x onerror=\"fetch('http://127.0.0.1:{listener.port}/ran-onerror'); top.__e2eRan = 1\">"
               f"<a href=\"javascript:top.__e2eRan=1\">a link</a>"
               f"<img src=\"http://127.0.0.1:{listener.port}/picture.gif\" width=\"1\" height=\"1\">")
    for raw in [
        message("<report@e2e.test>", "Quarterly report", "The figures are attached.",
                attachments=[("figures.pdf", "application/pdf", harness.make_pdf(f"Ore samples {PDF_WORD} rising"))]),
        message("<visit@e2e.test>", "Site visit on Thursday", "Shall we meet at the gate at nine?"),
        message("<move@e2e.test>", "Move me to the archive", "Old news."),
        message("<star@e2e.test>", "Star me please", "Important."),
        message("<delete@e2e.test>", "Delete me now", "Spam-like."),
        message("<script@e2e.test>", "Scripted newsletter", "Harmless looking text", html=hostile),
    ]:
        user.save("INBOX", raw)


def main() -> int:
    args = harness.arguments()
    user = harness.ServerUser(args.peers, "mail")
    listener = Listener()
    seed(user, listener)
    driver = harness.Driver(args.artefacts)
    program = harness.Program(driver, args.program, harness.fresh_data_dir("mail"), args.artefacts / "screenshots")
    flows = FlowRun(lambda: program)
    s = None

    def launch():
        nonlocal s
        s = program.launch()
        s.wait_for(".welcome-card", timeout=60)
        program.shoot("first-start")

    def account():
        add_account(program, user, user.imaps_port)

    def first_sync():
        for subject in ["Quarterly report", "Site visit on Thursday", "Scripted newsletter"]:
            row(s, subject)
        side_item(s, "Archive")
        program.shoot("first-sync")
        # Once the first sync has gone quiet the recovery key is offered.
        s.wait_for(".recovery-layer", "Your recovery key", timeout=60)
        program.shoot("recovery-key-reminder")
        click_text(s, ".recovery-layer .button.primary", "I've saved it")
        s.wait_gone(".recovery-layer")

    def open_message():
        show_message(s, "Site visit on Thursday", "meet at the gate")
        program.shoot("message-open")

    def close_window():
        # WebDriver's "close window" is the window's close request, which
        # closes it as its close button does. (A composer with changes asks
        # first instead: the compose window's own test shows that, since the
        # driver forgets a window it was told to close.)
        main = s.window_handle()
        message_id = int(row(s, "Site visit on Thursday").attribute("data-id"))
        program.call("open_message_window", {"id": message_id})
        reader = program.switch_to_window_with(".message-window")
        s.wait_for(".reader-subject", "Site visit on Thursday")
        s.close_window()
        wait_until(lambda: reader not in s.window_handles(), 30, "the message window to close")
        s.switch_to(main)

    def search():
        # Attachment text is searched only with the setting on, which the
        # page has no control for; turning it on indexes the mail there is.
        program.call("set_setting", {"key": "index_attachments", "value": "1"})
        box = s.wait_script("document.querySelector('input[placeholder=\"Search mail\"]')", 10, "the search field")

        # As a user would, search again until the indexing has reached it.
        def found():
            type_into(s, box, PDF_WORD)
            try:
                return s.wait_script("document.body.innerText.includes('1 result ·') && "
                                     "[...document.querySelectorAll('.msg-row')].map(r => r.textContent)"
                                     ".join('|').includes('Quarterly report')", 3, "the search's answer")
            except AssertionError:
                return None
        wait_until(found, 120, "the PDF's word to find its message", step=0)
        assert not s.run("return [...document.querySelectorAll('.msg-row')]"
                         ".some(r => r.textContent.includes('Site visit'));"), "search kept other messages"
        program.shoot("search-pdf-word")

    def reply_with_attachment():
        attachment = program.data_dir.parent / "site-plan.pdf"
        attachment.write_bytes(harness.make_pdf("Gate plan"))
        row(s, "Site visit on Thursday").click()
        s.wait_for(".reader-subject", "Site visit on Thursday")
        harness.send_reply_with_file(program, f"Nine is fine. {REPLY_MARKER}", attachment)
        sent = wait_until(lambda: user.sink_records(REPLY_MARKER), 90, "the sink to receive the reply")
        assert len(sent) == 1, f"{len(sent)} copies sent"
        assert "site-plan.pdf" in sent[0]["data"], "the attachment is not in the sent message"
        assert user.user in sent[0]["mail_from"]
        wait_until(lambda: any(REPLY_MARKER.encode() in raw for raw in user.raw_messages("Sent")), 90,
                   "the copy in the server's Sent folder")
        program.shoot("reply-sent")

    def move():
        row(s, "Move me to the archive").click()
        s.wait_script("document.querySelector('[title=\"Move to folder\"]:not([disabled])')", 30, "the move button")
        s.find_all("[title='Move to folder']")[0].click()
        s.wait_for(".move-item")
        program.shoot("move-dialog")
        click_text(s, ".move-item", "Archive")
        s.wait_gone(".msg-row", "Move me to the archive")
        wait_until(lambda: "<move@e2e.test>" in user.messages("Archive")
                   and "<move@e2e.test>" not in user.messages("INBOX"), 60, "the server to move it")

    def star():
        show_message(s, "Star me please", "Important.")
        s.find_all(".reader-head [title='Add star']")[0].click()
        s.wait_script("document.querySelector(\".reader-head [title='Remove star']\")", 30, "the star")
        wait_until(lambda: "\\Flagged" in user.messages("INBOX").get("<star@e2e.test>", set()), 60,
                   "the server to flag it")
        side_item(s, "Starred").click()
        row(s, "Star me please")
        program.shoot("starred")

    def delete():
        row(s, "Delete me now").click()
        s.wait_script("document.querySelector('[title=\"Delete (Del)\"]:not([disabled])')", 30, "the delete button")
        s.find_all("[title='Delete (Del)']")[0].click()
        s.wait_gone(".msg-row", "Delete me now")
        wait_until(lambda: "<delete@e2e.test>" not in user.messages("INBOX")
                   and "<delete@e2e.test>" in user.messages("Trash"), 60, "the server to move it to Trash")
        program.shoot("deleted")

    def local_folder():
        s.find_all("[title='New folder']")[0].click()
        click_text(s, ".menu [role=menuitem], .menu button", "On this computer only")
        name = s.wait_script("document.querySelector('.dialog input')", 10, "the name field")
        type_into(s, name, "Keepsakes")
        program.shoot("new-local-folder")
        click_text(s, ".dialog .button", "Create")
        s.wait_gone(".dialog-overlay")
        side_item(s, "Keepsakes")
        assert "Keepsakes" not in [f for f in list_server_folders(user)], "a local folder reached the server"
        program.shoot("local-folder")

    def script_message():
        show_message(s, "Scripted newsletter", "Harmless looking text")
        # Each picture has loaded or failed: a handler of its events has had its turn.
        s.wait_script("[...document.querySelector('iframe.message-frame').contentDocument.images].every(i => i.complete)",
                      30, "the message's pictures to settle")
        frame_scripts = s.run("return document.querySelector('iframe.message-frame').contentDocument"
                              ".querySelectorAll('script').length;")
        link = s.run("return document.querySelector('iframe.message-frame').contentDocument"
                     ".querySelector('a')?.getAttribute('href') ?? null;")
        program.shoot("script-message")
        # The message's own picture on the web, shown only now, reaches the
        # listener after anything a script that slipped through sent it.
        click_text(s, ".pictures-band button", "Show pictures")
        wait_until(lambda: "/picture.gif" in listener.paths, 60, "the message's picture to be asked for")
        assert listener.script_calls() == [], f"a script ran: {listener.script_calls()}"
        assert s.run("return window.__e2eRan === undefined;"), "a script reached the page"
        assert s.run("return document.title;") != "ran"
        assert frame_scripts == 0, "a script element was kept"
        assert link is None or not link.lower().startswith("javascript:"), f"a script link was kept: {link}"

    def from_inbox(action):
        def step():
            back_to_inbox(s)
            action()
        return step

    flows.step("launch with a fresh data folder", launch, needed=True)
    flows.step("add an account against the test servers", account, needed=True)
    flows.step("first sync", first_sync, needed=True)
    flows.step("open a message", from_inbox(open_message))
    flows.step("WebDriver's close window closes a message window", from_inbox(close_window))
    flows.step("search finds a word in a PDF attachment", from_inbox(search))
    flows.step("reply with an attachment", from_inbox(reply_with_attachment))
    flows.step("move a message", from_inbox(move))
    flows.step("star a message", from_inbox(star))
    flows.step("delete a message", from_inbox(delete))
    flows.step("create a local folder", from_inbox(local_folder))
    flows.step("a message with script shows as text and runs nothing", from_inbox(script_message))
    program.quit()
    return flows.finish()


def list_server_folders(user: harness.ServerUser):
    client = user.imap()
    try:
        _, data = client.list()
        return [line.decode().rsplit(" ", 1)[-1].strip('"') for line in data if line]
    finally:
        client.logout()


if __name__ == "__main__":
    sys.exit(main())
