import { useLayoutEffect } from 'react';

/**
 * Keeps the CSS variable `name` on <html> at `measure(element)` px while an
 * element is given, and removes it when none is. What a floating element
 * takes of the window changes only with its own size (what it says) or with
 * the window's, so it is measured again on those alone, not on every render.
 * `measure` should be a module-level function: a new one measures anew.
 */
export function useMeasuredSpace(
  element: HTMLElement | null,
  name: string,
  measure: (element: HTMLElement) => number,
): void {
  useLayoutEffect(() => {
    if (!element) return;
    const root = document.documentElement;
    const update = () => root.style.setProperty(name, `${measure(element)}px`);
    update();
    window.addEventListener('resize', update);
    // jsdom has no ResizeObserver; every engine the app runs in has one.
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', update);
      root.style.removeProperty(name);
    };
  }, [element, name, measure]);
}
