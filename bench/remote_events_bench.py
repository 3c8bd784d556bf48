#!/usr/bin/python3
"""Event delivery of the running client to its remote viewers' streams
(remote_routes_host: the whole desktop client with remote access on, over a
store of one account, its main window's page loaded).

    remote_events_bench.py --host BIN [--cores 0-3] [--client-cores 4-7]
        [--seconds 20] [--rate 500] [--streams 64] [--count 50000]
        [--event mail-changed|sync-status]

Run inside a keyring session and on a display (bench/run.sh does both).

The host sends events of account 1 through the sync workers' own functions
and so the program's event sink: each goes to the window's page and into the
remote viewers' hub, at --rate a second for --seconds from a thread of its
own, as a sync worker sends them. By default "mail-changed" {"account_id":1},
what a sync worker sends as it stores new mail (the page gathers these into
one reload every 200 ms); --event sync-status sends its progress instead
("Fetching message N of TOTAL"), which the page draws at every event: at 500
a second that alone keeps the page's process busy on the host's cores.
64 viewers sign in (64 sessions, the most the server keeps), each opens one
GET /v1/events stream over TLS 1.3 (8 streams a loopback address), and they
are read by 8 reader processes (two a client core) on the client cores. Each frame's
latency runs from the moment the host read the clock just before sending the
event to the moment a reader's recv() returned the bytes that completed it;
both read CLOCK_MONOTONIC (steady_clock in the host, time.monotonic_ns()
here). The host writes its send times by sequence number to a file; the hub
keeps the order of the events and each concerns every session, so a
stream's n-th frame of the kind is the n-th event (up to a catch-up frame,
which is reported). The CPU the host (with its page's processes) and the
readers used is printed beside each figure, in cores.

Figure and target: p99 of that latency over all 64 streams < 50 ms.

The reference. No other server delivers these events, so nothing else can
serve them in the same run (an nginx beside it would only stream a file and
measure something else). Beside the figure stand two floors instead, in the
same run, host and readers on the same cores:
  - one stream of one session from the same host at the same rate: the
    server's own latency without the fan-out to 64;
  - the same events sent the same way (the page does the same work; with no
    stream open the hub drops them), each followed by its frame (the bytes
    of the stream's chunk) written by the host's sending thread straight to
    64 local sockets, no hub, no server and no TLS between, read by the same
    readers: what the readers' own loop, the page's work on the host's cores
    and the scheduling of the processes cost.
What the server adds is the figure less the second floor.
"""
import argparse
import array
import multiprocessing
import os
import re
import resource
import select
import socket
import ssl
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "remote"))
from remote_routes_bench import Host  # noqa: E402
from wire_client import context as tls_context  # noqa: E402

STREAMS_PER_ADDRESS = 8
READ_SIZE = 1 << 16
# The frames of the events sent (an object's keys come in byte order), told
# apart from the client's own (its account's sync worker reports "syncing"
# at every try), and the catch-up frame that stands for lost
# events.
EVENT_FRAMES = {"mail-changed": rb'event: mail-changed\ndata: \{"account_id":1\}',
                "sync-status": rb'event: sync-status\ndata: \{"account_id":1,"state":"syncing","text":"Fetching message '}
CATCH_UP_FRAME = rb'event: mail-changed\ndata: \{"account_id":null\}'


def frame_pattern(kind):
    """Matches a frame of `kind` or (group 1) a catch-up frame."""
    return re.compile(rb"(%s)|%s" % (CATCH_UP_FRAME, EVENT_FRAMES[kind]))


def open_event_stream(port, token, source):
    """GET /v1/events over TLS from `source`; answers the socket, no longer
    blocking, once the 200 head is read, and the body bytes read with it."""
    raw = socket.create_connection(("127.0.0.1", port), timeout=30, source_address=(source, 0))
    sock = tls_context().wrap_socket(raw, server_hostname="127.0.0.1")
    sock.sendall(("GET /v1/events HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n\r\n" % token).encode())
    data = b""
    while b"\r\n\r\n" not in data:
        more = sock.recv(READ_SIZE)
        if not more:
            raise RuntimeError("the stream closed before its head")
        data += more
    head, rest = data.split(b"\r\n\r\n", 1)
    if not head.startswith(b"HTTP/1.1 200"):
        raise RuntimeError("the stream was refused: %r" % head.split(b"\r\n")[0])
    sock.setblocking(False)
    return sock, rest


class StreamReader:
    """One stream's event frames as they come: the time of the recv() that
    brought each, and its catch-up frames. The hub keeps the order of the
    events and every one concerns the session, so the n-th frame is the n-th
    event sent, up to the first catch-up frame (after which the count of
    lost events is not known)."""

    def __init__(self, frames, sock, first=b""):
        self.frames = frames
        self.sock = sock
        self.tail = b""
        self.times = array.array("q")
        self.catch_ups = 0
        self.closed = False
        if first:
            self.take(first, time.monotonic_ns())

    def take(self, data, now):
        data = self.tail + data
        end = 0
        for match in self.frames.finditer(data):
            if match.group(1):
                self.catch_ups += 1
            elif not self.catch_ups:
                self.times.append(now)
            end = match.end()
        self.tail = data[end:][-128:]

    def done(self, last):
        return len(self.times) >= last

    def read(self):
        """Reads what has come; False once the stream has ended."""
        while True:
            try:
                data = self.sock.recv(READ_SIZE)
            except (ssl.SSLWantReadError, BlockingIOError):
                return True
            except (ConnectionError, ssl.SSLError):
                data = b""
            if not data:
                self.closed = True
                return False
            self.take(data, time.monotonic_ns())


