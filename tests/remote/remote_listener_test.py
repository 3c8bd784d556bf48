#!/usr/bin/python3
"""The remote access server's listener and HTTP layer, driven by real
clients (Python's ssl, socket and http.client, curl, openssl s_client) on
loopback, many of them from their own 127.x.y.z address. Each case waits
for a positive signal (a reply, a closed socket); socket time-outs only
bound a failure.

    remote_listener_test.py --host PATH/remote_test_host GROUP
"""
import argparse
import hashlib
import http.client
import json
import os
import random
import select
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import unittest.mock

HOST_PROGRAM = None
FAIL_AFTER = 20  # seconds: only a failing case waits this long


def make_certificate(folder):
    """A P-256 certificate and its PKCS#8 key, both DER."""
    pem_key = os.path.join(folder, "key.pem")
    cert = os.path.join(folder, "cert.der")
    key = os.path.join(folder, "key.der")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", pem_key, "-outform", "DER", "-out", cert, "-days", "2",
                    "-subj", "/CN=tanglewick-host"], check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs8", "-topk8", "-nocrypt", "-in", pem_key, "-outform", "DER", "-out", key],
                   check=True, capture_output=True)
    return cert, key


class Host:
    """One remote_test_host process; stopped by its own PID."""

    def __init__(self, folder, *arguments):
        self.cert, self.key = make_certificate(folder)
        self.process = subprocess.Popen([HOST_PROGRAM, "--cert", self.cert, "--key", self.key, *arguments],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = self.expect_listening()

    def expect_listening(self):
        line = self.process.stdout.readline().strip()
        if not line.startswith("listening "):
            self.close()
            raise AssertionError("the host did not start: %r" % line)
        return int(line.split()[1])

    def restart(self):
        self.process.stdin.write("restart\n")
        self.process.stdin.flush()
        stopped = self.process.stdout.readline().strip()
        return stopped, self.process.stdout.readline().strip()

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.write("quit\n")
            self.process.stdin.close()
            self.process.wait(timeout=FAIL_AFTER)
        self.process.stdout.close()
        if self.process.returncode != 0:
            raise AssertionError("the host ended with %d" % self.process.returncode)


def client_context(maximum=None, alpn=None):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    if maximum:
        context.maximum_version = maximum
    if alpn:
        context.set_alpn_protocols(alpn)
    return context


def tcp_connect(port, source="127.0.0.1"):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)  # as curl and the viewer do
    sock.bind((source, 0))
    sock.settimeout(FAIL_AFTER)
    sock.connect(("127.0.0.1", port))
    return sock


def tls_connect(port, source="127.0.0.1", context=None):
    return (context or client_context()).wrap_socket(tcp_connect(port, source))


def read_reply(sock):
    reply = http.client.HTTPResponse(sock)
    reply.begin()
    return reply.status, {k.lower(): v for k, v in reply.getheaders()}, reply.read()


def ask(sock, method, path, headers=None, body=b""):
    lines = ["%s %s HTTP/1.1" % (method, path), "Host: tanglewick"]
    lines += ["%s: %s" % item for item in (headers or {}).items()]
    if body and not any(k.lower() in ("content-length", "transfer-encoding") for k in (headers or {})):
        lines.append("Content-Length: %d" % len(body))
    sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode() + body)
    return read_reply(sock)


def closed_by_server(sock, timeout=FAIL_AFTER):
    """True once the server has closed the connection (end of stream or a
    reset); False when it stays open for `timeout` seconds."""
    sock.settimeout(timeout)
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                return True
    except (ConnectionResetError, BrokenPipeError, ssl.SSLError, ssl.SSLEOFError):
        return True
    except socket.timeout:
        return False


def refused_before_tls(port, source="127.0.0.1"):
    """True when the server closes a new connection without a handshake."""
    sock = tcp_connect(port, source)
    try:
        return closed_by_server(sock, timeout=5)
    finally:
        sock.close()


def hello_works(port, source="127.0.0.1"):
    with tls_connect(port, source) as sock:
        status, _, body = ask(sock, "GET", "/v1/hello")
        return status == 200 and json.loads(body)["name"] == "Tanglewick"


class ReaderAsSocket:
    """Lets http.client read a reply from a reader that already holds
    some of the connection's bytes."""

    def __init__(self, reader):
        self.reader = reader

    def makefile(self, *_args, **_kwargs):
        return self.reader


