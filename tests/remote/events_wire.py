#!/usr/bin/env python3
"""Event streams over TLS against the running program's routes. The test
host emits the events; the two talk over this script's standard streams.

  events_wire.py PORT PHASE EMAIL_A PASSWORD_A EMAIL_B PASSWORD_B

prints "case <name> ok" for each case, then "all ok"; the first failure
prints "FAIL <name>: <why>" and exits 1. "ready <what>" asks the host to
act; the host answers with a line of its own on standard input.

  accounts   two sessions, one account each, read the program's events
  lagged     a stream not read while 600 large events pass
  ended      a never-read stream whose session signs out
  stalled    a never-read stream whose session stands
  stop       three open streams when the server stops
"""
import json
import socket
import sys

import wire_client
from wire_client import check

PORT, PHASE, EMAIL_A, PASSWORD_A, EMAIL_B, PASSWORD_B = int(sys.argv[1]), sys.argv[2], *sys.argv[3:7]
SIGNED_OUT = {"error": "signed-out"}


def ask_host(what):
    """Tells the host what is ready and waits for its answer."""
    print("ready " + what, flush=True)
    return sys.stdin.readline().strip()


def login(email, password, source="127.0.0.1"):
    status, text = wire_client.post(PORT, "/v1/login", {"email": email, "password": password, "device_id": "d",
                                                        "device_name": "d", "remember": False}, source)
    reply = json.loads(text)
    check("sign-in of " + email, status == 200, reply)
    return reply["token"], reply["account_id"]


class Stream:
    """GET /v1/events on a raw TLS socket, its chunked body parsed here so
    that the receive buffer stays as small as the case asks."""

    def __init__(self, token, receive_buffer=None, source="127.0.0.1"):
        raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        raw.settimeout(60)
        raw.bind((source, 0))
        raw.connect(("127.0.0.1", PORT))
        self.sock = wire_client.context().wrap_socket(raw, server_hostname="127.0.0.1")
        auth = "Authorization: Bearer %s\r\n" % token if token else ""
        self.sock.sendall(("GET /v1/events HTTP/1.1\r\nHost: x\r\n%s\r\n" % auth).encode())
        self.data = b""
        self.closed = False
        head = self.until(b"\r\n\r\n")
        lines = head.decode().split("\r\n")
        self.status = int(lines[0].split(" ")[1])
        self.headers = {k.lower(): v.strip() for k, v in (line.split(":", 1) for line in lines[1:] if line)}
        self.text = b""

    def fill(self):
        try:
            more = self.sock.recv(1 << 20)
        except (ConnectionResetError, ssl_errors()):
            more = b""
        if not more:
            self.closed = True
        self.data += more
        return bool(more)

    def until(self, mark):
        while mark not in self.data:
            if not self.fill():
                return None
        at = self.data.index(mark) + len(mark)
        part, self.data = self.data[:at], self.data[at:]
        return part

    def chunk(self):
        """The next chunk's bytes; None at the stream's end (last chunk or
        closed connection)."""
        size_line = self.until(b"\r\n")
        if size_line is None:
            return None
        size = int(size_line.strip(), 16)
        if size == 0:
            return None
        body = self.until_size(size + 2)
        return None if body is None else body[:size]

    def until_size(self, size):
        while len(self.data) < size:
            if not self.fill():
                return None
        part, self.data = self.data[:size], self.data[size:]
        return part

    def frame(self):
        """The next frame as (name, payload), ("heartbeat", None), or None
        at the end."""
        while b"\n\n" not in self.text:
            piece = self.chunk()
            if piece is None:
                return None
            self.text += piece
        at = self.text.index(b"\n\n")
        frame, self.text = self.text[:at].decode(), self.text[at + 2:]
        if frame == ": heartbeat":
            return ("heartbeat", None)
        name, data = frame.split("\n")
        assert name.startswith("event: ") and data.startswith("data: "), frame
        return (name[7:], json.loads(data[6:]), data[6:])

    def events(self):
        """Frames without heartbeats up to the first with payload
        {"marker": true}, which ends the host's events."""
        read = []
        while True:
            frame = self.frame()
            if frame is None:
                return read + ["END"]
            if frame[0] == "heartbeat":
                continue
            if frame[1] == {"marker": True}:
                return read
            read.append(frame)

    def rest_until_closed(self):
        """Reads what is left; True when the server closed the stream."""
        while self.fill():
            pass
        return self.closed


def ssl_errors():
    import ssl
    return ssl.SSLError


