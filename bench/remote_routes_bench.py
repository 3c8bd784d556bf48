#!/usr/bin/python3
"""Sign-in, the lock-out and the command route of the running client
(remote_routes_host: the whole desktop client with remote access on, over a
store of 50,000 messages in one account whose password is in the real
keyring). Every client connection is TLS; wrk's connections are spread over
loopback addresses (bind_source preloaded) as real peers would be. The host
is pinned with taskset, the load tools to --client-cores.

    remote_routes_bench.py --host BIN --shim LIB [--cores 0-3] [--lockout-cores 0,1]
        [--client-cores 4-7] [--seconds 20] [--count 50000]

Run inside a keyring session and on a display (bench/run.sh does both).

Figures, each with its target and reference:
  1. successful sign-ins (the right password read from the keyring) over
     4 kept-alive connections, and with a new connection each: p99 < 200 ms;
     beside hello on the same connections and the keyring read alone
  2. 2,000 failed sign-ins a second from 200 addresses (wrk paced by its
     script's delay) against the host on 2 cores, while one signed-in client
     lists 200 messages in a loop: that client's p99 < 100 ms; beside its p99
     without the failed sign-ins; the achieved rate and the 401s and 429s
  3. list_messages (a page of 200 of 50,000) over the route, 8 kept-alive
     connections, host on 4 cores: >= 500 requests a second, p99 < 50 ms;
     beside the same command through the desktop's dispatcher, 8 at a time,
     in the same run on the same cores
"""
import argparse
import http.client
import json
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_listener_bench import latency_ms, select_wait  # noqa: E402

EMAIL = "b@example.test"
PASSWORD = "bench horse battery staple"
LUA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "remote_wrk_post.lua")


def list_body(offset, limit):
    return {"view": {"account_id": 1, "kind": "role", "role": "inbox"}, "offset": offset, "limit": limit}


def login_body(password, device):
    return {"email": EMAIL, "password": password, "device_id": device, "device_name": "Bench " + device}


