"""The desktop client's robustness, driven as a user would: quitting and
starting again in the middle of the first sync loses no message, and a
server connection cut in the middle of a download shows "error" in the
sync panel, from which the next sync recovers."""

import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from dropping_proxy import DroppingProxy  # noqa: E402
from harness import FlowRun, add_account, message, row, type_into  # noqa: E402
from webdriver import wait_until  # noqa: E402

# Enough mail that the first sync is still running when the flow acts;
# each message carries a body the download has to fetch.
RESTART_MESSAGES = 400
DROP_MESSAGES = 60
BODY = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. " * 900  # ~50 KB


def seed(user: harness.ServerUser, prefix: str, count: int):
    client = user.imap()
    try:
        for n in range(1, count + 1):
            raw = message(f"<{prefix}-{n}@e2e.test>", f"{prefix} number {n:04d}", f"{n}\n{BODY}")
            client.append("INBOX", None, None, raw)
    finally:
        client.logout()


def inbox_count(session) -> int:
    """The number the sidebar shows beside the account's Inbox (its unread
    messages), 0 when none is shown."""
    text = session.run("const item = [...document.querySelectorAll('.side-item')]"
                       ".find(i => i.textContent.trim().startsWith('Inbox'));"
                       "return item?.querySelector('.counter')?.textContent ?? '';")
    digits = "".join(ch for ch in text.replace(",", "") if ch.isdigit())
    return int(digits) if digits else 0


def main() -> int:
    args = harness.arguments()
    driver = harness.Driver(args.artefacts)
    current = {"program": None}
    flows = FlowRun(lambda: current["program"])

    def restart_mid_sync():
        user = harness.ServerUser(args.peers, "restart")
        seed(user, "Restart", RESTART_MESSAGES)
        program = harness.Program(driver, args.program, harness.fresh_data_dir("restart"),
                                  args.artefacts / "screenshots" / "restart")
        current["program"] = program
        s = harness.first_launch(program)
        add_account(program, user, user.imaps_port)
        # Some mail has arrived, not all of it: quit now.
        wait_until(lambda: s.run("return document.querySelectorAll('.msg-row').length;") > 0, 120,
                   "the first messages")
        shown = inbox_count(s)
        program.shoot("mid-sync")
        program.quit()
        print(f"       quit with {shown} of {RESTART_MESSAGES} counted", flush=True)
        assert shown < RESTART_MESSAGES, "the first sync ended before the quit: nothing was interrupted"
        s = program.launch()
        wait_until(lambda: inbox_count(s) == RESTART_MESSAGES, 300,
                   f"all {RESTART_MESSAGES} messages after the restart")
        for n in (1, RESTART_MESSAGES // 2, RESTART_MESSAGES):
            type_into(s, s.find_all("input[placeholder='Search mail']")[0], f"Restart {n:04d}")
            row(s, f"Restart number {n:04d}", timeout=60)
        program.shoot("after-restart")
        program.quit()

    def dropped_connection():
        user = harness.ServerUser(args.peers, "drop")
        seed(user, "Dropped", DROP_MESSAGES)
        proxy = DroppingProxy(user.imaps_port)
        # The connection test and the folder list fit; a download does not.
        proxy.cut_after = 256 * 1024
        program = harness.Program(driver, args.program, harness.fresh_data_dir("drop"),
                                  args.artefacts / "screenshots" / "drop")
        current["program"] = program
        s = harness.first_launch(program)
        add_account(program, user, proxy.port, name="Flaky")
        s.wait_for(".sync-panel.error", timeout=180)
        text = s.run("return document.querySelector('.sync-panel .sync-text').textContent;")
        assert text.startswith("Flaky"), f"the error line names no account: {text!r}"
        assert proxy.cuts > 0
        program.shoot("sync-error")
        proxy.cut_after = None
        s.find_all(".sync-panel")[0].click()  # Sync now
        wait_until(lambda: inbox_count(s) == DROP_MESSAGES, 300, f"all {DROP_MESSAGES} messages after recovery")
        s.wait_gone(".sync-panel.error", timeout=60)
        program.shoot("recovered")
        program.quit()

    flows.step("quit and restart mid-sync loses nothing", restart_mid_sync)
    flows.step("a dropped connection shows an error and recovers", dropped_connection)
    return flows.finish()


if __name__ == "__main__":
    sys.exit(main())
