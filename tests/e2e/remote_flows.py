"""Both programs end to end, each in its real window and launched by a
WebKitWebDriver of its own, driven by pointer and keys as a user would: the
desktop client as the Host, with an account on the test Dovecot and the SMTP
sink, turns remote access on in its settings page, which shows the
certificate's fingerprint; the viewer probes the Host on its connection
screen, compares that fingerprint and signs in; it reads, searches, replies
with a file of its own computer, saves an attachment there, moves and stars
mail (the server follows); it follows the Host through lost contact, a
restart of the Host program and back; and a disconnect from the viewer's
Host page forgets the viewer on the Host too."""

import email
import email.policy
import random
import sys

import harness
from harness import (FlowRun, add_account, back_to_inbox, click_text, free_port, message, row, show_message,
                     side_item, type_into, wait_until)
from viewer_flows import Viewer

HELLO = "Seen from another computer"
LUNCH = "Lunch by the river"
FIGURES = "Figures for the quarter"
MOVE = "Move me from afar"
STAR = "Star me from afar"
SEARCH_WORD = "quillback"
REPLY_MARKER = "remote-reply-4f2a"
LOST = "Lost contact with Tanglewick on 127.0.0.1."
# The files' bytes come from a fixed seed: the same on every run.
_bytes = random.Random(2026)
FIGURES_CSV = ("quarter,ore\n" + "".join(f"q{n},{_bytes.randrange(10**6)}\n" for n in range(400))).encode()
VIEWER_FILE = bytes(_bytes.randrange(256) for _ in range(150_000))


def seed(user: harness.ServerUser):
    for raw in [
        message("<remote-hello@e2e.test>", HELLO, "Hello there."),
        message("<remote-lunch@e2e.test>", LUNCH, f"Bring the {SEARCH_WORD} map, we start at noon."),
        message("<remote-figures@e2e.test>", FIGURES, "The figures are attached.",
                attachments=[("figures.csv", "text/csv", FIGURES_CSV)]),
        message("<remote-move@e2e.test>", MOVE, "Old news."),
        message("<remote-star@e2e.test>", STAR, "Important."),
    ]:
        user.save("INBOX", raw)


def open_settings_page(s, page: str):
    side_item(s, "Settings").click()
    click_text(s, ".settings-nav-item", page, timeout=20)


def remote_switch(s):
    """The check box of the Host's "Other computers" page that turns remote
    access on and off."""
    return s.wait_script("[...document.querySelectorAll('.remote-page .settings-check')]"
                         ".find(l => l.textContent.includes('Let Tanglewick Remote'))?.querySelector('input')",
                         10, "the remote access switch")


def close_settings(s):
    s.find_all(".dialog [title=Close]")[0].click()
    s.wait_gone(".settings-nav")


def attachment_of(raw: str, name: str) -> bytes:
    parsed = email.message_from_string(raw, policy=email.policy.default)
    for part in parsed.iter_attachments():
        if part.get_filename() == name:
            return part.get_content()
    raise AssertionError(f"no attachment {name!r} in the message")