class Host:
    """remote_routes_host --serve, pinned to `cores`."""

    def __init__(self, binary, data_dir, cores):
        self.process = subprocess.Popen(["taskset", "-c", cores, binary, "--serve", data_dir],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening "):
            raise RuntimeError("the host did not start: %r" % line)
        self.port = int(line.split()[1])

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().split()

    def sign_in(self, source):
        """A session token for a viewer at `source` (a loopback address)."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, context=context, timeout=30,
                                                 source_address=(source, 0))
        try:
            connection.request("POST", "/v1/login", json.dumps(login_body(PASSWORD, "viewer")),
                               {"Content-Type": "application/json"})
            reply = connection.getresponse()
            text = reply.read()
            if reply.status != 200:
                raise RuntimeError("sign-in failed: %d %s" % (reply.status, text))
            return json.loads(text)["token"]
        finally:
            connection.close()

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


class Wrk:
    """wrk pinned to the client cores with its connections from `sources`."""

    def __init__(self, shim, cores, folder):
        self.shim, self.cores, self.folder = shim, cores, folder
        self.bodies = 0

    def start(self, port, path, sources, connections, seconds, threads=2, body=None, token="-", pause_ms=0,
              extra=()):
        env = dict(os.environ, LD_PRELOAD=self.shim, TW_BIND_SOURCES=sources)
        command = ["taskset", "-c", self.cores, "wrk", "-t", str(threads), "-c", str(connections),
                   "-d", "%ds" % seconds, "--timeout", "10s", "--latency", *extra]
        if body is not None:
            self.bodies += 1
            body_file = os.path.join(self.folder, "body-%d.json" % self.bodies)
            with open(body_file, "w") as out:
                json.dump(body, out)
            command += ["-s", LUA, "https://127.0.0.1:%d%s" % (port, path), "--", body_file, token, str(pause_ms)]
        else:
            command.append("https://127.0.0.1:%d%s" % (port, path))
        return subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def run(self, *args, **kwargs):
        return result_of(self.start(*args, **kwargs))


def result_of(process):
    out, err = process.communicate()
    if process.returncode != 0:
        raise RuntimeError("wrk failed: %s" % err)
    statuses = {int(s): int(n) for s, n in re.findall(r"^status (\d+) (\d+)$", out, re.M)}
    errors = re.search(r"Socket errors: (.*)", out)
    return {"rate": float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)),
            "p50": latency_ms(out, "50%"), "p99": latency_ms(out, "99%"),
            "statuses": statuses, "errors": errors.group(1) if errors else ""}


def wait_for_connection(port, source):
    """Returns once a connection from `source` to the port is established."""
    for _ in range(300):
        out = subprocess.run(["ss", "-Htn", "state", "established", "( dport = :%d )" % port],
                             capture_output=True, text=True, check=True).stdout
        if " %s:" % source in out:
            return
        select_wait(0.01)
    raise RuntimeError("no connection from %s" % source)


def statuses_text(result):
    text = ", ".join("%d x %d" % (n, s) for s, n in sorted(result["statuses"].items()))
    return text + ("; socket errors: " + result["errors"] if result["errors"] else "")


def sign_in_figures(host, wrk, seconds):
    print("1. sign-in with the password in the keyring (host on its cores, 4 connections from 4 addresses)")
    keyring = host.ask("keyring 200")
    print("   reference: the keyring read alone, one after another: p50 %.1f ms, p99 %.1f ms"
          % (float(keyring[1]), float(keyring[2])))
    hello = wrk.run(host.port, "/v1/hello", "127.0.50.1/4", 4, seconds)
    print("   reference: hello over 4 kept-alive connections: %.0f/s, p99 %.2f ms" % (hello["rate"], hello["p99"]))
    body = login_body(PASSWORD, "bench")
    kept = wrk.run(host.port, "/v1/login", "127.0.51.1/4", 4, seconds, body=body)
    print("   kept-alive connections: %.0f sign-ins/s, p50 %.1f ms, p99 %.1f ms (target < 200 ms) [%s]"
          % (kept["rate"], kept["p50"], kept["p99"], statuses_text(kept)))
    new = wrk.run(host.port, "/v1/login", "127.0.52.1/4", 4, seconds, body=body, extra=("-H", "Connection: close"))
    print("   a new connection each: %.0f sign-ins/s, p50 %.1f ms, p99 %.1f ms (target < 200 ms) [%s]"
          % (new["rate"], new["p50"], new["p99"], statuses_text(new)))


def lockout_figures(host, wrk, seconds, rate):
    print("2. %d failed sign-ins a second from 200 addresses, host on 2 cores, beside one viewer listing 200 "
          "messages in a loop" % rate)
    token = host.sign_in("127.0.60.1")
    listing = list_body(0, 200)
    alone = wrk.run(host.port, "/v1/rpc/list_messages", "127.0.60.1/1", 1, seconds, threads=1, body=listing,
                    token=token)
    print("   reference: the viewer alone: %.0f lists/s, p50 %.1f ms, p99 %.1f ms [%s]"
          % (alone["rate"], alone["p50"], alone["p99"], statuses_text(alone)))
    # The viewer is connected first, as a signed-in viewer would be; the
    # failed sign-ins then start, their 400 handshakes included.
    viewer = wrk.start(host.port, "/v1/rpc/list_messages", "127.0.60.1/1", 1, seconds, threads=1, body=listing,
                       token=token)
    wait_for_connection(host.port, "127.0.60.1")
    # Two connections from each address, each pacing itself: a twentieth
    # off the pause makes up for the time the answers themselves take.
    connections = 400
    attack = wrk.start(host.port, "/v1/login", "127.0.61.1/200", connections, seconds + 2, threads=2,
                       body=login_body("not the password", "guess"), pause_ms=int(connections * 950 / rate))
    viewer, attack = result_of(viewer), result_of(attack)
    print("   failed sign-ins: %.0f/s achieved, p99 %.1f ms [%s]"
          % (attack["rate"], attack["p99"], statuses_text(attack)))
    print("   the viewer meanwhile: %.0f lists/s, p50 %.1f ms, p99 %.1f ms (target < 100 ms) [%s]"
          % (viewer["rate"], viewer["p50"], viewer["p99"], statuses_text(viewer)))


def list_figures(host, wrk, seconds):
    print("3. list_messages, a page of 200 of 50,000 in one account, 8 at a time, host on 4 cores")
    token = host.sign_in("127.0.70.1")
    route = wrk.run(host.port, "/v1/rpc/list_messages", "127.0.70.1/8", 8, seconds, body=list_body(0, 200),
                    token=token)
    print("   over the route (TLS, kept alive): %.0f/s (target >= 500), p50 %.1f ms, p99 %.1f ms "
          "(target < 50 ms) [%s]" % (route["rate"], route["p50"], route["p99"], statuses_text(route)))
    desk = host.ask("dispatch %d 8 0 200" % seconds)
    print("   reference: through the desktop's dispatcher: %.0f/s, p50 %.1f ms, p99 %.1f ms (%s calls, %s failed)"
          % (float(desk[1]), float(desk[2]), float(desk[3]), desk[4], desk[5]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--cores", default="0-3")
    parser.add_argument("--lockout-cores", default="0,1")
    parser.add_argument("--client-cores", default="4-7")
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--count", type=int, default=50000)
    parser.add_argument("--rate", type=int, default=2000)
    parser.add_argument("--only", choices=("sign-in", "lockout", "list"))
    args = parser.parse_args()
    for tool in ("wrk", "taskset", "ss"):
        if not shutil.which(tool):
            sys.exit("%s is missing (scripts/setup.sh installs it)" % tool)
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS") or not os.environ.get("DISPLAY"):
        sys.exit("run inside tests/peers/with-keyring.sh and tests/peers/with-display.sh")
    with tempfile.TemporaryDirectory(prefix="tw-routes-bench-") as folder:
        data_dir = os.path.join(folder, "data")
        print("filling a store with %d messages" % args.count)
        subprocess.run([args.host, "--prepare", data_dir, "--count", str(args.count)], check=True)
        wrk = Wrk(os.path.abspath(args.shim), args.client_cores, folder)
        parts = [("sign-in", args.cores, lambda host: sign_in_figures(host, wrk, args.seconds)),
                 ("lockout", args.lockout_cores, lambda host: lockout_figures(host, wrk, args.seconds, args.rate)),
                 ("list", args.cores, lambda host: list_figures(host, wrk, args.seconds))]
        for name, cores, measure in parts:
            if args.only and args.only != name:
                continue
            host = Host(args.host, data_dir, cores)
            try:
                measure(host)
            finally:
                host.stop()


if __name__ == "__main__":
    main()
