"""What the end-to-end flows share: the test servers (a fresh user on the
test Dovecot and on the SMTP sink, checked over IMAP as another client
would), WebKitWebDriver on a free port, and launches of the real program
with a data folder of its own, with pictures of each step."""

import argparse
import atexit
import email.utils
import imaplib
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import uuid
from email.message import EmailMessage
from pathlib import Path

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from webdriver import Session, TimedOut, WebDriverError, request, wait_until  # noqa: E402

DRIVER = "/usr/bin/WebKitWebDriver"


def free_port() -> int:
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def read_peer(peers_dir: Path, name: str) -> dict:
    return json.loads((peers_dir / f"{name}.json").read_text())


class ServerUser:
    """A user of its own on the test Dovecot and the SMTP sink."""

    def __init__(self, peers_dir: Path, tag: str):
        self.imap_peer = read_peer(peers_dir, "dovecot_full")
        self.sink = read_peer(peers_dir, "smtp")
        self.user = f"e2e-{tag}-{os.getpid()}-{uuid.uuid4().hex[:8]}@example.test"
        self.password = f"pw-{uuid.uuid4().hex[:12]}"
        passwd = Path(self.imap_peer["config"]).parent / "users.passwd"
        with open(passwd, "a") as users:
            users.write(f"{self.user}:{{PLAIN}}{self.password}\n")
        with open(self.sink["users_file"], "a") as users:
            users.write(json.dumps({"user": self.user, "password": self.password}) + "\n")
        # The server reads its user list again when the file's time stamp
        # moves, which two additions within a second would share.
        def known():
            try:
                self.imap().logout()
                return True
            except (imaplib.IMAP4.error, OSError):
                stamp = passwd.stat().st_mtime
                os.utime(passwd, (stamp + 1, stamp + 1))
                return False
        wait_until(known, 15, "the new user to sign in", step=0.2)

    @property
    def imaps_port(self) -> int:
        return self.imap_peer["ports"]["imaps"]

    def imap(self) -> imaplib.IMAP4_SSL:
        context = ssl.create_default_context(cafile=self.imap_peer["ca_cert"])
        client = imaplib.IMAP4_SSL("127.0.0.1", self.imaps_port, ssl_context=context)
        client.login(self.user, self.password)
        return client

    def save(self, mailbox: str, raw: bytes, flags: str = ""):
        client = self.imap()
        try:
            client.append(mailbox, flags or None, None, raw)
        finally:
            client.logout()

    def messages(self, mailbox: str) -> dict:
        """Message-ID -> flags of every message in the mailbox."""
        client = self.imap()
        try:
            status, _ = client.select(f'"{mailbox}"', readonly=True)
            if status != "OK":
                return {}
            status, data = client.fetch("1:*", "(FLAGS BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])")
            found = {}
            for part in data:
                if not isinstance(part, tuple):
                    continue
                flags = re.search(rb"FLAGS \(([^)]*)\)", part[0])
                mid = re.search(rb"<[^>]+>", part[1])
                if mid:
                    found[mid.group().decode()] = set((flags.group(1) if flags else b"").decode().split())
            return found
        except imaplib.IMAP4.error:
            return {}
        finally:
            client.logout()

    def raw_messages(self, mailbox: str) -> list:
        client = self.imap()
        try:
            client.select(f'"{mailbox}"', readonly=True)
            status, data = client.fetch("1:*", "(BODY.PEEK[])")
            return [part[1] for part in data if isinstance(part, tuple)] if status == "OK" else []
        except imaplib.IMAP4.error:
            return []
        finally:
            client.logout()

    def sink_records(self, marker: str) -> list:
        """The messages this user signed in and sent whose text holds
        `marker`: the sink outlives one run of the flows, and an earlier run
        sent the same text as another user."""
        records = []
        for path in sorted(Path(self.sink["messages_dir"]).glob("*.json")):
            record = json.loads(path.read_text())
            if record.get("user") == self.user and marker in (record.get("data") or ""):
                records.append(record)
        return records


