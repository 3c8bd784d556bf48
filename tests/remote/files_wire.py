#!/usr/bin/env python3
"""Attachments down and files up over TLS against the running program.

  files_wire.py PORT EMAIL PASSWORD MESSAGE_ID DATA_DIR MARKER PHASE
      PHASE "files" (downloads, names, a cut-off upload, a file sent) or
      "total" (a session's 1 GiB, then logout); signs in, runs the cases in order and prints "case <name> ok" for
      each, then "all ok"; the first failure prints "FAIL <name>: <why>" and
      exits 1. MESSAGE_ID has the attachment notes.txt holding "notes of
      MARKER"; a file uploaded as data.bin is sent to bob@example.test in a
      draft whose subject holds MARKER.
"""
import hashlib
import json
import os
import socket
import sys

import wire_client
from wire_client import check

PORT, EMAIL, PASSWORD, MESSAGE, DATA, MARKER, PHASE = (int(sys.argv[1]), sys.argv[2], sys.argv[3],
                                                       int(sys.argv[4]), sys.argv[5], sys.argv[6], sys.argv[7])
MIB = 1048576
OVER_TOTAL = {"error": "That is more than can be attached in one session. Disconnect and connect again."}
SIGNED_OUT = {"error": "signed-out"}


def request(method, path, token=None, body=None, length=None, content_type=None):
    """Status, headers and body bytes; `body` may be an iterable of pieces
    sent with `length` declared, so that nothing large is held here."""
    conn = wire_client.Peer(PORT, "127.0.0.1")
    headers = {"Authorization": "Bearer " + token} if token else {}
    if length is not None:
        headers["Content-Length"] = str(length)
    if content_type:
        headers["Content-Type"] = content_type
    conn.request(method, path, body=body, headers=headers)
    reply = conn.getresponse()
    data = reply.read()
    conn.close()
    return reply.status, reply, data


def upload(token, name, body=b"", length=None, pieces=None):
    query = wire_client.urlencode_name(name)
    status, _, data = request("POST", "/v1/upload?" + query, token, pieces if pieces is not None else body,
                              length if length is not None else len(body))
    return status, json.loads(data) if data.startswith(b"{") else data


def zeros(total):
    piece = bytes(MIB)
    while total > 0:
        yield piece[:min(total, MIB)]
        total -= min(total, MIB)


def sign_in(device):
    status, _, data = request("POST", "/v1/login", body=json.dumps(
        {"email": EMAIL, "password": PASSWORD, "device_id": device, "device_name": device}).encode(), content_type="application/json")
    check("%s signs in" % device, status == 200, data)
    return json.loads(data)["token"]


def session_dir(token):
    sid = hashlib.sha256(token.encode()).hexdigest()[:16]
    return os.path.join(DATA, "staging", "remote", sid)


def folders(token):
    path = session_dir(token)
    return sorted(os.listdir(path)) if os.path.isdir(path) else []




