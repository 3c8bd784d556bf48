// Numbers and counted words as the user's locale writes them.
import { localNumber } from './locale-formats';

/** `n` with the locale's digit grouping, e.g. "12,345". */
export function formatNumber(n: number): string {
  return localNumber(n);
}

/** "{n} {word}", the word made plural with "s" unless n is 1. */
export function countedWords(n: number, word: string): string {
  return `${formatNumber(n)} ${word}${n === 1 ? '' : 's'}`;
}
