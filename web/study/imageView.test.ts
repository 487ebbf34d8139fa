import { describe, expect, it } from 'vitest';
import { fitView, MAX_ZOOM, MIN_ZOOM, wheelFactor, zoomAbout } from './imageView';

describe('fitting the picture', () => {
  it.each([
    ['a wide picture fills the width', [1000, 800], [500, 200], { zoom: 2, x: 0, y: 200 }],
    ['a tall picture fills the height', [1000, 800], [200, 400], { zoom: 2, x: 300, y: 0 }],
    ['a large picture shrinks', [800, 600], [3200, 1200], { zoom: 0.25, x: 0, y: 150 }],
    ['a tiny picture grows past the zoom limit', [1000, 1000], [10, 10], { zoom: 100, x: 0, y: 0 }],
    ['a huge picture shrinks past the zoom limit', [100, 100], [10000, 5000], { zoom: 0.01, x: 0, y: 25 }],
  ])('%s', (_label, [cw, ch], [pw, ph], view) => {
    expect(fitView(cw, ch, pw, ph)).toEqual(view);
  });
});

describe('zooming about a point', () => {
  it.each([
    ['in, keeping the point', { zoom: 1, x: 0, y: 0 }, [100, 50], 2, { zoom: 2, x: -100, y: -50 }],
    ['out about the centre', { zoom: 2, x: 10, y: 10 }, [50, 50], 0.5, { zoom: 1, x: 30, y: 30 }],
    ['in, held at the upper limit', { zoom: 10, x: 0, y: 0 }, [0, 0], 1.3, { zoom: MAX_ZOOM, x: 0, y: 0 }],
    ['in from a fit above the limit, down to it', { zoom: 100, x: 0, y: 0 }, [0, 0], 1.3, { zoom: MAX_ZOOM, x: 0, y: 0 }],
    ['out, held at the lower limit', { zoom: 0.06, x: 0, y: 0 }, [0, 0], 1 / 1.3, { zoom: MIN_ZOOM, x: 0, y: 0 }],
    ['out from a fit below the limit, up to it', { zoom: 0.01, x: 0, y: 0 }, [0, 0], 1 / 1.3, { zoom: MIN_ZOOM, x: 0, y: 0 }],
  ])('%s', (_label, view, [px, py], factor, expected) => {
    const next = zoomAbout(view, px, py, factor);
    expect(next.zoom).toBeCloseTo(expected.zoom, 10);
    expect(next.x).toBeCloseTo(expected.x, 10);
    expect(next.y).toBeCloseTo(expected.y, 10);
  });

  it('keeps the picture point under the pointer where it was', () => {
    const view = { zoom: 0.7, x: 33, y: -12 };
    const [px, py] = [420, 310];
    const u = (px - view.x) / view.zoom;
    const next = zoomAbout(view, px, py, 1.15);
    expect(next.x + u * next.zoom).toBeCloseTo(px, 10);
  });

  it.each([
    [-3, 1.15],
    [-0.01, 1.15],
    [0, 1 / 1.15],
    [120, 1 / 1.15],
  ])('a wheel delta of %d zooms by %d', (delta, factor) => expect(wheelFactor(delta)).toBeCloseTo(factor, 12));
});
