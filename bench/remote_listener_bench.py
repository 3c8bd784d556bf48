#!/usr/bin/python3
"""The remote access server's listener under load, beside nginx serving the
same hello body over TLS 1.3 with a P-256 certificate. Both servers are
pinned to the same cores (--cores) with two threads or workers; the load
tools run pinned to others (--client-cores), their connections spread over
loopback addresses (bind_source preloaded) as real peers would be.

    remote_listener_bench.py --server BIN --shim LIB [--cores 2,3]
        [--client-cores 4-7] [--seconds 10]

Figures, each with its target:
  new TLS handshakes per second (wrk, Connection: close)      >= 0.8x nginx
  hello requests per second over 64 keep-alive connections    >= 0.5x nginx
  their p99 latency                                            < 5 ms
  a normal client's hello p99 while slowhttptest holds 500
  slow connections from 50 addresses                           < 100 ms
  resident memory while 256 requests declare 50 MiB bodies
  and send nothing, above idle                                 < 64 MiB
"""
import argparse
import concurrent.futures
import os
import re
import select
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile

HELLO = '{"api":1,"name":"Tanglewick","version":"0.1.0"}'

# The reference server's configuration; `head` and `locations` are what a
# benchmark adds (the hello route by default).
NGINX_CONF = """%(head)s
worker_processes 2;
pid %(dir)s/nginx.pid;
error_log %(dir)s/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    keepalive_requests 100000000;
    keepalive_timeout 60s;
    client_body_temp_path %(dir)s/body;
    proxy_temp_path %(dir)s/proxy;
    fastcgi_temp_path %(dir)s/fastcgi;
    uwsgi_temp_path %(dir)s/uwsgi;
    scgi_temp_path %(dir)s/scgi;
    server {
        listen 127.0.0.1:%(port)d ssl;
        ssl_certificate %(dir)s/cert.pem;
        ssl_certificate_key %(dir)s/key.pem;
        ssl_protocols TLSv1.3;
        ssl_session_tickets off;
        ssl_session_cache off;
%(locations)s
    }
}
"""
HELLO_LOCATION = """
        location = /v1/hello {
            default_type application/json;
            return 200 '%s';
        }""" % HELLO


def make_certificate(folder):
    pem_key, pem_cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", pem_key, "-out", pem_cert, "-days", "2", "-subj", "/CN=tanglewick-host"],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-in", pem_cert, "-outform", "DER", "-out", os.path.join(folder, "cert.der")],
                   check=True)
    subprocess.run(["openssl", "pkcs8", "-topk8", "-nocrypt", "-in", pem_key, "-outform", "DER",
                    "-out", os.path.join(folder, "key.der")], check=True)


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def wait_for_tls(port):
    """Returns once a TLS 1.3 hello succeeds (nginx gives no other sign)."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    for _ in range(200):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
                with context.wrap_socket(raw) as sock:
                    sock.sendall(b"GET /v1/hello HTTP/1.1\r\nHost: x\r\n\r\n")
                    if sock.recv(4096).startswith(b"HTTP/1.1 200"):
                        return
        except OSError:
            select_wait(0.05)
    raise RuntimeError("the server on port %d never answered" % port)


def select_wait(seconds):
    select.select([], [], [], seconds)


class Ours:
    name = "tanglewick"

    def __init__(self, binary, folder, cores):
        self.process = subprocess.Popen(["taskset", "-c", cores, binary, "--cert", folder + "/cert.der",
                                         "--key", folder + "/key.der", "--threads", "2"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])
        self.pid = self.process.pid

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


class Nginx:
    name = "nginx"

    def __init__(self, folder, cores):
        self.port = free_port()
        conf = os.path.join(folder, "nginx.conf")
        with open(conf, "w") as out:
            out.write(NGINX_CONF % {"dir": folder, "port": self.port, "head": "", "locations": HELLO_LOCATION})
        self.process = subprocess.Popen(["taskset", "-c", cores, "/usr/sbin/nginx", "-p", folder, "-c", conf,
                                         "-g", "daemon off;"])
        wait_for_tls(self.port)
        self.pid = self.process.pid

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


class Load:
    def __init__(self, shim, client_cores, seconds):
        self.shim, self.client_cores, self.seconds = shim, client_cores, seconds

    def wrk(self, port, connections, sources, extra=(), seconds=None):
        env = dict(os.environ, LD_PRELOAD=self.shim, TW_BIND_SOURCES=sources)
        out = subprocess.run(["taskset", "-c", self.client_cores, "wrk", "-t", "2", "-c", str(connections),
                              "-d", "%ds" % (seconds or self.seconds), "--latency", *extra,
                              "https://127.0.0.1:%d/v1/hello" % port],
                             env=env, capture_output=True, text=True, check=True).stdout
        rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
        errors = re.search(r"Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)", out)
        return rate, latency_ms(out, "99%"), errors.group(0) if errors else ""

    def handshakes(self, port):
        # Connection: close makes wrk open a new connection (a full
        # handshake: neither server resumes sessions) for every request.
        return self.wrk(port, 16, "127.0.20.1/64", ("-H", "Connection: close"))

    def keep_alive(self, port):
        return self.wrk(port, 64, "127.0.21.1/64")


def latency_ms(wrk_output, percentile):
    match = re.search(r"\s%s\s+([\d.]+)(us|ms|s)" % re.escape(percentile), wrk_output)
    value, unit = float(match.group(1)), match.group(2)
    return value / 1000 if unit == "us" else value * 1000 if unit == "s" else value


def attack_connections(port):
    """Established connections from the attack's addresses (127.0.30.x)."""
    out = subprocess.run(["ss", "-Htn", "state", "established", "( dport = :%d )" % port],
                         capture_output=True, text=True, check=True).stdout
    return sum(1 for line in out.splitlines() if " 127.0.30." in line)


