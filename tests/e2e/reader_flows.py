"""Links and keys inside a message, with a real pointer and real keys in the
real window: the message's frame runs no script, so what it does with them
is the program's own. Hovering a link shows where it goes (with a warning
when that is another site than the sender's), a web link opens in the
desktop's browser, a mail link starts a message to its address, keys
pressed while the message has the focus reach the window's shortcuts, and
every other link does nothing: no page runs, loads or navigates."""

import json
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import FlowRun, add_account, message, row  # noqa: E402
from webdriver import CONTROL, wait_until  # noqa: E402

SUBJECT = "Links to look at"
# The sender's address is at example.test (harness.message).
LINKS_HTML = (
    "<p>Today's offer: <a href=\"https://shop.example.net/deal?id=7\">the offer</a></p>"
    "<p>Our news: <a href=\"https://news.example.test/today\">the news</a></p>"
    "<p>Write to <a href=\"mailto:ann%40example.org?subject=Hello\">Ann</a> about it.</p>"
    "<p id=\"plain\">Plain words to click on.</p>")
FRAME = "document.querySelector('iframe.message-frame')"


def link_centre(s, words: str):
    """Where the link with `words` lies in the window's page."""
    return s.run(f"const f = {FRAME}; const a = [...f.contentDocument.querySelectorAll('a')]"
                 ".find(e => e.textContent.includes(arguments[0]));"
                 "const r = f.getBoundingClientRect(), b = a.getBoundingClientRect();"
                 "return [Math.round(r.left + b.left + b.width / 2), Math.round(r.top + b.top + b.height / 2)];",
                 words)


def plain_text_spot(s):
    return s.run(f"const f = {FRAME}; const p = f.contentDocument.querySelector('p:last-child');"
                 "const r = f.getBoundingClientRect(), b = p.getBoundingClientRect();"
                 "return [Math.round(r.left + b.left + 20), Math.round(r.top + b.top + b.height / 2)];")


def tip(s):
    return s.run("const t = document.querySelector('.link-tip');"
                 "return t ? {text: t.querySelector('.link-tip-text').innerText,"
                 " warning: t.querySelector('.link-tip-warning')?.innerText ?? null} : null;")


def frame_state(s):
    """Where the page and its message frame are, and whether any script of
    the message reached them."""
    return s.run(f"const f = {FRAME};"
                 "return {page: location.href, frame: f.contentDocument?.URL ?? null,"
                 " ran: window.__pwned ?? f.contentWindow?.__pwned ?? null};")


def open_message(s):
    row(s, SUBJECT).click()
    s.wait_for(".reader-subject", SUBJECT)
    s.wait_script(f"!!{FRAME}?.contentDocument?.querySelector('#plain, p')", 30, "the message's text")


