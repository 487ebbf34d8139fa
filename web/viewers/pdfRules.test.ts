import { describe, expect, it } from 'vitest';
import {
  anchorAt,
  baseWidthFor,
  bitmapScale,
  firstBoxReaching,
  nextZoom,
  pageWidthFor,
  rescrollBy,
  wheelZoom,
  zoomLabel,
  type Box,
} from './pdfRules';

describe('nextZoom', () => {
  it.each([
    ['a button step in', 1, 1.25, 1.25],
    ['a button step out', 1, 0.75, 0.75],
    ['below the floor stops at 0.5', 0.6, 0.35, 0.5],
    ['above the ceiling stops at 3', 2.9, 3.15, 3],
    ['a change just over 0.001 counts', 1, 1.0011, 1.0011],
    ['a change under 0.001 changes nothing', 1, 1.0009, null],
    ['at the floor, further out changes nothing', 0.5, 0.25, null],
    ['at the ceiling, further in changes nothing', 3, 3.25, null],
  ])('%s', (_label, current, requested, expected) => {
    expect(nextZoom(current, requested)).toBe(expected);
  });
});

describe('wheelZoom', () => {
  it.each([
    ['100 px up zooms in about 1.16', 1, -100, 0, 1.1618],
    ['100 px down zooms out about 0.86', 1, 100, 0, 0.8607],
    ['3 lines up weigh 99 px', 1, -3, 1, Math.exp(99 * 0.0015)],
    ['1 line down weighs 33 px', 2, 1, 1, 2 * Math.exp(-33 * 0.0015)],
    ['pages are taken as pixels', 1, -2, 2, Math.exp(2 * 0.0015)],
    ['no vertical delta changes nothing', 1.5, 0, 0, 1.5],
  ])('%s', (_label, zoom, deltaY, deltaMode, expected) => {
    expect(wheelZoom(zoom, deltaY, deltaMode)).toBeCloseTo(expected, 4);
  });

  it('goes on from the zoom the previous event set', () => {
    const twice = wheelZoom(wheelZoom(1, -50, 0), -50, 0);
    expect(twice).toBeCloseTo(wheelZoom(1, -100, 0), 10);
  });
});

describe('page sizes', () => {
  it.each([
    ['a wide window is held to 1400', 2000, 1, 1400],
    ['32 px are left for the sides', 1000, 1, 968],
    ['zoom scales the base', 1000, 1.5, 1452],
    ['a narrow window still gives 240', 300, 0.5, 240],
  ])('%s', (_label, clientWidth, zoom, expected) => {
    expect(pageWidthFor(baseWidthFor(clientWidth), zoom)).toBe(expected);
  });

  it.each([
    [1, '100%'],
    [1.25, '125%'],
    [0.5, '50%'],
    [1.1618, '116%'],
    [1.125, '113%'],
    [3, '300%'],
  ])('zoom %s reads %s', (zoom, text) => {
    expect(zoomLabel(zoom)).toBe(text);
  });
});

describe('bitmapScale', () => {
  it.each([
    ['an ordinary screen', 1, 1000, 1],
    ['a missing ratio counts as 1', undefined, 1000, 1],
    ['a zero ratio counts as 1', 0, 1000, 1],
    ['a ratio of 1.5 is used as it is', 1.5, 1000, 1.5],
    ['a ratio of 3 is held to 2', 3, 1000, 2],
    ['a page 3000 px wide stays within 5000 device px', 2, 3000, 5000 / 3000],
    ['exactly 2500 px at ratio 2 reaches 5000', 2, 2500, 2],
  ])('%s', (_label, dpr, width, expected) => {
    const scale = bitmapScale(dpr, width);
    expect(scale).toBeCloseTo(expected, 10);
    expect(Math.floor(width * scale)).toBeLessThanOrEqual(5000);
  });
});

describe('firstBoxReaching', () => {
  // Three pages 100 px tall, 14 px apart: bottoms at 100, 214, 328.
  const bottoms = [100, 214, 328];
  const bottomOf = (i: number) => bottoms[i];

  it.each([
    ['above every page', -50, 0],
    ['inside page 1', 60, 0],
    ['on the bottom edge of page 1', 100, 0],
    ['in the gap after page 1: the lower page', 107, 1],
    ['inside page 3', 300, 2],
    ['below the last page: the last', 900, 2],
  ])('%s', (_label, y, index) => {
    expect(firstBoxReaching(bottoms.length, bottomOf, y)).toBe(index);
  });

  it('answers -1 without pages', () => {
    expect(firstBoxReaching(0, bottomOf, 10)).toBe(-1);
  });

  it('reads few boxes of a long document', () => {
    let reads = 0;
    const index = firstBoxReaching(
      500,
      (i) => {
        reads++;
        return (i + 1) * 1000;
      },
      250_500,
    );
    expect(index).toBe(250);
    expect(reads).toBeLessThan(12);
  });
});

describe('zoom anchor', () => {
  const area: Box = { left: 100, top: 50, width: 800, height: 600 };

  it('keeps the document point under the pointer across a zoom', () => {
    // Page 3 before: 400 wide at x 300; the pointer 100 px into it and 50 px down.
    const before: Box = { left: 300, top: 200, width: 400, height: 566 };
    const anchor = anchorAt(3, before, area, 400, 250);
    expect(anchor).toEqual({ pagina: 3, fx: 0.25, fy: 50 / 566, mx: 300, my: 200 });

    // After zooming ×1.5 the page box is wider and, unscrolled, lower and further left.
    const after: Box = { left: 200, top: 290, width: 600, height: 849 };
    const { dx, dy } = rescrollBy(anchor, after, area);
    // Scrolling moves the box by (−dx, −dy): the same document point is under the pointer again.
    const moved: Box = { ...after, left: after.left - dx, top: after.top - dy };
    expect(moved.left + anchor.fx * moved.width).toBeCloseTo(400, 9);
    expect(moved.top + anchor.fy * moved.height).toBeCloseTo(250, 9);
  });

  it('asks for no scrolling when nothing moved', () => {
    const box: Box = { left: 300, top: 200, width: 400, height: 566 };
    const anchor = anchorAt(1, box, area, 500, 400);
    const { dx, dy } = rescrollBy(anchor, box, area);
    expect(dx).toBeCloseTo(0, 12);
    expect(dy).toBeCloseTo(0, 12);
  });

  it('takes a point left of the page as a fraction below 0', () => {
    const box: Box = { left: 300, top: 200, width: 400, height: 566 };
    expect(anchorAt(1, box, area, 200, 300).fx).toBe(-0.25);
  });
});
