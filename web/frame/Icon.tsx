import type { ReactElement } from 'react';

// Each glyph is drawn on a 24×24 grid with strokes only: "M…" texts are paths,
// c(x, y, r) circles and r(x, y, w, h, rx) rounded rectangles.
type Part = string | { c: [number, number, number] } | { r: [number, number, number, number, number] };

const c = (x: number, y: number, rad: number): Part => ({ c: [x, y, rad] });
const r = (x: number, y: number, w: number, h: number, rx: number): Part => ({ r: [x, y, w, h, rx] });

const LINK = ['M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1', 'M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1'];
const EYE = ['M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z', c(12, 12, 3)];
const CORNER_STRIKE = 'M3 3l18 18';

const GLYPHS: Record<string, Part[]> = {
  power: ['M12 3v9', 'M6.3 6.3a8 8 0 1 0 11.4 0'],
  restart: ['M4 12a8 8 0 1 0 2.4-5.7', 'M4 4v4.5h4.5'],
  bolt: ['M13 2 4 14h7l-1 8 9-12h-7l1-8z'],
  gauge: ['M3.5 18a8.5 8.5 0 0 1 17 0', 'M12 18l4.5-5.5', 'M3.5 18h17'],
  screen: [r(6, 2, 12, 20, 2.5), 'M10 18.5h4'],
  sun: [c(12, 12, 4), 'M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4'],
  touch: [
    'M9 12V5a1.5 1.5 0 0 1 3 0v6',
    'M12 10.5a1.5 1.5 0 0 1 3 0v1',
    'M15 11a1.5 1.5 0 0 1 3 0v3.5a7 7 0 0 1-7 7h-.6a6 6 0 0 1-4.8-2.4L3.7 16a1.5 1.5 0 0 1 2.3-1.9L9 17',
  ],
  signal: ['M5 20v-3', 'M10 20v-6', 'M15 20v-9', 'M20 20V5'],
  sim: ['M7 2h7l5 5v13a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2z', r(8.5, 11, 7, 7, 1)],
  wifi: ['M2 8.5a15 15 0 0 1 20 0', 'M5 12a10 10 0 0 1 14 0', 'M8.5 15.5a5 5 0 0 1 7 0', 'M12 19h.01'],
  memory: [
    r(6, 6, 12, 12, 1.5),
    r(9.5, 9.5, 5, 5, 0.5),
    'M9 2v4M15 2v4M9 18v4M15 18v4M2 9h4M2 15h4M18 9h4M18 15h4',
  ],
  meter: [r(5, 2, 14, 20, 2), r(8, 5, 8, 5, 1), c(12, 15.5, 3), 'M12 15.5l1.6-1.6'],
  map: ['M9 4 3 6v14l6-2 6 2 6-2V4l-6 2-6-2z', 'M9 4v14', 'M15 6v14'],
  chip: [
    r(5, 5, 14, 14, 2),
    'M9 2v3M12 2v3M15 2v3M9 19v3M12 19v3M15 19v3M2 9h3M2 12h3M2 15h3M19 9h3M19 12h3M19 15h3',
  ],
  home: ['M3 10.5 12 3l9 7.5', 'M5 9v11h14V9', 'M10 20v-6h4v6'],
  history: ['M3 12a9 9 0 1 0 2.6-6.4', 'M3 4v5h5', 'M12 7.5V12l3 2'],
  user: [c(12, 8, 4), 'M4 21a8 8 0 0 1 16 0'],
  shield: ['M12 3 4 6v6c0 5 3.4 8 8 9 4.6-1 8-4 8-9V6l-8-3z', 'M8.5 12l2.5 2.5 4.5-5'],
  search: [c(11, 11, 7), 'M20 20l-4-4'],
  back: ['M15 5l-7 7 7 7'],
  next: ['M9 5l7 7-7 7'],
  check: ['M4 12.5l5 5L20 6.5'],
  info: [c(12, 12, 9), 'M12 11v6', 'M12 7.5h.01'],
  alert: ['M12 3.5 2.5 20h19L12 3.5z', 'M12 10v4', 'M12 17h.01'],
  list: ['M8 6h13M8 12h13M8 18h13', 'M3.5 6h.01M3.5 12h.01M3.5 18h.01'],
  logout: ['M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4', 'M16 17l5-5-5-5', 'M21 12H9'],
  plus: ['M12 5v14M5 12h14'],
  upload: ['M12 15V3', 'M7 8l5-5 5 5', 'M4 15v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4'],
  more: [c(12, 5, 1), c(12, 12, 1), c(12, 19, 1)],
  close: ['M6 6l12 12M18 6 6 18'],
  mail: [r(3, 5, 18, 14, 2), 'M3 7l9 6 9-6'],
  device: [r(3, 4, 18, 12, 2), 'M12 16v4', 'M8 20h8'],
  trash: ['M4 7h16', 'M10 11v6M14 11v6', 'M6 7l1 13a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-13', 'M9 7V4h6v3'],
  link: LINK,
  unlink: [...LINK, CORNER_STRIKE],
  lightbulb: ['M9 18h6', 'M10 21h4', 'M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 2.1h5c0-.9.4-1.6 1-2.1A6 6 0 0 0 12 3z'],
  file: ['M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8l-5-5z', 'M14 3v5h5', 'M9 13h6M9 17h4'],
  play: [r(3, 4, 18, 16, 3), 'M10 9v6l5-3-5-3z'],
  eye: EYE,
  eyeoff: [...EYE, CORNER_STRIKE],
  up: ['M5 15l7-7 7 7'],
  down: ['M5 9l7 7 7-7'],
  edit: ['M4 20h4L19 9l-4-4L4 16v4z', 'M13.5 6.5l4 4'],
  expand: ['M14 4h6v6', 'M20 4l-7 7', 'M10 20H4v-6', 'M4 20l7-7'],
  folder: ['M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6z'],
  image: [r(3, 4, 18, 16, 2), c(8.5, 9.5, 1.5), 'M21 16l-5-5-9 9'],
  external: ['M14 4h6v6', 'M20 4l-9 9', 'M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5'],
  usb: ['M12 4v13', 'M10 6l2-2 2 2', 'M12 13.5l-5-3V8', c(7, 7, 1), 'M12 15.5l5-3V10', r(15.8, 7.8, 2.4, 2.4, 0.3), c(12, 19, 2)],
  layers: ['M12 3 2 8l10 5 10-5-10-5z', 'M2 12.5l10 5 10-5', 'M2 17l10 5 10-5'],
  book: ['M4 19.5V5a2 2 0 0 1 2-2h14v14H6.5A2.5 2.5 0 0 0 4 19.5z', 'M4 19.5A2.5 2.5 0 0 0 6.5 22H20v-5'],
};

/** The glyph names, in the set's order. */
export const ICON_NAMES = Object.keys(GLYPHS);

function drawPart(part: Part, key: number): ReactElement {
  if (typeof part === 'string') return <path key={key} d={part} />;
  if ('c' in part) return <circle key={key} cx={part.c[0]} cy={part.c[1]} r={part.c[2]} />;
  const [x, y, width, height, rx] = part.r;
  return <rect key={key} x={x} y={y} width={width} height={height} rx={rx} />;
}

export interface IconProps {
  nome: string;
  tamanho?: number;
  className?: string;
}

/** A glyph of the set; an unknown name draws "chip". */
export function Icon({ nome, tamanho = 20, className }: IconProps) {
  const parts = Object.hasOwn(GLYPHS, nome) ? GLYPHS[nome] : GLYPHS.chip;
  return (
    <svg
      width={tamanho}
      height={tamanho}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      className={className}
    >
      {parts.map(drawPart)}
    </svg>
  );
}
