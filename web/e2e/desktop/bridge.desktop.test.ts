// The page bridge in the real window: the call route, the link opener with a
// stand-in system opener on the PATH, and channel order.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type Desktop, startDesktop } from './harness';

const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../dist/assets');

describe('page bridge in the desktop window', () => {
  let desktop: Desktop;
  let bin: string;
  let opened: string;

  beforeAll(async () => {
    bin = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-opener-'));
    opened = path.join(bin, 'opened.txt');
    fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, {
      mode: 0o755,
    });
    desktop = await startDesktop({ env: { PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}` } });
  });

  afterAll(async () => {
    await desktop?.stop();
    fs.rmSync(bin, { recursive: true, force: true });
  });

  const openedUrls = () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);

  async function waitForOpened(count: number): Promise<string[]> {
    const end = Date.now() + 5000;
    while (openedUrls().length < count && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
    return openedUrls();
  }

  it('answers calls through the message scheme, refusals as text', async () => {
    const result = await desktop.executeAsync<[unknown, string[]]>(`
      const done = arguments[arguments.length - 1];
      const warnings = [];
      const warn = console.warn;
      console.warn = (...a) => warnings.push(a.join(' '));
      window.__ORVANE_IPC__.invoke('plugin:process|exit').then(
        (v) => ['ok', v], (e) => ['error', e]).then((r) => { console.warn = warn; done([r, warnings]); });
    `);
    expect(result).toEqual([['error', 'Command plugin:process|exit not allowed by ACL'], []]);
  });

  it('hands a target="_blank" https link to the system opener', async () => {
    await desktop.execute(`
      const a = document.createElement('a');
      a.id = 'externo';
      a.href = 'https://orvane.com.br/curso?a=1';
      a.target = '_blank';
      a.textContent = 'Curso';
      a.style = 'position:fixed;top:10px;left:10px;z-index:9999;font-size:30px;background:#fff';
      document.body.appendChild(a);
    `);
    await desktop.click('#externo');
    expect(await waitForOpened(1)).toEqual(['https://orvane.com.br/curso?a=1']);
    expect(await desktop.url()).toBe('orvane://localhost/index.html');
  });

  it('opens nothing and stays on the screen for a Ctrl- or Shift-click on an in-app link or an http link', async () => {
    const before = openedUrls();
    await desktop.execute(`window.__mesmaPagina = true; location.hash = '#/perfil'`);
    const clicks = await desktop.execute<[string, boolean][]>(`
      const links = [['interno', '#/inicio', 'ctrlKey'], ['interno-shift', '#/historico', 'shiftKey'],
        ['http', 'http://orvane.com.br/', 'ctrlKey']];
      return links.map(([id, href, key]) => {
        const a = document.createElement('a');
        a.id = id;
        a.href = href;
        document.body.appendChild(a);
        const event = new MouseEvent('click', { bubbles: true, cancelable: true, [key]: true });
        a.dispatchEvent(event);
        return [id, event.defaultPrevented];
      });
    `);
    expect(clicks).toEqual([['interno', true], ['interno-shift', true], ['http', true]]);
    // Calls reach the opener in order: once a later https link has arrived, any
    // of the clicks above would have arrived before it.
    await desktop.execute(`
      const a = document.createElement('a');
      a.href = 'https://orvane.com.br/depois';
      a.target = '_blank';
      document.body.appendChild(a);
      a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    `);
    expect(await waitForOpened(before.length + 1)).toEqual([...before, 'https://orvane.com.br/depois']);
    // Still the same page and the same screen: nothing opened, replaced or moved it.
    expect(await desktop.execute('return window.__mesmaPagina === true')).toBe(true);
    expect(await desktop.url()).toBe('orvane://localhost/index.html#/perfil');
  });

  it('stays up after calls nested too deep on either route, refusing the one it can answer', async () => {
    const result = await desktop.executeAsync<unknown[]>(`
      const done = arguments[arguments.length - 1];
      const ipc = window.__ORVANE_IPC__;
      const deep = (n) => '['.repeat(n) + ']'.repeat(n);
      const answer = (p) => p.then((v) => ['ok', v], (e) => ['error', String(e)]);
      // No key needed: the fallback route reads the message before checking it.
      window.ipc.postMessage('{"callback":1,"error":2,"payload":' + deep(50000) + '}');
      // The key, as any page script can take it from the bridge's own request.
      const original = window.fetch;
      let headers;
      window.fetch = (url, init) => {
        headers = init.headers;
        return original(url, init);
      };
      answer(ipc.invoke('plugin:process|exit')).then(async () => {
        window.fetch = original;
        const response = await fetch('orvane-ipc://localhost/' + encodeURIComponent('plugin:updater|download_and_install'), {
          method: 'POST',
          headers,
          body: '{"onEvent":' + deep(300000) + ',"rid":1}',
        });
        const refused = [response.headers.get('Orvane-Outcome'), await response.text()];
        done([refused, await answer(ipc.invoke('plugin:process|exit'))]);
      }, (e) => done(String(e)));
    `);
    expect(result).toEqual([
      ['error', "the call's arguments nest deeper than 32 levels"],
      ['error', 'Command plugin:process|exit not allowed by ACL'],
    ]);
  });

  it('delivers channel messages to the listener in sending order', async () => {
    const core = fs.readdirSync(dist).find((f) => /^core-.*\.js$/.test(f));
    expect(core).toBeTruthy();
    const seen = await desktop.executeAsync<string[]>(`
      const done = arguments[arguments.length - 1];
      // Scripts run by the driver have no base address: import by the full one.
      import('orvane://localhost/assets/${core}').then((m) => {
        const Channel = Object.values(m).find((v) => typeof v === 'function' && v.prototype && 'toJSON' in v.prototype);
        const seen = [];
        const channel = new Channel((message) => seen.push(message));
        const ipc = window.__ORVANE_IPC__;
        ipc.runCallback(channel.id, { index: 1, message: 'segunda' });
        ipc.runCallback(channel.id, { index: 2, end: true });
        ipc.runCallback(channel.id, { index: 0, message: 'primeira' });
        done(seen);
      }, (e) => done(String(e)));
    `);
    expect(seen).toEqual(['primeira', 'segunda']);
  });

  it('gives a page of another origin the same refusal for the channel-data fetch as for any command', async () => {
    await desktop.navigate('data:text/html,<title>outra</title><p>outra origem</p>');
    await desktop.waitFor('return document.title === "outra" && document.readyState === "complete"');
    const answers = await desktop.executeAsync<string[][]>(`
      const done = arguments[arguments.length - 1];
      const ipc = window.__ORVANE_IPC__;
      const ask = (cmd, options) => ipc.invoke(cmd, {}, options).then((v) => ['ok', v], (e) => ['error', String(e)]);
      Promise.all([
        ask(ipc.fetchChannelDataCommand, { headers: [['Orvane-Channel-Data', '1']] }),
        ask('plugin:updater|check'),
      ]).then(done);
    `);
    expect(answers).toEqual([
      ['error', 'Command plugin:__orvane_channel__|fetch not allowed by ACL'],
      ['error', 'Command plugin:updater|check not allowed by ACL'],
    ]);
  });
});
