#!/usr/bin/python3
"""Attachments down and files up through the running client
(remote_routes_host: the whole desktop client with remote access on), signed
in as a viewer, every connection TLS 1.3, beside nginx over TLS 1.3 with a
P-256 certificate. Both servers are pinned to the same cores (--cores, two
workers for nginx); every client is curl pinned to --client-cores, the same
command line for both servers.

    remote_files_bench.py --host BIN [--cores 0,1] [--client-cores 4-7]
        [--downloads 20] [--uploads 20] [--work DIR]

Run inside a keyring session and on a display (bench/run.sh does both).
Files go to a folder under --work, removed at the end; uploads are removed
between rounds (a viewer's logout removes its session's upload folder).

Figures, each with its target and reference:
  1. a 40 MB attachment of incompressible bytes (fixed seed), stored as
     synced mail is (base64 in a sealed message file), downloaded N times
     one after another over a kept-alive connection
     (GET /v1/attachment/{id}/{index}): MB/s >= 0.5x nginx serving the same
     bytes as a static file; the bytes are checked once for each server
  2. 50 MiB uploads (POST /v1/upload), N one after another: >= 200 MiB/s;
     beside nginx storing the same body with a WebDAV PUT (the body read
     into a temporary file, then renamed into place: a body read and
     stored) and the store's sealing of 50 MiB alone in the host
  3. the host's resident memory with 32 uploads of 50 MiB at once from 32
     clients on 4 addresses: peak over idle < 128 MiB; beside nginx's for
     the same 32 PUTs
"""
import argparse
import filecmp
import getpass
import http.client
import json
import os
import random
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_listener_bench import (HELLO_LOCATION, NGINX_CONF, free_port, make_certificate,  # noqa: E402
                                   resident_kib, select_wait, wait_for_tls)
from remote_routes_bench import Host  # noqa: E402

MB = 1000 * 1000
MIB = 1024 * 1024
ATTACHMENT_BYTES = 40 * MB
UPLOAD_BYTES = 50 * MIB
# A session may upload 1 GiB in all: 20 uploads of 50 MiB fit.
UPLOADS_PER_SESSION = 20
SEED = 4021

# The workers run as this user, who can read and write the benchmark's
# folders; uploads are read into a temporary file and renamed into place.
NGINX_HEAD = "user %s;"
NGINX_LOCATIONS = """
        root %(dir)s/root;
        location /files/ {
            default_type application/octet-stream;
        }
        location /up/ {
            dav_methods PUT;
            client_max_body_size 50m;
            client_body_buffer_size 256k;
            client_body_temp_path %(dir)s/root/body;
        }
        %(hello)s"""


class Nginx:
    """nginx pinned to `cores`, serving `folder`/root."""

    def __init__(self, folder, cores):
        self.folder = folder
        self.port = free_port()
        for name in ("root/files", "root/up", "root/body"):
            os.makedirs(os.path.join(folder, name), exist_ok=True)
        conf = os.path.join(folder, "nginx.conf")
        with open(conf, "w") as out:
            locations = NGINX_LOCATIONS % {"dir": folder, "hello": HELLO_LOCATION}
            out.write(NGINX_CONF % {"dir": folder, "port": self.port, "head": NGINX_HEAD % getpass.getuser(),
                                    "locations": locations})
        self.process = subprocess.Popen(["taskset", "-c", cores, "/usr/sbin/nginx", "-p", folder, "-c", conf,
                                         "-g", "daemon off;"])
        wait_for_tls(self.port)

    def pids(self):
        """The master and its workers."""
        out = subprocess.run(["pgrep", "-P", str(self.process.pid)], capture_output=True, text=True).stdout
        return [self.process.pid] + [int(pid) for pid in out.split()]

    def clear_uploads(self):
        shutil.rmtree(os.path.join(self.folder, "root/up"))
        os.makedirs(os.path.join(self.folder, "root/up"))

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def write_attachment(path):
    with open(path, "wb") as out:
        out.write(random.Random(SEED).randbytes(ATTACHMENT_BYTES))


