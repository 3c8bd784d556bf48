#!/usr/bin/python3
"""An independent reader and writer of the backup format and the mbox form,
checked against the project's own through its interop tool.

    python_interop.py TOOL [unittest arguments]

Standard library plus Debian's python3-cryptography and python3-argon2.
"""
import base64
import email.utils
import hashlib
import hmac
import json
import mailbox
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

from argon2.low_level import Type, hash_secret_raw
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

TOOL = None
MAGIC = b"TGBACKUP1\n"
HEADER_SIZE = 61
CHUNK_DATA = 1 << 20
CHECK_LABEL = b"tanglewick backup check"
PASSWORD = "pässword with ümlauts"


# --- the backup format, written from its description ---------------------

def derive_key(password, salt, memory, time, lanes):
    return hash_secret_raw(password.encode("utf-8"), salt, time_cost=time, memory_cost=memory,
                           parallelism=lanes, hash_len=32, type=Type.ID, version=0x13)


def password_check(key):
    return hmac.new(key, CHECK_LABEL, hashlib.sha256).digest()[:16]


def nonce(prefix, counter, final):
    return prefix + struct.pack(">I", counter) + bytes([1 if final else 0])


def compact_json(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode("utf-8")


def record_bytes(kind, value, data):
    text = compact_json(value)
    return bytes([kind]) + struct.pack("<I", len(text)) + text + struct.pack("<I", len(data)) + data


class Damaged(Exception):
    pass


class WrongPassword(Exception):
    pass


def read_backup(path, password):
    """Answers (header fields, chunk lengths, records as (kind, JSON text, data))."""
    with open(path, "rb") as f:
        blob = f.read()
    header = blob[:HEADER_SIZE]
    if len(header) < HEADER_SIZE or header[:10] != MAGIC:
        raise ValueError("not a backup")
    salt = header[10:26]
    memory, time, lanes = struct.unpack("<III", header[26:38])
    prefix = header[38:45]
    key = derive_key(password, salt, memory, time, lanes)
    if not hmac.compare_digest(password_check(key), header[45:61]):
        raise WrongPassword()
    aead = AESGCM(key)
    position, counter, lengths, body = HEADER_SIZE, 0, [], b""
    while True:
        if position + 4 > len(blob):
            raise Damaged("ends before the final chunk")
        (length,) = struct.unpack("<I", blob[position:position + 4])
        sealed = blob[position + 4:position + 4 + length]
        if not 16 <= length <= CHUNK_DATA + 16 or len(sealed) != length:
            raise Damaged("chunk length")
        lengths.append(length)
        position += 4 + length
        try:
            body += aead.decrypt(nonce(prefix, counter, False), sealed, header)
            counter += 1
            continue
        except InvalidTag:
            pass
        try:
            body += aead.decrypt(nonce(prefix, counter, True), sealed, header)
            break
        except InvalidTag:
            raise Damaged("chunk does not open")
    stream = zlib.decompressobj(-15).decompress(body)
    records, at = [], 0
    while True:
        kind = stream[at]
        (json_length,) = struct.unpack("<I", stream[at + 1:at + 5])
        text = stream[at + 5:at + 5 + json_length]
        at += 5 + json_length
        (data_length,) = struct.unpack("<I", stream[at:at + 4])
        data = stream[at + 4:at + 4 + data_length]
        at += 4 + data_length
        records.append((kind, text, data))
        if kind == 9:
            break
    return {"memory": memory, "time": time, "lanes": lanes}, lengths, records


def write_backup(path, password, records, costs=(65536, 3, 1)):
    salt, prefix = os.urandom(16), os.urandom(7)
    memory, time, lanes = costs
    key = derive_key(password, salt, memory, time, lanes)
    header = MAGIC + salt + struct.pack("<III", memory, time, lanes) + prefix + password_check(key)
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY)
    body = compressor.compress(b"".join(record_bytes(*r) for r in records)) + compressor.flush()
    pieces = [body[i:i + CHUNK_DATA] for i in range(0, len(body), CHUNK_DATA)]
    aead = AESGCM(key)
    with open(path, "wb") as f:
        f.write(header)
        for counter, piece in enumerate(pieces):
            sealed = aead.encrypt(nonce(prefix, counter, counter == len(pieces) - 1), piece, header)
            f.write(struct.pack("<I", len(sealed)) + sealed)