def main() -> int:
    args = harness.arguments()
    user = harness.ServerUser(args.peers, "reader")
    user.save("INBOX", message("<links@e2e.test>", SUBJECT, "Links", html=LINKS_HTML))
    driver = harness.Driver(args.artefacts)
    program = harness.Program(driver, args.program, harness.fresh_data_dir("reader"), args.artefacts / "screenshots")
    opened = program.opener.opened
    flows = FlowRun(lambda: program)
    s = None

    def launch():
        nonlocal s
        s = harness.first_launch(program)
        add_account(program, user, user.imaps_port)
        row(s, SUBJECT)

    def hover():
        open_message(s)
        s.pointer(s.move_to(*link_centre(s, "the offer")))
        shown = wait_until(lambda: tip(s), 10, "the tip of the offer's link")
        assert shown == {"text": "https://shop.example.net/deal?id=7",
                         "warning": "Goes to example.net, not example.test where this was sent from"}, shown
        program.shoot("tip-with-warning")
        s.pointer(s.move_to(*link_centre(s, "the news")))
        shown = wait_until(lambda: (t := tip(s)) and t["text"].startswith("https://news.") and t, 10,
                           "the tip of the news link")
        assert shown["warning"] is None, shown
        s.pointer(s.move_to(*link_centre(s, "Ann")))
        wait_until(lambda: (t := tip(s)) and t["text"] == "ann@example.org", 10, "the tip of the mail link")
        s.pointer(s.move_to(*plain_text_spot(s)))
        wait_until(lambda: tip(s) is None, 10, "the tip to go")

    def web_link():
        open_message(s)
        before = frame_state(s)
        s.click_at(*link_centre(s, "the offer"))
        wait_until(lambda: "https://shop.example.net/deal?id=7" in opened(), 30, "the browser to get the link")
        assert frame_state(s) == before, frame_state(s)

    def mail_link():
        open_message(s)
        main_window = s.window_handle()
        handles = set(s.window_handles())
        s.click_at(*link_centre(s, "Ann"))
        new = wait_until(lambda: set(s.window_handles()) - handles, 30, "a compose window")
        s.switch_to(new.pop())
        to = s.wait_script("document.querySelector('.recipient-row input')?.value", 30, "the To field")
        assert to.startswith("ann@example.org"), to
        program.shoot("mail-link-composes")
        s.close_window()
        s.switch_to(main_window)
        assert not [o for o in opened() if o.startswith("mailto:")], opened()

    def keys_in_the_message():
        open_message(s)
        # A click on the message's words gives it the focus, as a reader's does.
        s.click_at(*plain_text_spot(s))
        s.wait_script(f"document.activeElement === {FRAME}", 10, "the message to have the focus")
        s.keys(CONTROL + "r")
        s.wait_for(".composer.inline .composer-head", "Reply", timeout=30)
        program.shoot("ctrl-r-from-the-message")
        s.find_all(".composer.inline [title='Close']")[0].click()
        s.wait_gone(".composer.inline")

    def hostile_links():
        open_message(s)
        handles = s.window_handles()
        # Markup as if it had got past the sanitiser: links of every other
        # kind, and links that ask to replace the frame or the window.
        hostile = [
            ("script link", "javascript:parent.__pwned = 'link'", ""),
            ("file link", "file:///etc/passwd", ""),
            ("data page", "data:text/html,<script>parent.__pwned = 1</script>", ""),
            ("program page", "tanglewick://app/index.html", " target=\"_self\""),
            ("whole window", "https://top.example.net/", " target=\"_top\""),
            ("empty link", "", ""),
        ]
        links = "".join(f"<p><a href=\"{href}\"{extra}>{words}</a></p>" for words, href, extra in hostile)
        s.run(f"const f = {FRAME}; f.srcdoc = f.srcdoc.replace('<body>', '<body>' + arguments[0]"
              " + '<p><a href=\"https://after.example.net/marker\">marker</a></p>');", links)
        s.wait_script(f"!!{FRAME}.contentDocument.querySelector('a[href$=marker]')", 30, "the hostile links")
        before = frame_state(s)
        for words, _, _ in hostile:
            s.click_at(*link_centre(s, words))
        # A middle click on a web link opens nothing either.
        s.click_at(*link_centre(s, "the offer"), button=1)
        # The marker link's click comes after theirs: once it is through,
        # theirs are too.
        s.click_at(*link_centre(s, "marker"))
        wait_until(lambda: "https://after.example.net/marker" in opened(), 30, "the marker link")
        later = [o for o in opened() if o != "https://shop.example.net/deal?id=7"]
        # The link that asked for the whole window opens in the browser like
        # any web link; nothing else reached the desktop.
        assert later == ["https://top.example.net/", "https://after.example.net/marker"], later
        assert frame_state(s) == before, frame_state(s)
        assert s.window_handles() == handles

    def message_window():
        open_message(s)
        handles = set(s.window_handles())
        s.find_all(".reader-head [title='Open in a separate window']")[0].click()
        new = wait_until(lambda: set(s.window_handles()) - handles, 30, "the message window")
        s.switch_to(new.pop())
        s.wait_script(f"!!{FRAME}?.contentDocument?.querySelector('a')", 30, "the message in its window")
        s.pointer(s.move_to(*link_centre(s, "the offer")))
        wait_until(lambda: (t := tip(s)) and t["warning"], 10, "the tip in the message window")
        program.shoot("message-window-tip")
        count = len(opened())
        s.click_at(*link_centre(s, "the news"))
        wait_until(lambda: opened()[count:] == ["https://news.example.test/today"], 30, "the news link")
        s.close_window()
        s.switch_to(next(iter(handles)))

    flows.step("launch, an account and its first sync", launch, needed=True)
    flows.step("hovering links shows where they go", hover)
    flows.step("a web link opens in the browser", web_link)
    flows.step("a mail link starts a message to its address", mail_link)
    flows.step("keys pressed in the message reach the shortcuts", keys_in_the_message)
    flows.step("other links do nothing and nothing of the message runs", hostile_links)
    flows.step("links work in a message window too", message_window)
    program.quit()
    return flows.finish()


if __name__ == "__main__":
    sys.exit(main())
