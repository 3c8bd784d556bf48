import { describe, expect, it } from 'vitest';
import { placeInside } from '../src/frame/menu-placement';
import { pickerPosition } from '../src/list/column-picker';
import { rowOffset, scrollFor, scrollIntoView, visibleRange } from '../src/list/list-geometry';
import { clampListSize } from '../src/list/splitter';

describe('placeInside', () => {
  it.each([
    ['where it opened', [100, 100, 200, 300, 1000, 800], { left: 100, top: 100 }],
    ['left and up from the bottom right corner', [995, 795, 200, 300, 1000, 800], { left: 792, top: 492 }],
    ['8 px from the top left', [-20, 3, 200, 300, 1000, 800], { left: 8, top: 8 }],
    ['at the margin when larger than the window', [50, 50, 1200, 900, 1000, 800], { left: 8, top: 8 }],
  ] as const)('keeps a menu %s', (_, [x, y, w, h, width, height], place) => {
    expect(placeInside(x, y, w, h, width, height)).toEqual(place);
  });

  it('puts the column picker under its button, inside the window', () => {
    const button = { right: 900, bottom: 130 } as DOMRect;
    expect(pickerPosition(button, 1340)).toEqual({ x: 640, y: 136 });
    expect(pickerPosition({ right: 200, bottom: 10 } as DOMRect, 1340).x).toBe(8);
    expect(pickerPosition({ right: 1335, bottom: 10 } as DOMRect, 1200).x).toBe(910);
  });
});

describe('the list’s rows on screen', () => {
  const v = { scrollTop: 380, height: 600, header: 30 };
  it('draws the visible rows and a few more on each side', () => {
    expect(visibleRange({ scrollTop: 0, height: 600, header: 30 }, 200)).toEqual({ first: 0, last: 22 });
    expect(visibleRange(v, 200)).toEqual({ first: 3, last: 32 });
    expect(visibleRange(v, 12)).toEqual({ first: 3, last: 11 });
    expect(visibleRange(v, 0).last).toBe(-1);
  });

  it('knows where a wholly visible row is, and nothing for others', () => {
    expect(rowOffset(v, 10)).toBe(30 + 380 - 380);
    expect(rowOffset(v, 9)).toBeNull();
    expect(rowOffset(v, 24)).toBe(30 + 24 * 38 - 380);
    expect(rowOffset(v, 25)).toBeNull();
  });

  it('scrolls a row to its old place, to the middle, or just into view', () => {
    expect(scrollFor(v, 100, 200)).toBe(30 + 3800 - 200);
    expect(scrollFor(v, 100, null)).toBe(3800 + 19 - 285);
    expect(scrollIntoView(v, 5)).toBe(190);
    expect(scrollIntoView(v, 40)).toBe(30 + 41 * 38 - 600);
    expect(scrollIntoView(v, 15)).toBe(380);
  });
});

describe('clampListSize', () => {
  it.each([
    ['side', 200, 300],
    ['side', 500, 500],
    ['side', 2000, 1340 - 252 - 340],
    ['stack', 50, 120],
    ['stack', 2000, 880 - 72 - 200],
  ] as const)('%s: %d becomes %d', (layout, size, clamped) => {
    expect(clampListSize(layout, size, 1340, 880)).toBe(clamped);
  });
});
