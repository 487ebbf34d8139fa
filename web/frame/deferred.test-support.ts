/** A promise with its settling functions at hand, for tests that decide when an answer arrives. */
export function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/**
 * Options for the finds and waits of Testing Library and `vi.waitFor`: retry
 * until the condition holds, however busy the machine; only the test's own
 * timeout ends a wait for something that never comes.
 */
export const UNTIL_IT_HOLDS = { timeout: 2 ** 31 - 1 } as const;
