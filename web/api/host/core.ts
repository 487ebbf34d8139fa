// The page side of the host bridge: the call function, channels and resource
// handles. Loaded on demand; the bridge script itself is installed by the host.

/** What the host's bridge script puts on `window`. */
export interface HostBridge {
  invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  transformCallback(callback?: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  runCallback(id: number, payload: unknown): void;
  readonly osName: string;
  readonly fetchChannelDataCommand: string;
}

declare global {
  interface Window {
    __ORVANE_IPC__?: HostBridge;
  }
}

/** The marker under which an argument object names its own message form. */
export const SERIALIZE_TO_IPC_FN = '__orvane_to_ipc__';

export type HeaderPairs = Array<[string, string]>;

export interface InvokeOptions {
  headers?: HeaderPairs | Record<string, string> | Headers;
}

export type InvokeArgs = Record<string, unknown> | number[] | ArrayBuffer | Uint8Array;

function hostBridge(): HostBridge {
  const bridge = window.__ORVANE_IPC__;
  if (!bridge) throw new Error('a ponte com o aplicativo não está disponível');
  return bridge;
}

/** Calls a host command; resolves with its answer or rejects with its refusal. */
export function invoke<T>(cmd: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
  return hostBridge().invoke(cmd, args, options) as Promise<T>;
}

export function transformCallback<T = unknown>(callback?: (payload: T) => void, once = false): number {
  return hostBridge().transformCallback(callback as (payload: unknown) => void, once);
}

interface ChannelPayload<T> {
  index: number;
  message?: T;
  end?: boolean;
  fetch?: number;
}

/**
 * Messages from the host, handed to `onmessage` strictly in the order the host
 * sent them, whatever order they arrive in.
 */
export class Channel<T = unknown> {
  readonly id: number;
  #onmessage: (message: T) => void = () => {};
  #nextIndex = 0;
  #early = new Map<number, T>();
  #endIndex: number | undefined;

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.#onmessage = onmessage;
    this.id = transformCallback<ChannelPayload<T>>((payload) => this.#receive(payload));
  }

  set onmessage(handler: (message: T) => void) {
    this.#onmessage = handler;
  }

  get onmessage(): (message: T) => void {
    return this.#onmessage;
  }

  #receive(payload: ChannelPayload<T>): void {
    if (payload.end) {
      this.#endIndex = payload.index;
      this.#finishIfDone();
      return;
    }
    if (payload.fetch !== undefined) {
      // Large messages stay on the host until fetched.
      const bridge = hostBridge();
      bridge
        .invoke(bridge.fetchChannelDataCommand, {}, {
          headers: [['Orvane-Channel-Data', String(payload.fetch)]],
        })
        .then(
          (message) => this.#accept(payload.index, message as T),
          (error) => {
            this.#accept(payload.index, undefined as T);
            setTimeout(() => {
              throw error;
            });
          },
        );
      return;
    }
    this.#accept(payload.index, payload.message as T);
  }

  #accept(index: number, message: T): void {
    if (index !== this.#nextIndex) {
      this.#early.set(index, message);
      return;
    }
    this.#deliver(message);
    this.#nextIndex++;
    while (this.#early.has(this.#nextIndex)) {
      const next = this.#early.get(this.#nextIndex) as T;
      this.#early.delete(this.#nextIndex);
      this.#deliver(next);
      this.#nextIndex++;
    }
    this.#finishIfDone();
  }

  #deliver(message: T): void {
    try {
      this.#onmessage(message);
    } catch (error) {
      // A failing listener does not stop the channel.
      setTimeout(() => {
        throw error;
      });
    }
  }

  #finishIfDone(): void {
    if (this.#endIndex !== undefined && this.#nextIndex >= this.#endIndex) {
      hostBridge().unregisterCallback(this.id);
    }
  }

  [SERIALIZE_TO_IPC_FN](): string {
    return `__CHANNEL__:${this.id}`;
  }

  toJSON(): string {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

/** A host-side object known to the page by its number. */
export class Resource {
  readonly #rid: number;

  constructor(rid: number) {
    this.#rid = rid;
  }

  get rid(): number {
    return this.#rid;
  }

  async close(): Promise<void> {
    await invoke('plugin:resources|close', { rid: this.rid });
  }
}

export function headerPairs(headers: InvokeOptions['headers']): HeaderPairs | undefined {
  if (!headers) return undefined;
  if (typeof Headers !== 'undefined' && headers instanceof Headers) return Array.from(headers.entries());
  if (Array.isArray(headers)) return headers.map(([k, v]) => [String(k), String(v)]);
  return Object.entries(headers).map(([k, v]) => [k, String(v)]);
}
