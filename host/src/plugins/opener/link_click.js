// The link-opener's page script: a click on a link that would open a new
// window (target "_blank", or Ctrl or Shift held) goes to the system's
// opener instead, for the address schemes it knows and for the application's
// own addresses, which the opener refuses: such a click never opens a second
// window or moves the page.
(function () {
  'use strict';
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  function targetOf(anchor) {
    if (anchor.hasAttribute('target')) return anchor.getAttribute('target');
    const base = document.querySelector('base[target]');
    return base ? base.getAttribute('target') : null;
  }

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event
      .composedPath()
      .find((el) => el && typeof el.nodeName === 'string' && el.nodeName.toUpperCase() === 'A');
    if (!anchor) return;
    const href = typeof anchor.href === 'string' ? anchor.href : anchor.href && anchor.href.baseVal;
    if (!href) return;
    if (targetOf(anchor) !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch {
      return;
    }
    // An origin of a custom scheme reads "null": compare scheme and host.
    const own = url.protocol === location.protocol && url.host === location.host;
    if (!SCHEMES.includes(url.protocol) && !own) return;
    event.preventDefault();
    const bridge = window.__ORVANE_IPC__;
    if (bridge) bridge.invoke('plugin:opener|open_url', { url: url.toString() }).catch(() => {});
  });
})();
