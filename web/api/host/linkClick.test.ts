// @vitest-environment jsdom
// The link-opener's page script: which clicks go to the system's opener.
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';

const script = fs.readFileSync(
  path.resolve(import.meta.dirname, '../../../host/src/plugins/opener/link_click.js'),
  'utf8',
);

const opened: unknown[] = [];

beforeAll(() => {
  Object.defineProperty(window, '__ORVANE_IPC__', {
    value: {
      invoke: (cmd: string, args: unknown) => {
        opened.push([cmd, args]);
        return Promise.reject('Not allowed to open url');
      },
    },
  });
  window.eval(script);
});

afterEach(() => {
  document.body.innerHTML = '';
  document.head.querySelectorAll('base').forEach((b) => b.remove());
  opened.length = 0;
});

interface Case {
  name: string;
  html: string;
  base?: string;
  init?: MouseEventInit;
  taken: string | null;
}

const cases: Case[] = [
  { name: '_blank https link', html: '<a href="https://orvane.com.br/a" target="_blank">x</a>', taken: 'https://orvane.com.br/a' },
  { name: 'plain link without modifiers', html: '<a href="https://orvane.com.br/a">x</a>', taken: null },
  { name: 'Ctrl-click on an https link', html: '<a href="https://orvane.com.br/a">x</a>', init: { ctrlKey: true }, taken: 'https://orvane.com.br/a' },
  { name: 'Shift-click on a mailto link', html: '<a href="mailto:a@b.com">x</a>', init: { shiftKey: true }, taken: 'mailto:a@b.com' },
  // An in-page link on an http origin is taken over; the host's scope then refuses it.
  {
    name: 'Ctrl-click on an in-page link of an http origin',
    html: '<a href="#/historico">x</a>',
    init: { ctrlKey: true },
    taken: new URL('#/historico', location.href).href,
  },
  { name: 'middle button', html: '<a href="https://orvane.com.br/" target="_blank">x</a>', init: { button: 1 }, taken: null },
  { name: 'Alt held', html: '<a href="https://orvane.com.br/" target="_blank">x</a>', init: { altKey: true }, taken: null },
  { name: 'Meta held', html: '<a href="https://orvane.com.br/" target="_blank">x</a>', init: { metaKey: true }, taken: null },
  { name: 'base target _blank', html: '<a href="https://orvane.com.br/b">x</a>', base: '_blank', taken: 'https://orvane.com.br/b' },
  { name: 'own _self beats base _blank', html: '<a href="https://orvane.com.br/b" target="_self">x</a>', base: '_blank', taken: null },
  { name: 'a click inside the link', html: '<a href="tel:+5511999" target="_blank"><span id="t">x</span></a>', taken: 'tel:+5511999' },
  { name: 'file link left to the web view', html: '<a href="file:///etc/passwd" target="_blank">x</a>', taken: null },
  { name: 'link without href', html: '<a target="_blank">x</a>', taken: null },
  { name: 'capital scheme normalised', html: '<a href="HTTPS://Orvane.com.br/C" target="_blank">x</a>', taken: 'https://orvane.com.br/C' },
];

describe('link-click script', () => {
  it.each(cases)('$name', ({ html, base, init, taken }) => {
    if (base) {
      const b = document.createElement('base');
      b.setAttribute('target', base);
      document.head.appendChild(b);
    }
    document.body.innerHTML = html;
    const target = document.getElementById('t') ?? document.querySelector('a')!;
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
    target.dispatchEvent(event);
    if (taken) {
      expect(opened).toEqual([['plugin:opener|open_url', { url: taken }]]);
      expect(event.defaultPrevented).toBe(true);
    } else {
      expect(opened).toEqual([]);
    }
  });

  it('ignores a click whose default was already prevented', () => {
    document.body.innerHTML = '<a href="https://orvane.com.br/" target="_blank">x</a>';
    const a = document.querySelector('a')!;
    a.addEventListener('click', (e) => e.preventDefault());
    a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    expect(opened).toEqual([]);
  });
});
