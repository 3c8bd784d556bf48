#!/usr/bin/python3
"""The viewer's real window against a running Host, beside the desktop
client's own window over the same mail, in the same run, on the same cores.

    viewer_use_bench.py --host BIN --viewer-window BIN --viewer BIN --desktop BIN
        [--host-cores 0,1] [--cores 2,3] [--count 50000] [--rounds 8]

BIN: remote_routes_host (the whole desktop client with remote access on),
viewer_use_bench (the viewer's window with the probe), viewer_bench (signs
the viewer in), app_use_bench (the desktop client's window with the probe).
Run inside a keyring session and on a display (bench/run.sh does both).

The Host is filled with COUNT messages of the seeded corpus; the desktop
client starts over a copy of that store, so both show the same mail with
the same ids. The Host runs on --host-cores, as another computer would;
every measured window, the viewer's and the desktop's alike, is pinned to
--cores, its web processes with it, one at a time. The viewer signs in once
and remembers the computer; each of its starts then resumes by itself.

Figures (median and p95, viewer beside desktop, with the ratio):
  1. start to a usable window (rows painted, the page free for input), from
     launching the process, fresh processes in interleaved rounds after a
     warm-up of each; target: the viewer within 1.5x of the desktop
  2. opening a message: click on a row to the reader painted, 50 messages
     down the inbox, the same ones in both
  3. searching as typed: a key every 100 ms, last key to results painted,
     rare words, common words and from: addresses
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_routes_bench import PASSWORD, Host  # noqa: E402

EMAIL = "reader@example.test"  # the corpus store's account


def epoch_ms():
    return time.time() * 1000


def run_child(binary, cores, env, args, out):
    """The child's figures (its JSON file), with the time it was launched."""
    if os.path.exists(out):
        os.remove(out)
    launched = epoch_ms()
    done = subprocess.run(["taskset", "-c", cores, binary, *args], env=env, capture_output=True, text=True,
                          timeout=900)
    if done.returncode != 0:
        raise RuntimeError("%s %s failed: %s" % (os.path.basename(binary), args[0], done.stderr.strip()[-2000:]))
    with open(out) as f:
        result = json.load(f)
    result.setdefault("usable", result)["launched_at"] = launched
    return result


def percentile(values, share):
    values = sorted(values)
    return values[min(len(values) - 1, int(share * len(values)))]


def median(values):
    return percentile(values, 0.5)


def start_ms(run):
    usable = run["usable"]
    return usable["at"] - usable["launched_at"]


class Sides:
    """The two programs' children, each with its folders."""

    def __init__(self, args, folder, desktop_dir):
        self.args, self.folder = args, folder
        self.viewer_env = dict(os.environ, TANGLEWICK_REMOTE_DIR=os.path.join(folder, "viewer"),
                               XDG_CACHE_HOME=os.path.join(folder, "cache"))
        self.viewer_env.pop("TANGLEWICK_DATA_DIR", None)
        self.desktop_env = dict(os.environ, TANGLEWICK_DATA_DIR=desktop_dir)
        self.desktop_dir = desktop_dir
        self.out = os.path.join(folder, "child.json")

    def viewer(self, mode, queries=None):
        extra = [queries] if queries else []
        return run_child(self.args.viewer_window, self.args.cores, self.viewer_env, [mode, self.out, *extra],
                         self.out)

    def desktop(self, mode, queries=None):
        return run_child(self.args.desktop, self.args.cores, self.desktop_env,
                         [mode, self.desktop_dir, self.out, queries or "-"], self.out)


def start_steps(runs):
    """The page's own steps of the start, medians in ms from the page's start,
    in their order, with the launch before it."""
    names = {}
    for run in runs:
        usable = run["usable"]
        marks = dict(usable.get("steps", {}), **{"rows in the page": usable["rowsMs"], "painted": usable["paintedMs"]})
        for name, at in marks.items():
            if isinstance(at, (int, float)):
                names.setdefault(name, []).append(at)
    steps = sorted((median(v), name) for name, v in names.items() if len(v) == len(runs))
    launch = median([r["usable"]["navigation_at"] - r["usable"]["launched_at"] for r in runs])
    return "launch → page start %.0f; " % launch + "; ".join("%s %.0f" % (name, ms) for ms, name in steps
                                                              if not name.startswith("frame "))


def row(label, viewer, desktop, target=None):
    v50, v95, d50, d95 = median(viewer), percentile(viewer, 0.95), median(desktop), percentile(desktop, 0.95)
    ratio = v50 / d50 if d50 else float("inf")
    verdict = "" if target is None else ("  target <= %.1fx: %s" % (target, "met" if ratio <= target else "MISSED"))
    print("%-26s %9.0f %8.0f   %9.0f %8.0f   %6.2fx   n=%d/%d%s" % (label, v50, v95, d50, d95, ratio, len(viewer),
                                                                  len(desktop), verdict))


