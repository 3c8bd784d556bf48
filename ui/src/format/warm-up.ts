// The locale's formatters made ahead of need. The first one made loads the
// locale's data, which takes longer than drawing a whole list; a page that
// waits for the program anyway makes them meanwhile.
import { clockTime, listDateSamples } from './dates';
import { formatNumber } from './numbers';
import { formatSize } from './size';

/** Makes every formatter the main window's first frame uses. */
export function makeFormatsAhead(): void {
  listDateSamples();
  clockTime(new Date());
  formatNumber(0);
  formatSize(1_000);
  formatSize(100_000);
}
