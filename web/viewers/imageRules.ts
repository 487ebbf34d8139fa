// The image viewer's view: canvas pixels per image pixel and where the
// image's top-left corner lies on the canvas.

export const IMAGE_MIN_ZOOM = 0.05;
export const IMAGE_MAX_ZOOM = 16;
export const IMAGE_WHEEL_FACTOR = 1.15;
export const IMAGE_BUTTON_FACTOR = 1.3;

export interface ImageView {
  zoom: number;
  x: number;
  y: number;
}

/** The whole image, centred; the fit itself is not held to the zoom limits. */
export function fitView(canvasWidth: number, canvasHeight: number, imageWidth: number, imageHeight: number): ImageView {
  const zoom = Math.min(canvasWidth / imageWidth, canvasHeight / imageHeight);
  return {
    zoom,
    x: (canvasWidth - imageWidth * zoom) / 2,
    y: (canvasHeight - imageHeight * zoom) / 2,
  };
}

/** Zooms by `factor` keeping the canvas point (px, py) in place, unless a limit cuts the step. */
export function zoomViewAbout(view: ImageView, factor: number, px: number, py: number): ImageView {
  const zoom = Math.min(IMAGE_MAX_ZOOM, Math.max(IMAGE_MIN_ZOOM, view.zoom * factor));
  const k = zoom / view.zoom;
  return { zoom, x: px - (px - view.x) * k, y: py - (py - view.y) * k };
}

/** Upwards zooms in; anything else, a purely sideways wheel included, zooms out. */
export function wheelFactor(deltaY: number): number {
  return deltaY < 0 ? IMAGE_WHEEL_FACTOR : 1 / IMAGE_WHEEL_FACTOR;
}