def make_pdf(text: str) -> bytes:
    """A one-page PDF whose page holds `text` in a standard font."""
    content = f"BT /F1 12 Tf 72 700 Td ({text}) Tj ET"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /F1 3 0 R >> >> >>",
        f"<< /Length {len(content)} >>\nstream\n{content}\nendstream",
    ]
    pdf = "%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += f"{number} 0 obj\n{body}\nendobj\n"
    xref = len(pdf)
    pdf += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n"
    pdf += "".join(f"{offset:010d} 00000 n \n" for offset in offsets)
    pdf += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"
    return pdf.encode("latin-1")


def message(message_id: str, subject: str, body: str = "", html: str = "",
            attachments=(), sender: str = "Ann Example <ann@example.test>", to: str = "") -> bytes:
    """A message as another mail program would have sent it; the date is
    fixed so that every run lists the same order."""
    msg = EmailMessage()
    msg["From"] = sender
    msg["To"] = to or "tess@example.test"
    msg["Subject"] = subject
    msg["Message-ID"] = message_id
    msg["Date"] = email.utils.format_datetime(
        email.utils.parsedate_to_datetime("Mon, 07 Dec 2026 09:00:00 +0000"))
    msg.set_content(body or f"{subject}\n")
    if html:
        msg.add_alternative(html, subtype="html")
    for name, mime, data in attachments:
        main, sub = mime.split("/")
        msg.add_attachment(data, maintype=main, subtype=sub, filename=name)
    return bytes(msg)


class Driver:
    """WebKitWebDriver on a free port of 127.0.0.1; its log (and the
    program's standard error) go to the artefacts folder."""

    def __init__(self, artefacts: Path):
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        self.artefacts = artefacts
        artefacts.mkdir(parents=True, exist_ok=True)
        self.log = open(artefacts / "webdriver.log", "ab")
        self.process = subprocess.Popen([DRIVER, f"--port={self.port}", "--host=local"],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        atexit.register(self.stop)

        def ready():
            if self.process.poll() is not None:
                raise RuntimeError(f"WebKitWebDriver ended with {self.process.returncode}")
            try:
                return request(self.url, "GET", "/status", timeout=2).get("ready")
            except OSError:
                return False
        wait_until(ready, 20, "WebKitWebDriver", step=0.05)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class DesktopOpener:
    """The desktop's handler of web links, as the program finds it through
    the freedesktop defaults: a handler of the folder's own that writes each
    address it is given, a line each, to a file."""

    SCHEMES = ("http", "https", "mailto", "file")

    def __init__(self, root: Path):
        self.log = root / "opened.txt"
        self.log.write_text("")
        self.config_home = root / "config"
        self.data_home = root / "share"
        applications = self.data_home / "applications"
        applications.mkdir(parents=True)
        self.config_home.mkdir(parents=True)
        recorder = root / "record-link"
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.log}"\n')
        recorder.chmod(0o755)
        types = ";".join(f"x-scheme-handler/{scheme}" for scheme in self.SCHEMES)
        (applications / "tw-test-opener.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Test opener\n"
            f"Exec={recorder} %u\nMimeType={types};\nNoDisplay=true\n")
        defaults = "\n".join(f"x-scheme-handler/{scheme}=tw-test-opener.desktop" for scheme in self.SCHEMES)
        (self.config_home / "mimeapps.list").write_text(f"[Default Applications]\n{defaults}\n")

    def environment(self) -> list:
        return [f"XDG_CONFIG_HOME={self.config_home}", f"XDG_DATA_HOME={self.data_home}"]

    def opened(self) -> list:
        return [line for line in self.log.read_text().splitlines() if line]