def files_phase():
    laptop = sign_in("laptop")

    # Downloads.
    status, reply, data = request("GET", "/v1/attachment/%d/0" % MESSAGE, laptop)
    check("an attachment comes as octet-stream with its name", status == 200
          and reply.getheader("content-type") == "application/octet-stream"
          and reply.getheader("x-file-name") == "notes.txt" and data.strip() == ("notes of " + MARKER).encode(),
          (status, reply.getheaders(), data))
    for name, path, token, want in [
            ("no such attachment", "/v1/attachment/%d/99" % MESSAGE, laptop, (400, {"error": "Attachment not found"})),
            ("no such message", "/v1/attachment/999999/0", laptop, (400, {"error": "That message is no longer available"})),
            ("no token", "/v1/attachment/%d/0" % MESSAGE, None, (401, SIGNED_OUT)),
            ("unknown token", "/v1/attachment/%d/0" % MESSAGE, "x" * 43, (401, SIGNED_OUT))]:
        status, _, data = request("GET", path, token)
        check("download: " + name, (status, json.loads(data)) == want, (status, data))
    status, _, _ = request("GET", "/v1/attachment/abc/0", laptop)
    check("download: an id that is not a number", status == 400, status)

    # Names: each ends as one file directly inside its own new folder.
    seen = set()
    for label, name, want in [
            ("accents", "résumé été.pdf", "résumé été.pdf"),
            ("climbing out", "../../x.txt", None),
            ("encoded dots and slashes", "%2e%2e%2f%2e%2e%2fy", None),
            ("NUL and CR LF", "a\x00b\r\nc.txt", None),
            ("device name", "CON.txt", None),
            ("a thousand characters", "é" * 1000, None),
            ("empty", "", None),
            ("same name again", "résumé été.pdf", "résumé été.pdf")]:
        body = label.encode()
        status, reply = upload(laptop, name, body)
        ok = status == 200 and list(reply) == ["path", "name", "size"] and reply["size"] == len(body)
        if ok:
            path, stored = reply["path"], reply["name"]
            folder = os.path.dirname(path)
            ok = (os.path.dirname(folder) == os.path.realpath(session_dir(laptop)) and os.path.basename(path) == stored
                  and "/" not in stored and "\x00" not in stored and "\n" not in stored and stored not in ("", ".", "..")
                  and len(stored.encode()) <= 251 and folder not in seen and os.listdir(folder) == [stored]
                  and (want is None or stored == want))
            seen.add(folder)
            with open(path, "rb") as sealed:
                content = sealed.read()
            ok = ok and content.startswith(b"TGX1") and len(content) == len(body) + 32 and body not in content
        check("upload name: " + label, ok, (status, reply))

    # A body cut off halfway leaves neither file nor folder.
    before = folders(laptop)
    sock = socket.create_connection(("127.0.0.1", PORT))
    tls = wire_client.context().wrap_socket(sock, server_hostname="127.0.0.1")
    tls.sendall(b"POST /v1/upload?name=half.bin HTTP/1.1\r\nAuthorization: Bearer " + laptop.encode() +
                b"\r\nContent-Length: %d\r\n\r\n" % (4 * MIB) + bytes(2 * MIB))
    # The pieces sent so far are written before the server reads on: a folder
    # appears, and goes once the connection is cut.
    check("a cut-off upload has begun", wire_client.wait_for(lambda: len(folders(laptop)) == len(before) + 1),
          folders(laptop))
    tls.close()
    check("a cut-off upload leaves nothing", wire_client.wait_for(lambda: folders(laptop) == before), folders(laptop))

    # An uploaded file attached to a draft reaches the SMTP sink.
    payload = b"\x00\x01\xfe\xff upload " + MARKER.encode()
    status, attached = upload(laptop, "data.bin", payload)
    check("the file to send is kept", status == 200, attached)
    _, _, accounts = request("POST", "/v1/rpc/get_accounts", laptop, b"")
    account = json.loads(accounts)[0]["id"]
    draft = {"account_id": account, "to": "Bob <bob@example.test>", "cc": "", "bcc": "", "subject": "up " + MARKER,
             "html": "<p>see the file</p>", "attachments": [attached]}
    status, _, data = request("POST", "/v1/rpc/send_message", laptop, json.dumps({"draft": draft}).encode())
    check("a draft with the uploaded file is sent", status == 200, data)



def declared_then_cut(token, size):
    """An upload that declares `size` bytes, waits for the server's go-ahead
    (given only once the session's total has taken it) and is cut off."""
    sock = socket.create_connection(("127.0.0.1", PORT))
    tls = wire_client.context().wrap_socket(sock, server_hostname="127.0.0.1")
    tls.sendall(b"POST /v1/upload?name=cut.bin HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.encode() +
                b"\r\nContent-Length: %d\r\nExpect: 100-continue\r\n\r\n" % size)
    head = b""
    while b"\r\n\r\n" not in head:
        more = tls.recv(4096)
        if not more:
            break
        head += more
    tls.close()
    return head.split(b"\r\n", 1)[0]


def total_phase():
    laptop = sign_in("laptop")
    # The session's total: exactly 1 GiB passes, then an empty body, then no
    # byte more. Uploads cut off after their go-ahead count as the server
    # took them, so most of the gibibyte need not cross the wire.
    phone = sign_in("phone")
    status, reply = upload(phone, "big.bin", length=50 * MIB, pieces=zeros(50 * MIB))
    check("an upload of 50 MiB", status == 200 and reply["size"] == 50 * MIB, reply)
    total = 50 * MIB
    for size in [50 * MIB] * 19 + [24 * MIB]:
        line = declared_then_cut(phone, size)
        check("a cut-off upload of %d bytes at %d is let in" % (size, total), line == b"HTTP/1.1 100 Continue", line)
        total += size
    check("the uploads sum to 1 GiB", total == 1024 * MIB, total)
    check("the cut-off uploads leave no folder", wire_client.wait_for(lambda: len(folders(phone)) == 1),
          folders(phone))
    status, reply = upload(phone, "empty.bin")
    check("an empty body still fits", status == 200 and reply["size"] == 0, reply)
    kept = folders(phone)
    status, reply = upload(phone, "one.bin", b"1")
    check("one byte more is refused", (status, reply) == (413, OVER_TOTAL), (status, reply))
    check("the refused upload left no folder", folders(phone) == kept, folders(phone))
    status, reply = upload(laptop, "other.bin", b"1")
    check("another session still uploads", status == 200, reply)

    # Logout takes the session's folder with it.
    status, _, _ = request("POST", "/v1/logout", phone)
    check("logout removes the session's folder", status == 200 and not os.path.exists(session_dir(phone)),
          os.path.exists(session_dir(phone)))
    status, reply = upload(phone, "late.bin", b"1")
    check("a signed-out token uploads nothing", (status, reply) == (401, SIGNED_OUT), (status, reply))


{"files": files_phase, "total": total_phase}[PHASE]()
print("all ok", flush=True)
