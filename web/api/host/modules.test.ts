import { afterEach, describe, expect, it } from 'vitest';
import { FakeBridge } from './fakeBridge.test-support';
import { hostOpenUrl, openUrl } from './opener';
import { relaunch } from './process';
import { check, type DownloadEvent } from './updater';

afterEach(() => FakeBridge.uninstall());

const info = {
  rid: 5,
  currentVersion: '0.3.6',
  version: '0.4.0',
  date: '2025-03-01T10:20:30.123Z',
  body: 'Novos guias',
  rawJson: { version: '0.4.0' },
};

describe('updater module', () => {
  it('checks without headers and wraps an answer as an update object', async () => {
    const bridge = new FakeBridge().install();
    bridge.answer = () => info;
    const update = await check();
    expect(bridge.calls[0].cmd).toBe('plugin:updater|check');
    expect(bridge.calls[0].args).toEqual({});
    expect(update?.rid).toBe(5);
    expect([update?.version, update?.body, update?.currentVersion]).toEqual(['0.4.0', 'Novos guias', '0.3.6']);
  });

  it('passes the caller headers as name-value pairs', async () => {
    const bridge = new FakeBridge().install();
    bridge.answer = () => null;
    expect(await check({ headers: { 'X-Canal': 'beta' } })).toBeNull();
    expect(bridge.calls[0].args).toEqual({ headers: [['X-Canal', 'beta']] });
  });

  it('downloads and installs with a channel of download events', async () => {
    const bridge = new FakeBridge().install();
    bridge.answer = () => info;
    const update = await check();
    bridge.answer = undefined;
    const events: DownloadEvent[] = [];
    const done = update!.downloadAndInstall((e) => events.push(e));
    const call = bridge.calls[1];
    expect(call.cmd).toBe('plugin:updater|download_and_install');
    const channelId = Number(String((call.args as { onEvent: string }).onEvent).split(':')[1]);
    expect(call.args).toEqual({ onEvent: `__CHANNEL__:${channelId}`, rid: 5 });
    bridge.runCallback(channelId, { index: 0, message: { event: 'Started', data: { contentLength: 10 } } });
    bridge.runCallback(channelId, { index: 1, message: { event: 'Finished' } });
    call.resolve(null);
    await done;
    expect(events.map((e) => e.event)).toEqual(['Started', 'Finished']);
  });
});

describe('process and opener modules', () => {
  it('restart sends the bare command', async () => {
    const bridge = new FakeBridge().install();
    bridge.answer = () => null;
    await relaunch();
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([['plugin:process|restart', {}]]);
  });

  it('opening sends the address and the application when one is named', async () => {
    const bridge = new FakeBridge().install();
    bridge.answer = () => null;
    await hostOpenUrl('https://orvane.com.br/');
    await openUrl('https://orvane.com.br/', 'firefox');
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { url: 'https://orvane.com.br/' },
      { url: 'https://orvane.com.br/', with: 'firefox' },
    ]);
  });
});