class Program:
    """The real program on a data folder, launched and driven through one
    WebDriver session at a time. File dialogs take their answers from a file
    the flows write before they click; the desktop's opener of links is one
    that only writes down what it was given (`opener.opened()`)."""

    def __init__(self, driver: Driver, binary: str, data_dir: Path, shots: Path):
        self.driver = driver
        self.binary = binary
        self.data_dir = data_dir
        self.shots = shots
        self.answers = data_dir.parent / (data_dir.name + ".dialog-answers")
        self.answers.write_text("")
        self.opener = DesktopOpener(Path(tempfile.mkdtemp(prefix="opener-", dir=data_dir.parent)))
        self.session = None
        self.step = 0
        self.log = driver.artefacts / "program.log"

    def launch(self) -> Session:
        # WebKitWebDriver tells the program where to reach it through the
        # environment; "--automation" asks a test build to accept it.
        # Its standard error goes to program.log beside the pictures.
        args = ["-c", 'exec env "$@" 2>>"$0"', str(self.log),
                f"TANGLEWICK_DATA_DIR={self.data_dir}", f"TANGLEWICK_DIALOG_ANSWERS={self.answers}",
                *self.opener.environment(), self.binary, "--automation"]
        self.session = Session(self.driver.url, {
            "webkitgtk:browserOptions": {"binary": "/bin/sh", "args": args}})
        # The program itself answered, not some other browser.
        assert self.session.capabilities.get("browserName") == "Tanglewick", self.session.capabilities
        return self.session

    def switch_to_window_with(self, css: str, timeout: float = 60):
        """Makes the open window whose page shows `css` the current one
        (an unlock window giving way to the main window, a compose window)."""
        def find():
            for handle in self.session.window_handles():
                try:
                    self.session.switch_to(handle)
                    if self.session.run("return !!document.querySelector(arguments[0]);", css):
                        return handle
                except WebDriverError:
                    continue  # closed meanwhile
            return None
        return wait_until(find, timeout, f"a window showing {css}", step=0.2)

    def quit(self):
        """Ends the session, which closes the program's windows, and waits
        until the program has let go of its data folder."""
        if self.session is not None:
            self.session.end()
            self.session = None
        wait_until(self.released, 60, "the program to end")

    def released(self) -> bool:
        import fcntl
        lock = self.data_dir / "tanglewick.lock"
        if not lock.exists():
            return True
        with open(lock, "a") as f:
            try:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                return False
            fcntl.flock(f, fcntl.LOCK_UN)
            return True

    def call(self, command: str, args: dict = None):
        """Calls one of the program's page commands from the page, for what
        a flow sets up rather than tests; raises with the error's text."""
        answer = self.session.run_async(
            "const done = arguments[arguments.length - 1];"
            "tanglewick.callCommand(arguments[0], arguments[1]).then(v => done({ok: v ?? null}), e => done({error: String(e)}));",
            command, args or {})
        if "error" in answer:
            raise AssertionError(f"{command}: {answer['error']}")
        return answer["ok"]

    def answer_next_dialog(self, *paths):
        with open(self.answers, "a") as answers:
            answers.write("\t".join(str(p) for p in paths) + "\n")

    def shoot(self, name: str):
        """A picture of the current window as the step's artefact, once
        fonts and a frame have settled."""
        self.step += 1
        self.session.run_async("const done = arguments[arguments.length - 1];"
                               "document.fonts.ready.then(() => requestAnimationFrame(() => "
                               "requestAnimationFrame(() => done(true))));")
        self.session.screenshot(self.shots / f"{self.step:02d}-{name}.png")


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--peers", required=True, type=Path)
    parser.add_argument("--artefacts", required=True, type=Path)
    parser.add_argument("--viewer", help="tanglewick-remote, for the flows that drive both programs")
    args = parser.parse_args()
    # Each run's pictures and logs replace the last run's.
    subprocess.run(["rm", "-rf", str(args.artefacts)], check=True)
    args.artefacts.mkdir(parents=True)
    return args


def first_launch(program: "Program") -> Session:
    """A first start on a fresh data folder, as for a user who saved the
    recovery key, so that no reminder covers the window."""
    s = program.launch()
    s.wait_for(".welcome-card", timeout=60)
    program.call("recovery_saved")
    return s


def fresh_data_dir(prefix: str) -> Path:
    root = Path(tempfile.mkdtemp(prefix=f"tw-e2e-{prefix}-"))
    atexit.register(lambda: subprocess.run(["rm", "-rf", str(root)]))
    return root / "data"


# ---- what a user does in the main window ---------------------------------

def field(session: Session, label: str):
    """The input of the form field whose label starts with `label`."""
    return session.wait_script(
        "[...document.querySelectorAll('label')].find(l => l.firstElementChild?.textContent.trim()"
        f".startsWith({json.dumps(label)}))?.querySelector('input, textarea, select')",
        10, f"the field {label!r}")


