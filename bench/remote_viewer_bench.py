#!/usr/bin/python3
"""The viewer's native side against the running client (remote_routes_host:
the whole desktop client with remote access on, over a store of 50,000
messages in one account whose password is in the real keyring), without
the viewer's window. The host is pinned to --cores, the viewer and curl to
--client-cores.

    remote_viewer_bench.py --host BIN --viewer BIN [--cores 0-3] [--client-cores 4,5]
        [--count 50000] [--rounds 10] [--calls 60]

Run inside a keyring session and on a display (bench/run.sh does both).

Figures, each with its target and reference:
  1. a remembered viewer's start (its settings read, the resume with the
     stored device token, the first page of 200 of the inbox through the
     forwarded list_messages), from the start of the process to the answer:
     median < 1 s; with its steps, beside the first page alone
  2. a forwarded list_messages (the same page) through the viewer's rpc on
     its kept-alive connection, beside the same request made directly with
     curl on one kept-alive connection, in the same run on the same cores:
     the viewer's median within 1.2x of curl's
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_routes_bench import EMAIL, PASSWORD, Host, list_body, login_body  # noqa: E402


def viewer_env(folder):
    env = dict(os.environ)
    env["TANGLEWICK_REMOTE_DIR"] = os.path.join(folder, "viewer")
    env["XDG_CACHE_HOME"] = os.path.join(folder, "cache")
    return env


def run_viewer(viewer, cores, env, *args):
    """Its answer line, and the time from the start of the process until
    that line arrived (its end afterwards is not counted)."""
    started = time.perf_counter()
    process = subprocess.Popen(["taskset", "-c", cores, viewer, *args], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    wall = (time.perf_counter() - started) * 1000
    _, errors = process.communicate(timeout=120)
    if process.returncode != 0 or not line:
        raise RuntimeError("viewer_bench %s failed: %s" % (" ".join(args), errors.strip()))
    return line.split(), wall


def curl_token(port, cores):
    done = subprocess.run(["taskset", "-c", cores, "curl", "-sk", "--tlsv1.3", "--noproxy", "*",
                           "-H", "Content-Type: application/json",
                           "--data-binary", json.dumps(login_body(PASSWORD, "curl-direct")),
                           "https://127.0.0.1:%d/v1/login" % port],
                          capture_output=True, text=True, check=True, timeout=60)
    return json.loads(done.stdout)["token"]


def curl_calls(port, cores, token, calls):
    """The page asked `calls` times on one kept-alive connection; each
    request's total time in ms, the first (with the handshake) left out."""
    url = "https://127.0.0.1:%d/v1/rpc/list_messages" % port
    done = subprocess.run(["taskset", "-c", cores, "curl", "-sk", "--tlsv1.3", "--noproxy", "*",
                           "-w", "%{http_code} %{time_total}\n",
                           "-H", "Authorization: Bearer " + token, "-H", "Content-Type: application/json",
                           "--data-binary", json.dumps(list_body(0, 200))] + ["-o", "/dev/null", url] * calls,
                          capture_output=True, text=True, check=True, timeout=300)
    rows = [line.split() for line in done.stdout.splitlines()]
    if any(status != "200" for status, _ in rows):
        raise RuntimeError("curl got %r" % sorted({status for status, _ in rows}))
    return sorted(float(total) * 1000 for _, total in rows[1:])


def percentile(values, share):
    return values[int(share * (len(values) - 1))]


def met(condition):
    return "met" if condition else "MISSED"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--cores", default="0-3")
    parser.add_argument("--client-cores", default="4,5")
    parser.add_argument("--count", type=int, default=50000)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--calls", type=int, default=60)
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="tw-viewer-bench-")
    host = None
    try:
        data_dir = os.path.join(folder, "host")
        subprocess.run([args.host, "--prepare", data_dir, "--count", str(args.count)], check=True)
        host = Host(args.host, data_dir, args.cores)
        env = viewer_env(folder)
        signed, _ = run_viewer(args.viewer, args.client_cores, env, "sign-in", "127.0.0.1", str(host.port), EMAIL,
                               PASSWORD)
        print("signed in to the host on port %d, fingerprint %s" % (host.port, " ".join(signed[1:])))

        run_viewer(args.viewer, args.client_cores, env, "first-page")  # warms the host's caches
        walls, steps = [], []
        for _ in range(args.rounds):
            out, wall = run_viewer(args.viewer, args.client_cores, env, "first-page")
            walls.append(wall)
            steps.append([float(v) for v in out[1:5]] + [int(out[5])])
        walls.sort()
        median = statistics.median(walls)
        setup, resume, page, total = (statistics.median(s[n] for s in steps) for n in range(4))
        print("1. remembered start to the first page (%d rows of %d), %d rounds: median %.0f ms, worst %.0f ms "
              "(target < 1000 ms: %s)" % (steps[0][4], args.count, args.rounds, median, walls[-1],
                                          met(median < 1000)))
        print("   inside the process (medians): settings %.1f ms, resume %.1f ms, first page %.1f ms, "
              "from main %.1f ms; process start (loading) %.0f ms" % (setup, resume, page, total, median - total))

        out, _ = run_viewer(args.viewer, args.client_cores, env, "rpc-loop", str(args.calls))
        viewer_p50, viewer_p90, viewer_min = (float(v) for v in out[1:4])
        token = curl_token(host.port, args.client_cores)
        direct = curl_calls(host.port, args.client_cores, token, args.calls)
        curl_p50, curl_p90 = percentile(direct, 0.5), percentile(direct, 0.9)
        print("2. forwarded list_messages (200 of %d), %d calls on one connection: viewer p50 %.2f ms p90 %.2f ms; "
              "curl direct p50 %.2f ms p90 %.2f ms; %.2fx (target <= 1.2x: %s)"
              % (args.count, args.calls - 1, viewer_p50, viewer_p90, curl_p50, curl_p90, viewer_p50 / curl_p50,
                 met(viewer_p50 <= 1.2 * curl_p50)))
    finally:
        if host is not None:
            host.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
