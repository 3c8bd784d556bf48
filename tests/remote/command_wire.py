#!/usr/bin/env python3
"""The command route over TLS against the running program's routes.

  command_wire.py PORT EMAIL PASSWORD OTHER_MESSAGE_ID
      signs in, runs the cases in order and prints "case <name> ok" for
      each, then "all ok"; the first failure prints "FAIL <name>: <why>" and
      exits 1. OTHER_MESSAGE_ID is a message of an account the sign-in does
      not reach.
"""
import json
import sys

import wire_client
from wire_client import Peer, check

PORT, EMAIL, PASSWORD, OTHER_MESSAGE = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])


def post(path, body, token=None, raw=None):
    return wire_client.post(PORT, path, body, token=token, raw=raw)


def get(path, token):
    conn = Peer(PORT, "127.0.0.1")
    conn.request("GET", path, headers={"Authorization": "Bearer " + token})
    reply = conn.getresponse()
    text = reply.read().decode()
    conn.close()
    return reply.status, text


def error_of(text):
    try:
        return json.loads(text).get("error")
    except ValueError:
        return None


status, text = post("/v1/login", {"email": EMAIL, "password": PASSWORD, "device_id": "laptop",
                                  "device_name": "Laptop"})
check("login", status == 200, "%d %s" % (status, text))
signed_in = json.loads(text)
token, account = signed_in["token"], signed_in["account_id"]

status, text = post("/v1/rpc/get_accounts", None, token=token, raw="")
accounts = json.loads(text) if status == 200 else None
check("get_accounts answers the session's one account", status == 200 and [a["id"] for a in accounts] == [account]
      and accounts[0]["email"] == EMAIL.strip().lower(), "%d %s" % (status, text))

view = {"account_id": account, "kind": "role", "role": "inbox"}
status, text = post("/v1/rpc/list_messages", {"view": view, "offset": 0, "limit": 50}, token=token)
check("list_messages within the session's account", status == 200 and '"subject":"alpha"' in text
      and '"subject":"beta"' not in text, "%d %s" % (status, text))

status, text = post("/v1/rpc/search_messages", {"query": "hello", "limit": 10}, token=token)
check("search_messages within the session's account", status == 200 and json.loads(text)["total"] == 1,
      "%d %s" % (status, text))

status, text = post("/v1/rpc/get_message", {"id": OTHER_MESSAGE}, token=token)
check("a message of another account", status == 400 and error_of(text) == "That is not available",
      "%d %s" % (status, text))

status, text = post("/v1/rpc/save_account", {}, token=token)
check("an unknown command", status == 404 and error_of(text) == "Unknown request", "%d %s" % (status, text))

status, text = post("/v1/rpc/get_accounts", None, token=token, raw="{nope")
check("a body that is not JSON", status == 400 and error_of(text) == "Unexpected request", "%d %s" % (status, text))

status, text = get("/v1/attachment/%d/0" % OTHER_MESSAGE, token)
check("an attachment of another account's message", status == 400 and error_of(text) == "That is not available",
      "%d %s" % (status, text))

status, text = post("/v1/rpc/get_settings", None, token=token, raw="")
check("get_settings answers only the viewer's keys", status == 200 and json.loads(text) == {"block_remote": "1"},
      "%d %s" % (status, text))
VIEWER_SETTINGS = {"remote_senders": '["ann@example.org"]', "block_remote": "0", "index_attachments": "x" * 100000}
for key, value in VIEWER_SETTINGS.items():
    status, text = post("/v1/rpc/set_setting", {"key": key, "value": value}, token=token)
    check("set_setting %s" % key, status == 200 and text == "null", "%d %s" % (status, text))
status, text = post("/v1/rpc/get_settings", None, token=token, raw="")
check("get_settings answers what was set", status == 200 and json.loads(text) == VIEWER_SETTINGS,
      "%d %s" % (status, text))
for key, value in (("remote_enabled", "0"), ("remote_port", "80"), ("remote_lan_only", "0"), ("close_to_tray", "0"),
                   ("layout", "stack"), ("archive_local_%d" % account, "1"), ("no_such_key", "1"), ("", "1"),
                   ("block_remote", "x" * 100001)):
    status, text = post("/v1/rpc/set_setting", {"key": key, "value": value}, token=token)
    check("set_setting %s refused" % key[:20], status == 400 and error_of(text) == "That setting cannot be changed",
          "%d %s" % (status, text))

status, text = post("/v1/logout", {}, token=token)
check("logout", status == 200 and text == "{}", "%d %s" % (status, text))

status, text = post("/v1/rpc/get_accounts", None, token=token, raw="")
check("the token after logout", status == 401 and error_of(text) == "signed-out", "%d %s" % (status, text))
print("all ok", flush=True)
