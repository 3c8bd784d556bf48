// The product font's faces the main window's first frame is drawn with.
// Drawn before they have come, the frame is laid out in a fallback font and
// again when they come; finding that fallback walks the whole family list
// (faces the system lacks included) for every size and weight on the page.

const productFamily = 'Finlandica Variable';

/** Settles once the page's style sheets have loaded or failed: before, the
 *  font's faces are not yet known to the page. */
function styleSheetsLoaded(): Promise<unknown> {
  const pending = [...document.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')].filter((link) => !link.sheet);
  return Promise.all(
    pending.map(
      (link) =>
        new Promise((done) => {
          link.addEventListener('load', done, { once: true });
          link.addEventListener('error', done, { once: true });
        }),
    ),
  );
}

/** Loads the upright faces of the product font (every weight the window
 *  uses); settles when each has loaded or failed, or after `limitMs`,
 *  whichever comes first. Never rejects. */
export function productFontLoaded(limitMs: number): Promise<void> {
  const loads = (async () => {
    await styleSheetsLoaded();
    const faces = [...(document.fonts ?? [])].filter((f) => f.family.replace(/"/g, '') === productFamily && f.style === 'normal');
    await Promise.allSettled(faces.map((face) => face.load()));
  })();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<void>((done) => {
    timer = setTimeout(done, limitMs);
  });
  return Promise.race([loads.catch(() => undefined), deadline]).then(() => clearTimeout(timer));
}