def nested(depth):
    return "[" * depth + "]" * depth


class HostCase(unittest.TestCase):
    host_arguments = ()

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.host = Host(self.folder.name, *self.host_arguments)
        self.port = self.host.port

    def tearDown(self):
        self.host.close()
        self.folder.cleanup()

    def call(self, method, path, headers=None, body=b""):
        with tls_connect(self.port) as sock:
            return ask(sock, method, path, headers, body)


class Tls(HostCase):
    def test_only_tls13_is_spoken(self):
        with self.assertRaises(ssl.SSLError):
            tls_connect(self.port, context=client_context(maximum=ssl.TLSVersion.TLSv1_2))
        s_client = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % self.port, "-tls1_2"],
                                  input=b"", capture_output=True, timeout=FAIL_AFTER)
        self.assertNotEqual(s_client.returncode, 0)
        with tls_connect(self.port, context=client_context(alpn=["h2", "http/1.1"])) as sock:
            self.assertEqual(sock.version(), "TLSv1.3")
            self.assertIsNone(sock.selected_alpn_protocol())
            self.assertEqual(ask(sock, "GET", "/v1/hello")[0], 200)

    def test_the_given_certificate_is_served(self):
        with open(self.host.cert, "rb") as given, tls_connect(self.port) as sock:
            served = sock.getpeercert(binary_form=True)
            self.assertEqual(hashlib.sha256(served).hexdigest(), hashlib.sha256(given.read()).hexdigest())

    def test_served_on_the_callers_acceptor(self):
        other = Host(self.folder.name, "--own-acceptor")
        try:
            self.assertTrue(hello_works(other.port))
        finally:
            other.close()

    def test_curl_reads_hello(self):
        curl = subprocess.run(["curl", "-sS", "-k", "--tlsv1.3", "-D", "-", "https://127.0.0.1:%d/v1/hello" % self.port],
                              capture_output=True, text=True, timeout=FAIL_AFTER)
        self.assertEqual(curl.returncode, 0, curl.stderr)
        self.assertIn("content-type: application/json", curl.stdout.lower())
        self.assertTrue(curl.stdout.endswith('{"api":1,"name":"Tanglewick","version":"0.1.0"}'))


