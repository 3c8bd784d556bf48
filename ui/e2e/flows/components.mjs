// The shared components on their own, in the gallery page.
import { assert, text, until } from './helpers.mjs';

const iconNames = ['edit', 'archive', 'trash', 'folder', 'star', 'search', 'columns', 'rows', 'inbox', 'file', 'send', 'spam', 'settings', 'reply', 'replyAll', 'forward', 'more', 'clip', 'download', 'chevDown', 'chevUp', 'x', 'minus', 'square', 'plus', 'mail', 'mailOpen', 'refresh', 'image', 'link', 'list', 'listOl', 'indent', 'outdent', 'eraser', 'check', 'printer', 'copy', 'lock', 'popout', 'cols', 'arrowUp', 'arrowDown', 'arrowLeft', 'arrowRight', 'alert', 'monitor', 'users'];

const gallery = { path: '/gallery.html', mocked: false };

/** In the page: each button's text and background colours as seen on the
 *  screen (its own colours laid over what is behind it, faded by its
 *  opacity), and the contrast ratio between them. */
function buttonContrasts() {
  const rgba = (text) => {
    const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
    return [r, g, b, a];
  };
  const over = ([r, g, b, a], [R, G, B]) => [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a)];
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((c) => {
      const s = c / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (x, y) => {
    const [hi, lo] = [luminance(x), luminance(y)].sort((p, q) => q - p);
    return (hi + 0.05) / (lo + 0.05);
  };
  // What lies behind an element: its ancestors' backgrounds over white.
  const behind = (el) => {
    const chain = [];
    for (let e = el.parentElement; e; e = e.parentElement) chain.unshift(getComputedStyle(e).backgroundColor);
    return chain.reduce((under, bg) => over(rgba(bg), under), [255, 255, 255]);
  };
  return [...document.querySelectorAll('.gallery-ground button')].map((b) => {
    const style = getComputedStyle(b);
    const ground = behind(b);
    const face = over(rgba(style.backgroundColor), ground);
    const opacity = Number(style.opacity);
    const seenFace = over([...face, opacity], ground);
    const seenText = over([...over(rgba(style.color), face), opacity], ground);
    return { kind: b.dataset.kind, disabled: b.disabled, face: seenFace.map(Math.round).join(','), ratio: ratio(seenText, seenFace) };
  });
}
const log = (page) => page.evaluate(() => [...window.__gallery.log]);

export const componentTests = [
  {
    name: 'PromptDialog: focused and selected, OK only with text, Enter runs it trimmed, a failure shows and re-enables',
    open: gallery,
    run: async (page) => {
      await page.evaluate(() => window.__gallery.prompt({ title: 'Rename folder', label: 'Folder name', value: 'Reports', ok: 'Rename' }));
      await until(page, () => document.activeElement?.tagName === 'INPUT');
      assert.equal(await page.evaluate(() => [document.activeElement.value, document.activeElement.selectionStart, document.activeElement.selectionEnd]).then(String), 'Reports,0,7');
      const ok = page.locator('.dialog-foot button').last();
      await page.fill('.dialog input', '   ');
      assert.equal(await ok.isDisabled(), true);
      await page.fill('.dialog input', '  Q3 reports ');
      await page.keyboard.press('Enter');
      assert.equal(await ok.innerText(), 'Working…');
      assert.equal(await ok.isDisabled(), true);
      await page.evaluate(() => window.__gallery.reject('A folder of that name exists'));
      await until(page, () => document.querySelector('.dialog-error').textContent === 'A folder of that name exists');
      assert.equal(await ok.innerText(), 'Rename');
      assert.equal(await ok.isDisabled(), false);
      await ok.click();
      await page.evaluate(() => window.__gallery.resolve());
      await until(page, () => !document.querySelector('.dialog'));
      assert.deepEqual(await log(page), ['run:Q3 reports', 'run:Q3 reports', 'closed']);
      assert.equal(await page.locator('.dialog-head [title="Close"]').count(), 0);
    },
  },
  {
    name: 'ConfirmDialog: "Working…" while running, the error in the foot, Cancel closes',
    open: gallery,
    run: async (page) => {
      await page.evaluate(() => window.__gallery.confirm({ title: 'Delete "Reports"?', text: 'This cannot be undone.', ok: 'Delete folder' }));
      assert.equal(await text(page, '.dialog-head h2'), 'Delete "Reports"?');
      await page.click('text=Delete folder');
      assert.equal(await page.locator('.dialog-foot button').last().innerText(), 'Working…');
      await page.evaluate(() => window.__gallery.reject({ message: 'The folder is busy' }));
      await until(page, () => document.querySelector('.dialog-error').textContent === 'The folder is busy');
      await page.click('text=Cancel');
      assert.deepEqual(await log(page), ['run', 'closed']);
    },
  },
  {
    name: 'ContextMenu: opened at the bottom right corner it lies wholly inside the window; outside presses close it',
    open: { ...gallery, viewport: { width: 800, height: 500 } },
    run: async (page) => {
      await page.evaluate(() => window.__gallery.menu(795, 495, ['Reply', null, 'Delete']));
      const box = await page.locator('.menu').boundingBox();
      assert.equal(Math.round(box.x + box.width), 800 - 8);
      assert.equal(Math.round(box.y + box.height), 500 - 8);
      assert.equal(await page.locator('.menu-separator').count(), 1);
      await page.click('.menu-item:has-text("Delete")');
      assert.deepEqual(await log(page), ['closed', 'action:Delete:closed']);
      await page.evaluate(() => window.__gallery.menu(10, 10, ['Reply']));
      await page.mouse.click(600, 400, { button: 'right' });
      await until(page, () => !document.querySelector('.menu'));
      await page.evaluate(() => window.__gallery.menu(10, 10, ['Reply']));
      await page.mouse.click(600, 400);
      await until(page, () => !document.querySelector('.menu'));
    },
  },
  {
    name: 'buttons: a disabled button of every kind stays readable (text at least 4.5:1) and looks unlike its enabled self',
    open: gallery,
    run: async (page, app) => {
      await page.evaluate(() => window.__gallery.buttons());
      await app.shot(page, 'buttons');
      const buttons = await page.evaluate(buttonContrasts);
      assert.equal(buttons.length, 16);
      const disabled = buttons.filter((b) => b.disabled);
      for (const b of disabled) assert.ok(b.ratio >= 4.5, `disabled ${b.kind}: ${b.ratio.toFixed(2)}:1`);
      assert.deepEqual([...new Set(disabled.map((b) => b.kind))], ['plain', 'primary', 'danger', 'dark']);
      for (let i = 0; i < buttons.length; i += 2) {
        const [enabled, off] = [buttons[i], buttons[i + 1]];
        assert.notEqual(off.face, enabled.face, `disabled ${off.kind} looks enabled`);
      }
    },
  },
  {
    name: 'ActivityBars and icons: four bars pulsing when active, grey and green at rest; every icon drawn',
    open: gallery,
    run: async (page) => {
      await page.evaluate(() => window.__gallery.bars(false));
      const rest = await page.$$eval('.activity-bar', (bars) => bars.map((b) => [b.style.height, getComputedStyle(b).backgroundColor, getComputedStyle(b).animationName]));
      assert.deepEqual(rest.map((b) => b[0]), ['9px', '13px', '18px', '23px']);
      assert.deepEqual(rest.map((b) => b[1]), ['rgb(196, 220, 205)', 'rgb(196, 220, 205)', 'rgb(196, 220, 205)', 'rgb(235, 228, 217)']);
      assert.ok(rest.every((b) => b[2] === 'none'));
      await page.evaluate(() => window.__gallery.bars(true));
      const active = await page.$$eval('.activity-bar', (bars) => bars.map((b) => [getComputedStyle(b).backgroundColor, getComputedStyle(b).animationDelay]));
      assert.deepEqual(active, [['rgb(242, 106, 27)', '0s'], ['rgb(242, 106, 27)', '0.12s'], ['rgb(242, 106, 27)', '0.24s'], ['rgb(242, 106, 27)', '0.36s']]);
      await page.evaluate(() => window.__gallery.icons());
      const icons = await page.$$eval('[data-icon] svg', (svgs) => svgs.map((s) => [s.getAttribute('stroke-width'), s.getAttribute('viewBox'), s.getBBox().width > 4]));
      const names = await page.$$eval('[data-icon]', (spans) => spans.map((s) => s.dataset.icon));
      assert.deepEqual(names.sort(), iconNames.sort());
      assert.ok(icons.every(([w, box, drawn]) => w === '1.7' && box === '0 0 24 24' && drawn));
    },
  },
];