def read_until_last(readers, last, limit):
    """Reads every stream until each has seen event `last`, has ended, or
    `limit` seconds passed after the first frame: one that lost events is
    read on to the end, as a viewer would, so that it holds nothing up."""
    by_fd = {reader.sock.fileno(): reader for reader in readers}
    waiting = {fd for fd, reader in by_fd.items() if not reader.done(last)}
    deadline = None
    poller = select.poll()
    for fd in waiting:
        poller.register(fd, select.POLLIN)
    while waiting:
        timeout_ms = 1000 if deadline is None else max(0, int((deadline - time.monotonic()) * 1000))
        if deadline is not None and timeout_ms == 0:
            break
        for fd, _ in poller.poll(timeout_ms):
            reader = by_fd[fd]
            alive = reader.read()
            if deadline is None and reader.times:
                deadline = time.monotonic() + limit
            if not alive or reader.done(last):
                poller.unregister(fd)
                waiting.discard(fd)


def reader_process(open_streams, frames, last, limit, out):
    """Opens its streams, says "ready", reads them and sends back each
    stream's frames."""
    try:
        readers = [StreamReader(frames, *opened) for opened in open_streams()]
        out.put(("ready", None))
        read_until_last(readers, last, limit)
        # A stream that closed after its last event did not end early.
        out.put(("done", [(bytes(r.times), r.catch_ups, r.closed and not r.done(last)) for r in readers]))
    except Exception as error:  # the parent reports it
        out.put(("failed", repr(error)))


class Readers:
    """Reader processes, the streams dealt among them. They run on the
    client cores (this process's) wherever the scheduler puts them: one that
    was tied to a single core would fall behind whenever something else ran
    there."""

    def __init__(self, openers, frames, last, limit):
        context = multiprocessing.get_context("fork")
        self.out = context.Queue()
        self.processes = []
        for opener in openers:
            process = context.Process(target=reader_process, args=(opener, frames, last, limit, self.out))
            process.start()
            self.processes.append(process)

    def answers(self, kind, timeout):
        found = []
        for _ in self.processes:
            what, value = self.out.get(timeout=timeout)
            if what == "failed":
                raise RuntimeError("a reader failed: " + value)
            if what != kind:
                raise RuntimeError("a reader answered %s, not %s" % (what, kind))
            found.append(value)
        return found

    def results(self, timeout):
        streams = [stream for answer in self.answers("done", timeout) for stream in answer]
        for process in self.processes:
            process.join(timeout=30)
        return streams


def deal(items, parts):
    return [items[i::parts] for i in range(parts)]


