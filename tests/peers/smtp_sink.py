"""Starts and stops an SMTP sink for the tests.

Usage: smtp_sink.py start|stop <peers_dir>

Three listeners on 127.0.0.1, each on a free port: "plain" (AUTH allowed
without TLS), "starttls" (STARTTLS required before anything else) and
"smtps" (TLS from the first byte). Every listener requires AUTH (PLAIN and
LOGIN with the test users, XOAUTH2 with a test token), refuses recipients in
the domain refused.test with 550, and saves each accepted message as one JSON
file in the messages folder named by <peers_dir>/smtp.json.

Tests may add users while the sink runs: one JSON object {"user", "password"}
per line in the file named by "users_file" (so that a test's IMAP user can
send with the same sign-in)."""

import argparse
import base64
import binascii
import json
import signal
import smtplib
import ssl
import sys
import threading
import time
import uuid
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
import peerlib  # noqa: E402

NAME = "smtp"
PYTHON = "/usr/bin/python3"
READY_TIMEOUT = 15.0
START_ATTEMPTS = 5
REFUSED_DOMAIN = "refused.test"
USERS = [
    {"user": "alice@example.test", "password": "alice-smtp-secret"},
    {"user": "bob@example.test", "password": 'bob "smtp" secret'},
]
TOKENS = {"token-alice-smtp": "alice@example.test"}
LISTENERS = ("plain", "starttls", "smtps")


# ---- the serving process -------------------------------------------------

USERS_FILE = "users.jsonl"
added_users_file = None  # set by serve()


def added_users() -> list:
    """The users tests added; lines that do not read are skipped."""
    users = []
    if added_users_file is None or not added_users_file.exists():
        return users
    for line in added_users_file.read_text(errors="replace").splitlines():
        try:
            entry = json.loads(line)
            users.append({"user": str(entry["user"]), "password": str(entry["password"])})
        except (ValueError, KeyError, TypeError):
            continue
    return users


def check_password(server, session, envelope, mechanism, auth_data):
    from aiosmtpd.smtp import AuthResult
    passwords = {u["user"]: u["password"] for u in added_users() + USERS}
    login = auth_data.login.decode(errors="replace")
    given = auth_data.password.decode(errors="replace")
    if passwords.get(login) == given:
        return AuthResult(success=True, auth_data=auth_data)
    return AuthResult(success=False, handled=False)


def parse_xoauth2(blob: bytes):
    """Splits 'user=U^Aauth=Bearer T^A^A' into (U, T); None when malformed."""
    fields = dict(part.split("=", 1) for part in
                  blob.decode(errors="replace").split("\x01") if "=" in part)
    auth = fields.get("auth", "")
    if "user" not in fields or not auth.startswith("Bearer "):
        return None
    return fields["user"], auth[len("Bearer "):]


class Sink:
    """aiosmtpd handler: refuses the refused domain, saves what it accepts and
    adds the XOAUTH2 mechanism."""

    def __init__(self, messages_dir: Path, listener: str):
        self.messages_dir = messages_dir
        self.listener = listener

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.rpartition("@")[2].lower() == REFUSED_DOMAIN:
            return "550 5.1.1 Recipient refused by the test sink"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        data = envelope.original_content or envelope.content
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            text = None
        record = {
            "listener": self.listener,
            "tls": session.ssl is not None or self.listener == "smtps",
            "user": session.auth_data.login.decode(errors="replace")
            if session.auth_data is not None else None,
            "mail_from": envelope.mail_from,
            "mail_options": envelope.mail_options,
            "rcpt_tos": envelope.rcpt_tos,
            "data": text,
            "data_base64": base64.b64encode(data).decode(),
        }
        save_record(self.messages_dir, record)
        return "250 2.0.0 Message accepted"

    async def auth_XOAUTH2(self, server, args):
        from aiosmtpd.smtp import MISSING, AuthResult, LoginPassword
        if len(args) == 2:
            try:
                blob = base64.b64decode(args[1], validate=True)
            except binascii.Error:
                await server.push("501 5.5.2 Can't decode base64")
                return AuthResult(success=False, handled=True)
        else:
            blob = await server.challenge_auth("")
            if blob is MISSING:
                return AuthResult(success=False, handled=True)
        parsed = parse_xoauth2(blob)
        if parsed is None or TOKENS.get(parsed[1]) != parsed[0]:
            return AuthResult(success=False, handled=False)
        # The token itself is not kept: only who signed in.
        return AuthResult(success=True,
                          auth_data=LoginPassword(parsed[0].encode(), b""))


def save_record(folder: Path, record: dict) -> None:
    name = f"{time.time_ns()}-{uuid.uuid4().hex}.json"
    peerlib.write_atomically(folder / name, json.dumps(record, indent=2))