def url(port, path):
    return "https://127.0.0.1:%d%s" % (port, path)


class Curl:
    """curl over TLS 1.3 pinned to the client cores; one process runs its
    transfers one after another over one kept-alive connection."""

    FORMAT = "%{http_code} %{size_download} %{size_upload} %{time_total}\\n"

    def __init__(self, cores):
        self.cores = cores

    def command(self, token=None, source=None):
        command = ["taskset", "-c", self.cores, "curl", "-sS", "-k", "--tlsv1.3", "--tls-max", "1.3",
                   "-w", self.FORMAT]
        if token:
            command += ["-H", "Authorization: Bearer " + token]
        if source:
            command += ["--interface", source]
        return command

    def downloads(self, address, count, token=None, keep=None):
        command = self.command(token)
        for _ in range(count):
            command += ["-o", keep or "/dev/null", address]
        return transfers(subprocess.run(command, capture_output=True, text=True, check=True).stdout)

    def uploads_command(self, addresses, body, token=None, source=None, method="POST"):
        command = self.command(token, source) + ["-X", method]
        for address in addresses:
            command += ["-o", "/dev/null", "-T", body, address]
        return command

    def uploads(self, *args, **kwargs):
        out = subprocess.run(self.uploads_command(*args, **kwargs), capture_output=True, text=True, check=True)
        return transfers(out.stdout)


def transfers(out):
    """(status, bytes down, bytes up, seconds) of each transfer."""
    rows = [line.split() for line in out.splitlines() if line.strip()]
    return [(int(s), int(down), int(up), float(took)) for s, down, up, took in rows]


def checked(rows, status, size, what):
    for row in rows:
        if row[0] != status or max(row[1], row[2]) != size:
            raise RuntimeError("%s: status %d, %d bytes down, %d up" % (what, row[0], row[1], row[2]))
    return sum(row[3] for row in rows)


class Viewer:
    """Signing in and out of the host as a viewer."""

    def __init__(self, host):
        self.host = host

    def sign_in(self, source="127.0.0.1"):
        return self.host.sign_in(source)

    def sign_out(self, token):
        """Logout: the session's upload folder goes with it."""
        connection = http.client.HTTPSConnection("127.0.0.1", self.host.port, context=client_context(), timeout=30)
        try:
            connection.request("POST", "/v1/logout", "{}", {"Content-Type": "application/json",
                                                            "Authorization": "Bearer " + token})
            reply = connection.getresponse()
            reply.read()
            if reply.status != 200:
                raise RuntimeError("logout failed: %d" % reply.status)
        finally:
            connection.close()


def client_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


def cipher_of(port):
    """The version, cipher and key exchange group a default client
    negotiates."""
    out = subprocess.run(["openssl", "s_client", "-brief", "-connect", "127.0.0.1:%d" % port],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True).stderr
    found = [re.search(r"%s: (.*)" % key, out) for key in ("Protocol version", "Ciphersuite", "Server Temp Key")]
    return ", ".join(match.group(1) for match in found if match)


def download_figure(host, nginx, curl, message, attachment, count, folder):
    print("1. download of a 40 MB attachment, %d times one after another over one connection" % count)
    viewer = Viewer(host)
    token = viewer.sign_in()
    ours_path, theirs_path = "/v1/attachment/%d/0" % message, "/files/bench.bin"
    for name, address, key in (("tanglewick", url(host.port, ours_path), token),
                               ("nginx", url(nginx.port, theirs_path), None)):
        copy = os.path.join(folder, "downloaded.bin")
        checked(curl.downloads(address, 1, key, keep=copy), 200, ATTACHMENT_BYTES, name)
        if not filecmp.cmp(copy, attachment, shallow=False):
            raise RuntimeError("%s sent other bytes than the attachment's" % name)
        os.remove(copy)
    print("   the bytes downloaded equal the attachment's (tanglewick and nginx); TLS: tanglewick %s, nginx %s"
          % (cipher_of(host.port), cipher_of(nginx.port)))
    ours = count * ATTACHMENT_BYTES / MB / checked(curl.downloads(url(host.port, ours_path), count, token), 200,
                                                   ATTACHMENT_BYTES, "tanglewick")
    theirs = count * ATTACHMENT_BYTES / MB / checked(curl.downloads(url(nginx.port, theirs_path), count), 200,
                                                     ATTACHMENT_BYTES, "nginx")
    viewer.sign_out(token)
    print("   tanglewick %.0f MB/s, nginx %.0f MB/s: %.2fx (target >= 0.5x): %s"
          % (ours, theirs, ours / theirs, met(ours >= 0.5 * theirs)))


