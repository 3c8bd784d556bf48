#!/usr/bin/env python3
"""Sessions and remembered devices over TLS against the running program's
routes, in phases between which the test host changes the program.

  sessions_wire.py PORT NOTES PHASE ARGS...
      runs the phase's cases in order and prints "case <name> ok" for each,
      then "all ok"; the first failure prints "FAIL <name>: <why>" and exits
      1. NOTES is a JSON file in which a phase leaves the tokens it got for
      the next one.

  remember EMAIL_A PASSWORD_A EMAIL_B PASSWORD_B
      A signs in remembering the laptop; B joins that session, also
      remembered; B alone signs in from the phone.
  deleted       (after the host deleted account B)
  restarted     (after the host restarted the program over the same store)
  eviction EMAIL PASSWORD
      65 sign-ins: the least recently used of the first 64 is evicted.
"""
import json
import sys

import wire_client
from wire_client import check

PORT, NOTES, PHASE, ARGS = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
REFUSED = {"error": "That email address or password is not right"}
SIGNED_OUT = {"error": "signed-out"}


def post(path, body, source="127.0.0.1", token=None, raw=None):
    status, text = wire_client.post(PORT, path, body, source, token, raw)
    try:
        return status, json.loads(text)
    except ValueError:
        return status, text


def login(email, password, device="laptop", source="127.0.0.1", token=None, remember=False):
    return post("/v1/login", {"email": email, "password": password, "device_id": device, "device_name": device,
                              "remember": remember}, source, token)


def resume(tokens, source):
    return post("/v1/resume", {"device_id": "laptop", "device_name": "Laptop", "tokens": tokens}, source)


def account_ids(token):
    """The ids get_accounts answers for the token, or the refusal."""
    status, reply = post("/v1/rpc/get_accounts", None, token=token, raw="")
    return [a["id"] for a in reply] if status == 200 else (status, reply)


def save(notes):
    with open(NOTES, "w") as out:
        json.dump(notes, out)


def load():
    with open(NOTES) as notes:
        return json.load(notes)


def remember(email_a, password_a, email_b, password_b):
    status, a = login(email_a, password_a, remember=True)
    check("A signs in and is remembered", status == 200 and len(a["device_token"]) == 43, a)
    status, joined = login(email_b, password_b, token=a["token"], remember=True)
    check("B joins A's live session", status == 200 and joined["token"] is None
          and joined["accounts"] == [a["account_id"], joined["account_id"]]
          and joined["device_token"] not in (None, a["device_token"]), joined)
    both = [a["account_id"], joined["account_id"]]
    check("the joined session's token reaches both accounts", account_ids(a["token"]) == both, both)
    status, phone = login(email_b, password_b, device="phone")
    check("B alone from the phone", status == 200 and phone["accounts"] == [joined["account_id"]], phone)
    save({"shared": a["token"], "phone": phone["token"], "device_a": a["device_token"],
          "device_b": joined["device_token"], "a": a["account_id"], "b": joined["account_id"]})


def deleted():
    notes = load()
    check("the shared session keeps only A", account_ids(notes["shared"]) == [notes["a"]], notes)
    check("B's own session ended", account_ids(notes["phone"]) == (401, SIGNED_OUT), notes)


def restarted():
    notes = load()
    check("sessions end with the program", account_ids(notes["shared"]) == (401, SIGNED_OUT), notes)
    status, resumed = resume([notes["device_a"]], "127.0.2.1")
    check("the remembered device resumes after the restart", status == 200 and resumed["accounts"] == [notes["a"]]
          and account_ids(resumed["token"]) == [notes["a"]], resumed)
    status, reply = resume([notes["device_b"]], "127.0.2.2")
    check("the deleted account's token is refused", status == 401 and reply == REFUSED, reply)
    status, reply = resume([notes["device_b"], "junk", notes["device_a"]], "127.0.2.3")
    check("the other tokens of the list still resume", status == 200 and reply["accounts"] == [notes["a"]], reply)
    for position, source, expected in ((33, "127.0.2.4", 401), (32, "127.0.2.5", 200)):
        tokens = ["junk-%d" % i for i in range(40)]
        tokens[position - 1] = notes["device_a"]
        status, reply = resume(tokens, source)
        check("of 40 tokens, a good one at position %d" % position, status == expected
              and (reply == REFUSED if expected == 401 else reply["accounts"] == [notes["a"]]), reply)


def eviction(email, password):
    tokens = []
    for _ in range(64):
        status, reply = login(email, password, source="127.0.3.1")
        if status != 200:
            check("64 sign-ins", False, "%d %s" % (status, reply))
        tokens.append(reply["token"])
    check("64 sign-ins", len(set(tokens)) == 64, tokens)
    account = account_ids(tokens[0])
    check("the oldest session is used again", isinstance(account, list), account)
    status, reply = login(email, password, source="127.0.3.1")
    check("the 65th sign-in", status == 200, reply)
    tokens.append(reply["token"])
    check("the least recently used session is signed out", account_ids(tokens[1]) == (401, SIGNED_OUT), tokens[1])
    refused = [i for i, token in enumerate(tokens) if i != 1 and account_ids(token) != account]
    check("every other session still works", refused == [], refused)


PHASES = {"remember": remember, "deleted": deleted, "restarted": restarted, "eviction": eviction}
PHASES[PHASE](*ARGS)
print("all ok", flush=True)
