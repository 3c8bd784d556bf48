"""The viewer's side of the wire for the test scripts: JSON requests over TLS
from a chosen loopback address, and the cases' report lines."""
import http.client
import json
import socket
import ssl
import sys
import time
import urllib.parse


def context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    ctx.minimum_version = ssl.TLSVersion.TLSv1_3
    return ctx


class Peer(http.client.HTTPSConnection):
    """A connection from one loopback address, so lock-outs stay apart."""

    def __init__(self, port, source):
        super().__init__("127.0.0.1", port, context=context(), timeout=60)
        self.source = source

    def connect(self):
        sock = socket.create_connection((self.host, self.port), self.timeout, (self.source, 0))
        self.sock = self._context.wrap_socket(sock, server_hostname=self.host)


def post(port, path, body, source="127.0.0.1", token=None, raw=None):
    """POSTs `body` as JSON (or the bytes of `raw`); answers the status and
    the reply's text."""
    conn = Peer(port, source)
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    conn.request("POST", path, body=raw if raw is not None else json.dumps(body), headers=headers)
    reply = conn.getresponse()
    text = reply.read().decode()
    conn.close()
    return reply.status, text


def check(name, condition, why):
    """Prints "case <name> ok", or "FAIL <name>: <why>" and exits 1."""
    if not condition:
        print("FAIL %s: %s" % (name, why), flush=True)
        sys.exit(1)
    print("case %s ok" % name, flush=True)


def urlencode_name(name):
    """The upload query for `name`, encoded as a form value."""
    return urllib.parse.urlencode({"name": name})


def wait_for(condition, limit=60):
    """Waits until `condition()` holds (True) or `limit` seconds passed
    (False), looking again every few milliseconds."""
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.005)
    return True
