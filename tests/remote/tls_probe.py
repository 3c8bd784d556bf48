#!/usr/bin/env python3
"""A TLS 1.3 client for the remote access server's tests, on 127.0.0.1.

  tls_probe.py fingerprint PORT
      prints the SHA-256 of the certificate the server presents, as 16
      groups of 4 upper-case hex digits, or "refused: <reason>"
  tls_probe.py hold PORT
      asks GET /v1/hello on one keep-alive connection and prints
      "answered <status>"; then keeps the connection open until the server
      closes it and prints "closed" (or "still open" after 60 seconds)
"""
import hashlib
import http.client
import socket
import ssl
import sys

HOST = "127.0.0.1"


def context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE  # the viewer trusts by fingerprint alone
    ctx.minimum_version = ssl.TLSVersion.TLSv1_3
    return ctx


def grouped(digest):
    hexed = digest.hex().upper()
    return " ".join(hexed[i:i + 4] for i in range(0, len(hexed), 4))


def fingerprint(port):
    try:
        with socket.create_connection((HOST, port), timeout=30) as raw:
            with context().wrap_socket(raw) as tls:
                der = tls.getpeercert(binary_form=True)
    except OSError as error:
        print("refused:", error)
        return
    print(grouped(hashlib.sha256(der).digest()))


def hold(port):
    connection = http.client.HTTPSConnection(HOST, port, timeout=60, context=context())
    connection.request("GET", "/v1/hello")
    reply = connection.getresponse()
    reply.read()
    print("answered", reply.status, flush=True)
    try:
        closed = connection.sock.recv(1) == b""
    except socket.timeout:
        closed = False
    except OSError:
        closed = True
    print("closed" if closed else "still open", flush=True)


def main():
    command, port = sys.argv[1], int(sys.argv[2])
    {"fingerprint": fingerprint, "hold": hold}[command](port)


if __name__ == "__main__":
    main()