def main() -> int:
    args = harness.arguments()
    user = harness.ServerUser(args.peers, "remote")
    seed(user)
    host = harness.Program(harness.Driver(args.artefacts / "host"), args.program, harness.fresh_data_dir("host"),
                           args.artefacts / "host-shots")
    viewer = Viewer(harness.Driver(args.artefacts / "viewer"), args.viewer,
                    harness.fresh_data_dir("viewer"), args.artefacts / "viewer-shots")
    # A failed step leaves both programs running for the steps after it;
    # its picture is of the program it was driving.
    current = {"program": host}
    flows = FlowRun(lambda: current["program"], end_on_failure=False)
    port = free_port()
    state = {}

    def on(program, action):
        def step():
            current["program"] = program
            action()
        return step

    def host_with_mail():
        harness.first_launch(host)
        add_account(host, user, user.imaps_port)
        row(host.session, HELLO)

    def remote_access_on():
        s = host.session
        open_settings_page(s, "Other computers")
        s.wait_for(".remote-page .settings-check", "Let Tanglewick Remote on other computers use this mail")
        host.shoot("other-computers-off")
        type_into(s, s.wait_for(".remote-port input"), str(port))
        box = remote_switch(s)
        box.click()
        s.wait_for(".remote-address-line", f"port {port}", timeout=60)
        fingerprint = s.wait_script("document.querySelector('.remote-page .remote-fingerprint')?.textContent.trim()",
                                    30, "the fingerprint on the page")
        assert len(fingerprint) == 79, fingerprint
        state["fingerprint"] = fingerprint
        host.shoot("other-computers-on")
        close_settings(s)

    def viewer_signs_in():
        s = viewer.launch()
        # Nothing remembered yet: the connection screen, as a user finds it.
        type_into(s, s.wait_for(".connection-fields label.grow input"), "127.0.0.1")
        type_into(s, s.wait_for(".connection-fields label.port input"), str(port))
        viewer.shoot("address")
        click_text(s, ".connection-actions button", "Continue")
        shown = s.wait_script("document.querySelector('.connection-fingerprints .remote-fingerprint')"
                              "?.textContent.trim()", 60, "the fingerprint to compare")
        # The same fingerprint the Host's settings page shows.
        assert shown == state["fingerprint"], (shown, state["fingerprint"])
        viewer.shoot("fingerprint-to-compare")
        click_text(s, ".connection-actions button", "It matches")
        type_into(s, s.wait_for(".connection-step label.field input:not([type=password])"), user.user)
        type_into(s, s.wait_for(".connection-step input[type=password]"), user.password)
        assert s.run("return document.querySelector('.connection-step input[type=checkbox]').checked;"), \
            "Remember this computer starts unchecked"
        viewer.shoot("sign-in")
        click_text(s, ".connection-actions button", "Sign in")

    def viewer_shows_the_host_mail():
        s = viewer.session
        s.wait_for(".product-remote", "REMOTE", timeout=60)
        row(s, HELLO)
        viewer.shoot("the-host-mail")
        info = viewer.call("connection_info")
        assert info["ok"]["connected"] and info["ok"]["remembered"] == [user.user.lower()], info

    def read_and_search():
        s = viewer.session
        show_message(s, HELLO, "Hello there.")
        viewer.shoot("message-read")
        box = s.wait_script("document.querySelector('input[placeholder=\"Search mail\"]')", 10, "the search field")
        type_into(s, box, SEARCH_WORD)
        s.wait_script("document.body.innerText.includes('1 result ·')", 60, "the search's answer")
        subjects = s.run("return [...document.querySelectorAll('.msg-row')].map(r => r.textContent);")
        assert len(subjects) == 1 and LUNCH in subjects[0], subjects
        viewer.shoot("search-result")
        show_message(s, LUNCH, "we start at noon")

    def reply_with_a_file_of_the_viewer():
        s = viewer.session
        attachment = viewer.remote_dir.parent / "site-plan.bin"
        attachment.write_bytes(VIEWER_FILE)
        show_message(s, HELLO, "Hello there.")
        harness.send_reply_with_file(viewer, f"seen here too. {REPLY_MARKER}", attachment)
        sent = wait_until(lambda: user.sink_records(REPLY_MARKER), 90, "the sink to receive the reply")
        assert len(sent) == 1, f"{len(sent)} copies sent"
        assert user.user in sent[0]["mail_from"], sent[0]["mail_from"]
        assert attachment_of(sent[0]["data"], "site-plan.bin") == VIEWER_FILE, "the attachment's bytes differ"
        assert viewer.answers.read_text() == "", "a file dialog never asked"
        # The Host files the copy as it does for its own replies.
        wait_until(lambda: any(REPLY_MARKER.encode() in raw for raw in user.raw_messages("Sent")), 90,
                   "the copy in the server's Sent folder")
        s.wait_gone(".composer.inline", timeout=30)
        viewer.shoot("reply-sent")

    def save_an_attachment():
        s = viewer.session
        target = viewer.remote_dir.parent / "saved" / "figures.csv"
        target.parent.mkdir(exist_ok=True)
        show_message(s, FIGURES, "The figures are attached.")
        tile = s.wait_for(".attachment-tile", "figures.csv", timeout=30)
        viewer.shoot("attachment-tile")
        viewer.answer_next_dialog(target)
        s.run("return arguments[0].querySelector(\"[title='Save as…']\");", tile).click()
        wait_until(lambda: target.exists() and target.read_bytes() == FIGURES_CSV, 60, "the saved attachment")
        assert viewer.answers.read_text() == "", "the save dialog never asked"

    def move_and_star():
        s = viewer.session
        row(s, MOVE).click()
        s.wait_script("document.querySelector('[title=\"Move to folder\"]:not([disabled])')", 30, "the move button")
        s.find_all("[title='Move to folder']")[0].click()
        s.wait_for(".move-item")
        viewer.shoot("move-dialog")
        click_text(s, ".move-item", "Archive")
        s.wait_gone(".msg-row", MOVE)
        show_message(s, STAR, "Important.")
        s.find_all(".reader-head [title='Add star']")[0].click()
        s.wait_script("document.querySelector(\".reader-head [title='Remove star']\")", 30, "the star")
        viewer.shoot("starred")
        wait_until(lambda: "<remote-move@e2e.test>" in user.messages("Archive")
                   and "<remote-move@e2e.test>" not in user.messages("INBOX"), 60, "the server to move it")
        wait_until(lambda: "\\Flagged" in user.messages("INBOX").get("<remote-star@e2e.test>", set()), 60,
                   "the server to flag it")
        # The Host's own window follows what the viewer changed.
        hs = host.session
        hs.wait_gone(".msg-row", MOVE, timeout=30)
        side_item(hs, "Starred").click()
        row(hs, STAR, timeout=30)
        host.shoot("starred-from-the-viewer")
        side_item(hs, "Inbox").click()

    def contact_lost_and_back():
        s = viewer.session
        hs = host.session
        open_settings_page(hs, "Other computers")
        box = remote_switch(hs)
        box.click()
        hs.wait_gone(".remote-address-line", timeout=30)
        s.wait_for(".connection-banner.lost", LOST, timeout=60)
        viewer.shoot("contact-lost")
        box.click()
        hs.wait_for(".remote-address-line", f"port {port}", timeout=60)
        close_settings(hs)
        # The viewer follows by itself, without a new sign-in.
        s.wait_gone(".connection-banner.lost", timeout=60)
        row(s, HELLO)
        viewer.shoot("contact-back")

    def host_program_restarts():
        s = viewer.session
        # Whether the connection screen shows at any moment from here on.
        s.run("window.__connectionScreenSeen = false;"
              "new MutationObserver(() => { if (document.querySelector('.connection-card'))"
              " window.__connectionScreenSeen = true; })"
              ".observe(document.body, {childList: true, subtree: true});")
        host.quit()
        s.wait_for(".connection-banner.lost", LOST, timeout=60)
        viewer.shoot("host-program-ended")
        # The same data folder: remote access comes back on with the program.
        hs = host.launch()
        row(hs, HELLO)
        host.shoot("host-program-again")
        s.wait_gone(".connection-banner.lost", timeout=90)
        back_to_inbox(s)
        row(s, HELLO)
        viewer.shoot("host-followed")
        assert not s.run("return window.__connectionScreenSeen;"), "the viewer asked to sign in again"
        assert viewer.call("connection_info")["ok"]["connected"]

    def disconnect_and_forget():
        s = viewer.session
        hs = host.session
        open_settings_page(hs, "Other computers")
        card = hs.wait_for(".device-card", user.user, timeout=30)
        hs.run("arguments[0].scrollIntoView({block: 'center'});", card)
        host.shoot("viewer-among-the-devices")
        open_settings_page(s, "Accounts")
        s.wait_for(".host-box", "127.0.0.1", timeout=30)
        click_text(s, ".host-page .button", "Disconnect from this Host…")
        s.wait_for(".host-page", "Sign out of every account here and forget this computer?")
        viewer.shoot("disconnect-question")
        click_text(s, ".host-page .button.danger", "Disconnect")
        s.wait_for(".connection-card", "Tanglewick Remote", timeout=60)
        viewer.shoot("connection-screen-again")
        info = viewer.call("connection_info")["ok"]
        assert not info["connected"] and info["remembered"] == [], info
        # The Host's page asks for the status every few seconds.
        hs.wait_gone(".device-card", user.user, timeout=30)
        none = hs.wait_for(".remote-page .settings-section", "None yet.")
        hs.run("arguments[0].scrollIntoView({block: 'center'});", none)
        host.shoot("viewer-forgotten")
        close_settings(hs)

    flows.step("the Host has the mail", on(host, host_with_mail), needed=True)
    flows.step("remote access is turned on in the Host's settings page", on(host, remote_access_on), needed=True)
    flows.step("the viewer compares the fingerprint and signs in", on(viewer, viewer_signs_in), needed=True)
    flows.step("the viewer shows the Host's mail", on(viewer, viewer_shows_the_host_mail), needed=True)
    for name, action in [("the viewer reads and searches", read_and_search),
                         ("the viewer replies with a file of its own computer", reply_with_a_file_of_the_viewer),
                         ("the viewer saves an attachment on its computer", save_an_attachment),
                         ("the viewer moves and stars; the server follows", move_and_star),
                         ("contact with the Host is lost and comes back", contact_lost_and_back)]:
        flows.step(name, on(viewer, lambda action=action: (back_to_inbox(viewer.session), action())))
    flows.step("the Host program ends and starts again; the viewer follows", on(viewer, host_program_restarts))
    flows.step("disconnecting from the viewer forgets it on the Host too", on(viewer, disconnect_and_forget))
    viewer.quit()
    current["program"] = host
    if host.session is not None:
        host.quit()
    for report in viewer.sanitizer_reports():
        flows.failures.append(f"the viewer's log holds {report!r} (see {viewer.log})")
    return flows.finish()


if __name__ == "__main__":
    sys.exit(main())