def accounts():
    token_a, a = login(EMAIL_A, PASSWORD_A)
    token_b, b = login(EMAIL_B, PASSWORD_B, "127.0.0.2")
    for token, name in ((None, "no token"), ("not-a-session", "an unknown token")):
        stream = Stream(token)
        check("a stream with %s is refused" % name, stream.status == 401
              and json.loads(stream.until_size(int(stream.headers["content-length"]))) == SIGNED_OUT, stream.status)
    stream_a, stream_b = Stream(token_a), Stream(token_b)
    check("a stream opens", stream_a.status == 200 and stream_a.headers["content-type"] == "text/event-stream"
          and stream_a.headers["cache-control"] == "no-cache", stream_a.headers)
    check("a quiet stream writes heartbeats", stream_a.frame() == ("heartbeat", None), "")
    ask_host("%d %d" % (a, b))
    for stream, account, other in ((stream_a, a, b), (stream_b, b, a)):
        seen = [(name, payload) for name, payload, _ in stream.events()]
        both = sorted([a, b])
        expected = [("sync-status", {"account_id": account, "state": "error", "text": "Secret of %d" % account}),
                    ("mail-changed", {"account_id": account}) if account == a else
                    ("folders-changed", {"account_id": account}),
                    ("new-mail", {"account_id": account, "newest": 1700000000 + account}),
                    ("mail-changed", {"account_id": None, "accounts": both}),
                    ("mail-changed", {"account_id": None}), ("folders-changed", {"account_id": None})]
        if account == b:
            expected.insert(3, ("mail-changed", {"account_id": None, "accounts": [b]}))
        check("account %d sees its own events and those that name no account, nothing of account %d"
              % (account, other), seen == expected, json.dumps(seen))


def lagged():
    token_a, a = login(EMAIL_A, PASSWORD_A)
    stream = Stream(token_a, receive_buffer=4096)
    check("the stream opens", stream.status == 200, stream.status)
    ask_host("%d" % a)  # the host sends 600 events of 100 KB and the marker
    numbers, catch_ups = [], 0
    for frame in stream.events():
        check("the stream goes on", frame != "END", numbers[-3:])
        name, payload, _ = frame
        if payload == {"account_id": None}:
            catch_ups += 1
            numbers.append("catch-up")
        else:
            numbers.append(int(payload["text"].split(" ")[0]))
    # The server writes into the socket's buffers until they are full, so
    # while the host is still sending, the stream can fall behind more than
    # once: each gap of lost events gets one catch-up frame, and only a gap.
    check("events were lost and caught up", catch_ups >= 1, catch_ups)
    events = [n for n in numbers if n != "catch-up"]
    check("the events came in order", events == sorted(set(events)), events[:5])
    for at, item in enumerate(numbers):
        if item == "catch-up":
            before = next((n for n in reversed(numbers[:at]) if n != "catch-up"), -1)
            after = next((n for n in numbers[at + 1:] if n != "catch-up"), 600)
            check("a catch-up frame stands for lost events", after > before + 1, (before, after))
        elif at > 0 and numbers[at - 1] != "catch-up":
            check("no event is lost without a catch-up frame", item == numbers[at - 1] + 1, (numbers[at - 1], item))
    last = len(numbers) - 1 - numbers[::-1].index("catch-up")
    tail = numbers[last + 1:]
    check("the events after the last catch-up are the newest, in order",
          tail == list(range(600 - len(tail), 600)) and len(tail) >= 250, len(tail))


def ended():
    token_a, a = login(EMAIL_A, PASSWORD_A)
    stream = Stream(token_a, receive_buffer=4096)
    check("the stream opens", stream.status == 200, stream.status)
    ask_host("%d" % a)  # the host fills the stream's socket until its write waits
    status, _ = wire_client.post(PORT, "/v1/logout", {}, token=token_a)
    check("sign-out", status == 200, status)
    check("the never-read stream is closed", stream.rest_until_closed(), "")


def stalled():
    token_a, a = login(EMAIL_A, PASSWORD_A)
    stream = Stream(token_a, receive_buffer=4096)
    check("the stream opens", stream.status == 200, stream.status)
    ask_host("%d" % a)  # the host fills the socket and answers once the stream has ended, unread
    check("the stream was closed by the server", stream.rest_until_closed(), "")
    status, _ = wire_client.post(PORT, "/v1/rpc/get_accounts", {}, token=token_a)
    check("its session still stands", status == 200, status)


def stop():
    token_a, a = login(EMAIL_A, PASSWORD_A)
    token_b, b = login(EMAIL_B, PASSWORD_B, "127.0.0.2")
    streams = [Stream(token_a), Stream(token_b), Stream(token_a, receive_buffer=4096)]
    check("three streams open", [s.status for s in streams] == [200] * 3, "")
    ask_host("%d" % a)  # the host fills the last one's socket, then stops the server
    check("every stream is closed", all(s.rest_until_closed() for s in streams), "")


{"accounts": accounts, "lagged": lagged, "ended": ended, "stalled": stalled, "stop": stop}[PHASE]()
print("all ok", flush=True)
