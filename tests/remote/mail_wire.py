#!/usr/bin/env python3
"""Mail written over the command route, TLS, against the running program.

  mail_wire.py PORT EMAIL PASSWORD MESSAGE_ID
      signs in twice (two viewers of the same account), runs the cases in
      order and prints "case <name> ok" for each, then "all ok"; the first
      failure prints "FAIL <name>: <why>" and exits 1. MESSAGE_ID is a
      message with the attachment notes.txt; its forward is sent to
      bob@example.test.
"""
import json
import sys

import wire_client
from wire_client import check

PORT, EMAIL, PASSWORD, MESSAGE = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])


def post(path, body, token=None):
    status, text = wire_client.post(PORT, path, body, token=token)
    try:
        return status, json.loads(text)
    except ValueError:
        return status, text


def sign_in(device):
    status, reply = post("/v1/login", {"email": EMAIL, "password": PASSWORD, "device_id": device,
                                       "device_name": device})
    check("%s signs in" % device, status == 200, reply)
    return reply["token"]


laptop, phone = sign_in("laptop"), sign_in("phone")

status, draft = post("/v1/rpc/compose_prepare", {"mode": "forward", "id": MESSAGE}, laptop)
check("compose_prepare forwards the attachment", status == 200
      and [a["name"] for a in draft["attachments"]] == ["notes.txt"], draft)
draft["to"] = "Bob <bob@example.test>"

status, reply = post("/v1/rpc/send_message", {"draft": draft}, phone)
check("another viewer's session cannot send the prepared file", status == 400
      and reply == {"error": "notes.txt can no longer be attached. Remove it and attach it again."}, reply)

status, reply = post("/v1/rpc/send_message", {"draft": draft}, laptop)
check("the viewer that prepared it sends it", status == 200 and reply is None, reply)
print("all ok", flush=True)