def tls_openers(port, tokens, parts):
    """A function for each reader that opens its share of the streams; the
    stream of token i comes from address 127.0.90.(i // 8 + 1)."""
    sources = ["127.0.90.%d" % (i // STREAMS_PER_ADDRESS + 1) for i in range(len(tokens))]
    shares = deal(list(zip(tokens, sources)), parts)
    return [lambda share=share: [open_event_stream(port, token, source) for token, source in share]
            for share in shares if share]


def local_openers(listener, streams, parts):
    """A function for each reader that takes its share of the host's local
    connections and tells the host it reads by sending one byte."""
    def take(count):
        opened = []
        for _ in range(count):
            sock, _ = listener.accept()
            sock.sendall(b"r")
            sock.setblocking(False)
            opened.append((sock, b""))
        return opened
    return [lambda count=len(share): take(count) for share in deal(list(range(streams)), parts) if share]


def read_send_times(file):
    times = {}
    with open(file) as lines:
        for line in lines:
            seq, ns = line.split()
            times[int(seq)] = int(ns)
    return times


def summary(streams, sent, expected):
    latencies, delivered, catch_ups, ended = [], 0, 0, 0
    for time_bytes, stream_catch_ups, closed in streams:
        times = array.array("q", time_bytes)
        latencies.extend((t - sent[seq]) / 1e6 for seq, t in enumerate(times, 1))
        delivered += len(times)
        catch_ups += stream_catch_ups
        ended += closed
    latencies.sort()

    def at(share):
        return latencies[min(len(latencies) - 1, int(share * len(latencies)))] if latencies else float("nan")
    return {"p50": at(0.5), "p99": at(0.99), "max": latencies[-1] if latencies else float("nan"),
            "delivered": delivered, "expected": expected * len(streams), "catch_ups": catch_ups, "ended": ended}


def tree_cpu_seconds(root):
    """CPU time used so far by the living process tree under `root` (the
    host and the page's processes it started)."""
    parents, used = {}, {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents[int(name)] = int(fields[1])
        used[int(name)] = int(fields[11]) + int(fields[12])
    tree, grown = {root}, True
    while grown:
        grown = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                grown = True
    return sum(used.get(pid, 0) for pid in tree) / os.sysconf("SC_CLK_TCK")


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def measure(host, command, openers, args, folder, wait_ready=True):
    """Starts the readers, has the host send the events, and answers the
    summary (with the CPU the host and the readers used, in cores over the
    sending time) and the host's answer."""
    total = args.seconds * args.rate
    readers_before = children_cpu_seconds()
    file = os.path.join(folder, "sent-%d.txt" % time.monotonic_ns())
    readers = Readers(openers, frame_pattern(args.event), total, args.seconds + 10)
    if wait_ready:
        readers.answers("ready", 120)
    host_before = tree_cpu_seconds(host.process.pid)
    answer = host.ask(command % {"file": file})
    host_cpu = (tree_cpu_seconds(host.process.pid) - host_before) / args.seconds
    if not wait_ready:
        readers.answers("ready", 120)
    if answer[0] == "failed":
        raise RuntimeError("the host failed: " + " ".join(answer[1:]))
    streams = readers.results(args.seconds + 120)
    result = summary(streams, read_send_times(file), total)
    result["host_cpu"] = host_cpu
    result["readers_cpu"] = (children_cpu_seconds() - readers_before) / args.seconds
    return result, answer


def figures_text(result):
    text = "p50 %.2f ms, p99 %.2f ms, max %.2f ms; %d of %d frames" % (
        result["p50"], result["p99"], result["max"], result["delivered"], result["expected"])
    if result["catch_ups"]:
        text += ", %d catch-up frames" % result["catch_ups"]
    if result["ended"]:
        text += ", %d streams ended early" % result["ended"]
    return text + "; CPU: host %.2f cores, readers %.2f" % (result["host_cpu"], result["readers_cpu"])


def pacing_text(answer):
    return "%s events sent, at most %.2f ms late" % (answer[1], float(answer[2]))


def cores_of(text):
    cores = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.extend(range(int(first), int(last or first) + 1))
    return cores


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--cores", default="0-3")
    parser.add_argument("--client-cores", default="4-7")
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--rate", type=int, default=500)
    parser.add_argument("--streams", type=int, default=64)
    parser.add_argument("--count", type=int, default=50000)
    parser.add_argument("--event", choices=sorted(EVENT_FRAMES), default="mail-changed")
    args = parser.parse_args()
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS") or not os.environ.get("DISPLAY"):
        sys.exit("run inside tests/peers/with-keyring.sh and tests/peers/with-display.sh")
    client_cores = cores_of(args.client_cores)
    os.sched_setaffinity(0, set(client_cores))
    readers = 2 * len(client_cores)
    emit = "emit %d %d %s %%(file)s" % (args.seconds, args.rate, args.event)
    with tempfile.TemporaryDirectory(prefix="tw-events-bench-") as folder:
        data_dir = os.path.join(folder, "data")
        print("filling a store with %d messages" % args.count)
        subprocess.run([args.host, "--prepare", data_dir, "--count", str(args.count)], check=True)
        host = Host(args.host, data_dir, args.cores)
        try:
            tokens = [host.sign_in("127.0.89.%d" % (i // STREAMS_PER_ADDRESS + 1)) for i in range(args.streams)]
            print("%d %s events a second for %d s through the client's own event sink, host on %s, "
                  "readers on %s" % (args.rate, args.event, args.seconds, args.cores, args.client_cores))
            one, one_pacing = measure(host, emit, tls_openers(host.port, tokens[:1], 1), args, folder)
            many, many_pacing = measure(host, emit, tls_openers(host.port, tokens, readers), args, folder)
            socket_path = os.path.join(folder, "floor.sock")
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listener:
                listener.bind(socket_path)
                listener.listen(args.streams)
                pipe = "pipe %s %d %d %d %s %%(file)s" % (socket_path, args.streams, args.seconds, args.rate,
                                                           args.event)
                floor, floor_pacing = measure(host, pipe, local_openers(listener, args.streams, readers), args,
                                              folder, wait_ready=False)
        finally:
            host.stop()
    met = many["p99"] < 50 and many["delivered"] == many["expected"]
    print("   %d streams of %d signed-in sessions, one each, over TLS: %s (target p99 < 50 ms: %s)"
          % (args.streams, args.streams, figures_text(many), "met" if met else "MISSED"))
    print("   reference: one stream of one session: %s" % figures_text(one))
    print("   floor: the same events, their frames written by the host straight to %d local sockets, no server: %s"
          % (args.streams, figures_text(floor)))
    print("   pacing: %s (%d streams); %s (one stream); %s (floor)"
          % (pacing_text(many_pacing), args.streams, pacing_text(one_pacing), pacing_text(floor_pacing)))


if __name__ == "__main__":
    main()
