// What the administration's desktop tests do in the window beyond the
// harness's own calls: click by visible text, fill a long field at once, tell
// which elements something lies on, keep a screenshot.
import type { Desktop, ElementRef } from '../desktop/harness';
import { keepScreenshot } from './support';

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

/** Waits until the script body `find` returns an element, and answers it. */
export async function found(desktop: Desktop, find: string): Promise<ElementRef> {
  const element = await desktop.waitFor<Record<string, string>>(find);
  return { id: element[ELEMENT_KEY] };
}

/** Waits for the element under `selector` whose whole text is `text`. */
export function byText(desktop: Desktop, selector: string, text: string): Promise<ElementRef> {
  return found(
    desktop,
    `return [...document.querySelectorAll(${JSON.stringify(selector)})]
       .find((e) => e.textContent.trim() === ${JSON.stringify(text)}) ?? null`,
  );
}

/** Clicks, as a person would, the element under `selector` whose text is `text`. */
export async function clickText(desktop: Desktop, selector: string, text: string): Promise<void> {
  const element = await byText(desktop, selector, text);
  // the driver does not scroll a strip that scrolls on its own, such as the module chips
  await desktop.execute("arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' })", {
    [ELEMENT_KEY]: element.id,
  });
  await desktop.click(element);
}

/** Sets a field the way typing would, for texts too long to type key by key, or a choice of a list. */
export function paste(desktop: Desktop, selector: string, value: string): Promise<unknown> {
  return desktop.execute(
    `const el = document.querySelector(arguments[0]);
     const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype
       : el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));`,
    selector,
    value,
  );
}

// What lies on top at the middle and near the corners of each element that
// `selector` picks: the elements that something else covers, by their text or label.
const COVERED = `
  const covered = [];
  for (const el of document.querySelectorAll(arguments[0])) {
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = el.getBoundingClientRect();
    const points = [[r.left + r.width / 2, r.top + r.height / 2], [r.left + 3, r.top + 3], [r.right - 3, r.top + 3],
      [r.left + 3, r.bottom - 3], [r.right - 3, r.bottom - 3]];
    const hidden = points.some(([x, y]) => {
      const top = document.elementFromPoint(x, y);
      return !top || !el.contains(top);
    });
    if (hidden) covered.push(el.getAttribute('aria-label') || el.textContent.trim());
  }
  return covered;`;

/** The elements under `selector` that something else lies on, once each is scrolled into sight. */
export function covered(desktop: Desktop, selector: string): Promise<string[]> {
  return desktop.execute<string[]>(COVERED, selector);
}

/** Keeps the window's picture as web/test-results/desktop-NAME.png. */
export function shot(desktop: Desktop, name: string): Promise<void> {
  return keepScreenshot(desktop, `desktop-${name}`);
}
