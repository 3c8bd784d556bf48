"""Both programs end to end: the desktop client as the Host, with an
account on the test Dovecot and the SMTP sink and remote access turned on
through its command, and the viewer, each launched by a WebKitWebDriver of
its own, probing the Host on its connection screen, comparing the fingerprint the
Host's settings show, signing in and reading the Host's mail."""

import sys

import harness
from harness import FlowRun, add_account, click_text, free_port, message, row, type_into, wait_until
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
        s = viewer.launch()
        # Nothing remembered yet: the connection screen, as a user finds it.
        type_into(s, s.wait_for(".connection-fields label.grow input"), "127.0.0.1")
        type_into(s, s.wait_for(".connection-fields label.port input"), str(port))
        click_text(s, ".connection-actions button", "Continue")
        # The fingerprint to compare is the one the Host's settings show.
        s.wait_for(".connection-card", state["fingerprint"], timeout=60)
        viewer.shoot("fingerprint-to-compare")
        click_text(s, ".connection-actions button", "It matches")
        type_into(s, s.wait_for(".connection-step label.field input:not([type=password])"), user.user)
        type_into(s, s.wait_for(".connection-step input[type=password]"), user.password)
        viewer.shoot("sign-in")
        click_text(s, ".connection-actions button", "Sign in")

    def viewer_reads_the_host_mail():
        s = viewer.session
        s.wait_for(".product-remote", "REMOTE", timeout=60)
        row(s, "Seen from another computer")
        viewer.shoot("the-host-mail")
        info = viewer.call("connection_info")
        assert info["ok"]["connected"] and info["ok"]["remembered"] == [user.user.lower()], info
        # A mail command goes to the Host through the forwarding command.
        answer = viewer.call("get_accounts")
        assert "ok" in answer and [a["email"] for a in answer["ok"]] == [user.user], answer

    def contact_lost_and_back():
        s = viewer.session
        lost = "Lost contact with Tanglewick on 127.0.0.1."
        host.call("remote_configure", {"enabled": False, "port": port, "lanOnly": False})
        s.wait_for(".connection-banner.lost", lost, timeout=60)
        viewer.shoot("contact-lost")
        host.call("remote_configure", {"enabled": True, "port": port, "lanOnly": False})
        # The viewer follows by itself, without a new sign-in.
        s.wait_gone(".connection-banner.lost", timeout=60)
        assert viewer.call("connection_info")["ok"]["connected"]
        row(s, "Seen from another computer")
        viewer.shoot("contact-back")

    flows.step("the Host has the mail", host_with_mail, needed=True)
    flows.step("remote access is turned on", remote_access_on, needed=True)
    flows.step("the viewer probes and signs in", viewer_signs_in, needed=True)
    flows.step("the viewer shows the Host's mail", viewer_reads_the_host_mail, needed=True)
    flows.step("contact with the Host is lost and comes back", contact_lost_and_back)
    viewer.quit()
    host.quit()
    for report in viewer.sanitizer_reports():
        flows.failures.append(f"the viewer's log holds {report!r} (see {viewer.log})")
    return flows.finish()


if __name__ == "__main__":
    sys.exit(main())
