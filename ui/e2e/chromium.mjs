// Debian's Chromium, as the browser tests and benchmarks start it.
import { chromium } from 'playwright-core';

export const chromiumPath = process.env.TW_CHROMIUM || '/usr/bin/chromium';
export const chromiumArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

/** A fresh browser; Playwright gives every launch a temporary profile. */
export function launchChromium() {
  return chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
}