# --- the project's side ---------------------------------------------------

def run_tool(*args, stdin_lines=()):
    text = "".join(json.dumps(line) + "\n" for line in stdin_lines)
    done = subprocess.run([TOOL, *args], input=text.encode(), stdout=subprocess.PIPE, check=False)
    return done.returncode, [json.loads(line) for line in done.stdout.decode().splitlines()]


def b64(data):
    return base64.b64encode(data).decode()


def sample_records(seed):
    rng = random.Random(seed)
    account = {"id": 1, "name": "Wörk", "email": "me@example.test", "display_name": "Me", "color": "#336699",
               "auth_type": "password", "username": "me", "imap_host": "imap.example.test", "imap_port": 993,
               "imap_security": "tls", "smtp_host": "smtp.example.test", "smtp_port": 465, "smtp_security": "tls",
               "accept_invalid_certs": False, "archive": False}
    header = {"version": 1, "app": "0.1.0", "made": "2026-12-12T23:16:00.500+01:00", "accounts": [account],
              "folders": [{"id": 4, "account_id": 1, "name": "Projekte/2024"}],
              "settings": {"sort": "date", "zz": "ünïcode"}}
    records = [(1, header, b"")]
    sizes = [0, 1, 300, 40_000, 2_500_000]  # the last one alone needs three chunks
    for i, size in enumerate(sizes):
        text = b"Subject: %d\r\n\r\n" % i
        data = text + rng.randbytes(size) if size > 100_000 else text + b"word " * (size // 5)
        records.append((2, {"folder": 4, "date": 1_700_000_000 + i, "seen": i % 2 == 0, "flagged": i == 3,
                            "answered": False}, data))
    records.append((9, {"messages": len(sizes)}, b""))
    return records


class InTemporaryDirectory(unittest.TestCase):
    FILE_NAME = "file"

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, self.FILE_NAME)

    def tearDown(self):
        self.dir.cleanup()


class BackupInterop(InTemporaryDirectory):
    FILE_NAME = "mail.tanglewick-backup"

    def tool_read(self, password=PASSWORD):
        return run_tool("read-backup", self.path, password)

    def test_project_file_decodes_in_python(self):
        records = sample_records(1)
        lines = [{"kind": k, "value": v, "data": b64(d)} for k, v, d in records]
        code, _ = run_tool("write-backup", self.path, PASSWORD, stdin_lines=lines)
        self.assertEqual(code, 0)
        self.assertEqual(os.stat(self.path).st_mode & 0o777, 0o600)
        costs, lengths, read = read_backup(self.path, PASSWORD)
        self.assertEqual(costs, {"memory": 65536, "time": 3, "lanes": 1})
        self.assertGreaterEqual(len(lengths), 3)
        self.assertTrue(all(length == CHUNK_DATA + 16 for length in lengths[:-1]))
        self.assertLessEqual(lengths[-1], CHUNK_DATA + 16)
        self.assertEqual(len(read), len(records))
        for (kind, value, data), (read_kind, text, read_data) in zip(records, read):
            self.assertEqual(read_kind, kind)
            self.assertEqual(text, compact_json(value))  # compact, keys in byte order
            self.assertEqual(read_data, data)

    def test_python_file_reads_in_project(self):
        records = sample_records(2)
        write_backup(self.path, PASSWORD, records)
        code, lines = self.tool_read()
        self.assertEqual(code, 0, lines)
        self.assertEqual([(l["kind"], l["value"], base64.b64decode(l["data"])) for l in lines], records)

    def test_python_file_with_other_costs_reads_in_project(self):
        records = [(1, {"version": 1}, b""), (9, {"messages": 0}, b"")]
        write_backup(self.path, PASSWORD, records, costs=(256, 2, 4))
        code, lines = self.tool_read()
        self.assertEqual(code, 0, lines)
        self.assertEqual(len(lines), 2)

    def test_wrong_password_and_damage_are_told_apart(self):
        write_backup(self.path, PASSWORD, sample_records(3))
        code, lines = self.tool_read("another password")
        self.assertEqual((code, lines[0]["fault"]), (1, "wrong_password"))
        self.assertEqual(lines[0]["error"], "That password does not open this backup.")
        with open(self.path, "rb") as f:
            blob = f.read()
        # Cut after the second chunk: the messages before the last are read.
        (first,) = struct.unpack("<I", blob[61:65])
        (second,) = struct.unpack("<I", blob[65 + first:69 + first])
        with open(self.path, "wb") as f:
            f.write(blob[:69 + first + second])
        code, lines = self.tool_read()
        self.assertEqual(code, 1)
        self.assertEqual(lines[-1]["fault"], "damaged")
        self.assertEqual(lines[-1]["error"], "This backup file is damaged, so it cannot be restored completely.")
        self.assertEqual(lines[-1]["messages_read"], 4)
        self.assertEqual(len(lines) - 1, 5)  # header and four messages came first


