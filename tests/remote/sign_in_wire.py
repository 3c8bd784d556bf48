#!/usr/bin/env python3
"""Sign-in, resume and sign-out over TLS against the running server.

  sign_in_wire.py PORT EMAIL PASSWORD
      runs the cases in order and prints "case <name> ok" for each, then
      "all ok"; the first failure prints "FAIL <name>: <why>" and exits 1.
"""
import concurrent.futures
import json
import sys

import wire_client
from wire_client import check

PORT, EMAIL, PASSWORD = int(sys.argv[1]), sys.argv[2], sys.argv[3]


def post(path, body, source="127.0.0.1", token=None, raw=None):
    return wire_client.post(PORT, path, body, source, token, raw)


def login(source="127.0.0.1", password=PASSWORD, token=None, **extra):
    body = {"email": EMAIL, "password": password, "device_id": "laptop", "device_name": "Laptop"}
    body.update(extra)
    return post("/v1/login", body, source, token)


status, text = login()
reply = json.loads(text)
check("login", status == 200 and list(reply) == ["account_id", "accounts", "api", "device_token", "name", "token",
                                                  "version"]
      and reply["device_token"] is None and len(reply["token"]) == 43, text)
session = reply["token"]

status, text = login(token=session, remember=True)
joined = json.loads(text)
check("login joins the live session", status == 200 and joined["token"] is None
      and joined["accounts"] == reply["accounts"] and len(joined["device_token"]) == 43, text)
device_token = joined["device_token"]

status, text = login(token="not-a-session")
check("login with an unknown token starts anew", status == 200 and json.loads(text)["token"] not in (None, session),
      text)

status, text = login(device_id="d" * 257)
check("a device id over 256 bytes is refused", status == 422, "%d %s" % (status, text))
status, text = login(device_name="n" * 257)
check("a device name over 256 bytes is refused", status == 422, "%d %s" % (status, text))

status, text = post("/v1/resume", {"device_id": "laptop", "device_name": "Laptop", "tokens": [device_token]},
                    token=session)
resumed = json.loads(text)
check("resume", status == 200 and resumed["token"] not in (None, session)
      and resumed["accounts"] == reply["accounts"], text)

status, text = post("/v1/logout", None, raw="")
check("logout without a token", status == 401 and json.loads(text) == {"error": "signed-out"}, text)
status, text = post("/v1/logout", {}, token="unknown")
check("logout with an unknown token", status == 200 and text == "{}", text)
status, text = post("/v1/logout", {"forget": True}, token=resumed["token"])
check("logout forgetting the device", status == 200 and text == "{}", text)
status, text = post("/v1/resume", {"device_id": "laptop", "device_name": "Laptop", "tokens": [device_token]},
                    source="127.0.0.3")
check("a forgotten device no longer resumes", status == 401
      and json.loads(text) == {"error": "That email address or password is not right"}, text)

REFUSED = {"error": "That email address or password is not right"}
for name, source, password in (("an empty password", "127.0.5.1", ""), ("a wrong password", "127.0.5.2", "Right horse")):
    status, text = login(source=source, password=password)
    check("%s is refused" % name, status == 401 and json.loads(text) == REFUSED, "%d %s" % (status, text))
status, text = post("/v1/login", {"email": "  %s \t" % EMAIL.strip().upper(), "password": PASSWORD,
                                  "device_id": "laptop", "device_name": "Laptop"}, "127.0.5.3")
check("the address in upper case with blanks around it", status == 200
      and json.loads(text)["account_id"] == reply["account_id"], text)

for attempt in range(5):
    status, text = post("/v1/resume", {"device_id": "laptop", "device_name": "Laptop", "tokens": ["guess"]},
                        source="127.0.5.4")
    if status != 401:
        check("unknown device tokens", False, "%d %s" % (status, text))
status, text = login(source="127.0.5.4")
check("failed resumes lock password sign-ins from that address", status == 429, "%d %s" % (status, text))

for attempt in range(5):
    status, text = login(source="127.0.0.2", password="guess")
    if status != 401:
        check("wrong passwords", False, "%d %s" % (status, text))
status, text = login(source="127.0.0.2")
locked = json.loads(text)
check("the sixth attempt is locked out", status == 429 and isinstance(locked["wait"], int) and 1 <= locked["wait"] <= 30
      and locked["error"] == "Too many tries. Wait %d seconds and try again." % locked["wait"], text)
status, text = login(source="127.0.0.4")
check("the owner signs in from another address", status == 200, text)

# Guesses spread over addresses spend the account's own budget: it holds
# back new addresses, not those that signed in before.
with concurrent.futures.ThreadPoolExecutor(20) as pool:
    statuses = list(pool.map(lambda i: login(source="127.0.10.%d" % (i + 1), password="guess")[0], range(20)))
check("guesses from twenty addresses", set(statuses) <= {401, 429}, statuses)
status, text = login(source="127.0.10.21")
check("the account is locked for a new address", status == 429, "%d %s" % (status, text))
status, text = login(source="127.0.0.1")
check("an address that signed in before still signs in", status == 200, "%d %s" % (status, text))
print("all ok", flush=True)
