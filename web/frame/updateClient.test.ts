import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../api/host/fakeBridge.test-support';
import { UNTIL_IT_HOLDS } from './deferred.test-support';
import { checkForUpdate } from './updateClient';

afterEach(() => FakeBridge.uninstall());

const info = (body: string | null) => ({
  rid: 3,
  currentVersion: '0.3.6',
  version: '0.4.0',
  date: null,
  body,
  rawJson: {},
});

function channelOf(bridge: FakeBridge): number {
  const call = bridge.calls.find((c) => c.cmd === 'plugin:updater|download_and_install');
  if (!call) return NaN;
  return Number(String((call.args as { onEvent: string }).onEvent).split(':')[1]);
}


describe('checkForUpdate', () => {
  it('answers none outside the desktop host without asking anything', async () => {
    (globalThis as { window?: unknown }).window ??= globalThis;
    expect(await checkForUpdate()).toBeNull();
  });

  it('wraps the host answer as an offer, with empty notes for none', async () => {
    const bridge = new FakeBridge().install();
    bridge.answer = () => info(null);
    const offer = await checkForUpdate();
    expect([offer?.versao, offer?.notas]).toEqual(['0.4.0', '']);
    bridge.answer = () => null;
    expect(await checkForUpdate()).toBeNull();
  });

  it('rejects when the host request fails', async () => {
    const bridge = new FakeBridge().install();
    bridge.answer = () => {
      throw 'could not fetch the release manifest';
    };
    await expect(checkForUpdate()).rejects.toBe('could not fetch the release manifest');
  });

  it.each([
    ['a known size', 200, [0, 0.25, 1, 1]],
    ['no length', null, [null, null, null, 1]],
    ['a length of 0', 0, [null, null, null, 1]],
  ])('reports progress with %s, then asks for the restart', async (_n, length, expected) => {
    const bridge = new FakeBridge().install();
    bridge.answer = () => info('Notas');
    const offer = (await checkForUpdate())!;
    bridge.answer = undefined;
    const seen: (number | null)[] = [];
    const done = offer.instalar((p) => seen.push(p));
    const id = await vi.waitFor(() => {
      const found = channelOf(bridge);
      if (!Number.isFinite(found)) throw new Error('no download yet');
      return found;
    }, UNTIL_IT_HOLDS);
    const push = (index: number, message: unknown) => bridge.runCallback(id, { index, message });
    push(0, { event: 'Started', data: { contentLength: length } });
    push(1, { event: 'Progress', data: { chunkLength: 50 } });
    push(2, { event: 'Progress', data: { chunkLength: 150 } });
    push(3, { event: 'Finished' });
    bridge.calls.find((c) => c.cmd === 'plugin:updater|download_and_install')!.resolve(null);
    const restart = await vi.waitFor(() => {
      const call = bridge.calls.find((c) => c.cmd === 'plugin:process|restart');
      if (!call) throw new Error('no restart yet');
      return call;
    }, UNTIL_IT_HOLDS);
    restart.resolve(null);
    await done;
    expect(seen).toEqual(expected);
  });

  it('fails the install when the host refuses the download', async () => {
    const bridge = new FakeBridge().install();
    bridge.answer = () => info('Notas');
    const offer = (await checkForUpdate())!;
    bridge.answer = (cmd) => {
      if (cmd === 'plugin:updater|download_and_install') throw 'The signature verification failed';
      return null;
    };
    await expect(offer.instalar(() => {})).rejects.toBe('The signature verification failed');
    expect(bridge.calls.some((c) => c.cmd === 'plugin:process|restart')).toBe(false);
  });
});