def slow_attack(load, port):
    """slowhttptest in slow-header mode from 50 addresses, each opening a
    connection a second: as the server cuts each at its 10 s header
    deadline, about 500 are held at any time. Once they are, a normal client
    asks for hello (4 connections kept alive, 4 others with a new connection
    per request, at once); gives both p99 and the attack's connections
    before and after."""
    attackers = []
    try:
        for i in range(50):
            env = dict(os.environ, LD_PRELOAD=load.shim, TW_BIND_SOURCES="127.0.30.%d/1" % (i + 1))
            attackers.append(subprocess.Popen(
                ["taskset", "-c", load.client_cores, "slowhttptest", "-H", "-c", str(load.seconds + 60), "-r", "1",
                 "-i", "3", "-x", "16", "-p", "5", "-l", str(load.seconds + 60),
                 "-u", "https://127.0.0.1:%d/v1/hello" % port],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for _ in range(600):
            held_before = attack_connections(port)
            if held_before >= 450:
                break
            select_wait(0.1)
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            kept = pool.submit(load.wrk, port, 4, "127.0.31.1/4")
            new = pool.submit(load.wrk, port, 4, "127.0.32.1/4", ("-H", "Connection: close"))
            keep_alive_p99, new_p99 = kept.result()[1], new.result()[1]
        return keep_alive_p99, new_p99, held_before, attack_connections(port)
    finally:
        for attacker in attackers:
            attacker.terminate()
        for attacker in attackers:
            attacker.wait(timeout=30)


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        return int(re.search(r"VmRSS:\s+(\d+) kB", status.read()).group(1))


def declared_bodies(port, pid):
    """RSS idle, then with 256 uploads that declared 50 MiB, were told to
    go on (100 Continue: the server judged their headers) and sent nothing."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    idle = resident_kib(pid)
    held = []
    try:
        for i in range(256):
            raw = socket.socket()
            raw.bind(("127.0.40.%d" % (i // 16 + 1), 0))
            raw.connect(("127.0.0.1", port))
            sock = context.wrap_socket(raw)
            sock.sendall(b"POST /v1/upload?name=big HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer bench-token\r\n"
                         b"Expect: 100-continue\r\nContent-Length: 52428800\r\n\r\n")
            held.append(sock)
        for sock in held:
            if not sock.recv(64).startswith(b"HTTP/1.1 100"):
                raise RuntimeError("no 100 Continue")
        return idle, resident_kib(pid)
    finally:
        for sock in held:
            sock.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--cores", default="2,3")
    parser.add_argument("--client-cores", default="4-7")
    parser.add_argument("--seconds", type=int, default=10)
    args = parser.parse_args()
    for tool in ("wrk", "slowhttptest", "taskset", "ss"):
        if not shutil.which(tool):
            sys.exit("%s is missing (scripts/setup.sh installs it)" % tool)
    load = Load(os.path.abspath(args.shim), args.client_cores, args.seconds)
    with tempfile.TemporaryDirectory() as folder:
        make_certificate(folder)
        results = {}
        for make in (lambda: Ours(args.server, folder, args.cores), lambda: Nginx(folder, args.cores)):
            server = make()
            try:
                results[server.name] = (load.handshakes(server.port), load.keep_alive(server.port))
            finally:
                server.stop()
        ours_hs, ours_ka = results["tanglewick"]
        nginx_hs, nginx_ka = results["nginx"]
        print("new TLS handshakes/s: tanglewick %.0f, nginx %.0f: %.2fx (target >= 0.8x) %s"
              % (ours_hs[0], nginx_hs[0], ours_hs[0] / nginx_hs[0], ours_hs[2]))
        print("hello requests/s over 64 keep-alive connections: tanglewick %.0f, nginx %.0f: %.2fx (target >= 0.5x) %s"
              % (ours_ka[0], nginx_ka[0], ours_ka[0] / nginx_ka[0], ours_ka[2]))
        print("their p99: tanglewick %.2f ms (target < 5 ms), nginx %.2f ms" % (ours_ka[1], nginx_ka[1]))

        server = Ours(args.server, folder, args.cores)
        try:
            keep_alive_p99, new_p99, before, after = slow_attack(load, server.port)
            print("hello p99 beside slowhttptest holding %d (then %d) slow connections from 50 addresses: "
                  "%.2f ms kept alive, %.2f ms with a new connection each (target < 100 ms)"
                  % (before, after, keep_alive_p99, new_p99))
        finally:
            server.stop()
        server = Ours(args.server, folder, args.cores)
        try:
            idle, held = declared_bodies(server.port, server.pid)
            print("resident memory: idle %.1f MiB, with 256 declared 50 MiB bodies %.1f MiB: +%.1f MiB "
                  "(target < 64 MiB)" % (idle / 1024, held / 1024, (held - idle) / 1024))
        finally:
            server.stop()


if __name__ == "__main__":
    main()