def times(results, key="ms"):
    return [r[key] for r in results if isinstance(r.get(key), (int, float))]


def stage_medians(results, keys):
    return ", ".join("%s %.0f" % (k, median(times(results, k))) for k in keys if times(results, k))


def start_rounds(sides, rounds):
    """Fresh starts of each program after a warm-up of each (the files read
    once, the Host's caches), in rounds that alternate which goes first."""
    sides.viewer("--start")
    sides.desktop("--client")
    viewer, desktop = [], []
    for n in range(rounds):
        for side in (sides.viewer, sides.desktop) if n % 2 == 0 else (sides.desktop, sides.viewer):
            if side == sides.viewer:
                viewer.append(sides.viewer("--start"))
            else:
                desktop.append(sides.desktop("--client"))
        print("\r  round %d of %d" % (n + 1, rounds), end="", file=sys.stderr, flush=True)
    print(file=sys.stderr)
    return viewer, desktop


def measure(args, folder):
    """The starts of both programs and, unless --starts-only, their use: the
    Host's store filled, the desktop's copied from it, the viewer signed in."""
    host_dir, desktop_dir = os.path.join(folder, "host"), os.path.join(folder, "desktop")
    queries = os.path.join(folder, "queries.json")
    print("filling a store with %d corpus messages" % args.count, flush=True)
    subprocess.run([args.host, "--prepare-corpus", host_dir, queries, "--count", str(args.count)], check=True)
    shutil.copytree(host_dir, desktop_dir, symlinks=True)
    host = Host(args.host, host_dir, args.host_cores)
    try:
        sides = Sides(args, folder, desktop_dir)
        signed = subprocess.run([args.viewer, "sign-in", "127.0.0.1", str(host.port), EMAIL, PASSWORD],
                                env=sides.viewer_env, capture_output=True, text=True, timeout=120)
        if signed.returncode != 0:
            raise RuntimeError("the viewer could not sign in: " + signed.stderr.strip())
        print("the Host on cores %s, port %d; the windows on cores %s" % (args.host_cores, host.port, args.cores))
        starts = start_rounds(sides, args.rounds)
        if args.starts_only:
            return starts, None
        print("  opening and searching in the viewer", file=sys.stderr, flush=True)
        viewer_use = sides.viewer("--open-search", queries)
        print("  opening and searching in the desktop client", file=sys.stderr, flush=True)
        return starts, (viewer_use, sides.desktop("--open-search", queries))
    finally:
        host.stop()


def report(starts, use):
    viewer_starts, desktop_starts = starts
    print("\n%-26s %9s %8s   %9s %8s   %7s" % ("ms", "viewer p50", "p95", "desktop p50", "p95", "ratio"))
    row("start to usable window", [start_ms(r) for r in viewer_starts], [start_ms(r) for r in desktop_starts],
        target=1.5)
    if use:
        viewer_use, desktop_use = use
        row("open: click → reader", times(viewer_use["open"]), times(desktop_use["open"]))
        for label in viewer_use["search"]:
            row("search: " + label, times(viewer_use["search"][label]), times(desktop_use["search"][label]))
    print("\nstart, page steps (medians, ms from the page's start):")
    print("  viewer:  " + start_steps(viewer_starts))
    print("  desktop: " + start_steps(desktop_starts))
    if not use:
        return
    print("open, stages (medians, ms from the click):")
    stages = ["requestMs", "answerMs", "shownMs", "loadedMs"]
    print("  viewer:  " + stage_medians(viewer_use["open"], stages))
    print("  desktop: " + stage_medians(desktop_use["open"], stages))
    print("search, stages (medians, ms from the last key):")
    for label in viewer_use["search"]:
        print("  %-14s viewer: %s; desktop: %s" % (
            label, stage_medians(viewer_use["search"][label], ["requestMs", "answerMs"]),
            stage_medians(desktop_use["search"][label], ["requestMs", "answerMs"])))
    same = sum(1 for v, d in zip(viewer_use["open"], desktop_use["open"]) if v["id"] == d["id"])
    print("the same message opened in both: %d of %d" % (same, len(viewer_use["open"])))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--viewer-window", required=True)
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--desktop", required=True)
    parser.add_argument("--host-cores", default="0,1")
    parser.add_argument("--cores", default="2,3")
    parser.add_argument("--count", type=int, default=50000)
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--starts-only", action="store_true")
    args = parser.parse_args()
    # The two stores take gigabytes: gone whatever happens.
    with tempfile.TemporaryDirectory(prefix="tw-viewer-use-") as folder:
        measured = measure(args, folder)
    report(*measured)


if __name__ == "__main__":
    main()
