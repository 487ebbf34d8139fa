// Where a picture lies on a canvas and at what scale, for the viewers that
// zoom and pan one: a picture pixel (u, v) is drawn at (x + u·zoom, y + v·zoom),
// all in canvas (device) pixels.

export interface ImageView {
  zoom: number;
  x: number;
  y: number;
}

/** The bounds of a zoom step; the fitted scale is not held to them. */
export interface ZoomLimits {
  min: number;
  max: number;
}

export const WHEEL_STEP = 1.15;
export const BUTTON_STEP = 1.3;

/** The whole picture, centred, as large as the canvas allows. */
export function fitView(canvasWidth: number, canvasHeight: number, imageWidth: number, imageHeight: number): ImageView {
  const zoom = Math.min(canvasWidth / imageWidth, canvasHeight / imageHeight);
  return {
    zoom,
    x: (canvasWidth - imageWidth * zoom) / 2,
    y: (canvasHeight - imageHeight * zoom) / 2,
  };
}

/** Zooms by `factor` keeping the canvas point (px, py) in place, unless a limit cuts the step. */
export function zoomViewAbout(view: ImageView, factor: number, px: number, py: number, limits: ZoomLimits): ImageView {
  const zoom = Math.min(limits.max, Math.max(limits.min, view.zoom * factor));
  const k = zoom / view.zoom;
  return { zoom, x: px - (px - view.x) * k, y: py - (py - view.y) * k };
}

/** Upwards zooms in; anything else, a purely sideways wheel included, zooms out. */
export function wheelFactor(deltaY: number): number {
  return deltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP;
}
