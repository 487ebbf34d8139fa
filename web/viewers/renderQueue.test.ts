import { describe, expect, it } from 'vitest';
import { distanceToView, RenderQueue } from './renderQueue';
import { deferred } from '../frame/deferred.test-support';

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('RenderQueue', () => {
  it('draws one page at a time, the nearest of those queued together first, and skips a withdrawn one', async () => {
    const q = new RenderQueue();
    const order: string[] = [];
    const gates = new Map<string, ReturnType<typeof deferred<void>>>();
    const job = (name: string, distance: number) => {
      gates.set(name, deferred());
      return {
        distance: () => distance,
        run: () => {
          order.push(name);
          return gates.get(name)!.promise;
        },
      };
    };
    // queued together, as the pages near a jump's target are: the nearest starts, not the first queued
    q.add(job('above', 500));
    q.add(job('far', 2000));
    const withdraw = q.add(job('withdrawn', 0));
    q.add(job('in view', 0));
    withdraw();
    expect(order).toEqual([]);
    await tick();
    expect(order).toEqual(['in view']);

    // one at a time: a page queued meanwhile waits, and the nearest waiting one goes next
    q.add(job('near', 100));
    await tick();
    expect(order).toEqual(['in view']);
    // a failed or cancelled render frees the slot all the same
    gates.get('in view')!.reject(new Error('cancelled'));
    await tick();
    expect(order).toEqual(['in view', 'near']);
    gates.get('near')!.resolve();
    await tick();
    expect(order).toEqual(['in view', 'near', 'above']);
    gates.get('above')!.resolve();
    await tick();
    expect(order).toEqual(['in view', 'near', 'above', 'far']);
  });
});

describe('distanceToView', () => {
  const view = { top: 100, bottom: 700 } as DOMRect;
  it.each([
    ['inside', 200, 400, 0],
    ['overlapping the top edge', 50, 150, 0],
    ['above', -500, 40, 60],
    ['below', 900, 1500, 200],
  ])('a box %s', (_label, top, bottom, distance) => {
    expect(distanceToView({ top, bottom } as DOMRect, view)).toBe(distance);
  });
});
