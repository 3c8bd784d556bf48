"""Both programs end to end: the desktop client as the Host, with an
account on the test Dovecot and the SMTP sink and remote access turned on
through its command, and the viewer, each launched by a WebKitWebDriver of
its own, probing the Host, signing in and reading the Host's mail."""

import sys

import harness
from harness import FlowRun, add_account, free_port, message, row, wait_until
from viewer_flows import Viewer


def main() -> int:
    args = harness.arguments()
    user = harness.ServerUser(args.peers, "remote")
    user.save("INBOX", message("<remote-hello@e2e.test>", "Seen from another computer", "Hello there."))
    host = harness.Program(harness.Driver(args.artefacts / "host"), args.program, harness.fresh_data_dir("host"),
                           args.artefacts / "host-shots")
    viewer = Viewer(harness.Driver(args.artefacts / "viewer"), args.viewer,
                    harness.fresh_data_dir("viewer"), args.artefacts / "viewer-shots")
    flows = FlowRun(lambda: host)
    port = free_port()
    state = {}

    def host_with_mail():
        harness.first_launch(host)
        add_account(host, user, user.imaps_port)
        row(host.session, "Seen from another computer")

    def remote_access_on():
        status = host.call("remote_configure", {"enabled": True, "port": port, "lanOnly": False})
        assert status["running"] and status["fingerprint"], status
        state["fingerprint"] = status["fingerprint"]

    def viewer_signs_in():
        viewer.launch()
        viewer.session.wait_for(".product-remote", "REMOTE", timeout=60)
        probe = viewer.call("connection_probe", {"host": "127.0.0.1", "port": port})
        assert "ok" in probe, probe
        assert (probe["ok"]["fingerprint"], probe["ok"]["pinned"]) == (state["fingerprint"], None), probe
        info = viewer.call("connection_login", {"host": "127.0.0.1", "port": port,
                                                "fingerprint": state["fingerprint"], "email": user.user,
                                                "password": user.password, "remember": True})
        assert "ok" in info and info["ok"]["connected"] and len(info["ok"]["accounts"]) == 1, info
        assert info["ok"]["remembered"] == [user.user.lower()], info

    def viewer_reads_the_host_mail():
        answer = viewer.call("rpc", {"cmd": "get_accounts", "args": {}})
        assert "ok" in answer and [a["email"] for a in answer["ok"]] == [user.user], answer
        viewer.shoot("signed-in")

    flows.step("the Host has the mail", host_with_mail, needed=True)
    flows.step("remote access is turned on", remote_access_on, needed=True)
    flows.step("the viewer probes and signs in", viewer_signs_in, needed=True)
    flows.step("the viewer reads through the Host", viewer_reads_the_host_mail)
    viewer.quit()
    host.quit()
    for report in viewer.sanitizer_reports():
        flows.failures.append(f"the viewer's log holds {report!r} (see {viewer.log})")
    return flows.finish()


if __name__ == "__main__":
    sys.exit(main())