# --- mbox -------------------------------------------------------------------

def unquote_mboxrd(data):
    lines = data.split(b"\n")
    out = []
    for line in lines:
        stripped = line.lstrip(b">")
        out.append(line[1:] if line.startswith(b">") and stripped.startswith(b"From ") else line)
    return b"\n".join(out)


def normalised(raw):
    """The message as an mbox keeps it: LF line ends, no trailing empty lines."""
    text = raw.replace(b"\r\n", b"\n")
    lines = text.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    while lines and lines[-1] in (b"", b"\r"):
        lines.pop()
    return b"".join(line.removesuffix(b"\r") + b"\n" for line in lines)


MBOX_MESSAGES = [
    (b"Subject: plain\r\nFrom: a@example.test\r\n\r\nhello\r\n", "a@example.test", True, False),
    (b"Subject: from lines\n\nFrom here on\n>From quoted\n>>From twice\nFromage\n\n\n", "", False, True),
    (b"Subject: trailing\r\n\r\nlast line without end", " b@example.test ", True, True),
    (b"Subject: empty body\r\n\r\n", "c@example.test", False, False),
]


class MboxInterop(InTemporaryDirectory):
    FILE_NAME = "Inbox.mbox"

    def test_exported_mbox_opens_with_python_mailbox(self):
        lines = [{"sender": s, "date": 1_796_638_560 + i, "raw": b64(raw), "seen": seen, "flagged": flagged}
                 for i, (raw, s, seen, flagged) in enumerate(MBOX_MESSAGES)]
        code, _ = run_tool("write-mbox", self.path, stdin_lines=lines)
        self.assertEqual(code, 0)
        self.assertEqual(os.stat(self.path).st_mode & 0o777, 0o600)
        box = mailbox.mbox(self.path, create=False)
        try:
            keys = box.keys()
            self.assertEqual(len(keys), len(MBOX_MESSAGES))
            for key, (raw, sender, seen, flagged) in zip(keys, MBOX_MESSAGES):
                message = box.get_message(key)
                expected_sender = sender.strip() or "MAILER-DAEMON"
                self.assertTrue(message.get_from().startswith(expected_sender + " "), message.get_from())
                self.assertEqual("R" in message.get_flags(), seen)
                self.assertEqual(message["X-Mozilla-Status"], "%04x" % ((1 if seen else 0) + (4 if flagged else 0)))
                body = box.get_bytes(key)
                status, rest = body.split(b"\n", 2)[:2], body.split(b"\n", 2)[2]
                self.assertTrue(status[0].startswith(b"X-Mozilla-Status: "))
                self.assertEqual(unquote_mboxrd(rest).rstrip(b"\n") + b"\n", normalised(raw))
        finally:
            box.close()

    def test_python_written_mbox_reads_in_project(self):
        box = mailbox.mbox(self.path)
        originals = []
        for i in range(5):
            msg = mailbox.mboxMessage(
                b"Subject: %d\nMessage-ID: <%d@example.test>\n\nFrom the body\nline\n" % (i, i))
            msg.set_from("x@example.test", email.utils.localtime().timetuple())
            msg.set_flags("RF" if i % 2 else "")
            box.add(msg)
            originals.append(i % 2 == 1)
        box.flush()
        box.close()
        code, lines = run_tool("read-mbox", self.path)
        self.assertEqual(code, 0)
        self.assertEqual([l["seen"] for l in lines], originals)
        for i, line in enumerate(lines):
            raw = base64.b64decode(line["raw"])
            self.assertIn(b"Subject: %d\n" % i, raw)
            self.assertTrue(raw.endswith(b"\n\nFrom the body\nline\n"), raw)  # Python's ">From " unquoted
            self.assertFalse(line["skipped"] or line["oversized"])


if __name__ == "__main__":
    TOOL = sys.argv[1]
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]])
