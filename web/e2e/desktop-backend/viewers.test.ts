// A student opens each kind of material from its module in the real window:
// the circuit map with zoom at the pointer, navigation and the hand tool; a
// 500-page map drawn only near the view; the video through an expired
// address; the image with zoom and pan; a link and a kind this version does
// not know; and the texts of what cannot open.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { VIDEO_RENEWAL_INTERVAL_MS } from '../../viewers/VideoPlayer';
import type { Desktop } from '../desktop/harness';
import { keepScreenshot, requireBuild, startE2eBackend, type TestBackend } from './support';
import {
  addMaterial,
  DEMO,
  openFromModule,
  pagesOfSizes,
  replaceNextAddress,
  signedAddress,
  startStudentWindow,
  tallMap,
} from './viewerSupport';

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const LONG_MAP = 'd0000000-0000-4000-8000-0000000005a0';
const NOT_A_PDF = 'd0000000-0000-4000-8000-0000000005a1';
const NOT_AN_IMAGE = 'd0000000-0000-4000-8000-0000000005a2';
const UNKNOWN_KIND = 'd0000000-0000-4000-8000-0000000005a3';
const MIXED_PAGES = 'd0000000-0000-4000-8000-0000000005a4';
const HUGE_MAP = 'd0000000-0000-4000-8000-0000000005a5';
const SEED_LINK = 'd0000000-0000-4000-8000-000000000002';
const SEED_LINK_URL = 'https://pt.wikipedia.org/wiki/Mult%C3%ADmetro';
const VIDEO_PATH = 'a0000000-0000-4000-8000-000000000006/7b2e4d90-1c3a-4f68-9e05-2a8d6f4c1b37.mp4';
const MAP_PATH = 'a0000000-0000-4000-8000-000000000007/3f0a6c2e-9b1d-4e57-8a42-6d1c0b7e9f21.pdf';
const IMAGE_PATH = 'a0000000-0000-4000-8000-000000000006/dbcd710e-8821-461c-a970-d01cf7ad323e.png';

