// Behaviour every page of the program shares, installed once at start.
import { windowOps } from './window';

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest('input, textarea, [contenteditable]:not([contenteditable="false"])') !== null;
}

/** A right click gives no browser menu, except in inputs, text areas and
 *  editable content; the pages open their own menus instead. */
function refuseBrowserMenu(e: MouseEvent): void {
  if (!isEditable(e.target)) e.preventDefault();
}

/** Elements marked `data-drag-region` move the window when dragged with the
 *  primary button (their children ignore the pointer, see the stylesheet). */
function dragWindow(e: MouseEvent): void {
  if (e.button !== 0 || !(e.target instanceof Element)) return;
  if (e.target.hasAttribute('data-drag-region')) {
    e.preventDefault();
    windowOps.startDragging();
  }
}

export function installPageGuards(doc: Document = document): void {
  doc.addEventListener('contextmenu', refuseBrowserMenu);
  doc.addEventListener('mousedown', dragWindow);
}