# Notes, in the page, the key, input and focus events of a field being typed
# into, for the report of a typing that went wrong.
TYPING_RECORDER = """
if (!window.__twTyping) {
  window.__twTyping = [];
  window.describeTyping = (el) => !el || !el.tagName ? String(el)
      : el.tagName.toLowerCase() + (el.className ? '.' + el.className : '') + (el.type ? '[' + el.type + ']' : '');
  const note = (e) => window.__twTyping.push([Math.round(performance.now()), e.type, describeTyping(e.target),
      e.key || e.data || '', e.target && 'value' in e.target ? e.target.value : ''].join(' '));
  for (const type of ['keydown', 'keyup', 'beforeinput', 'input', 'focusin', 'focusout'])
    document.addEventListener(type, note, true);
  window.addEventListener('blur', note);
  window.addEventListener('focus', note);
}
"""


def type_into(session: Session, element, text: str):
    """Replaces what a field holds with `text`, as a user who empties it
    and types. WebDriver's own clear tells the page nothing ("change" but no
    "input"), so a page that renders from its state in between would put the
    old text back before the typing; emptying the field with an "input"
    event keeps the page's state in step."""
    session.run(TYPING_RECORDER + "window.__twTyping.length = 0;")
    element.click()
    session.run("const field = arguments[0];"
                "Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, '');"
                "field.dispatchEvent(new Event('input', {bubbles: true}));", element)
    element.type(text)
    typed = session.run("return arguments[0].value;", element)
    if typed == text:
        return
    # What the page saw tells a key lost from a key not handled yet.
    try:
        wait_until(lambda: session.run("return arguments[0].value;", element) == text, 10, "the rest of the keys")
    except TimedOut:
        pass
    later = session.run("return arguments[0].value;", element)
    seen = session.run("return window.__twTyping.join('\\n') + '\\nactive: ' + describeTyping(document.activeElement)"
                       " + ', page focused: ' + document.hasFocus() + ', connected: ' + arguments[0].isConnected;",
                       element)
    raise AssertionError(f"the field holds {typed!r} after typing {text!r} ({later!r} a moment later); "
                         f"the page saw:\n{seen}")


def click_text(session: Session, css: str, text: str, timeout: float = 30):
    session.wait_for(css, text, timeout).click()


def choose_option(session: Session, select, label_or_value: str):
    option = session.run("return [...arguments[0].options].find(o => o.value === arguments[1] "
                         "|| o.textContent.trim() === arguments[1]) || null;", select, label_or_value)
    assert option is not None, f"no option {label_or_value!r}"
    select.click()
    option.click()


def add_account(program: Program, user: ServerUser, imap_port: int, name: str = "Work"):
    """Adds the account through the welcome card and the settings dialog's
    editor, as a user fills it in; both servers are tried before it is kept."""
    s = program.session
    click_text(s, ".welcome-card .button.primary", "", timeout=60)
    s.wait_for(".settings-heading", "Add an account")
    type_into(s, field(s, "Email address"), user.user)
    type_into(s, field(s, "Password"), user.password)
    type_into(s, field(s, "Your name, as recipients see it"), "Tess Tester")
    type_into(s, field(s, "Account label in Tanglewick"), name)
    if s.run("return !!document.querySelector('.server-hint .button');"):
        click_text(s, ".server-hint .button", "Show server settings")
    s.wait_for(".server-settings")
    servers = [("1", "localhost", "tls", imap_port), ("2", "localhost", "starttls", user.sink["ports"]["starttls"])]
    for nth, host, security, port in servers:
        inputs = s.find_all(f".server-fields:nth-of-type({nth}) .server-row input")
        type_into(s, inputs[0], host)
        choose_option(s, s.find_all(f".server-fields:nth-of-type({nth}) select")[0], security)
        type_into(s, inputs[1], str(port))
    type_into(s, field(s, "Sign-in name"), user.user)
    box = s.find_all(".server-settings .check input")[0]
    if not s.run("return arguments[0].checked;", box):
        box.click()
    program.shoot("account-editor-filled")
    click_text(s, ".editor-foot .button.primary", "Add account")
    try:
        s.wait_for(".account-card", user.user, timeout=90)
    except AssertionError:
        program.shoot("account-not-added")
        raise AssertionError("the account was not added: " + str(s.run(
            "return document.querySelector('.account-editor .error')?.textContent ?? 'no error shown';")))
    program.shoot("settings-with-the-account")
    s.find_all(".dialog [title=Close]")[0].click()
    s.wait_gone(".settings-heading")