class Routes(HostCase):
    def test_hello_and_keep_alive(self):
        with tls_connect(self.port) as sock:
            for _ in range(3):
                status, headers, body = ask(sock, "GET", "/v1/hello")
                self.assertEqual((status, headers["content-type"]), (200, "application/json"))
                self.assertEqual(body, b'{"api":1,"name":"Tanglewick","version":"0.1.0"}')

    def test_table_statuses(self):
        live = {"Authorization": "Bearer live-token"}
        json_type = {"Content-Type": "application/json"}
        login = json.dumps({"email": "a@b", "password": "p", "device_id": "d", "device_name": "n"}).encode()
        cases = [
            # label, method, path, headers, body, status, body (bytes) or a check of the echo
            ("unknown path", "GET", "/v2/hello", {}, b"", 404, b""),
            ("trailing slash", "GET", "/v1/hello/", {}, b"", 404, b""),
            ("rpc without command", "POST", "/v1/rpc/", live, b"", 404, b""),
            ("wrong method", "GET", "/v1/login", {}, b"", 405, b""),
            ("HEAD is not served", "HEAD", "/v1/hello", {}, b"", 405, b""),
            ("unknown command before token", "POST", "/v1/rpc/not_a_command", {}, b"", 404,
             b'{"error":"Unknown request"}'),
            ("rpc without token", "POST", "/v1/rpc/get_accounts", {}, b"", 401, b'{"error":"signed-out"}'),
            ("rpc lower-case bearer", "POST", "/v1/rpc/get_accounts", {"Authorization": "bearer live-token"}, b"",
             401, b'{"error":"signed-out"}'),
            ("rpc dead session", "POST", "/v1/rpc/get_accounts", {"Authorization": "Bearer old"}, b"", 401,
             b'{"error":"signed-out"}'),
            ("rpc token of 129 bytes", "POST", "/v1/rpc/get_accounts", {"Authorization": "Bearer " + "t" * 129},
             b"", 401, b'{"error":"signed-out"}'),
            ("rpc live session", "POST", "/v1/rpc/get_accounts", {"Authorization": "Bearer   live-token  "}, b"",
             200, {"route": "rpc", "command": "get_accounts", "token": "live-token", "body_bytes": 0}),
            ("rpc with body", "POST", "/v1/rpc/get_message", {**live, "Content-Type": "text/plain"}, b'{"id":5}',
             200, {"command": "get_message", "body_bytes": 8}),
            ("blocking work failed", "POST", "/v1/rpc/sync_now", live, b"", 500,
             b'{"error":"The Host hit a problem"}'),
            ("events without token", "GET", "/v1/events", {}, b"", 401, b'{"error":"signed-out"}'),
            ("attachment id not a number", "GET", "/v1/attachment/x/1", live, b"", 400, None),
            ("attachment index negative", "GET", "/v1/attachment/5/-1", live, b"", 400, None),
            ("attachment", "GET", "/v1/attachment/-5/+2", live, b"", 200, {"attachment": [-5, 2]}),
            ("upload without name", "POST", "/v1/upload?x=1", live, b"abc", 400, None),
            ("upload", "POST", "/v1/upload?name=a+b%21.txt", live, b"abc", 200,
             {"upload_name": "a b!.txt", "body_bytes": 3}),
            ("login not JSON typed", "POST", "/v1/login", {"Content-Type": "text/plain"}, login, 415, None),
            ("login JSON with charset", "POST", "/v1/login", {"Content-Type": "application/json; charset=utf-8"},
             login, 200, {"route": "login", "record": {"email": "a@b", "device_id": "d", "remember": False},
                          "token": None}),
            ("login +json type keeps token", "POST", "/v1/login",
             {"Content-Type": "application/vnd.x+json", "Authorization": "Bearer other"}, login, 200,
             {"token": "other"}),
            ("login not JSON", "POST", "/v1/login", json_type, b"{email", 400, None),
            ("login missing key", "POST", "/v1/login", json_type, b'{"email":"a@b"}', 422, None),
            ("login repeated key", "POST", "/v1/login", json_type,
             login[:-1] + b',"email":"x"}', 400, None),
            ("resume ignores token", "POST", "/v1/resume", {**json_type, **live},
             b'{"device_id":"d","device_name":"n","tokens":["a","b"]}', 200,
             {"route": "resume", "token": None, "record": {"tokens": 2}}),
            ("logout without token", "POST", "/v1/logout", {}, b"", 401, b'{"error":"signed-out"}'),
            ("logout other content type", "POST", "/v1/logout", {"Authorization": "Bearer x",
                                                                 "Content-Type": "text/plain"}, b"x", 415, None),
            ("logout no body", "POST", "/v1/logout", {"Authorization": "Bearer unknown"}, b"", 200,
             {"route": "logout", "record": None, "token": "unknown"}),
            ("logout forget", "POST", "/v1/logout", {"Authorization": "Bearer x", **json_type}, b'{"forget":true}',
             200, {"record": {"forget": True}}),
        ]
        bodiless = tls_connect(self.port)  # a refusal that leaves no body unread keeps the connection
        for label, method, path, headers, body, status, expected in cases:
            with self.subTest(label):
                if body:
                    with tls_connect(self.port) as sock:
                        got_status, got_headers, got_body = ask(sock, method, path, headers, body)
                else:
                    got_status, got_headers, got_body = ask(bodiless, method, path, headers, body)
                self.assertEqual(got_status, status, got_body)
                if isinstance(expected, bytes):
                    self.assertEqual(got_body, expected)
                    if status in (404, 405) and not expected:
                        self.assertEqual(got_headers["content-length"], "0")
                elif isinstance(expected, dict):
                    echo = json.loads(got_body)
                    self.assertEqual({k: echo[k] for k in expected}, expected)
                if status == 405:
                    self.assertIn("allow", got_headers)
                if status in (400, 413, 415, 422) and expected is None:
                    self.assertTrue(got_headers["content-type"].startswith("text/plain"))
        bodiless.close()

    def test_peer_address_reaches_the_route(self):
        with tls_connect(self.port, "127.0.3.4") as sock:
            _, _, body = ask(sock, "POST", "/v1/rpc/get_folders", {"Authorization": "Bearer live-token"})
            self.assertEqual(json.loads(body)["peer"], "127.0.3.4")


