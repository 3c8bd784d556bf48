import type { FailedSignIn, RemoteDevice, RemoteStatus } from '../records';
import { SettingsNote } from './settings-note';
import { Check, Section } from './settings-parts';
import {
  deviceDetail,
  deviceName,
  failureText,
  firewallHint,
  otherAddressesText,
  portNumber,
  shownFailures,
} from './remote-texts';
import { useRemoteAccess } from './use-remote-access';

type Remote = ReturnType<typeof useRemoteAccess>;

/** Where a remote viewer connects: the preferred address and port, the
 *  others, and the certificate's fingerprint to check. */
function AddressBox({ status }: { status: RemoteStatus }) {
  const others = otherAddressesText(status.addresses);
  return (
    <div class="remote-address">
      <p class="muted remote-label">Address to enter in Tanglewick Remote</p>
      <p class="remote-address-line">
        <strong class="selectable">{status.addresses[0]?.address ?? "this computer's address"}</strong> · port {status.port}
      </p>
      {others !== null && <p class="muted selectable remote-others">{others}</p>}
      <p class="muted remote-label">Certificate fingerprint (check it matches the first time a computer connects)</p>
      <p class="mono selectable remote-fingerprint">{status.fingerprint ?? ''}</p>
    </div>
  );
}

/** The server's state under the switch: the address box while it runs, or
 *  why it does not run yet. */
function ServerState({ status }: { status: RemoteStatus }) {
  if (!status.enabled) return null;
  if (status.running) return <AddressBox status={status} />;
  return <p class={status.error ? 'settings-note error remote-state' : 'settings-note remote-state'}>{status.error ?? 'Starting…'}</p>;
}

function PortField({ remote }: { remote: Remote }) {
  const { status, port, busy } = remote.state;
  if (!status) return null;
  const unchanged = portNumber(port) === status.port;
  return (
    <div class="remote-port">
      <label class="field">
        <span>Port</span>
        <input
          type="number"
          min={1024}
          max={65535}
          value={port}
          disabled={busy}
          onInput={(e) => remote.typePort(e.currentTarget.value)}
        />
      </label>
      {/* Only the switch turns remote access on: a new port is stored
          while it is off, and used when it is turned on. */}
      <button type="button" class="button" disabled={busy || unchanged} onClick={() => remote.configure(status.enabled, status.lan_only)}>
        Change port
      </button>
    </div>
  );
}

function DeviceCard({ device, now, busy, onDisconnect }: { device: RemoteDevice; now: number; busy: boolean; onDisconnect: () => void }) {
  return (
    <div class="device-card">
      <span class={device.connected ? 'dot connected' : 'dot'} />
      <div class="device-card-text">
        <div class="device-name">{deviceName(device)}</div>
        <div class="muted device-detail">{deviceDetail(device, now)}</div>
      </div>
      <button type="button" class="button danger" disabled={busy} onClick={onDisconnect}>
        Disconnect
      </button>
    </div>
  );
}

function Devices({ remote, now }: { remote: Remote; now: number }) {
  const { status, busy } = remote.state;
  const devices = status?.devices ?? [];
  return (
    <Section title="Connected computers">
      {devices.length === 0 && <p class="muted">None yet.</p>}
      {devices.map((d, i) => (
        <DeviceCard key={`${i}:${d.device_id}`} device={d} now={now} busy={busy} onDisconnect={() => remote.disconnect(d.device_id)} />
      ))}
      <p class="muted settings-small">
        Disconnect signs a computer out and forgets it, so it needs the password again. Changing an account's password does the same for
        that account.
      </p>
    </Section>
  );
}

function Failures({ failures, now }: { failures: readonly FailedSignIn[]; now: number }) {
  if (failures.length === 0) return null;
  return (
    <Section title="Recent failed sign-ins">
      <ul class="remote-failures">
        {shownFailures(failures).map((f, i) => (
          <li key={i}>{failureText(f, now)}</li>
        ))}
      </ul>
      <p class="muted settings-small">After 5 wrong passwords, sign-ins from that address or for that account are paused, for longer each time.</p>
    </Section>
  );
}

function Certificate({ remote }: { remote: Remote }) {
  const { busy, confirmingRenewal } = remote.state;
  return (
    <Section title="Certificate">
      {confirmingRenewal ? (
        <div class="remote-renewal">
          <p>Every computer will be signed out and must check the new fingerprint.</p>
          <div class="card-buttons">
            <button type="button" class="button danger" disabled={busy} onClick={remote.renewCertificate}>
              Make a new one
            </button>
            <button type="button" class="button" disabled={busy} onClick={remote.keepCertificate}>
              Keep
            </button>
          </div>
        </div>
      ) : (
        <button type="button" class="button" disabled={busy} onClick={remote.askRenewal}>
          Make a new certificate…
        </button>
      )}
    </Section>
  );
}

/** The "Other computers" page: whether remote viewers may use this mail,
 *  where they connect, who is connected, who failed to sign in, and the
 *  server's certificate. Shown while the program reports the status. */
export function RemoteAccessPage() {
  const remote = useRemoteAccess();
  const { status, busy, note } = remote.state;
  if (!status) return <p class="muted settings-hint remote-unavailable">{note || 'Not available in this preview.'}</p>;
  const now = Date.now() / 1000;
  return (
    <div class="remote-page">
      <Section title="Other computers">
        <Check
          label="Let Tanglewick Remote on other computers use this mail"
          small="They sign in with an account's email password and see only the accounts they sign in to. The mail stays on this computer, so Tanglewick must be running here (it can sit in the tray)."
          checked={status.enabled}
          disabled={busy}
          onChange={(on) => remote.configure(on, status.lan_only)}
        />
        <ServerState status={status} />
        {/* Widening who may connect never turns remote access on. */}
        <Check
          label="Only this network and VPNs"
          small="Turn off only if you know why you need it. Reaching this computer from the internet is safer through a VPN such as Tailscale or WireGuard, which this setting allows."
          checked={status.lan_only}
          disabled={busy}
          onChange={(on) => remote.configure(status.enabled, on)}
        />
        <PortField remote={remote} />
        <p class="muted settings-small">{firewallHint(status.port)}</p>
      </Section>
      <Devices remote={remote} now={now} />
      <Failures failures={status.failures} now={now} />
      <Certificate remote={remote} />
      <SettingsNote text={note} />
    </div>
  );
}
