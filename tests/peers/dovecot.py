"""Starts and stops a private IMAP server for the tests.

Usage: dovecot.py start|stop <peers_dir> --profile full|trimmed

The server reads only the configuration generated here, listens on 127.0.0.1
on two free ports (IMAPS, and plain with STARTTLS) and serves a few test users
who sign in with a password or with an XOAUTH2 token checked by a small local
tokeninfo endpoint. Profile "trimmed" hides IDLE, MOVE and UIDPLUS so that the
fallbacks of a client can be tested. The description is written to
<peers_dir>/dovecot_<profile>.json once a LOGIN has succeeded."""

import argparse
import imaplib
import json
import os
import shutil
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
import peerlib  # noqa: E402

HERE = Path(__file__).resolve().parent
DOVECOT = "/usr/sbin/dovecot"
DOVEADM = "/usr/bin/doveadm"
PYTHON = "/usr/bin/python3"
START_ATTEMPTS = 5
READY_TIMEOUT = 15.0

# The last user's password holds the characters an IMAP client must quote.
USERS = [
    {"user": "alice@example.test", "password": "alice-secret-1"},
    {"user": "bob@example.test", "password": "bob-secret-2"},
    {"user": "carol@example.test", "password": "carol-secret-3"},
    {"user": "dave@example.test", "password": 'pass "with" \\ and space'},
]
TOKENS = {
    "token-alice-valid": "alice@example.test",
    "token-bob-valid": "bob@example.test",
}
SPECIAL_USE = {
    "Drafts": "\\Drafts",
    "Sent": "\\Sent",
    "Trash": "\\Trash",
    "Junk": "\\Junk",
    "Archive": "\\Archive",
}
# Everything Dovecot announces, without IDLE, MOVE and UIDPLUS.
TRIMMED_CAPABILITY = (
    "IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE SORT SORT=DISPLAY "
    "THREAD=REFERENCES THREAD=REFS THREAD=ORDEREDSUBJECT MULTIAPPEND "
    "URL-PARTIAL CATENATE UNSELECT CHILDREN NAMESPACE LIST-EXTENDED "
    "I18NLEVEL=1 CONDSTORE QRESYNC ESEARCH ESORT SEARCHRES WITHIN "
    "CONTEXT=SEARCH LIST-STATUS BINARY SNIPPET=FUZZY PREVIEW=FUZZY PREVIEW "
    "STATUS=SIZE SAVEDATE LITERAL+ NOTIFY SPECIAL-USE")


def peer_name(profile: str) -> str:
    return f"dovecot_{profile}"


def mailbox_block() -> str:
    blocks = []
    for name, flag in SPECIAL_USE.items():
        blocks.append(f"  mailbox {name} {{\n    special_use = {flag}\n"
                      f"    auto = subscribe\n  }}\n")
    return "".join(blocks)


def config_text(work: Path, base_dir: Path, tls: dict, ports: dict,
                profile: str) -> str:
    capability = (f"protocol imap {{\n  imap_capability = {TRIMMED_CAPABILITY}\n"
                  f"  mail_max_userip_connections = 1000\n}}\n"
                  if profile == "trimmed" else
                  "protocol imap {\n  mail_max_userip_connections = 1000\n}\n")
    return f"""# Generated for one test run; nothing is read from /etc/dovecot.
base_dir = {base_dir}
state_dir = {work}/state
instance_name = tw-{peer_name(profile)}-{base_dir.name}
log_path = {work}/dovecot.log
info_log_path = {work}/dovecot.log
listen = 127.0.0.1
protocols = imap
ssl = yes
ssl_cert = <{tls['cert']}
ssl_key = <{tls['key']}
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_failure_delay = 0
auth_mechanisms = plain login xoauth2 oauthbearer
default_login_user = dovenull
default_internal_user = dovecot
mail_location = maildir:~/Maildir
mail_fsync = never

passdb {{
  driver = passwd-file
  mechanisms = plain login
  args = scheme=PLAIN username_format=%u {work}/users.passwd
}}
passdb {{
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = {work}/oauth2.conf.ext
}}
userdb {{
  driver = static
  # Users come from the passdbs; doveadm lookups skip them, hence allow_all_users.
  args = uid=nobody gid=nogroup home={work}/mail/%u allow_all_users=yes
}}

namespace inbox {{
  inbox = yes
  separator = /
{mailbox_block()}}}

# Without its socket the auth process skips the growing per-address delay
# after failed sign-ins, which would slow every later refusal from 127.0.0.1.
service anvil {{
  unix_listener anvil-auth-penalty {{
    mode = 0
  }}
}}

service imap-login {{
  inet_listener imap {{
    address = 127.0.0.1
    port = {ports['imap']}
  }}
  inet_listener imaps {{
    address = 127.0.0.1
    port = {ports['imaps']}
    ssl = yes
  }}
}}
{capability}"""


def write_account_files(work: Path, tokeninfo_port: int) -> None:
    lines = "".join(f"{u['user']}:{{PLAIN}}{u['password']}\n" for u in USERS)
    (work / "users.passwd").write_text(lines)
    (work / "oauth2.conf.ext").write_text(
        f"tokeninfo_url = http://127.0.0.1:{tokeninfo_port}/tokeninfo?access_token=\n"
        "username_attribute = email\n")
    for name in ("users.passwd", "oauth2.conf.ext"):
        os.chmod(work / name, 0o644)


