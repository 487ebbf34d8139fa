// A stand-in for the host's bridge script in unit tests: records calls and
// lets a test answer them or push channel messages.
import type { HostBridge, InvokeOptions } from './core';

export interface RecordedCall {
  cmd: string;
  args: unknown;
  options?: InvokeOptions;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export class FakeBridge implements HostBridge {
  readonly osName = 'linux';
  readonly fetchChannelDataCommand = 'plugin:__orvane_channel__|fetch';
  readonly calls: RecordedCall[] = [];
  readonly callbacks = new Map<number, (payload: unknown) => void>();
  #next = 1;
  /** Answers calls at once when set. */
  answer?: (cmd: string, args: unknown, options?: InvokeOptions) => unknown;

  invoke(cmd: string, args: unknown = {}, options?: InvokeOptions): Promise<unknown> {
    // Arguments travel as JSON, channels as their text form.
    const sent = JSON.parse(JSON.stringify(args ?? {}));
    return new Promise((resolve, reject) => {
      this.calls.push({ cmd, args: sent, options, resolve, reject });
      if (this.answer) {
        try {
          resolve(this.answer(cmd, sent, options));
        } catch (e) {
          reject(e);
        }
      }
    });
  }

  transformCallback(callback?: (payload: unknown) => void, once = false): number {
    const id = this.#next++;
    this.callbacks.set(id, (payload) => {
      if (once) this.callbacks.delete(id);
      callback?.(payload);
    });
    return id;
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }

  runCallback(id: number, payload: unknown): void {
    this.callbacks.get(id)?.(payload);
  }

  install(): this {
    (globalThis as { window?: unknown }).window ??= globalThis;
    (window as Window).__ORVANE_IPC__ = this;
    return this;
  }

  static uninstall(): void {
    if (typeof window !== 'undefined') delete (window as Window).__ORVANE_IPC__;
  }
}
