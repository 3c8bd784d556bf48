// The words for texts that name the system the page runs on.

export interface PlatformWords {
  systemName: string;
  secretStore: string;
  accountWord: string;
  signInWord: string;
}

const linuxWords: PlatformWords = {
  systemName: 'Linux',
  secretStore: "your desktop's keyring",
  accountWord: 'user',
  signInWord: 'password',
};

const windowsWords: PlatformWords = {
  systemName: 'Windows',
  secretStore: 'Windows Credential Manager',
  accountWord: 'Windows',
  signInWord: 'Windows sign-in',
};

/** True when the user agent names Linux and not Android. */
export function runsOnLinux(userAgent: string): boolean {
  return userAgent.includes('Linux') && !userAgent.includes('Android');
}

export function platformWordsFor(userAgent: string): PlatformWords {
  return runsOnLinux(userAgent) ? linuxWords : windowsWords;
}

/** Decided once, when the page loads. */
export const platformWords: PlatformWords = platformWordsFor(globalThis.navigator?.userAgent ?? '');
