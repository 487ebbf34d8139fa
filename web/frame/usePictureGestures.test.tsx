// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ImageView } from './imageView';
import { usePictureGestures, type PictureGestures } from './usePictureGestures';

const LIMITS = { min: 0.05, max: 16 };

let view: { current: ImageView };
let gestures: PictureGestures;
const draw = vi.fn();

function Picture({ start }: { start: ImageView }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const v = useRef<ImageView>(start);
  view = v;
  gestures = usePictureGestures(canvas, v, LIMITS, draw);
  return (
    <canvas
      ref={canvas}
      width={400}
      height={300}
      {...gestures.pointer}
    />
  );
}

/** A canvas whose box starts at (10, 20) on a screen of two device pixels per CSS pixel. */
function mount(start: ImageView = { zoom: 1, x: 30, y: 40 }): HTMLCanvasElement {
  const { container } = render(<Picture start={start} />);
  const canvas = container.querySelector('canvas')!;
  canvas.getBoundingClientRect = () => DOMRect.fromRect({ x: 10, y: 20, width: 200, height: 150 });
  return canvas;
}

/** The picture pixel that lies under the canvas pixel (px, py). */
const under = (px: number, py: number) => [(px - view.current.x) / view.current.zoom, (py - view.current.y) / view.current.zoom];

beforeEach(() => {
  Object.defineProperty(window, 'devicePixelRatio', { value: 2, configurable: true });
  draw.mockClear();
});
afterEach(() => {
  cleanup();
  Object.defineProperty(window, 'devicePixelRatio', { value: 1, configurable: true });
});

describe('the wheel over the picture', () => {
  it.each([
    ['up zooms in', -3, 1, 1.15],
    ['down zooms out', 120, 1, 1 / 1.15],
    ['sideways (no vertical delta) zooms out', 0, 1, 1 / 1.15],
    ['up at the largest zoom stays there', -3, 16, 16],
  ])('%s, about the pointer, and never scrolls', (_label, deltaY, zoom, expected) => {
    const canvas = mount({ zoom, x: 30, y: 40 });
    // the pointer at (60, 70) on screen is canvas pixel (100, 100)
    const before = under(100, 100);
    const wheel = new WheelEvent('wheel', { deltaY, clientX: 60, clientY: 70, cancelable: true });
    canvas.dispatchEvent(wheel);
    expect(wheel.defaultPrevented).toBe(true);
    expect(view.current.zoom).toBeCloseTo(expected, 12);
    const after = under(100, 100);
    expect(after[0]).toBeCloseTo(before[0], 9);
    expect(after[1]).toBeCloseTo(before[1], 9);
    expect(draw).toHaveBeenCalledTimes(1);
  });
});

it('a drag moves the picture by the pointer travel in device pixels, until the button is released', () => {
  const canvas = mount();
  fireEvent.pointerDown(canvas, { pointerId: 1, clientX: 50, clientY: 50 });
  fireEvent.pointerMove(canvas, { pointerId: 1, clientX: 60, clientY: 45 });
  fireEvent.pointerMove(canvas, { pointerId: 1, clientX: 65, clientY: 45 });
  expect(view.current).toEqual({ zoom: 1, x: 30 + 15 * 2, y: 40 - 5 * 2 });
  fireEvent.pointerUp(canvas, { pointerId: 1, clientX: 65, clientY: 45 });
  fireEvent.pointerMove(canvas, { pointerId: 1, clientX: 200, clientY: 200 });
  expect(view.current).toEqual({ zoom: 1, x: 60, y: 30 });
  expect(draw).toHaveBeenCalledTimes(2);
});

it('the buttons zoom about the middle of the canvas', () => {
  mount();
  const before = under(200, 150);
  gestures.zoomAtCentre(1.3);
  expect(view.current.zoom).toBeCloseTo(1.3, 12);
  expect(under(200, 150)[0]).toBeCloseTo(before[0], 9);
  expect(under(200, 150)[1]).toBeCloseTo(before[1], 9);
});
