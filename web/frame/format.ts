const DAY_MS = 86_400_000;

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// Made once: toLocale…String builds a formatter on every call, which a list
// of a few hundred dates pays for in whole tenths of a second.
const TIME = new Intl.DateTimeFormat('pt-BR', { hour: '2-digit', minute: '2-digit' });
const DATE = new Intl.DateTimeFormat('pt-BR', { day: '2-digit', month: 'short', year: 'numeric' });

/** An instant as pt-BR text in local time: "Hoje, 14:05", "Ontem, 23:30" or "05 de mar. de 2024". */
export function formatWhen(iso: string, now: Date = new Date()): string {
  const when = new Date(iso);
  if (sameDay(when, now)) return `Hoje, ${TIME.format(when)}`;
  if (sameDay(when, new Date(now.getTime() - DAY_MS))) return `Ontem, ${TIME.format(when)}`;
  return DATE.format(when);
}

/** Up to two initials of a name or of an e-mail address's local part; "?" when there are none. */
export function initialsOf(text: string): string {
  const at = text.indexOf('@');
  const words = (at < 0 ? text : text.slice(0, at)).split(/[^\p{L}\p{N}]+/u).filter((w) => w !== '');
  const first = words.length > 0 ? Array.from(words[0])[0] : '?';
  const second = words.length > 1 ? Array.from(words[1])[0] : '';
  return (first + second).toUpperCase();
}
