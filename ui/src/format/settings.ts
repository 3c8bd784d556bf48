import type { Settings } from '../records';

/** The senders whose web pictures always show: the `remote_senders` setting
 *  split at line feeds, trimmed, lower-cased, without empty lines. */
export function remoteSenders(settings: Settings): string[] {
  return (settings.remote_senders ?? '')
    .split('\n')
    .map((line) => line.trim().toLowerCase())
    .filter((line) => line !== '');
}
