import { describe, expect, it } from 'vitest';
import { fitView, wheelFactor, zoomViewAbout } from './imageRules';

describe('fitView', () => {
  it.each([
    ['a wide image in a square canvas', [800, 800], [1600, 400], { zoom: 0.5, x: 0, y: 300 }],
    ['a tall image in a wide canvas', [1000, 500], [250, 1000], { zoom: 0.5, x: 437.5, y: 0 }],
    ['a tiny image grows past the zoom limit', [800, 800], [10, 10], { zoom: 80, x: 0, y: 0 }],
    ['a huge image shrinks past the zoom limit', [100, 100], [10_000, 5_000], { zoom: 0.01, x: 0, y: 25 }],
  ])('%s', (_label, [cw, ch], [iw, ih], view) => {
    expect(fitView(cw, ch, iw, ih)).toEqual(view);
  });
});

describe('zoomViewAbout', () => {
  it('keeps the canvas point in place', () => {
    const view = { zoom: 1, x: 100, y: 50 };
    const next = zoomViewAbout(view, 1.3, 400, 300);
    expect(next.zoom).toBeCloseTo(1.3, 12);
    // The image point under (400, 300) is (300, 250) before and after.
    expect((400 - next.x) / next.zoom).toBeCloseTo(300, 9);
    expect((300 - next.y) / next.zoom).toBeCloseTo(250, 9);
  });

  it.each([
    ['in from a fit of 80', 80, 1.3, 16],
    ['out from a fit of 80', 80, 1 / 1.3, 16],
    ['in at the ceiling', 16, 1.15, 16],
    ['out past the floor', 0.06, 1 / 1.3, 0.05],
    ['out from a fit of 0.01', 0.01, 1 / 1.15, 0.05],
  ])('a step %s gives %s', (_label, zoom, factor, expected) => {
    expect(zoomViewAbout({ zoom, x: 0, y: 0 }, factor, 400, 400).zoom).toBe(expected);
  });

  it('a step cut by the limit moves the image by the step it made', () => {
    const next = zoomViewAbout({ zoom: 80, x: 0, y: 0 }, 1.3, 400, 400);
    // k = 16 / 80: the image shrinks about the point
    expect(next).toEqual({ zoom: 16, x: 400 - 400 * 0.2, y: 400 - 400 * 0.2 });
  });
});

describe('wheelFactor', () => {
  it.each([
    [-120, 1.15],
    [-1, 1.15],
    [0, 1 / 1.15],
    [53, 1 / 1.15],
  ])('deltaY %s zooms by %s', (deltaY, factor) => {
    expect(wheelFactor(deltaY)).toBeCloseTo(factor, 12);
  });
});
