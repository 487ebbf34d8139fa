import { describe, expect, it } from 'vitest';
import { fitView, wheelFactor, zoomViewAbout } from './imageView';

const STEP_PICTURE = { min: 0.05, max: 12 };
const MATERIAL_IMAGE = { min: 0.05, max: 16 };

describe('fitView', () => {
  it.each([
    ['a wide image fills the width', [1000, 800], [500, 200], { zoom: 2, x: 0, y: 200 }],
    ['a wide image in a square canvas', [800, 800], [1600, 400], { zoom: 0.5, x: 0, y: 300 }],
    ['a tall image in a wide canvas', [1000, 500], [250, 1000], { zoom: 0.5, x: 437.5, y: 0 }],
    ['a tall image fills the height', [1000, 800], [200, 400], { zoom: 2, x: 300, y: 0 }],
    ['a large image shrinks', [800, 600], [3200, 1200], { zoom: 0.25, x: 0, y: 150 }],
    ['a tiny image grows past the zoom limit', [800, 800], [10, 10], { zoom: 80, x: 0, y: 0 }],
    ['a huge image shrinks past the zoom limit', [100, 100], [10_000, 5_000], { zoom: 0.01, x: 0, y: 25 }],
  ])('%s', (_label, [cw, ch], [iw, ih], view) => {
    expect(fitView(cw, ch, iw, ih)).toEqual(view);
  });
});

describe('zoomViewAbout', () => {
  it('keeps the canvas point in place', () => {
    const view = { zoom: 1, x: 100, y: 50 };
    const next = zoomViewAbout(view, 1.3, 400, 300, MATERIAL_IMAGE);
    expect(next.zoom).toBeCloseTo(1.3, 12);
    // The image point under (400, 300) is (300, 250) before and after.
    expect((400 - next.x) / next.zoom).toBeCloseTo(300, 9);
    expect((300 - next.y) / next.zoom).toBeCloseTo(250, 9);
  });

  it.each([
    ['in, about a point', { zoom: 1, x: 0, y: 0 }, [100, 50], 2, STEP_PICTURE, { zoom: 2, x: -100, y: -50 }],
    ['out, about the centre', { zoom: 2, x: 10, y: 10 }, [50, 50], 0.5, STEP_PICTURE, { zoom: 1, x: 30, y: 30 }],
    ['in, cut by the limit, about the point it was made at', { zoom: 80, x: 0, y: 0 }, [400, 400], 1.3, MATERIAL_IMAGE, { zoom: 16, x: 320, y: 320 }],
  ])('%s', (_label, view, [px, py], factor, limits, expected) => {
    const next = zoomViewAbout(view, factor, px, py, limits);
    expect(next.zoom).toBeCloseTo(expected.zoom, 10);
    expect(next.x).toBeCloseTo(expected.x, 10);
    expect(next.y).toBeCloseTo(expected.y, 10);
  });

  it.each([
    ['in at the step picture ceiling', STEP_PICTURE, 10, 1.3, 12],
    ['in from a fit above the step picture ceiling', STEP_PICTURE, 100, 1.3, 12],
    ['out from a fit above the step picture ceiling', STEP_PICTURE, 100, 1 / 1.3, 12],
    ['in from a fit of 80', MATERIAL_IMAGE, 80, 1.3, 16],
    ['out from a fit of 80', MATERIAL_IMAGE, 80, 1 / 1.3, 16],
    ['in at the ceiling', MATERIAL_IMAGE, 16, 1.15, 16],
    ['out past the floor', MATERIAL_IMAGE, 0.06, 1 / 1.3, 0.05],
    ['out from a fit of 0.01', MATERIAL_IMAGE, 0.01, 1 / 1.15, 0.05],
    ['in from a fit below the floor', STEP_PICTURE, 0.01, 1.15, 0.05],
  ])('a step %s gives %s', (_label, limits, zoom, factor, expected) => {
    expect(zoomViewAbout({ zoom, x: 0, y: 0 }, factor, 400, 400, limits).zoom).toBeCloseTo(expected, 12);
  });
});

describe('wheelFactor', () => {
  it.each([
    [-120, 1.15],
    [-1, 1.15],
    [-0.01, 1.15],
    [0, 1 / 1.15],
    [53, 1 / 1.15],
  ])('deltaY %s zooms by %s', (deltaY, factor) => {
    expect(wheelFactor(deltaY)).toBeCloseTo(factor, 12);
  });
});
