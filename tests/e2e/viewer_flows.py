"""The viewer end to end: tanglewick-remote as this build made it, launched
by WebKitWebDriver on a display, with a folder of its own and a keyring of
its own. It starts, its page is the viewer build of the front end, and its
local commands answer from the page."""

import base64
import tempfile
from pathlib import Path

from harness import Driver, arguments, fresh_data_dir, wait_until
from webdriver import Session, WebDriverError

PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")


def has_ended(pid: str) -> bool:
    """True once the process is gone or only waits to be reaped."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(") ", 1)[-1].startswith("Z")
    except FileNotFoundError:
        return True


class Viewer:
    """The viewer on a folder of its own (TANGLEWICK_REMOTE_DIR), launched
    through one WebDriver session; its file dialogs answer from a file."""

    def __init__(self, driver: Driver, binary: str, remote_dir: Path, shots: Path):
        self.driver = driver
        self.binary = binary
        self.remote_dir = remote_dir
        self.shots = shots
        self.answers = remote_dir.parent / "dialog-answers"
        self.answers.write_text("")
        self.log = driver.artefacts / "viewer.log"
        self.pid_file = remote_dir.parent / "viewer.pid"
        self.session = None
        self.step = 0

    def launch(self) -> Session:
        # The shell notes its process number, which the viewer takes over.
        args = ["-c", f'echo $$ > "{self.pid_file}"; exec env "$@" 2>>"$0"', str(self.log),
                f"TANGLEWICK_REMOTE_DIR={self.remote_dir}", f"TANGLEWICK_DIALOG_ANSWERS={self.answers}",
                self.binary, "--automation"]
        self.session = Session(self.driver.url, {
            "webkitgtk:browserOptions": {"binary": "/bin/sh", "args": args}})
        # The viewer itself answered, not some other program.
        name = self.session.capabilities.get("browserName")
        assert name == "Tanglewick Remote", self.session.capabilities
        return self.session

    def call(self, command: str, args: dict = None) -> dict:
        """{"ok": answer} or {"error": text} of a command called from the page."""
        try:
            return self.session.run_async(
                "const done = arguments[arguments.length - 1];"
                "tanglewick.callCommand(arguments[0], arguments[1])"
                ".then(v => done({ok: v ?? null}), e => done({error: String(e)}));",
                command, args or {})
        except WebDriverError as error:
            # WebKitWebDriver answers a text the page rejected with, even
            # one caught in the script, as the error code itself.
            return {"error": error.code}

    def answer_next_dialog(self, *paths):
        with open(self.answers, "a") as answers:
            answers.write("\t".join(str(p) for p in paths) + "\n")

    def shoot(self, name: str):
        self.step += 1
        self.session.run_async("const done = arguments[arguments.length - 1];"
                               "document.fonts.ready.then(() => requestAnimationFrame(() => "
                               "requestAnimationFrame(() => done(true))));")
        self.session.screenshot(self.shots / f"{self.step:02d}-{name}.png")

    def sanitizer_reports(self) -> list:
        log = self.log.read_text(errors="replace") if self.log.exists() else ""
        return [report for report in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer")
                if report in log]

    def quit(self):
        """Ends the session, which closes the viewer's windows, and waits
        until the viewer has ended, its log written whole."""
        if self.session is not None:
            self.session.end()
            self.session = None
        if self.pid_file.exists():
            pid = self.pid_file.read_text().strip()
            wait_until(lambda: has_ended(pid), 60, "the viewer to end")


def starts_with_the_viewer_build(viewer: Viewer):
    s = viewer.launch()
    s.wait_script("document.readyState === 'complete' && !!document.querySelector('#app *, body *')", 60,
                  "the page to draw")
    assert s.run("return location.href;") == "tanglewick://app/index.html", s.run("return location.href;")
    # Only the viewer build has the connection screen, shown while no Host
    # is remembered.
    s.wait_for(".connection-card", "Tanglewick Remote", timeout=60)
    # The settings file is written at every start.
    wait_until(lambda: (viewer.remote_dir / "remote.json").exists(), 30, "remote.json")
    viewer.shoot("first-start")


def local_commands_answer_from_the_page(viewer: Viewer):
    folder = Path(tempfile.mkdtemp(prefix="pictures-", dir=viewer.remote_dir.parent))
    (folder / "dot.PNG").write_bytes(PNG)
    viewer.answer_next_dialog(folder / "dot.PNG")
    answer = viewer.call("pick_image")
    assert answer == {"ok": "data:image/png;base64," + base64.b64encode(PNG).decode()}, answer
    viewer.answer_next_dialog()
    assert viewer.call("pick_image") == {"ok": None}
    answer = viewer.call("open_external", {"url": "mailto:ann@example.test"})
    assert answer == {"error": "Only web links can be opened"}, answer

    s = viewer.session
    main = s.window_handle()
    before = set(s.window_handles())
    assert viewer.call("open_message_window", {"id": 7}) == {"ok": None}
    opened = wait_until(lambda: set(s.window_handles()) - before, 30, "the message window")
    s.switch_to(opened.pop())
    s.wait_script("location.href === 'tanglewick://app/index.html?view=message&id=7'", 30, "the message page")
    viewer.shoot("message-window")
    s.switch_to(main)
    assert viewer.call("close_window", {"label": "message-none"}) == {"ok": None}


def main():
    args = arguments()
    driver = Driver(args.artefacts)
    viewer = Viewer(driver, args.program, fresh_data_dir("viewer"), args.artefacts / "shots")
    try:
        starts_with_the_viewer_build(viewer)
        local_commands_answer_from_the_page(viewer)
    except BaseException:
        if viewer.session is not None:
            try:
                viewer.shoot("failed")
            except Exception:  # noqa: BLE001 - the picture is only a help
                pass
        raise
    finally:
        viewer.quit()
    reports = viewer.sanitizer_reports()
    assert not reports, f"the viewer's log holds {reports} (see {viewer.log})"
    print("viewer flows passed")


if __name__ == "__main__":
    main()
