// The page bridge, installed in every page ahead of its own scripts. The
// host fills the four places once per launch. The invoke key lives only in
// this closure: page code can call through the bridge but never read the key.
(function () {
  'use strict';
  const GLOBAL = ['__ORVANE', 'IPC__'].join('_');
  if (Object.prototype.hasOwnProperty.call(window, GLOBAL)) return;

  const encode = __ORVANE_ENCODE_FUNCTION__;
  const osName = __ORVANE_OS_NAME__;
  const fetchChannelDataCommand = __ORVANE_FETCH_CHANNEL_DATA_COMMAND__;
  const invokeKey = __ORVANE_INVOKE_KEY__;
  const IPC_ORIGIN = 'orvane-ipc://localhost';

  // The native message channel, frozen so page code cannot swap it.
  if (!Object.prototype.hasOwnProperty.call(window, 'ipc')) {
    Object.defineProperty(window, 'ipc', {
      value: Object.freeze({
        postMessage(text) {
          window.webkit.messageHandlers.ipc.postMessage(text);
        },
      }),
    });
  }

  const callbacks = new Map();

  function freshId() {
    const buf = new Uint32Array(1);
    do {
      window.crypto.getRandomValues(buf);
    } while (callbacks.has(buf[0]));
    return buf[0];
  }

  function transformCallback(callback, once) {
    const id = freshId();
    callbacks.set(id, (payload) => {
      if (once) callbacks.delete(id);
      if (callback) callback(payload);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, payload) {
    const callback = callbacks.get(id);
    if (callback) callback(payload);
  }

  function headerPairs(headers) {
    if (!headers) return [];
    if (typeof Headers !== 'undefined' && headers instanceof Headers) return Array.from(headers.entries());
    if (Array.isArray(headers)) return headers.map(([k, v]) => [String(k), String(v)]);
    return Object.entries(headers).map(([k, v]) => [k, String(v)]);
  }

  let postMessageRoute = false;

  function sendPostMessage(cmd, args, callback, error, options) {
    const body = encode(args);
    const payload =
      body.contentType === 'application/json' ? JSON.parse(body.data) : Array.from(body.data);
    window.ipc.postMessage(
      JSON.stringify({
        cmd,
        callback,
        error,
        contentType: body.contentType,
        payload,
        options: { headers: headerPairs(options && options.headers), customProtocolIpcBlocked: true },
        invokeKey,
      }),
    );
  }

  async function readAnswer(response, callback, error) {
    const outcome = response.headers.get('Orvane-Outcome');
    // A call the host does not answer (a wrong key) stays unanswered.
    if (outcome !== 'ok' && outcome !== 'error') return;
    const type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
    let value;
    if (type === 'application/json') value = await response.json();
    else if (type === 'text/plain') value = await response.text();
    else value = await response.arrayBuffer();
    runCallback(outcome === 'ok' ? callback : error, value);
  }

  function sendPrimary(cmd, args, callback, error, options) {
    const body = encode(args);
    const headers = {
      'Content-Type': body.contentType,
      'Orvane-Callback': String(callback),
      'Orvane-Error': String(error),
      'Orvane-Invoke-Key': invokeKey,
    };
    const own = headerPairs(options && options.headers);
    if (own.length) headers['Orvane-Call-Headers'] = encodeURIComponent(JSON.stringify(own));
    fetch(IPC_ORIGIN + '/' + encodeURIComponent(cmd), { method: 'POST', body: body.data, headers })
      .then(
        (response) => readAnswer(response, callback, error),
        () => {
          if (!postMessageRoute) {
            console.warn('orvane: the message scheme is blocked; using the post-message channel');
            postMessageRoute = true;
          }
          sendPostMessage(cmd, args, callback, error, options);
        },
      )
      .catch((e) => runCallback(error, String(e)));
  }

  function ready() {
    return typeof window.ipc === 'object' && window.ipc !== null;
  }

  function send(cmd, args, callback, error, options) {
    if (!ready()) {
      setTimeout(() => send(cmd, args, callback, error, options), 50);
      return;
    }
    if (postMessageRoute) sendPostMessage(cmd, args, callback, error, options);
    else sendPrimary(cmd, args, callback, error, options);
  }

  function invoke(cmd, args = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((r) => {
        resolve(r);
        callbacks.delete(error);
      }, true);
      const error = transformCallback((e) => {
        reject(e);
        callbacks.delete(callback);
      }, true);
      send(cmd, args, callback, error, options);
    });
  }

  Object.defineProperty(window, GLOBAL, {
    value: Object.freeze({
      invoke,
      transformCallback,
      unregisterCallback,
      runCallback,
      osName,
      fetchChannelDataCommand,
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