describe('material viewers in the desktop window', () => {
  let backend: TestBackend;
  let desktop: Desktop;
  // The system browser's stand-in writes down each address it is given.
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-opener-'));
  const opened = path.join(bin, 'opened.txt');
  const openedUrls = () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);

  const shot = (name: string) => keepScreenshot(desktop, name);
  const text = (selector: string) =>
    desktop.execute<string | null>(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
  /** Waits until no page of the reader waits to be drawn, three frames in a row. */
  const drawingSettled = () =>
    desktop.executeAsync(`const done = arguments[arguments.length - 1];
      let calm = 0;
      const look = () => {
        calm = document.querySelector('.leitor-pagina[data-pendente]') ? 0 : calm + 1;
        if (calm === 3) done(true);
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);`);
  /** Takes the window to each size the screens are checked at, and back. */
  const shotsAtBothSizes = async (name: string, ready: string) => {
    for (const [w, h] of [
      [380, 600],
      [1240, 820],
    ]) {
      await desktop.setWindowSize(w, h);
      await desktop.waitFor(`return window.innerWidth === ${w}`);
      await desktop.waitFor(ready);
      await sleep(300);
      await shot(`${name}-${w}x${h}`);
    }
  };

  beforeAll(async () => {
    requireBuild();
    backend = await startE2eBackend();
    await addMaterial(backend, {
      id: LONG_MAP,
      setor: DEMO.setorEsquemas,
      titulo: 'Mapa de 500 páginas',
      tipo: 'pdf',
      arquivo: 'mapa-500.pdf',
      bytes: tallMap(500),
      contentType: 'application/pdf',
    });
    await addMaterial(backend, {
      id: NOT_A_PDF,
      setor: DEMO.setorEsquemas,
      titulo: 'Arquivo que não é PDF',
      tipo: 'pdf',
      arquivo: 'nao-e-pdf.pdf',
      bytes: 'Isto é texto, não um PDF.\n',
      contentType: 'application/pdf',
    });
    await addMaterial(backend, {
      id: NOT_AN_IMAGE,
      setor: DEMO.setorUsb,
      titulo: 'Arquivo que não é imagem',
      tipo: 'imagem',
      arquivo: 'nao-e-imagem.png',
      bytes: 'Isto é texto, não uma imagem.\n',
      contentType: 'image/png',
    });
    await addMaterial(backend, {
      id: UNKNOWN_KIND,
      setor: DEMO.setorUsb,
      titulo: 'Aula em áudio',
      tipo: 'audio',
      arquivo: 'aula-em-audio.png',
      bytes: 'um formato que esta versão não conhece\n',
      contentType: 'image/png',
    });
    await addMaterial(backend, {
      id: MIXED_PAGES,
      setor: DEMO.setorEsquemas,
      titulo: 'Páginas de tamanhos diferentes',
      tipo: 'pdf',
      arquivo: 'tamanhos.pdf',
      // A4 portrait, A4 landscape, a long strip, A4 portrait
      bytes: pagesOfSizes([
        [595, 842],
        [842, 595],
        [300, 1200],
        [595, 842],
      ]),
      contentType: 'application/pdf',
    });
    await addMaterial(backend, {
      id: HUGE_MAP,
      setor: DEMO.setorEsquemas,
      titulo: 'Mapa de 1321 páginas',
      tipo: 'pdf',
      arquivo: 'mapa-1321.pdf',
      bytes: tallMap(1321),
      contentType: 'application/pdf',
    });
    fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
    desktop = await startStudentWindow(backend, { PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}` });
  });

  afterAll(async () => {
    await desktop?.stop();
    await backend?.stop();
    fs.rmSync(bin, { recursive: true, force: true });
  });

  it('reads the circuit map: page counter, Ctrl + wheel at the pointer, navigation and the hand tool', async () => {
    await openFromModule(desktop, DEMO.setorEsquemas, DEMO.mapaPesado);
    await desktop.waitFor('return document.querySelector(\'[data-pagina="1"][data-desenho]\')');
    expect(await text('.leitor-paginas')).toBe('Página 1 de 56');
    expect(await text('.leitor-zoom')).toBe('100%');

    // Ctrl + wheel over a point of page 1: that point of the document stays under the pointer.
    const zoom = await desktop.execute<{ before: number[]; after: number[]; prevented: boolean; plain: boolean }>(`
      const area = document.querySelector('.leitor-area');
      const box = () => document.querySelector('[data-pagina="1"]').getBoundingClientRect();
      const b = box();
      const x = b.left + b.width * 0.3, y = b.top + Math.min(b.height * 0.4, 300);
      const fx = (x - b.left) / b.width, fy = (y - b.top) / b.height;
      const wheel = (ctrlKey) => {
        const e = new WheelEvent('wheel', { deltaY: -100, deltaMode: 0, ctrlKey, clientX: x, clientY: y, bubbles: true, cancelable: true });
        document.elementFromPoint(x, y).dispatchEvent(e);
        return e.defaultPrevented;
      };
      const plain = wheel(false);
      const prevented = wheel(true);
      const a = box();
      return { before: [x, y], after: [a.left + fx * a.width, a.top + fy * a.height], prevented, plain };`);
    expect(zoom.plain).toBe(false);
    expect(zoom.prevented).toBe(true);
    // scroll positions are whole pixels: within one pixel
    expect(Math.abs(zoom.after[0] - zoom.before[0])).toBeLessThan(1);
    expect(Math.abs(zoom.after[1] - zoom.before[1])).toBeLessThan(1);
    expect(await text('.leitor-zoom')).toBe('116%');
    await shotsAtBothSizes('leitor-pdf', 'return document.querySelector(\'[data-pagina="1"][data-desenho]\')');

    // Navigation: the next page's top comes to 12 px below the area's top.
    await desktop.click('button[aria-label="Próxima página"]');
    await desktop.waitFor(`
      const area = document.querySelector('.leitor-area');
      const gap = document.querySelector('[data-pagina="2"]').getBoundingClientRect().top - area.getBoundingClientRect().top;
      return Math.abs(gap - 12) < 1.5 && document.querySelector('.leitor-paginas').textContent === 'Página 2 de 56';`);
    await desktop.click('button[aria-label="Página anterior"]');
    await desktop.waitFor("return document.querySelector('.leitor-paginas').textContent === 'Página 1 de 56'");
    await desktop.waitFor("return document.querySelector('button[aria-label=\"Página anterior\"]').disabled");

    // Hand tool: Space held and a drag moves the view by the drag.
    await desktop.execute(`
      const area = document.querySelector('.leitor-area');
      area.scrollTop = 400; area.scrollLeft = 60;
      window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', key: ' ', bubbles: true, cancelable: true }));`);
    await desktop.waitFor("return document.querySelector('.leitor-area').classList.contains('leitor-mao')");
    const moved = await desktop.execute<number[]>(`
      const area = document.querySelector('.leitor-area');
      const r = area.getBoundingClientRect();
      const x = r.left + 300, y = r.top + 300;
      const start = [area.scrollLeft, area.scrollTop];
      const pointer = (type, px, py) => area.dispatchEvent(new PointerEvent(type, { pointerId: 7, clientX: px, clientY: py, bubbles: true, cancelable: true, button: 0 }));
      pointer('pointerdown', x, y);
      pointer('pointermove', x - 40, y - 150);
      const moved = [area.scrollLeft - start[0], area.scrollTop - start[1]];
      pointer('pointerup', x - 40, y - 150);
      window.dispatchEvent(new KeyboardEvent('keyup', { code: 'Space', key: ' ', bubbles: true, cancelable: true }));
      return moved;`);
    expect(moved).toEqual([40, 150]);
    await desktop.waitFor("return !document.querySelector('.leitor-area').classList.contains('leitor-mao')");
  });

  it('keeps the page in view and its counter when pages above it take their own height', async () => {
    // What the reader shows: the page under the middle of the view, the
    // counter, and whether "Próxima página" can be pressed.
    const state = () =>
      desktop.execute<{ inView: number; counter: string | null; nextDisabled: boolean; heights: number[] }>(`
        const area = document.querySelector('.leitor-area');
        const r = area.getBoundingClientRect();
        const middle = r.top + area.clientHeight / 2;
        const boxes = [...document.querySelectorAll('[data-pagina]')];
        const inView = boxes.find((b) => b.getBoundingClientRect().bottom >= middle);
        return {
          inView: Number(inView?.dataset.pagina ?? boxes.length),
          counter: document.querySelector('.leitor-paginas').textContent,
          nextDisabled: document.querySelector('button[aria-label="Próxima página"]').disabled,
          heights: boxes.map((b) => Math.round(b.getBoundingClientRect().height)),
        };`);
    // No page waiting to be drawn and the view still, five frames in a row.
    const settled = () =>
      desktop.executeAsync(`const done = arguments[arguments.length - 1];
        const area = document.querySelector('.leitor-area');
        let calm = 0, last = -1;
        const look = () => {
          const still = area.scrollTop === last && !document.querySelector('.leitor-pagina[data-pendente]');
          last = area.scrollTop;
          calm = still ? calm + 1 : 0;
          if (calm === 5) done(true);
          else requestAnimationFrame(look);
        };
        requestAnimationFrame(look);`);

    // Scrolled to the end as soon as page 1 is drawn, before the long strip (page 3) is.
    await openFromModule(desktop, DEMO.setorEsquemas, MIXED_PAGES);
    await desktop.waitFor('return document.querySelector(\'[data-pagina="1"][data-desenho]\')');
    const atEnd = await desktop.execute<{ third: number; inView: number }>(`
      const area = document.querySelector('.leitor-area');
      area.scrollTop = area.scrollHeight;
      const boxes = [...document.querySelectorAll('[data-pagina]')];
      const r = area.getBoundingClientRect();
      const middle = r.top + area.clientHeight / 2;
      return {
        third: document.querySelector('[data-pagina="3"]').getBoundingClientRect().height,
        inView: Number(boxes.find((b) => b.getBoundingClientRect().bottom >= middle).dataset.pagina),
      };`);
    expect(atEnd.inView).toBe(4);
    await settled();
    const end = await state();
    // the strip took its own, much greater height, and the view stayed on the last page
    expect(end.heights[2]).toBeGreaterThan(atEnd.third * 2);
    expect(end).toMatchObject({ inView: 4, counter: 'Página 4 de 4', nextDisabled: true });
    await shot('leitor-tamanhos-fim');

    // Back one page at a time to the first: each arrives, and the counter with it.
    for (const page of [3, 2, 1]) {
      await desktop.click('button[aria-label="Página anterior"]');
      await desktop.waitFor(`return document.querySelector('.leitor-paginas').textContent === 'Página ${page} de 4'`);
      await settled();
      expect(await state()).toMatchObject({ inView: page, counter: `Página ${page} de 4`, nextDisabled: false });
    }
  });

  /** Scrolls the reader so that page `page`'s top edge is at the top of the view. */
  const bringToTop = (page: number) =>
    desktop.execute(`
      const area = document.querySelector('.leitor-area');
      const box = document.querySelector('[data-pagina="${page}"]');
      area.scrollTop += box.getBoundingClientRect().top - area.getBoundingClientRect().top - area.clientTop;`);

  it.each([
    ['a 1321-page map, page 700 at the top', HUGE_MAP, 700, 1321],
    ['four page sizes, the long strip at the top', MIXED_PAGES, 3, 4],
  ])('a resized window keeps the page in view and the point at its centre: %s', async (_label, id, page, total) => {
    // The page under the centre of the view, where that point lies in it, and the counter.
    const view = () =>
      desktop.execute<{ page: number; fx: number; fy: number; height: number; counter: string; width: number }>(`
        const area = document.querySelector('.leitor-area');
        const r = area.getBoundingClientRect();
        const x = r.left + area.clientLeft + area.clientWidth / 2, y = r.top + area.clientTop + area.clientHeight / 2;
        const box = [...document.querySelectorAll('[data-pagina]')].find((b) => b.getBoundingClientRect().bottom >= y);
        const b = box.getBoundingClientRect();
        return {
          page: Number(box.dataset.pagina),
          fx: (x - b.left) / b.width,
          fy: (y - b.top) / b.height,
          height: b.height,
          counter: document.querySelector('.leitor-paginas').textContent,
          width: b.width,
        };`);
    await desktop.setWindowSize(1240, 820);
    await desktop.waitFor('return window.innerWidth === 1240 && window.innerHeight === 820');
    await openFromModule(desktop, DEMO.setorEsquemas, id);
    await desktop.waitFor('return document.querySelector(\'[data-pagina="1"][data-desenho]\')');
    await bringToTop(page);
    await desktop.waitFor(`return document.querySelector('.leitor-paginas').textContent === 'Página ${page} de ${total}'`);
    await drawingSettled();
    // pages that took their own height have moved it: put it at the top again
    await bringToTop(page);
    await drawingSettled();
    const before = await view();
    expect(before).toMatchObject({ page, counter: `Página ${page} de ${total}` });

    for (const [width, height] of [
      [1000, 820],
      [1600, 700],
      [1240, 820],
    ]) {
      const previous = await view();
      await desktop.setWindowSize(width, height);
      await desktop.waitFor(`return window.innerWidth === ${width} && window.innerHeight === ${height}`);
      // the pages have taken the new width
      await desktop.waitFor(`const area = document.querySelector('.leitor-area');
        const box = document.querySelector('[data-pagina="${page}"]');
        return box.getBoundingClientRect().width === Math.min(area.clientWidth - 32, 1400);`);
      await drawingSettled();
      const after = await view();
      expect(after.width).not.toBe(previous.width);
      expect({ width, page: after.page, counter: after.counter }).toEqual({ width, page, counter: before.counter });
      // the same point of the page, within a pixel and a half
      expect(Math.abs(after.fy - before.fy) * after.height).toBeLessThan(1.5);
      expect(Math.abs(after.fx - before.fx) * after.width).toBeLessThan(1.5);
      await shot(`leitor-redimensionado-${id === HUGE_MAP ? 'mapa' : 'tamanhos'}-${width}x${height}`);
    }
  });

  it('draws the page in view first after a jump far down a 1321-page map', async () => {
    await openFromModule(desktop, DEMO.setorEsquemas, HUGE_MAP);
    await desktop.waitFor('return document.querySelector(\'[data-pagina="1"][data-desenho]\')');
    await drawingSettled();
    // The order in which pages get their bitmaps from the jump on, until page 1000 has one.
    const drawn = await desktop.executeAsync<{ order: number[]; near: number[] }>(`
      const done = arguments[arguments.length - 1];
      const area = document.querySelector('.leitor-area');
      const target = document.querySelector('[data-pagina="1000"]');
      const order = [];
      const observer = new MutationObserver((changes) => {
        for (const c of changes) if (c.target.dataset.desenho) order.push(Number(c.target.dataset.pagina));
        if (!target.dataset.desenho) return;
        observer.disconnect();
        const view = area.getBoundingClientRect();
        const near = [...area.querySelectorAll('[data-pagina]')].filter((b) => {
          const r = b.getBoundingClientRect();
          return r.bottom >= view.top - 1200 && r.top <= view.bottom + 1200;
        }).map((b) => Number(b.dataset.pagina));
        done({ order, near });
      });
      observer.observe(area, { subtree: true, attributes: true, attributeFilter: ['data-desenho'] });
      area.scrollTop += target.getBoundingClientRect().top - area.getBoundingClientRect().top - area.clientTop;`);
    // pages above and below the target are near enough to be drawn too, but after it
    expect(drawn.near).toEqual(expect.arrayContaining([999, 1000, 1001]));
    expect(drawn.order).toEqual([1000]);
    await drawingSettled();
    expect(await text('.leitor-paginas')).toBe('Página 1000 de 1321');
    await shot('leitor-salto-1000');
  });

  it('draws only the pages near the view of a 500-page map, and lets far bitmaps go', async () => {
    await openFromModule(desktop, DEMO.setorEsquemas, LONG_MAP);
    await desktop.waitFor('return document.querySelector(\'[data-pagina="1"][data-desenho]\')');
    expect(await text('.leitor-paginas')).toBe('Página 1 de 500');
    const drawnNearView = `
      const area = document.querySelector('.leitor-area');
      const view = area.getBoundingClientRect();
      return [...document.querySelectorAll('[data-desenho]')].map((b) => {
        const r = b.getBoundingClientRect();
        return [Number(b.dataset.pagina), Math.max(0, view.top - r.bottom, r.top - view.bottom)];
      });`;
    await drawingSettled();
    const atTop = await desktop.execute<[number, number][]>(drawnNearView);
    expect(atTop.length).toBeGreaterThan(0);
    expect(atTop.length).toBeLessThan(6);
    for (const [, distance] of atTop) expect(distance).toBeLessThanOrEqual(1200);

    await desktop.execute(`
      const area = document.querySelector('.leitor-area');
      const box = document.querySelector('[data-pagina="250"]');
      area.scrollTop += box.getBoundingClientRect().top - area.getBoundingClientRect().top;`);
    await desktop.waitFor('return document.querySelector(\'[data-pagina="250"][data-desenho]\')');
    await desktop.waitFor("return document.querySelector('.leitor-paginas').textContent === 'Página 250 de 500'");
    await drawingSettled();
    const inMiddle = await desktop.execute<[number, number][]>(drawnNearView);
    expect(inMiddle.map(([p]) => p)).not.toContain(1);
    expect(inMiddle.length).toBeLessThan(12);
    for (const [, distance] of inMiddle) expect(distance).toBeLessThanOrEqual(3 * 1200);
  });

  it('plays the video, and an expired address is renewed once and playback goes on from the same time', async () => {
    // The address the screen gets first has already expired.
    const expired = await signedAddress(backend, VIDEO_PATH, 1);
    await sleep(2100);
    expect((await fetch(expired)).ok).toBe(false);
    await replaceNextAddress(desktop, expired);
    await openFromModule(desktop, DEMO.setorUsb, DEMO.videoLongo);
    await desktop.waitFor('return window.__enderecos === 2 && document.querySelector("video")?.readyState >= 1');
    await desktop.execute('const v = document.querySelector("video"); v.muted = true; v.play();');
    // really decoded: frames come out and the time advances
    await desktop.waitFor(`const v = document.querySelector("video");
      return v.currentTime > 1.5 && v.videoWidth === 640 && v.getVideoPlaybackQuality().totalVideoFrames > 20;`);
    await shotsAtBothSizes('video', 'return document.querySelector("video").readyState >= 2');

    // Mid-play, more than 10 s after the first renewal, the address in use stops working.
    await desktop.waitFor('return document.querySelector("video").currentTime > 10.5');
    const before = await desktop.execute<number>(`const v = document.querySelector("video");
      const t = v.currentTime; window.__renovadoEm = Date.now(); v.dispatchEvent(new Event('error')); return t;`);
    await desktop.waitFor('return window.__enderecos === 3');
    await desktop.waitFor(`const v = document.querySelector("video");
      return !v.paused && v.currentTime > ${before + 1};`);
    const resumed = await desktop.execute<number>('return document.querySelector("video").currentTime');
    expect(resumed).toBeLessThan(before + 5);
    // A second error soon after asks for nothing: the next address asked for
    // is the one of an error once the interval has passed.
    const errorAt = `const t = Date.now(); document.querySelector("video").dispatchEvent(new Event("error")); return t;`;
    const soonAfter = await desktop.execute<number>(errorAt);
    await desktop.waitFor(`return Date.now() - window.__renovadoEm > ${VIDEO_RENEWAL_INTERVAL_MS}`);
    const later = await desktop.execute<number>(errorAt);
    await desktop.waitFor('return window.__enderecos === 4');
    const asked = await desktop.execute<number[]>('return window.__pedidosEm');
    expect(asked.filter((t) => t >= soonAfter).map((t) => t >= later)).toEqual([true]);
  });

  it('opens an image, zooms and pans it, and revokes its blob address on leaving', async () => {
    await desktop.execute(`
      window.__blobs = { made: [], revoked: [] };
      const make = URL.createObjectURL, revoke = URL.revokeObjectURL;
      URL.createObjectURL = (b) => { const u = make(b); window.__blobs.made.push(u); return u; };
      URL.revokeObjectURL = (u) => { window.__blobs.revoked.push(u); revoke(u); };`);
    await openFromModule(desktop, DEMO.setorUsb, DEMO.imagemUsb);
    await desktop.waitFor('const c = document.querySelector(".imagem-area canvas"); return c && !c.classList.contains("oculto")');
    await shotsAtBothSizes('imagem', 'const c = document.querySelector(".imagem-area canvas"); return c && c.width > 0');

    // The fitted image leaves the canvas fill at a corner or at the middle of an edge.
    const corner = `const c = document.querySelector(".imagem-area canvas");
      const px = c.getContext("2d").getImageData(2, 2, 1, 1).data;
      return [px[0], px[1], px[2]].join(",");`;
    const centre = `const c = document.querySelector(".imagem-area canvas");
      const px = c.getContext("2d").getImageData(Math.floor(c.width / 2), Math.floor(c.height / 2), 1, 1).data;
      return [px[0], px[1], px[2]].join(",");`;
    expect(await desktop.execute(corner)).toBe('5,8,11');
    for (let i = 0; i < 4; i++) await desktop.click('button[aria-label="Aumentar zoom"]');
    expect(await desktop.execute(corner)).not.toBe('5,8,11');

    // Dragging far to the right shows the fill where the image was.
    const centreBefore = await desktop.execute<string>(centre);
    await desktop.execute(`const c = document.querySelector(".imagem-area canvas");
      const r = c.getBoundingClientRect();
      const p = (t, x) => c.dispatchEvent(new PointerEvent(t, { pointerId: 3, clientX: x, clientY: r.top + 50, bubbles: true }));
      p("pointerdown", r.left + 10); p("pointermove", r.left + 10 + r.width * 3); p("pointerup", r.left + 10 + r.width * 3);`);
    expect(await desktop.execute(centre)).toBe('5,8,11');
    expect(centreBefore).not.toBe('5,8,11');
    await desktop.click('button[aria-label="Ajustar à tela"]');
    expect(await desktop.execute(corner)).toBe('5,8,11');
    expect(await desktop.execute(centre)).not.toBe('5,8,11');

    await desktop.click('.btn-voltar');
    await desktop.waitFor('return !document.querySelector(".imagem-area")');
    const blobs = await desktop.execute<{ made: string[]; revoked: string[] }>('return window.__blobs');
    expect(blobs.made).toHaveLength(1);
    expect(blobs.revoked).toEqual(blobs.made);
  });

  it('a link opens in the system browser, and a kind this version does not know asks for the update', async () => {
    // A link's card opens the browser by itself; the link's own address shows the notice.
    await desktop.execute(`location.hash = '#/material/${SEED_LINK}'`);
    await desktop.waitFor('return document.querySelector(".material-titulo h1")');
    expect(await text('.selo-tipo')).toBe('Link');
    expect(await text('.pagina-material .estado span')).toBe('Este material abre no navegador.');
    await desktop.click('.pagina-material .estado .btn-pri');
    for (let i = 0; i < 100 && openedUrls().length === 0; i++) await sleep(50);
    expect(openedUrls()).toEqual([SEED_LINK_URL]);

    await openFromModule(desktop, DEMO.setorUsb, UNKNOWN_KIND);
    expect(await desktop.execute('return document.querySelector(".selo-tipo").className')).toBe('selo-tipo selo-audio');
    expect(await text('.selo-tipo')).toBe('');
    expect(await text('.pagina-material .estado strong')).toBe('Atualize o Orvane Dezi');
    expect(await text('.pagina-material .estado span')).toBe(
      'Este material precisa da versão mais nova do app. Instale a atualização e abra de novo.',
    );
    await shot('material-desconhecido-1240x820');
  });

  it.each([
    ['an expired map address', 'pdf', DEMO.setorEsquemas, DEMO.mapaPesado, MAP_PATH, 'Não foi possível abrir o PDF. Verifique sua internet e tente de novo.'],
    ['a file that is not a PDF', 'pdf', DEMO.setorEsquemas, NOT_A_PDF, null, 'Não foi possível abrir o PDF. Verifique sua internet e tente de novo.'],
    ['an expired image address', 'imagem', DEMO.setorUsb, DEMO.imagemUsb, IMAGE_PATH, 'Não foi possível abrir a imagem. Verifique sua internet.'],
    ['a file that is not an image', 'imagem', DEMO.setorUsb, NOT_AN_IMAGE, null, 'Não foi possível abrir a imagem.'],
  ])('%s shows its text', async (_label, tipo, setor, id, expirePath, message) => {
    let expired: string | null = null;
    if (expirePath) {
      expired = await signedAddress(backend, expirePath, 1);
      await sleep(2100);
    }
    await replaceNextAddress(desktop, expired);
    await openFromModule(desktop, setor, id);
    await desktop.waitFor('return document.querySelector(".leitor .estado.erro")');
    expect(await text('.leitor .estado.erro')).toBe(message);
    expect(await desktop.execute('return document.querySelectorAll(".leitor .estado.erro button").length')).toBe(0);
    if (tipo === 'pdf') {
      expect(await text('.leitor-paginas')).toBe('Abrindo…');
      expect(
        await desktop.execute(
          'return ["Página anterior", "Próxima página"].map((n) => document.querySelector(`button[aria-label="${n}"]`).disabled)',
        ),
      ).toEqual([true, true]);
    }
  });

  it('a page whose drawing ends after the reader has jumped far away keeps no bitmap', async () => {
    // The jump comes as page 1 is drawn or a few milliseconds later, while the
    // next page is being drawn; where that drawing ends against the jump varies
    // from try to try, so several tries are made.
    for (const delay of [-1, 0, 10, 20, -1, 0, 10, 20]) {
      await openFromModule(desktop, DEMO.setorEsquemas, LONG_MAP);
      const far = await desktop.executeAsync<{ page: number; distance: number; desenho: string | null; size: number[] }[]>(`
        const done = arguments[arguments.length - 1];
        const delay = arguments[0];
        const area = document.querySelector('.leitor-area');
        const target = () => document.querySelector('[data-pagina="450"]');
        const jump = () => {
          if (!document.querySelector('[data-pagina="1"][data-desenho]')) return;
          jumped.disconnect();
          if (delay < 0) jumpNow();
          else setTimeout(jumpNow, delay);
        };
        const jumpNow = () => {
          area.scrollTop += target().getBoundingClientRect().top - area.getBoundingClientRect().top;
          // pages are drawn one at a time: once page 450 is drawn, the drawing under way at the jump has ended
          const settled = new MutationObserver(() => {
            if (!target().dataset.desenho) return;
            settled.disconnect();
            const view = area.getBoundingClientRect();
            done([...document.querySelectorAll('[data-pagina]')].flatMap((b) => {
              const r = b.getBoundingClientRect();
              const distance = Math.max(0, view.top - r.bottom, r.top - view.bottom);
              const c = b.querySelector('canvas');
              return distance > 3 * 1200 && (b.dataset.desenho || (c && c.width * c.height > 300 * 150))
                ? [{ page: Number(b.dataset.pagina), distance, desenho: b.dataset.desenho ?? null, size: c && [c.width, c.height] }]
                : [];
            }));
          });
          settled.observe(area, { subtree: true, attributes: true, attributeFilter: ['data-desenho'] });
        };
        const jumped = new MutationObserver(jump);
        jumped.observe(area, { subtree: true, attributes: true, attributeFilter: ['data-desenho'] });
        jump();`, delay);
      // a canvas never drawn keeps the platform's 300 × 150 default; none holds a page
      expect({ delay, far }).toEqual({ delay, far: [] });
      await desktop.execute("location.hash = '#/inicio'");
    }
  });
});
