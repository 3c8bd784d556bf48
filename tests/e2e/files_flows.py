"""The desktop client's files, driven as a user would: a server folder
exported to mbox from its folder menu and imported into a folder made on
this computer; a backup made from the settings and restored into a fresh
data folder; and a store whose key left the keyring unlocked with the
recovery key the first start showed."""

import mailbox
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import FlowRun, add_account, click_text, field, message, row, side_item, type_into  # noqa: E402
from webdriver import wait_until  # noqa: E402

SERVER_FOLDER = "Receipts"
LOCAL_FOLDER = "Kept receipts"
RECEIPTS = [(f"<receipt-{n}@e2e.test>", f"Receipt number {n}") for n in (1, 2, 3)]
BACKUP_PASSWORD = "correct horse battery"


def seed(user: harness.ServerUser):
    client = user.imap()
    try:
        client.create(SERVER_FOLDER)
    finally:
        client.logout()
    for message_id, subject in RECEIPTS:
        user.save(SERVER_FOLDER, message(message_id, subject, f"{subject}, paid in full."))
    user.save("INBOX", message("<hello@e2e.test>", "Hello from the server", "Welcome."))


def job_summary(s, text: str, timeout: float = 120) -> str:
    """The finished job's line in the sidebar once it holds `text`; a
    finished job that failed ends the wait at once."""
    def finished():
        line = s.run("return document.querySelector('.job-bar.finished .job-summary')?.textContent ?? null;")
        if line is not None and text not in line and s.run("return !!document.querySelector('.job-bar.failed');"):
            raise AssertionError(f"the job failed: {line}")
        return line if line is not None and text in line else None
    return wait_until(finished, timeout, f"the job bar to say {text!r}")


def answers_used(program: harness.Program):
    """Every answer written down was taken by the dialog it was meant for;
    one left over would answer the next dialog instead."""
    left = program.answers.read_text()
    assert left == "", f"a file dialog never asked: {left!r}"


def context_click(s, element):
    """A right click on the element, as the mouse makes it. After any
    pointer action WebKitWebDriver types capitals in lower case for the rest
    of the session, so text with capitals is typed before the first one."""
    s.call("POST", "/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
        "actions": [{"type": "pointerMove", "origin": element.as_json(), "x": 0, "y": 0},
                    {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}]}]})
    s.call("DELETE", "/actions")


def folder_menu(s, folder: str, entry: str):
    context_click(s, side_item(s, folder))
    click_text(s, ".menu .menu-item", entry, timeout=10)


def open_general_settings(program: harness.Program):
    s = program.session
    if s.run("return !!document.querySelector('.welcome-card');"):
        click_text(s, ".welcome-card .button.primary", "")
    else:
        side_item(s, "Settings").click()
    click_text(s, ".settings-nav-item", "General", timeout=20)
    # The encryption section above grows once the recovery key's state has
    # come; a click before that lands where the buttons were.
    s.wait_for(".settings-section", "Your recovery key is saved.", timeout=20)
    s.wait_for(".export-backup-section", "Export and backup", timeout=20)


def section_button(s, text: str):
    """Clicks a button of the export and backup section once it is in view
    and no longer moving."""
    button = s.wait_for(".export-backup-section .button", text, timeout=20)

    def still():
        return s.run_async(
            "const [el, done] = arguments; el.scrollIntoView({block: 'center'});"
            "const at = () => JSON.stringify(el.getBoundingClientRect());"
            "const before = at(); requestAnimationFrame(() => requestAnimationFrame(() => done(at() === before)));",
            button.as_json())
    wait_until(still, 20, f"the button {text!r} to stand still")
    button.click()


def close_settings(s):
    s.find_all(".dialog [title=Close]")[0].click()
    s.wait_gone(".settings-nav")


def folder_subjects(s, folder: str) -> None:
    side_item(s, folder).click()
    for _, subject in RECEIPTS:
        row(s, subject, timeout=60)


