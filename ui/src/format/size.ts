// Sizes of messages and attachments, 1024-based.
import { localNumber } from './locale-formats';

const kib = 1024;
const mib = 1024 * 1024;

function decimals(value: number, digits: number): string {
  return localNumber(value, { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

/** "{n} B" below 1 KB; KB with one decimal below 10 KB and none above; MB
 *  with one decimal from 1 MB on. */
export function formatSize(bytes: number): string {
  const n = Number.isFinite(bytes) ? Math.max(0, Math.trunc(bytes)) : 0;
  if (n < kib) return `${n} B`;
  if (n < mib) return `${decimals(n / kib, n < 10 * kib ? 1 : 0)} KB`;
  return `${decimals(n / mib, 1)} MB`;
}
