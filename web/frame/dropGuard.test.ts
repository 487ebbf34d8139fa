// @vitest-environment jsdom
import { afterEach, expect, it } from 'vitest';
import { guardStrayDrops } from './dropGuard';

let remove = () => {};
afterEach(() => {
  remove();
  document.body.innerHTML = '';
});

function drop(on: Element): Event {
  const event = new Event('drop', { bubbles: true, cancelable: true });
  on.dispatchEvent(event);
  return event;
}

it('refuses a drop outside every drop zone and leaves a zone’s own drop to it', () => {
  document.body.innerHTML = '<p id="fora"></p><div id="zona"><span id="dentro"></span></div>';
  let taken = 0;
  document.getElementById('zona')!.addEventListener('drop', (e) => {
    e.preventDefault();
    taken++;
  });
  const before = drop(document.getElementById('fora')!);
  expect(before.defaultPrevented).toBe(false);

  remove = guardStrayDrops();
  expect(drop(document.getElementById('fora')!).defaultPrevented).toBe(true);
  expect(drop(document.getElementById('dentro')!).defaultPrevented).toBe(true);
  expect(taken).toBe(1);

  remove();
  expect(drop(document.getElementById('fora')!).defaultPrevented).toBe(false);
});