def main() -> int:
    args = harness.arguments()
    user = harness.ServerUser(args.peers, "files")
    seed(user)
    driver = harness.Driver(args.artefacts)
    work = harness.fresh_data_dir("files")
    files = work.parent / "files"
    files.mkdir()
    first = harness.Program(driver, args.program, work, args.artefacts / "screenshots" / "first")
    current = {"program": first}
    flows = FlowRun(lambda: current["program"])
    found = {}

    def set_up():
        s = first.launch()
        s.wait_for(".welcome-card", timeout=60)
        add_account(first, user, user.imaps_port)
        row(s, "Hello from the server")
        side_item(s, SERVER_FOLDER)
        # The first start offers the recovery key once the sync is quiet;
        # it is written down here as the user would.
        s.wait_for(".recovery-layer", "Your recovery key", timeout=60)
        found["recovery_key"] = s.run("return document.querySelector('.recovery-layer .recovery-code').textContent.trim();")
        first.shoot("recovery-key")
        click_text(s, ".recovery-layer .button.primary", "I've saved it")
        s.wait_gone(".recovery-layer")
        # The folder the import fills, made before any right click (see
        # context_click).
        s.find_all("[title='New folder']")[0].click()
        click_text(s, ".menu .menu-item", "On this computer only")
        type_into(s, s.wait_script("document.querySelector('.dialog input')", 10, "the name field"), LOCAL_FOLDER)
        click_text(s, ".dialog .button", "Create")
        s.wait_gone(".dialog-overlay")
        side_item(s, LOCAL_FOLDER)

    def export_folder():
        s = first.session
        side_item(s, SERVER_FOLDER).click()
        row(s, RECEIPTS[0][1])
        folder_menu(s, SERVER_FOLDER, "Export this folder…")
        s.wait_for(".job-dialog-layer", "Export mail", timeout=10)
        checked = s.run("return [...document.querySelectorAll('.export-folder')]"
                        ".filter(l => l.querySelector('input').checked).map(l => l.textContent);")
        assert len(checked) == 1 and SERVER_FOLDER in checked[0], f"checked at the start: {checked}"
        first.shoot("export-dialog")
        target = files / "export"
        target.mkdir()
        first.answer_next_dialog(target)
        click_text(s, ".job-dialog-layer .button", "Choose where and export")
        s.wait_gone(".job-dialog-layer")
        summary = job_summary(s, "Exported ")
        answers_used(first)
        assert summary.startswith("Exported 3 messages from 1 folder to "), summary
        first.shoot("exported")
        boxes = sorted(target.rglob("*.mbox"))
        assert len(boxes) == 1, f"mbox files written: {boxes}"
        ids = sorted(m["Message-ID"] for m in mailbox.mbox(str(boxes[0])))
        assert ids == sorted(i for i, _ in RECEIPTS), f"the mbox holds {ids}"
        found["mbox"] = boxes[0]
        s.find_all(".job-bar [title=Close]")[0].click()
        s.wait_gone(".job-bar")

    def import_folder():
        s = first.session
        first.answer_next_dialog(found["mbox"])
        folder_menu(s, LOCAL_FOLDER, "Import mail into this folder…")
        summary = job_summary(s, "Imported ")
        answers_used(first)
        assert summary == f"Imported 3 messages into {LOCAL_FOLDER}.", summary
        folder_subjects(s, LOCAL_FOLDER)
        first.shoot("imported")

    def back_up():
        s = first.session
        open_general_settings(first)
        section_button(s, "Back up…")
        s.wait_for(".job-dialog-layer", "Back up", timeout=10)
        type_into(s, field(s, "Password for the backup"), BACKUP_PASSWORD)
        type_into(s, field(s, "The same password again"), BACKUP_PASSWORD)
        first.shoot("backup-dialog")
        found["backup"] = files / "mail.tanglewick-backup"
        first.answer_next_dialog(found["backup"])
        click_text(s, ".job-dialog-layer .button", "Choose where and back up")
        s.wait_gone(".job-dialog-layer")
        close_settings(s)
        summary = job_summary(s, "Backed up ")
        answers_used(first)
        assert summary == (f"Backed up 3 messages from 1 folder on this computer, and 1 account, "
                           f"to {found['backup']}."), summary
        assert found["backup"].stat().st_size > 0
        first.shoot("backed-up")
        first.quit()

    def unlock():
        harness.remove_store_key()
        s = first.launch()
        first.switch_to_window_with(".unlock-code")
        s.wait_for(".unlock-step", "Unlock your mail", timeout=30)
        code = s.find_all(".unlock-code")[0]
        code.click()
        # Typed in lower case, as a hurried user might.
        code.type(found["recovery_key"].lower())
        assert s.run("return arguments[0].value;", code) == found["recovery_key"]
        first.shoot("unlock-window")
        click_text(s, ".unlock-step .button.primary", "Unlock")
        first.switch_to_window_with(".sidebar")
        folder_subjects(s, LOCAL_FOLDER)
        first.shoot("unlocked")
        first.quit()

    def restore():
        fresh = harness.Program(driver, args.program, harness.fresh_data_dir("restored"),
                                args.artefacts / "screenshots" / "restored")
        current["program"] = fresh
        s = fresh.launch()
        s.wait_for(".welcome-card", timeout=60)
        fresh.call("recovery_saved")  # no reminder over the restored folders
        open_general_settings(fresh)
        section_button(s, "Restore a backup…")
        s.wait_for(".job-dialog-layer", "Restore a backup", timeout=10)
        fresh.answer_next_dialog(found["backup"])
        click_text(s, ".job-dialog-layer .button", "Choose the backup file")
        s.wait_for(".restore-path", str(found["backup"]), timeout=10)
        type_into(s, field(s, "The backup's password"), BACKUP_PASSWORD)
        fresh.shoot("restore-dialog")
        click_text(s, ".job-dialog-layer .button", "Restore")
        s.wait_gone(".job-dialog-layer")
        # The restored account's main view takes the welcome screen's place
        # and draws the settings dialog anew: a close clicked on the dialog
        # before that lands on one going away, and nothing closes.
        s.wait_gone(".welcome-card", timeout=30)
        close_settings(s)
        summary = job_summary(s, "Restored ")
        answers_used(fresh)
        assert summary == ("Restored 3 messages. Add the password for Work in Settings → Accounts → Edit."), summary
        folder_subjects(s, LOCAL_FOLDER)
        fresh.shoot("restored")
        fresh.quit()

    flows.step("first start with an account and its recovery key", set_up, needed=True)
    exported = flows.step("export a server folder to mbox from its menu", export_folder)
    if exported:
        flows.step("import the mbox into a folder on this computer", import_folder)
    backed_up = flows.step("back up from the settings", back_up)
    if first.session is not None:
        first.quit()
    flows.step("unlock with the recovery key after the keyring lost the store's key", unlock)
    if first.session is not None:
        first.quit()
    if backed_up:
        flows.step("restore the backup into a fresh data folder", restore)
    if current["program"].session is not None:
        current["program"].quit()
    return flows.finish()


if __name__ == "__main__":
    sys.exit(main())