def upload_rounds(host, count, body, curl):
    """Seconds of `count` uploads, one after another, a session for each
    twenty; each session's files removed by its logout."""
    viewer, seconds, done = Viewer(host), 0.0, 0
    while done < count:
        batch = min(UPLOADS_PER_SESSION, count - done)
        token = viewer.sign_in()
        addresses = [url(host.port, "/v1/upload?" + urllib.parse.urlencode({"name": "upload %d.bin" % (done + i)}))
                     for i in range(batch)]
        seconds += checked(curl.uploads(addresses, body, token), 200, UPLOAD_BYTES, "tanglewick upload")
        viewer.sign_out(token)
        done += batch
    return seconds


def upload_figure(host, nginx, curl, count, body):
    print("2. uploads of 50 MiB, %d one after another over one connection" % count)
    seal = host.ask("seal 50 5")
    ours = count * UPLOAD_BYTES / MIB / upload_rounds(host, count, body, curl)
    addresses = [url(nginx.port, "/up/%d.bin" % i) for i in range(count)]
    theirs = count * UPLOAD_BYTES / MIB / checked(curl.uploads(addresses, body, method="PUT"), 201, UPLOAD_BYTES,
                                                  "nginx upload")
    nginx.clear_uploads()
    print("   tanglewick %.0f MiB/s (target >= 200 MiB/s): %s" % (ours, met(ours >= 200)))
    print("   reference: nginx storing the same body (WebDAV PUT to a file) %.0f MiB/s; the store sealing 50 MiB "
          "alone in 256 KiB pieces, to the file durably in place: %.0f MiB/s (best %.0f)"
          % (theirs, float(seal[2]), float(seal[1])))


class PeakMemory:
    """The resident memory of `pids` together, sampled until stopped, and
    their peaks (VmHWM) since the start, which clears them first."""

    def __init__(self, pids):
        self.pids, self.peak, self.running = pids, 0, True
        for pid in pids:
            with open("/proc/%d/clear_refs" % pid, "w") as out:
                out.write("5")  # the peak starts again from now
        self.thread = threading.Thread(target=self.sample)
        self.thread.start()

    def sample(self):
        while self.running:
            self.peak = max(self.peak, sum(resident_kib(pid) for pid in self.pids))
            select_wait(0.002)

    def stop(self):
        self.running = False
        self.thread.join()
        high = sum(high_water_kib(pid) for pid in self.pids)
        return max(self.peak, high) if len(self.pids) == 1 else self.peak


def high_water_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        return int(re.search(r"VmHWM:\s+(\d+) kB", status.read()).group(1))


def concurrent_uploads(curl, commands, status):
    """Runs the curl commands at once; checks every transfer."""
    processes = [subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                 for command in commands]
    for process in processes:
        out, err = process.communicate()
        if process.returncode != 0:
            raise RuntimeError("curl failed: %s" % err)
        checked(transfers(out), status, UPLOAD_BYTES, "concurrent upload")