def listener_options(kind: str, tls: ssl.SSLContext) -> dict:
    common = {"authenticator": check_password, "auth_required": True,
              "server_hostname": "localhost"}
    if kind == "plain":
        return {**common, "auth_require_tls": False}
    if kind == "starttls":
        return {**common, "tls_context": tls, "require_starttls": True}
    # Implicit TLS: aiosmtpd only counts STARTTLS as TLS for AUTH.
    return {**common, "ssl_context": tls, "auth_require_tls": False}


def start_listener(kind: str, tls: ssl.SSLContext, messages_dir: Path):
    from aiosmtpd.controller import Controller
    last_error = None
    for _ in range(START_ATTEMPTS):
        controller = Controller(Sink(messages_dir, kind), hostname=peerlib.LOOPBACK,
                                port=peerlib.free_port(),
                                **listener_options(kind, tls))
        try:
            controller.start()
            return controller
        except OSError as error:  # the port was taken meanwhile
            last_error = error
    raise RuntimeError(f"cannot start the {kind} listener: {last_error}")


def quiet_expected_warnings() -> None:
    # AUTH without TLS on the plain listener is deliberate here.
    import logging
    import warnings
    warnings.filterwarnings("ignore", module="aiosmtpd")
    warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")
    warnings.filterwarnings("ignore", message="Session.login_data is deprecated")
    logging.getLogger("mail.log").setLevel(logging.ERROR)


def serve(work: Path) -> int:
    global added_users_file
    added_users_file = work / USERS_FILE
    quiet_expected_warnings()
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(work / "tls" / "server.crt", work / "tls" / "server.key")
    stopping = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    signal.signal(signal.SIGINT, lambda *_: stopping.set())
    controllers = {}
    try:
        for kind in LISTENERS:
            controllers[kind] = start_listener(kind, tls, work / "messages")
        ports = {kind: c.port for kind, c in controllers.items()}
        peerlib.write_description(work, "ports", ports)
        while not stopping.wait(0.5):
            pass
    finally:
        for controller in controllers.values():
            controller.stop()
    return 0


# ---- start and stop ------------------------------------------------------

def client_context(ca_cert: str) -> ssl.SSLContext:
    return ssl.create_default_context(cafile=ca_cert)


def listeners_answer(ports: dict, ca_cert: str) -> bool:
    with smtplib.SMTP(peerlib.LOOPBACK, ports["plain"], timeout=2) as plain:
        plain.ehlo()
    with smtplib.SMTP("localhost", ports["starttls"], timeout=2) as starttls:
        starttls.starttls(context=client_context(ca_cert))
        starttls.ehlo()
    with smtplib.SMTP_SSL("localhost", ports["smtps"], timeout=2,
                          context=client_context(ca_cert)) as smtps:
        smtps.ehlo()
    return True


def start(peers_dir: Path) -> None:
    stop(peers_dir)
    work = peers_dir / NAME
    if work.exists():
        import shutil
        shutil.rmtree(work)
    (work / "messages").mkdir(parents=True)
    (work / USERS_FILE).touch()
    tls = peerlib.make_test_ca(work / "tls")
    process = peerlib.spawn_detached(
        [PYTHON, str(Path(__file__).resolve()), "serve", str(work)], work / "sink.log")
    ports_file = peerlib.description_path(work, "ports")
    try:
        peerlib.wait_until(ports_file.exists, READY_TIMEOUT, "smtp sink",
                           alive=lambda: process.poll() is None)
        ports = json.loads(ports_file.read_text())
        peerlib.wait_until(lambda: listeners_answer(ports, tls["ca_cert"]),
                           READY_TIMEOUT, "smtp sink",
                           alive=lambda: process.poll() is None)
    except Exception as error:
        peerlib.stop_process(process.pid, "smtp_sink.py")
        log = (work / "sink.log").read_text(errors="replace")[-3000:]
        raise RuntimeError(f"{error}\n{log}") from error
    peerlib.write_description(peers_dir, NAME, {
        "name": NAME,
        "host": peerlib.LOOPBACK,
        "tls_name": "localhost",
        "ports": ports,
        "ca_cert": tls["ca_cert"],
        "pid": process.pid,
        "users": USERS,
        "users_file": str(work / USERS_FILE),
        "xoauth2_tokens": TOKENS,
        "refused_domain": REFUSED_DOMAIN,
        "messages_dir": str(work / "messages"),
        "log": str(work / "sink.log"),
    })


def stop(peers_dir: Path) -> None:
    info = peerlib.read_description(peers_dir, NAME)
    if info is None:
        return
    peerlib.stop_process(info.get("pid", 0), "smtp_sink.py")
    peerlib.remove_description(peers_dir, NAME)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("action", choices=["start", "stop", "serve"])
    parser.add_argument("folder", type=Path)
    args = parser.parse_args()
    folder = args.folder.resolve()
    if args.action == "serve":
        return serve(folder)
    folder.mkdir(parents=True, exist_ok=True)
    try:
        if args.action == "start":
            start(folder)
        else:
            stop(folder)
    except Exception as error:
        print(f"smtp_sink.py {args.action}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
