// Progress figures shared by the guide, the history and the "continue" card.
import type { GuideRecord, GuideStep } from '../api/study';

/** A bar's inner width: done ÷ total as a CSS percentage, unrounded; 0% without steps. */
export function barWidth(done: number, total: number): string {
  return `${total > 0 ? (done / total) * 100 : 0}%`;
}

/** done ÷ total × 100 rounded to a whole number (halves up); 0 without steps. */
export function roundedPercent(done: number, total: number): number {
  return total > 0 ? Math.round((done / total) * 100) : 0;
}

export interface GuideProgress {
  feitos: number;
  total: number;
  /** The first step not done, in step order; none when every step is done. */
  atual: GuideStep | null;
  /** Every step done, and there is at least one. */
  tudoFeito: boolean;
}

export function guideProgress(guia: Pick<GuideRecord, 'passos' | 'concluidos'>): GuideProgress {
  const done = new Set(guia.concluidos);
  const feitos = guia.passos.filter((p) => done.has(p.id)).length;
  const total = guia.passos.length;
  return {
    feitos,
    total,
    atual: guia.passos.find((p) => !done.has(p.id)) ?? null,
    tudoFeito: total > 0 && feitos === total,
  };
}

/** The record with one step's mark set or cleared; everything else unchanged. */
export function withMark(guia: GuideRecord, passoId: string, feito: boolean): GuideRecord {
  const rest = guia.concluidos.filter((id) => id !== passoId);
  return { ...guia, concluidos: feito ? [...rest, passoId] : rest };
}
