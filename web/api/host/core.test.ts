import { afterEach, describe, expect, it, vi } from 'vitest';
import { Channel, Resource, invoke } from './core';
import { FakeBridge } from './fakeBridge.test-support';

afterEach(() => {
  FakeBridge.uninstall();
  vi.useRealTimers();
});

describe('Channel', () => {
  it.each([
    ['in order', [0, 1, 2]],
    ['one early', [1, 0, 2]],
    ['reversed', [2, 1, 0]],
  ])('hands messages to the listener in sending order (%s)', (_name, arrival) => {
    const bridge = new FakeBridge().install();
    const seen: string[] = [];
    const channel = new Channel<string>((m) => seen.push(m));
    for (const i of arrival) bridge.runCallback(channel.id, { index: i, message: `m${i}` });
    expect(seen).toEqual(['m0', 'm1', 'm2']);
  });

  it('removes its callback once everything up to the end has been delivered', () => {
    const bridge = new FakeBridge().install();
    const seen: number[] = [];
    const channel = new Channel<number>((m) => seen.push(m));
    bridge.runCallback(channel.id, { index: 1, message: 1 });
    bridge.runCallback(channel.id, { index: 2, end: true });
    expect(bridge.callbacks.has(channel.id)).toBe(true);
    bridge.runCallback(channel.id, { index: 0, message: 0 });
    expect(seen).toEqual([0, 1]);
    expect(bridge.callbacks.has(channel.id)).toBe(false);
  });

  it('fetches a large message and delivers it under its own index', async () => {
    const bridge = new FakeBridge().install();
    const seen: string[] = [];
    const channel = new Channel<string>((m) => seen.push(m));
    bridge.runCallback(channel.id, { index: 0, fetch: 7 });
    bridge.runCallback(channel.id, { index: 1, message: 'small' });
    expect(seen).toEqual([]);
    const fetchCall = bridge.calls[0];
    expect(fetchCall.cmd).toBe(bridge.fetchChannelDataCommand);
    expect(fetchCall.options?.headers).toEqual([['Orvane-Channel-Data', '7']]);
    fetchCall.resolve('x'.repeat(9000));
    await Promise.resolve();
    await Promise.resolve();
    expect(seen).toEqual(['x'.repeat(9000), 'small']);
  });

  it('keeps delivering after a listener throws, and rethrows outside the delivery', () => {
    vi.useFakeTimers();
    const bridge = new FakeBridge().install();
    const seen: number[] = [];
    const channel = new Channel<number>((m) => {
      seen.push(m);
      if (m === 0) throw new Error('listener failed');
    });
    bridge.runCallback(channel.id, { index: 0, message: 0 });
    bridge.runCallback(channel.id, { index: 1, message: 1 });
    expect(seen).toEqual([0, 1]);
    expect(() => vi.runAllTimers()).toThrow('listener failed');
  });

  it('travels in arguments as its callback number', async () => {
    const bridge = new FakeBridge().install();
    bridge.answer = () => null;
    const channel = new Channel();
    await invoke('plugin:updater|download_and_install', { onEvent: channel, rid: 3 });
    expect(bridge.calls[0].args).toEqual({ onEvent: `__CHANNEL__:${channel.id}`, rid: 3 });
  });
});

describe('Resource', () => {
  it('releases its handle through the resources module', async () => {
    const bridge = new FakeBridge().install();
    bridge.answer = () => null;
    await new Resource(12).close();
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([['plugin:resources|close', { rid: 12 }]]);
  });
});

describe('invoke', () => {
  it('fails plainly when the page is not inside the desktop host', () => {
    expect(() => invoke('plugin:updater|check')).toThrow();
  });
});