def row(session: Session, subject: str, timeout: float = 90):
    return session.wait_for(".msg-row", subject, timeout)


def side_item(session: Session, name: str, timeout: float = 60):
    return session.wait_script(
        f"[...document.querySelectorAll('.side-item')].find(i => i.textContent.trim().startsWith({json.dumps(name)}))",
        timeout, f"the folder {name!r} in the sidebar")


def back_to_inbox(s: Session):
    """Ends a search and shows the account's inbox, as the start of a step."""
    clear = s.find_all("[title='Clear search (Esc)']")
    if clear:
        clear[0].click()
    side_item(s, "Inbox").click()
    s.wait_script("!document.querySelector('.dialog-overlay, .menu')", 10, "no dialog or menu left open")


def show_message(s: Session, subject: str, body_text: str):
    """Opens the message in the reading pane by its row and waits for its
    body inside the message frame."""
    row(s, subject).click()
    s.wait_for(".reader-subject", subject)
    s.wait_script("document.querySelector('iframe.message-frame')?.contentDocument?.body?.textContent"
                  f".includes({json.dumps(body_text)})", 30, "the message body")


def send_reply_with_file(program, text: str, path: Path):
    """Replies to the message open in the reading pane of `program` (the
    desktop client or the viewer) with `text` and the file at `path`, picked
    in the file dialog, and sends it, as a user does."""
    s = program.session
    s.find_all("[title='Reply (Ctrl+R)']")[0].click()
    area = s.wait_script("document.querySelector('.editor-area')", 30, "the composer")
    area.click()
    area.type(text)
    program.answer_next_dialog(path)
    s.find_all("[title='Attach files']")[0].click()
    s.wait_for(".attachment-chip", path.name, timeout=30)
    program.shoot("reply-with-attachment")
    s.find_all("[title='Send (Ctrl+Enter)']")[0].click()


class FlowRun:
    """Runs named steps in order, each failure with a picture; a failed
    step marked as needed by the rest ends the run."""

    def __init__(self, program_of, end_on_failure: bool = True):
        self.program_of = program_of
        self.end_on_failure = end_on_failure
        self.failures = []

    def step(self, name: str, action, needed: bool = False):
        started = time.monotonic()
        try:
            action()
            print(f"[ ok ] {name} ({time.monotonic() - started:.1f} s)", flush=True)
            return True
        except Exception as error:  # noqa: BLE001 - every failure is reported
            self.failures.append(name)
            print(f"[FAIL] {name}: {type(error).__name__}: {error}", flush=True)
            program = self.program_of()
            if program is not None and program.session is not None:
                try:
                    program.shoot(f"FAILED-{re.sub(r'[^a-z0-9]+', '-', name.lower())}")
                    print("page text:", program.session.run("return document.body.innerText;")[:3000])
                except Exception as shot_error:  # noqa: BLE001
                    print(f"       (no picture: {shot_error})")
                # A session left open would refuse the next step its own;
                # flows whose steps share one launch keep it instead.
                if self.end_on_failure:
                    try:
                        program.quit()
                    except Exception as quit_error:  # noqa: BLE001
                        print(f"       (the program did not end: {quit_error})")
            if needed:
                raise SystemExit(self.finish())
            return False

    def finish(self) -> int:
        program = self.program_of()
        log = program.log.read_text(errors="replace") if program is not None and program.log.exists() else ""
        for report in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
            if report in log:
                self.failures.append(f"the program's log holds {report!r} (see {program.log})")
        if self.failures:
            print("failed: " + ", ".join(self.failures))
            return 1
        print("all steps passed")
        return 0


def remove_store_key():
    """Takes the store's key out of the test keyring, as a lost keyring
    would: the next start asks for the recovery key. (Every data folder of
    one keyring session shares the entry.)"""
    subprocess.run(["secret-tool", "clear", "service", "Tanglewick-test", "user", "store-key"], check=True)
