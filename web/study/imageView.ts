// The step picture's view: where the picture lies on the canvas and at what
// scale. A picture pixel (u, v) is drawn at (x + u·zoom, y + v·zoom), all in
// device pixels.

export interface View {
  zoom: number;
  x: number;
  y: number;
}

export const MIN_ZOOM = 0.05;
export const MAX_ZOOM = 12;
export const WHEEL_STEP = 1.15;
export const BUTTON_STEP = 1.3;

/** The whole picture, centred, as large as the canvas allows (not bounded by the zoom limits). */
export function fitView(canvasW: number, canvasH: number, pictureW: number, pictureH: number): View {
  const zoom = Math.min(canvasW / pictureW, canvasH / pictureH);
  return { zoom, x: (canvasW - pictureW * zoom) / 2, y: (canvasH - pictureH * zoom) / 2 };
}

/** Zooms by `factor` keeping the picture point under (px, py) where it is; the result is clamped. */
export function zoomAbout(view: View, px: number, py: number, factor: number): View {
  const zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, view.zoom * factor));
  const k = zoom / view.zoom;
  return { zoom, x: px - (px - view.x) * k, y: py - (py - view.y) * k };
}

/** Up the wheel zooms in; anything else, a sideways turn included, zooms out. */
export function wheelFactor(deltaY: number): number {
  return deltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP;
}