class SignedOut(HostCase):
    host_arguments = ("--signed-out",)

    def test_every_route_but_hello_is_signed_out(self):
        json_type = {"Content-Type": "application/json"}
        login = b'{"email":"a@b","password":"p","device_id":"d","device_name":"n"}'
        for method, path, headers, body in [
                ("POST", "/v1/login", json_type, login),
                ("POST", "/v1/resume", json_type, b'{"device_id":"d","device_name":"n","tokens":[]}'),
                ("POST", "/v1/rpc/get_accounts", {"Authorization": "Bearer live-token"}, b""),
                ("GET", "/v1/events", {"Authorization": "Bearer live-token"}, b"")]:
            with self.subTest(path):
                self.assertEqual(self.call(method, path, headers, body), (401, unittest.mock.ANY,
                                                                          b'{"error":"signed-out"}'))
        self.assertTrue(hello_works(self.port))


class Framing(HostCase):
    login_type = {"Content-Type": "application/json"}

    def refused_and_closed(self, raw, status):
        with tls_connect(self.port) as sock:
            sock.sendall(raw)
            got, _, _ = read_reply(sock)
            self.assertEqual(got, status)
            self.assertTrue(closed_by_server(sock))

    def test_ambiguous_lengths_are_refused_and_closed(self):
        for label, raw in [
                ("length and chunked", b"POST /v1/login HTTP/1.1\r\nContent-Type: application/json\r\n"
                                       b"Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"),
                ("chunked and length", b"POST /v1/login HTTP/1.1\r\nContent-Type: application/json\r\n"
                                       b"Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n"),
                ("two lengths", b"POST /v1/login HTTP/1.1\r\nContent-Type: application/json\r\n"
                                b"Content-Length: 2\r\nContent-Length: 20\r\n\r\n{}"),
                ("other coding", b"POST /v1/login HTTP/1.1\r\nContent-Type: application/json\r\n"
                                 b"Transfer-Encoding: gzip\r\n\r\n{}"),
                ("malformed length", b"POST /v1/login HTTP/1.1\r\nContent-Length: -2\r\n\r\n{}")]:
            with self.subTest(label):
                self.refused_and_closed(raw, 400)

    def test_declared_length_over_the_limit_is_refused_from_the_headers(self):
        for path, headers, length in [
                ("/v1/login", self.login_type, 1048577),
                ("/v1/rpc/get_accounts", {"Authorization": "Bearer live-token"}, 41943041),
                ("/v1/upload?name=a", {"Authorization": "Bearer live-token"}, 52428801)]:
            with self.subTest(path), tls_connect(self.port) as sock:
                head = "POST %s HTTP/1.1\r\nContent-Length: %d\r\n" % (path, length)
                head += "".join("%s: %s\r\n" % item for item in headers.items())
                sock.sendall(head.encode() + b"\r\n")  # and not one byte of the body
                self.assertEqual(read_reply(sock)[0], 413)
                self.assertTrue(closed_by_server(sock))

    def test_no_session_no_body_read(self):
        # 50 MiB declared without a live session: refused before the body.
        with tls_connect(self.port) as sock:
            sock.sendall(b"POST /v1/upload?name=a HTTP/1.1\r\nAuthorization: Bearer old\r\n"
                         b"Content-Length: 52428800\r\n\r\n")
            status, _, body = read_reply(sock)
            self.assertEqual((status, body), (401, b'{"error":"signed-out"}'))
            self.assertTrue(closed_by_server(sock))

    def test_body_at_the_limit_is_read_and_one_more_byte_refused(self):
        def login_of(size):
            head = b'{"email":"a@b","password":"p","device_id":"d","device_name":"'
            return head + b"n" * (size - len(head) - 2) + b'"}'
        status, _, body = self.call("POST", "/v1/login", self.login_type, login_of(1048576))
        self.assertEqual(status, 200)
        self.assertEqual(self.call("POST", "/v1/login", self.login_type, login_of(1048577))[0], 413)

    def test_a_refusal_from_the_headers_reaches_a_client_that_sends_its_body_first(self):
        # Such a client reads no reply before its body is out. The body is
        # sent once the refusal has arrived, so every one of its bytes comes
        # after the server has answered and begun to close.
        body = b"x" * (4 * 1048576)
        with tls_connect(self.port) as sock:
            sock.sendall(b"POST /v1/login HTTP/1.1\r\nContent-Type: application/json\r\n"
                         b"Content-Length: %d\r\n\r\n" % len(body))
            self.assertEqual(select.select([sock], [], [], FAIL_AFTER)[0], [sock])
            sock.sendall(body)
            self.assertEqual(read_reply(sock)[0], 413)
            self.assertTrue(closed_by_server(sock))

    def test_chunked_body_counted_as_it_arrives(self):
        chunk = b"x" * 65536
        with tls_connect(self.port) as sock:
            sock.sendall(b"POST /v1/login HTTP/1.1\r\nContent-Type: application/json\r\n"
                         b"Transfer-Encoding: chunked\r\n\r\n")
            try:
                for _ in range(17):  # 1.0625 MiB
                    sock.sendall(b"10000\r\n" + chunk + b"\r\n")
            except (ConnectionResetError, BrokenPipeError, ssl.SSLError):
                pass
            self.assertEqual(read_reply(sock)[0], 413)
            self.assertTrue(closed_by_server(sock))
        status, _, body = self.call("POST", "/v1/rpc/get_accounts",
                                    {"Authorization": "Bearer live-token", "Transfer-Encoding": "chunked"},
                                    b"3\r\n{}\n\r\n0\r\n\r\n")
        self.assertEqual((status, json.loads(body)["body_bytes"]), (200, 3))
        # An upload is counted against its session before its body comes, so
        # it must declare its length.
        with tls_connect(self.port) as sock:
            sock.sendall(b"POST /v1/upload?name=a HTTP/1.1\r\nAuthorization: Bearer live-token\r\n"
                         b"Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")
            self.assertEqual(read_reply(sock)[0], 411)
            self.assertTrue(closed_by_server(sock))

    def test_nothing_pipelined_after_a_refusal_is_answered(self):
        with tls_connect(self.port) as sock:
            sock.sendall(b"POST /v1/login HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 9999999\r\n\r\n"
                         b"GET /v1/hello HTTP/1.1\r\n\r\nGET /v1/hello HTTP/1.1\r\n\r\n")
            self.assertEqual(read_reply(sock)[0], 413)
            self.assertTrue(closed_by_server(sock))  # and no further reply came before the close
        with tls_connect(self.port) as sock:  # pipelining itself works
            sock.sendall(b"GET /v1/hello HTTP/1.1\r\n\r\nGET /v2 HTTP/1.1\r\n\r\nGET /v1/hello HTTP/1.1\r\n\r\n")
            self.assertEqual([read_reply(sock)[0] for _ in range(3)], [200, 404, 200])

    def expect_continue(self, path, headers, length):
        """Sends headers with Expect: 100-continue; gives the socket, its
        reader and the status of the first reply, before any body byte."""
        sock = tls_connect(self.port)
        head = "POST %s HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: %d\r\n" % (path, length)
        head += "".join("%s: %s\r\n" % item for item in headers.items())
        sock.sendall(head.encode() + b"\r\n")
        reader = sock.makefile("rb")
        status = int(reader.readline().split()[1])
        if status == 100:
            self.assertEqual(reader.readline(), b"\r\n")
        return sock, reader, status

    def test_continue_comes_only_after_the_checks(self):
        live = {"Authorization": "Bearer live-token"}
        for label, path, headers, length, status in [
                ("too long", "/v1/rpc/get_accounts", live, 41943041, 413),
                ("no session", "/v1/rpc/get_accounts", {"Authorization": "Bearer old"}, 10, 401),
                ("wrong type", "/v1/login", {"Content-Type": "text/plain"}, 10, 415),
                ("unknown command", "/v1/rpc/nothing", live, 10, 404)]:
            with self.subTest(label):
                sock, _, got = self.expect_continue(path, headers, length)
                self.assertEqual(got, status)
                self.assertTrue(closed_by_server(sock))
                sock.close()
        sock, reader, got = self.expect_continue("/v1/rpc/get_accounts", live, 2)
        self.assertEqual(got, 100)
        sock.sendall(b"{}")
        reply = http.client.HTTPResponse(ReaderAsSocket(reader))
        reply.begin()
        self.assertEqual((reply.status, json.loads(reply.read())["body_bytes"]), (200, 2))
        sock.close()
        curl = subprocess.run(["curl", "-sS", "-k", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Expect: 100-continue",
                               "-H", "Authorization: Bearer live-token", "--data-binary", "@-",
                               "https://127.0.0.1:%d/v1/upload?name=big" % self.port],
                              input=b"u" * 3000000, capture_output=True, timeout=FAIL_AFTER)
        self.assertEqual(curl.stdout, b"200", curl.stderr)

    def test_an_upload_reaches_its_sink_whole_and_in_order_and_a_refused_piece_answers_at_once(self):
        live = {"Authorization": "Bearer live-token"}
        body = random.Random(11).randbytes(3 * 1024 * 1024 + 4321)
        status, _, reply = self.call("POST", "/v1/upload?name=whole", live, body)
        reply = json.loads(reply)
        self.assertEqual((status, reply["body_bytes"], reply["body_sha256"]),
                         (200, len(body), hashlib.sha256(body).hexdigest()))
        # The second piece is refused while more of the body is awaited: the
        # refusal comes without the rest, and the connection closes.
        with tls_connect(self.port) as sock:
            head = ("POST /v1/upload?name=refuse-at-2 HTTP/1.1\r\nHost: tanglewick\r\n"
                    "Authorization: Bearer live-token\r\nContent-Length: %d\r\n\r\n" % len(body))
            sock.sendall(head.encode() + body[:700 * 1024])
            status, _, reply = read_reply(sock)
            self.assertEqual((status, json.loads(reply)), (500, {"error": "Could not keep the file: piece refused"}))
            self.assertTrue(closed_by_server(sock))

    def test_json_nesting_past_64_is_refused(self):
        live = {"Authorization": "Bearer live-token"}
        json_type = {"Content-Type": "application/json"}
        login = '{"email":%s,"password":"p","device_id":"d","device_name":"n"}'
        for label, path, headers, body, status, reply in [
                ("login at 64", "/v1/login", json_type, login % nested(63), 422, None),
                ("login at 65", "/v1/login", json_type, login % nested(64), 400, None),
                ("brackets in strings do not count", "/v1/login", json_type, login % ('"' + "[" * 100 + '"'),
                 200, None),
                ("rpc at 64", "/v1/rpc/get_accounts", live, nested(64), 200, None),
                ("rpc at 65", "/v1/rpc/get_accounts", live, nested(65), 400, b'{"error":"Unexpected request"}')]:
            with self.subTest(label):
                got, _, got_body = self.call("POST", path, headers, body.encode())
                self.assertEqual(got, status, got_body)
                if reply:
                    self.assertEqual(got_body, reply)


