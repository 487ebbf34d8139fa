// The PDF reader's arithmetic, kept apart from the DOM so it can be checked
// with plain numbers.

export const PDF_MIN_ZOOM = 0.5;
export const PDF_MAX_ZOOM = 3;
export const PDF_MAX_CANVAS_WIDTH = 5000;
export const PDF_ZOOM_STEP = 0.25;
export const PDF_STANDARD_FONTS = '/pdfjs/standard_fonts/';
/** Pages are drawn while they lie this close above or below the visible part. */
export const PDF_RENDER_MARGIN = 1200;
/**
 * Bitmaps of pages farther than this from the visible part are let go: a long
 * map scrolled end to end would otherwise keep hundreds of full-size bitmaps.
 */
export const PDF_RELEASE_MARGIN = 3 * PDF_RENDER_MARGIN;
export const PDF_NAV_GAP = 12;

const MAX_BASE_WIDTH = 1400;
const AREA_SIDE_ROOM = 32;
const MIN_PAGE_WIDTH = 240;
const WHEEL_RATE = 0.0015;
const PIXELS_PER_LINE = 33;
const MIN_ZOOM_CHANGE = 0.001;
const MAX_PIXEL_RATIO = 2;

export function clampZoom(zoom: number): number {
  return Math.min(PDF_MAX_ZOOM, Math.max(PDF_MIN_ZOOM, zoom));
}

/** The zoom that a request leads to, or null when it would change nothing. */
export function nextZoom(current: number, requested: number): number | null {
  const z = clampZoom(requested);
  return Math.abs(z - current) < MIN_ZOOM_CHANGE ? null : z;
}

/** Ctrl + wheel: lines count 33 pixels each; pixels and pages count as pixels. */
export function wheelZoom(zoom: number, deltaY: number, deltaMode: number): number {
  const delta = deltaMode === 1 ? deltaY * PIXELS_PER_LINE : deltaY;
  return zoom * Math.exp(-delta * WHEEL_RATE);
}

export function baseWidthFor(areaClientWidth: number): number {
  return Math.min(areaClientWidth - AREA_SIDE_ROOM, MAX_BASE_WIDTH);
}

export function pageWidthFor(baseWidth: number, zoom: number): number {
  return Math.max(MIN_PAGE_WIDTH, baseWidth * zoom);
}

/** "125%" at zoom 1.25; halves round upwards. */
export function zoomLabel(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

/**
 * The first of `count` page boxes whose bottom edge is at or below `y`, or the
 * last one when none is; -1 without boxes. Boxes stand in one column, so their
 * bottoms grow with the index and a binary search reads few of them.
 */
export function firstBoxReaching(count: number, bottomOf: (index: number) => number, y: number): number {
  if (count === 0) return -1;
  let lo = 0;
  let hi = count - 1;
  if (bottomOf(hi) < y) return hi;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (bottomOf(mid) >= y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The point that a zoom change must keep in place. */
export interface PdfZoomAnchor {
  pagina: number;
  fx: number;
  fy: number;
  mx: number;
  my: number;
}

/** Where the anchor point (ax, ay) lies in the page box and in the area. */
export function anchorAt(pagina: number, box: Box, area: Box, ax: number, ay: number): PdfZoomAnchor {
  return {
    pagina,
    fx: (ax - box.left) / box.width,
    fy: (ay - box.top) / box.height,
    mx: ax - area.left,
    my: ay - area.top,
  };
}

/** How far to scroll so that the anchored document point lies under the anchor point again. */
export function rescrollBy(anchor: PdfZoomAnchor, box: Box, area: Box): { dx: number; dy: number } {
  return {
    dx: box.left + anchor.fx * box.width - (area.left + anchor.mx),
    dy: box.top + anchor.fy * box.height - (area.top + anchor.my),
  };
}

/** Device pixels per CSS pixel of a page bitmap: the screen's ratio, at most 2 and at most 5000 px wide. */
export function bitmapScale(devicePixelRatio: number | undefined, pageWidth: number): number {
  const dpr = devicePixelRatio || 1;
  return Math.min(dpr, MAX_PIXEL_RATIO, PDF_MAX_CANVAS_WIDTH / pageWidth);
}
