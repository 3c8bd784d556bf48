// What the viewer tells the page about its connection with the Host.

export interface ConnectionInfo {
  connected: boolean;
  /** The ids of the accounts the session may use. */
  accounts: number[];
  host: string;
  port: number;
  fingerprint: string;
  /** Lower-cased addresses whose sign-ins this computer keeps. */
  remembered: string[];
  device_name: string;
}

/** The Host's certificate, and the one trusted before for that address. */
export interface ProbeAnswer {
  fingerprint: string;
  pinned: string | null;
}

export const defaultPort = 47900;

/** The information when the viewer has none to give. */
export const noConnection: ConnectionInfo = {
  connected: false,
  accounts: [],
  host: '',
  port: defaultPort,
  fingerprint: '',
  remembered: [],
  device_name: '',
};

/** Whether the address is among those this computer signs in by itself. */
export function isRemembered(info: ConnectionInfo, address: string): boolean {
  return info.remembered.some((r) => r.toLowerCase() === address.toLowerCase());
}