class Admission(HostCase):
    # Long handshake and header deadlines: a close seen here is the
    # admission's, not a deadline's.
    host_arguments = ("--refuse", "127.0.0.66", "--handshake-ms", "120000", "--headers-ms", "120000")

    def test_local_network_rule_before_tls(self):
        self.assertTrue(refused_before_tls(self.port, "127.0.0.66"))
        self.assertTrue(hello_works(self.port, "127.0.0.65"))

    def test_33rd_handshake_closed_until_a_permit_frees(self):
        silent = [tcp_connect(self.port, "127.0.1.%d" % (i // 8 + 1)) for i in range(32)]
        try:
            self.assertTrue(refused_before_tls(self.port, "127.0.1.100"))
            with client_context().wrap_socket(silent[0]) as finished:  # its handshake ends: a permit frees
                self.assertEqual(ask(finished, "GET", "/v1/hello")[0], 200)
            self.assertTrue(hello_works(self.port, "127.0.1.100"))
        finally:
            for sock in silent:
                sock.close()

    def test_17th_connection_of_one_peer_closed(self):
        open_ones = [tls_connect(self.port, "127.0.2.1") for _ in range(16)]
        try:
            for sock in open_ones:  # every handshake done, no permit held
                self.assertEqual(ask(sock, "GET", "/v1/hello")[0], 200)
            self.assertTrue(refused_before_tls(self.port, "127.0.2.1"))
            self.assertTrue(hello_works(self.port, "127.0.2.2"))
        finally:
            for sock in open_ones:
                sock.close()

    def test_513th_connection_closed(self):
        open_ones = []
        try:
            for i in range(512):
                sock = tls_connect(self.port, "127.1.%d.%d" % (i // 16, i % 16 + 1))
                open_ones.append(sock)
                self.assertEqual(ask(sock, "GET", "/v1/hello")[0], 200)
            self.assertTrue(refused_before_tls(self.port, "127.1.200.1"))
        finally:
            for sock in open_ones:
                sock.close()


class AdmissionOff(HostCase):
    host_arguments = ("--no-lan", "--refuse", "127.0.0.66")

    def test_every_peer_admitted_without_lan_only(self):
        self.assertTrue(hello_works(self.port, "127.0.0.66"))


class Deadlines(HostCase):
    host_arguments = ("--handshake-ms", "300", "--headers-ms", "300", "--body-ms", "300", "--idle-ms", "300")

    def assert_closed_while_others_are_served(self, sock, started, deadline):
        """Asks for hello on other connections until the server closes
        `sock`; that must come no earlier than `deadline` seconds."""
        sock.setblocking(False)
        while True:
            readable, _, _ = select.select([sock], [], [], 0)
            if readable and closed_by_server(sock, timeout=1):
                break
            self.assertTrue(hello_works(self.port, "127.0.4.2"))
            self.assertLess(time.monotonic() - started, FAIL_AFTER)
        self.assertGreaterEqual(time.monotonic() - started, deadline * 0.9)
        sock.close()

    def test_silent_tcp_closed_at_handshake_deadline(self):
        started = time.monotonic()
        self.assert_closed_while_others_are_served(tcp_connect(self.port, "127.0.4.1"), started, 0.3)

    def test_no_request_after_handshake_closed(self):
        sock = tls_connect(self.port, "127.0.4.1")
        self.assert_closed_while_others_are_served(sock, time.monotonic(), 0.3)

    def test_trickling_headers_closed_at_deadline(self):
        sock = tls_connect(self.port, "127.0.4.1")
        started = time.monotonic()
        request = b"GET /v1/hello HTTP/1.1\r\nX-Slow: " + b"a" * 10000
        closed = False
        for byte in request:
            try:
                sock.sendall(bytes([byte]))
            except (ConnectionResetError, BrokenPipeError, ssl.SSLError):
                closed = True
                break
            readable, _, _ = select.select([sock], [], [], 0.02)  # the pace, or the close
            if readable:
                closed = closed_by_server(sock, timeout=1)
                break
        self.assertTrue(closed)
        self.assertGreaterEqual(time.monotonic() - started, 0.27)
        self.assertTrue(hello_works(self.port, "127.0.4.2"))

    def test_stalled_body_closed(self):
        sock = tls_connect(self.port, "127.0.4.1")
        sock.sendall(b"POST /v1/rpc/get_accounts HTTP/1.1\r\nAuthorization: Bearer live-token\r\n"
                     b"Content-Length: 10\r\n\r\n{}")
        self.assert_closed_while_others_are_served(sock, time.monotonic(), 0.3)

    def test_idle_keep_alive_closed(self):
        sock = tls_connect(self.port, "127.0.4.1")
        self.assertEqual(ask(sock, "GET", "/v1/hello")[0], 200)
        self.assert_closed_while_others_are_served(sock, time.monotonic(), 0.3)


class Stop(HostCase):
    def test_stop_ends_every_connection_and_the_port_is_free_at_once(self):
        idle = tls_connect(self.port)
        self.assertEqual(ask(idle, "GET", "/v1/hello")[0], 200)
        handshaking = tcp_connect(self.port)
        busy = tls_connect(self.port)  # its handler keeps the answer until the stop
        busy.sendall(b"POST /v1/rpc/get_settings HTTP/1.1\r\nAuthorization: Bearer live-token\r\n\r\n")
        half_request = tls_connect(self.port)
        half_request.sendall(b"GET /v1/hel")
        for _ in range(3):
            stopped, listening = self.host.restart()
            self.assertEqual(stopped, "stopped 1")
            self.assertEqual(listening, "listening %d" % self.port)
            self.assertTrue(hello_works(self.port))
        for sock in (idle, handshaking, busy, half_request):
            self.assertTrue(closed_by_server(sock, timeout=5))
            sock.close()

    def test_port_held_by_another_program(self):
        holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        holder.bind(("0.0.0.0", 0))
        holder.listen()
        try:
            other = Host(self.folder.name, "--port", str(holder.getsockname()[1]))
        except AssertionError as error:
            self.assertIn("Port %d is already in use by another program. Choose another port."
                          % holder.getsockname()[1], str(error))
        else:
            other.close()
            self.fail("the host started on a port in use")
        finally:
            holder.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    options, rest = parser.parse_known_args()
    HOST_PROGRAM = options.host
    unittest.main(argv=[sys.argv[0], "-v"] + rest)