def memory_figure(host, nginx, curl, body, clients=32, addresses=4):
    print("3. resident memory with %d uploads of 50 MiB at once from %d addresses" % (clients, addresses))
    viewer = Viewer(host)
    sources = ["127.0.90.%d" % (i + 1) for i in range(addresses)]
    # A session for each address: 8 uploads of 50 MiB stay within its 1 GiB.
    tokens = [viewer.sign_in(source) for source in sources]
    commands = []
    for i in range(clients):
        source = sources[i % addresses]
        name = urllib.parse.urlencode({"name": "at once %d.bin" % i})
        commands.append(curl.uploads_command([url(host.port, "/v1/upload?" + name)], body, tokens[i % addresses],
                                             source))
    idle = resident_kib(host.process.pid)
    peak = PeakMemory([host.process.pid])
    try:
        concurrent_uploads(curl, commands, 200)
    finally:
        ours = peak.stop()
    for token in tokens:
        viewer.sign_out(token)

    pids = nginx.pids()
    nginx_idle = sum(resident_kib(pid) for pid in pids)
    peak = PeakMemory(pids)
    try:
        concurrent_uploads(curl, [curl.uploads_command([url(nginx.port, "/up/%d.bin" % i)], body,
                                                       source=sources[i % addresses], method="PUT")
                                  for i in range(clients)], 201)
    finally:
        theirs = peak.stop()
    nginx.clear_uploads()
    more = (ours - idle) / 1024
    print("   tanglewick: idle %.1f MiB, peak %.1f MiB: +%.1f MiB (target < 128 MiB): %s"
          % (idle / 1024, ours / 1024, more, met(more < 128)))
    print("   reference: nginx (master and 2 workers): idle %.1f MiB, peak %.1f MiB: +%.1f MiB"
          % (nginx_idle / 1024, theirs / 1024, (theirs - nginx_idle) / 1024))


def met(condition):
    return "met" if condition else "MISSED"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--client-cores", default="4-7")
    parser.add_argument("--downloads", type=int, default=20)
    parser.add_argument("--uploads", type=int, default=20)
    parser.add_argument("--count", type=int, default=1000, help="messages in the store besides the attachment's")
    parser.add_argument("--work", default=tempfile.gettempdir())
    parser.add_argument("--only", choices=("download", "upload", "memory"))
    args = parser.parse_args()
    for tool in ("curl", "taskset", "pgrep"):
        if not shutil.which(tool):
            sys.exit("%s is missing (scripts/setup.sh installs it)" % tool)
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS") or not os.environ.get("DISPLAY"):
        sys.exit("run inside tests/peers/with-keyring.sh and tests/peers/with-display.sh")
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="tw-files-bench-", dir=work) as folder:
        data_dir, web = os.path.join(folder, "data"), os.path.join(folder, "nginx")
        make_certificate(folder)
        os.makedirs(os.path.join(web, "root", "files"))
        for name in ("cert.pem", "key.pem"):
            shutil.copy(os.path.join(folder, name), web)
        attachment = os.path.join(web, "root", "files", "bench.bin")
        write_attachment(attachment)
        body = os.path.join(folder, "upload.bin")
        with open(body, "wb") as out:
            out.write(random.Random(SEED + 1).randbytes(UPLOAD_BYTES))
        print("filling a store with %d messages and one with a 40 MB attachment" % args.count)
        subprocess.run([args.host, "--prepare", data_dir, "--count", str(args.count)], check=True)
        added = subprocess.run([args.host, "--add-attachment", data_dir, attachment], check=True,
                               capture_output=True, text=True).stdout.split()
        message = int(added[1])
        curl = Curl(args.client_cores)
        nginx = Nginx(web, args.cores)
        host = None
        try:
            host = Host(args.host, data_dir, args.cores)
            if args.only in (None, "download"):
                download_figure(host, nginx, curl, message, attachment, args.downloads, folder)
            if args.only in (None, "upload"):
                upload_figure(host, nginx, curl, args.uploads, body)
            if args.only in (None, "memory"):
                memory_figure(host, nginx, curl, body)
        finally:
            nginx.stop()
            if host:
                host.stop()


if __name__ == "__main__":
    main()
