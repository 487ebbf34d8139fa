import { useCallback, useEffect, useRef, type PointerEvent, type RefObject } from 'react';
import { wheelFactor, zoomViewAbout, type ImageView, type ZoomLimits } from './imageView';

export interface PictureGestures {
  /** Zooms by `factor` about the middle of the canvas. */
  zoomAtCentre(factor: number): void;
  /** The canvas's pointer handlers, to spread on it. */
  pointer: {
    onPointerDown(e: PointerEvent<HTMLCanvasElement>): void;
    onPointerMove(e: PointerEvent<HTMLCanvasElement>): void;
    onPointerUp(): void;
    onPointerCancel(): void;
  };
}

/**
 * How a picture viewer's canvas answers the hand: the wheel zooms about the
 * pointer (no key needed, and the page never scrolls under it) and a drag
 * with any button moves the picture. The view lives in `view`, in canvas
 * pixels (CSS pixels × the device pixel ratio); every change is drawn at once.
 */
export function usePictureGestures(
  canvas: RefObject<HTMLCanvasElement | null>,
  view: RefObject<ImageView>,
  limits: ZoomLimits,
  draw: () => void,
): PictureGestures {
  const last = useRef<{ x: number; y: number } | null>(null);

  const zoomAt = useCallback(
    (factor: number, px: number, py: number) => {
      view.current = zoomViewAbout(view.current, factor, px, py, limits);
      draw();
    },
    [view, limits, draw],
  );

  // Not passive: only then may the wheel's default be cancelled.
  useEffect(() => {
    const el = canvas.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const box = el.getBoundingClientRect();
      const dpr = window.devicePixelRatio || 1;
      zoomAt(wheelFactor(e.deltaY), (e.clientX - box.left) * dpr, (e.clientY - box.top) * dpr);
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [canvas, zoomAt]);

  const endDrag = () => {
    last.current = null;
  };
  return {
    zoomAtCentre(factor) {
      const el = canvas.current;
      if (el) zoomAt(factor, el.width / 2, el.height / 2);
    },
    pointer: {
      onPointerDown(e) {
        try {
          e.currentTarget.setPointerCapture(e.pointerId);
        } catch {
          // the drag goes on without capture
        }
        last.current = { x: e.clientX, y: e.clientY };
      },
      onPointerMove(e) {
        const from = last.current;
        if (!from) return;
        const dpr = window.devicePixelRatio || 1;
        last.current = { x: e.clientX, y: e.clientY };
        const v = view.current;
        view.current = { ...v, x: v.x + (e.clientX - from.x) * dpr, y: v.y + (e.clientY - from.y) * dpr };
        draw();
      },
      onPointerUp: endDrag,
      onPointerCancel: endDrag,
    },
  };
}
