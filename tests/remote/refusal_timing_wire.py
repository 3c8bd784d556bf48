#!/usr/bin/env python3
"""How long refused sign-ins take over TLS against the running server.

  refusal_timing_wire.py PORT EMAIL PASSWORD MODE
      prints "case <name> ok" for each case, then "all ok"; the first
      failure prints "FAIL <name>: <why>" and exits 1. EMAIL with PASSWORD
      signs in. MODE:
        each   ten wrong passwords for EMAIL and ten for unknown addresses,
               one after the other, each taking the minimum;
        wrong  twenty wrong passwords at once for unknown addresses, each
               taking the minimum; prints "answered <time>" for the first
               answer;
        right FILE
               the right password, sent when a line comes on the standard
               input (its connection is made before); writes "answered
               <time>" and then "all ok" to FILE.
      The times are of the system's monotonic clock, which every process
      shares.

Every attempt comes from an address of its own, so that no lock-out
answers it early. Only lower bounds are asserted: a busy machine answers
later, never sooner.
"""
import json
import sys
import threading
import time

from wire_client import Peer, check

PORT, EMAIL, PASSWORD, MODE = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
MINIMUM = 0.75
TRIES = 10


class SignIn:
    """One sign-in on a connection whose handshake is already done, so that
    its time is the server's answer alone."""

    def __init__(self, source, email, password):
        self.conn = Peer(PORT, source)
        self.conn.connect()
        self.body = json.dumps({"email": email, "password": password, "device_id": "d", "device_name": "D"})

    def send(self):
        self.sent = time.monotonic()
        self.conn.request("POST", "/v1/login", body=self.body, headers={"Content-Type": "application/json"})

    def receive(self):
        reply = self.conn.getresponse()
        self.text = reply.read().decode()
        self.status = reply.status
        self.answered = time.monotonic()
        self.conn.close()

    def took(self):
        return self.answered - self.sent


def sign_in(source, email, password):
    attempt = SignIn(source, email, password)
    attempt.send()
    attempt.receive()
    return attempt


def each():
    for kind, subnet, address in (("known", 6, lambda i: EMAIL), ("unknown", 7, lambda i: "nobody-%d@example.org" % i)):
        times = []
        for i in range(TRIES):
            attempt = sign_in("127.0.%d.%d" % (subnet, i + 1), address(i), "wrong")
            if attempt.status != 401:
                check("a wrong password for a %s address" % kind, False, "%d %s" % (attempt.status, attempt.text))
            times.append(attempt.took())
        check("%d refusals for a %s address each take the minimum" % (TRIES, kind), min(times) >= MINIMUM, times)


def wrong():
    attempts = [SignIn("127.0.8.%d" % (i + 1), "nobody-%d@example.org" % i, "wrong") for i in range(20)]
    for attempt in attempts:
        attempt.send()
    readers = [threading.Thread(target=attempt.receive) for attempt in attempts]
    for reader in readers:
        reader.start()
    for reader in readers:
        reader.join()
    check("20 wrong passwords at once are each refused after the minimum",
          all(a.status == 401 and a.took() >= MINIMUM for a in attempts), [(a.status, a.took()) for a in attempts])
    print("answered %.6f" % min(a.answered for a in attempts), flush=True)


def right():
    attempt = SignIn("127.0.9.1", EMAIL, PASSWORD)
    sys.stdin.readline()
    attempt.send()
    attempt.receive()
    sys.stdout = open(sys.argv[5], "w")
    check("the right password", attempt.status == 200, attempt.text)
    print("answered %.6f" % attempt.answered, flush=True)


{"each": each, "wrong": wrong, "right": right}[MODE]()
print("all ok", flush=True)
