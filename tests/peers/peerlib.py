"""Shared pieces of the test peers: free loopback ports, a throw-away test CA,
detached processes stopped by their own PID, and the JSON description each
peer leaves in the peers folder for the tests to read."""

import json
import os
import signal
import socket
import subprocess
import time
from pathlib import Path

LOOPBACK = "127.0.0.1"


def free_port() -> int:
    """A port that was free on 127.0.0.1 a moment ago. Another process may take
    it before the peer binds it; callers retry start-up on a collision."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind((LOOPBACK, 0))
        return sock.getsockname()[1]


def free_ports(count: int) -> list:
    """`count` distinct free ports (held open together so none repeats)."""
    socks = []
    try:
        for _ in range(count):
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            socks.append(sock)
            sock.bind((LOOPBACK, 0))
        return [sock.getsockname()[1] for sock in socks]
    finally:
        for sock in socks:
            sock.close()


def _openssl(*args: str, cwd: Path) -> None:
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_test_ca(folder: Path) -> dict:
    """Makes a CA and a server certificate for localhost and 127.0.0.1 signed
    by it, so that clients verify the server against the CA alone. EC keys keep
    start-up fast. Returns the paths of ca_cert, cert and key."""
    folder.mkdir(parents=True, exist_ok=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.crt",
             "-days", "30", "-subj", "/CN=Tanglewick Test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    _openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr",
             "-subj", "/CN=localhost", cwd=folder)
    (folder / "server.ext").write_text(
        "basicConstraints=CA:FALSE\n"
        "keyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\n"
        "subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.crt",
             "-CAkey", "ca.key", "-CAcreateserial", "-days", "30",
             "-extfile", "server.ext", "-out", "server.crt", cwd=folder)
    for name in ("ca.crt", "server.crt", "server.key"):
        os.chmod(folder / name, 0o644 if name.endswith(".crt") else 0o600)
    return {"ca_cert": str(folder / "ca.crt"),
            "cert": str(folder / "server.crt"),
            "key": str(folder / "server.key")}


def spawn_detached(argv: list, log_path: Path, env=None) -> subprocess.Popen:
    """Starts a process in its own session that outlives this script, with its
    output in `log_path`."""
    with open(log_path, "ab") as log:
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True,
                                env=env)


def _proc_state(pid: int):
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return stat[stat.rindex(")") + 2]


def is_running(pid: int) -> bool:
    """True while the process exists and is not a zombie (the machine's PID 1
    may not reap orphans)."""
    state = _proc_state(pid)
    return state is not None and state not in ("Z", "X")


def command_line(pid: int) -> str:
    try:
        raw = Path(f"/proc/{pid}/cmdline").read_bytes()
    except (FileNotFoundError, ProcessLookupError):
        return ""
    return raw.replace(b"\0", b" ").decode(errors="replace")


def stop_process(pid: int, marker: str, timeout: float = 5.0) -> None:
    """Stops the process `pid` with TERM, then KILL, but only while its command
    line still holds `marker`: a recycled PID belongs to someone else."""
    if not pid or not is_running(pid) or marker not in command_line(pid):
        return
    _signal(pid, signal.SIGTERM)
    if _wait_gone(pid, timeout):
        return
    _signal(pid, signal.SIGKILL)
    _wait_gone(pid, timeout)


def _signal(pid: int, sig: int) -> None:
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def _wait_gone(pid: int, timeout: float) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not is_running(pid):
            return True
        time.sleep(0.02)
    return not is_running(pid)


def description_path(peers_dir: Path, name: str) -> Path:
    return peers_dir / f"{name}.json"


def write_atomically(path: Path, text: str) -> None:
    """Writes `text` to `path` whole or not at all: readers that wait for the
    file never see it half written. The hidden temporary file beside it ends
    in ".tmp", so readers that pick files by extension skip it."""
    temporary = path.with_name(f".{path.name}.tmp")
    temporary.write_text(text)
    os.replace(temporary, path)


def write_description(peers_dir: Path, name: str, data: dict) -> None:
    """Writes <peers_dir>/<name>.json whole or not at all."""
    write_atomically(description_path(peers_dir, name), json.dumps(data, indent=2) + "\n")


def read_description(peers_dir: Path, name: str):
    try:
        return json.loads(description_path(peers_dir, name).read_text())
    except (FileNotFoundError, json.JSONDecodeError):
        return None


def remove_description(peers_dir: Path, name: str) -> None:
    description_path(peers_dir, name).unlink(missing_ok=True)


def open_path_for_service_users(path: Path) -> None:
    """Makes every folder from / down to `path` traversable, since the
    servers' helpers run as unprivileged users."""
    for folder in [path, *path.parents]:
        mode = folder.stat().st_mode
        if mode & 0o011 != 0o011:
            os.chmod(folder, (mode | 0o011) & 0o7777)


def wait_until(check, timeout: float, what: str, alive=lambda: True) -> None:
    """Polls `check` until it is true; fails after `timeout` or as soon as
    `alive` says the peer has died."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        if not alive():
            raise RuntimeError(f"{what}: the process exited during start-up")
        try:
            if check():
                return
        except Exception as error:  # each try may fail until the peer is up
            last_error = error
        time.sleep(0.03)
    raise RuntimeError(f"{what}: not ready after {timeout} s ({last_error})")
