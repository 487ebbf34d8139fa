// Pages of one document are drawn one at a time, the one nearest the view
// first. Drawn side by side they share the one script thread, so the page
// the reader looks at would wait for all of its neighbours. Pages that come
// near together (a jump, a zoom) are queued together before one is chosen,
// so the first of them in page order does not start ahead of the one in view.

export interface RenderJob {
  /** How far the page lies from the visible part, in pixels; read when a slot frees. */
  distance(): number;
  run(): Promise<void>;
}

export class RenderQueue {
  private readonly waiting = new Set<RenderJob>();
  private running = false;
  private choosing = false;

  /** Queues `job`; the answer takes it back out if it has not started. */
  add(job: RenderJob): () => void {
    this.waiting.add(job);
    if (!this.choosing) {
      this.choosing = true;
      queueMicrotask(() => {
        this.choosing = false;
        this.next();
      });
    }
    return () => {
      this.waiting.delete(job);
    };
  }

  private next(): void {
    if (this.running || this.waiting.size === 0) return;
    let best: RenderJob | null = null;
    let bestDistance = Infinity;
    for (const job of this.waiting) {
      const d = job.distance();
      if (d < bestDistance || best === null) {
        best = job;
        bestDistance = d;
      }
    }
    this.waiting.delete(best!);
    this.running = true;
    best!
      .run()
      .catch(() => {})
      .finally(() => {
        this.running = false;
        this.next();
      });
  }
}

const queues = new WeakMap<object, RenderQueue>();

/** The one queue of a document. */
export function renderQueueOf(doc: object): RenderQueue {
  let q = queues.get(doc);
  if (!q) {
    q = new RenderQueue();
    queues.set(doc, q);
  }
  return q;
}

/** Pixels between a box and the visible part of its scroll area (0 when they overlap). */
export function distanceToView(box: DOMRect, view: DOMRect): number {
  if (box.bottom < view.top) return view.top - box.bottom;
  if (box.top > view.bottom) return box.top - view.bottom;
  return 0;
}