def prepare_work_dir(work: Path) -> None:
    if work.exists():
        shutil.rmtree(work)
    (work / "state").mkdir(parents=True)
    mail = work / "mail"
    mail.mkdir()
    os.chown(mail, _uid("nobody"), _gid("nogroup"))
    os.chmod(work, 0o755)
    os.chmod(mail, 0o755)
    peerlib.open_path_for_service_users(work)


def _uid(name: str) -> int:
    import pwd
    return pwd.getpwnam(name).pw_uid


def _gid(name: str) -> int:
    import grp
    return grp.getgrnam(name).gr_gid


def start_tokeninfo(work: Path):
    tokens_file = work / "tokens.json"
    tokens_file.write_text(json.dumps(TOKENS))
    port_file = work / "tokeninfo.port"
    process = peerlib.spawn_detached(
        [PYTHON, str(HERE / "tokeninfo.py"), str(tokens_file), str(port_file)],
        work / "tokeninfo.log")
    peerlib.wait_until(port_file.exists, READY_TIMEOUT, "tokeninfo endpoint",
                       alive=lambda: process.poll() is None)
    return process, int(port_file.read_text())


def can_log_in(port: int) -> bool:
    user = USERS[0]
    with imaplib.IMAP4(peerlib.LOOPBACK, port, timeout=2) as client:
        client.login(user["user"], user["password"])
        client.logout()
    return True


def start_dovecot(work: Path, base_dir: Path, tls: dict, profile: str):
    """Starts the server on fresh ports, retrying when a port was taken in the
    meantime; returns the process and its ports once a LOGIN succeeds."""
    config = work / "dovecot.conf"
    last_error = None
    for _ in range(START_ATTEMPTS):
        imap, imaps = peerlib.free_ports(2)
        ports = {"imap": imap, "imaps": imaps}
        config.write_text(config_text(work, base_dir, tls, ports, profile))
        process = peerlib.spawn_detached([DOVECOT, "-F", "-c", str(config)],
                                         work / "dovecot.out")
        try:
            peerlib.wait_until(lambda: can_log_in(imap), READY_TIMEOUT,
                               "dovecot", alive=lambda: process.poll() is None)
            return process, ports
        except RuntimeError as error:
            last_error = error
            peerlib.stop_process(process.pid, str(config))
            process.wait()
            if not port_was_taken(work):
                break
    raise RuntimeError(f"{last_error}\n{log_tail(work)}")


def port_was_taken(work: Path) -> bool:
    return "Address already in use" in log_tail(work)


def log_tail(work: Path) -> str:
    text = ""
    for name in ("dovecot.out", "dovecot.log"):
        path = work / name
        if path.exists():
            text += path.read_text(errors="replace")[-3000:]
    return text


def description(profile: str, work: Path, base_dir: Path, tls: dict,
                ports: dict, pid: int, tokeninfo_pid: int) -> dict:
    config = str(work / "dovecot.conf")
    return {
        "name": peer_name(profile),
        "profile": profile,
        "host": peerlib.LOOPBACK,
        "tls_name": "localhost",
        "ports": ports,
        "ca_cert": tls["ca_cert"],
        "config": config,
        "doveadm": [DOVEADM, "-c", config],
        "pid": pid,
        "tokeninfo_pid": tokeninfo_pid,
        "users": USERS,
        "xoauth2_tokens": TOKENS,
        "folders": ["INBOX", *SPECIAL_USE.keys()],
        "special_use": SPECIAL_USE,
        "base_dir": str(base_dir),
        "mail_dir": str(work / "mail"),
        "log": str(work / "dovecot.log"),
    }


def start(peers_dir: Path, profile: str) -> None:
    stop(peers_dir, profile)
    work = peers_dir / peer_name(profile)
    prepare_work_dir(work)
    tls = peerlib.make_test_ca(work / "tls")
    # The base folder holds the server's sockets, whose paths must stay short.
    base_dir = Path(tempfile.mkdtemp(prefix="twdc-", dir="/tmp"))
    os.chmod(base_dir, 0o755)
    tokeninfo = None
    try:
        tokeninfo, tokeninfo_port = start_tokeninfo(work)
        write_account_files(work, tokeninfo_port)
        server, ports = start_dovecot(work, base_dir, tls, profile)
    except Exception:
        if tokeninfo is not None:
            peerlib.stop_process(tokeninfo.pid, "tokeninfo.py")
        shutil.rmtree(base_dir, ignore_errors=True)
        raise
    ports["tokeninfo"] = tokeninfo_port
    peerlib.write_description(peers_dir, peer_name(profile), description(
        profile, work, base_dir, tls, ports, server.pid, tokeninfo.pid))


def stop(peers_dir: Path, profile: str) -> None:
    info = peerlib.read_description(peers_dir, peer_name(profile))
    if info is None:
        return
    peerlib.stop_process(info.get("pid", 0), info.get("config", "-c"))
    peerlib.stop_process(info.get("tokeninfo_pid", 0), "tokeninfo.py")
    base_dir = Path(info.get("base_dir", ""))
    if base_dir.parent == Path("/tmp") and base_dir.name.startswith("twdc-"):
        shutil.rmtree(base_dir, ignore_errors=True)
    peerlib.remove_description(peers_dir, peer_name(profile))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("action", choices=["start", "stop"])
    parser.add_argument("peers_dir", type=Path)
    parser.add_argument("--profile", choices=["full", "trimmed"], default="full")
    args = parser.parse_args()
    peers_dir = args.peers_dir.resolve()
    peers_dir.mkdir(parents=True, exist_ok=True)
    try:
        if args.action == "start":
            start(peers_dir, args.profile)
        else:
            stop(peers_dir, args.profile)
    except Exception as error:
        print(f"dovecot.py {args.action} {args.profile}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
