// What the main view asks of the shown list: its scroll position and where
// a row is on screen.
import type { MessageRow } from '../records';
import { rowOffset, scrollFor, scrollIntoView, type Viewport } from './list-geometry';

export class ListHandle {
  element: HTMLElement | null = null;
  rows: readonly MessageRow[] = [];
  header = 0;

  private viewport(): Viewport | null {
    const el = this.element;
    return el ? { scrollTop: el.scrollTop, height: el.clientHeight, header: this.header } : null;
  }

  private indexOf(id: number): number {
    return this.rows.findIndex((r) => r.id === id);
  }

  scrollToTop(): void {
    if (this.element) this.element.scrollTop = 0;
  }

  /** The row's distance from the top of the list when it is visible. */
  offsetOf(id: number): number | null {
    const v = this.viewport();
    const at = this.indexOf(id);
    return v && at >= 0 ? rowOffset(v, at) : null;
  }

  /** Shows the row at `offset` px from the top, or in the middle; the top of
   *  the list when the row is not shown. */
  place(id: number, offset: number | null): void {
    const v = this.viewport();
    if (!v || !this.element) return;
    const at = this.indexOf(id);
    this.element.scrollTop = at < 0 ? 0 : Math.max(0, scrollFor(v, at, offset));
  }

  /** Moves a shown row to the middle; nothing when it is not shown. */
  centre(id: number): void {
    const v = this.viewport();
    const at = this.indexOf(id);
    if (v && this.element && at >= 0) this.element.scrollTop = Math.max(0, scrollFor(v, at, null));
  }

  reveal(id: number): void {
    const v = this.viewport();
    const at = this.indexOf(id);
    if (v && this.element && at >= 0) this.element.scrollTop = scrollIntoView(v, at);
  }
}
