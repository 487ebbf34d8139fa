const DAY_MS = 86_400_000;

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** An instant as pt-BR text in local time: "Hoje, 14:05", "Ontem, 23:30" or "05 de mar. de 2024". */
export function formatWhen(iso: string, now: Date = new Date()): string {
  const when = new Date(iso);
  const time = when.toLocaleTimeString('pt-BR', { hour: '2-digit', minute: '2-digit' });
  if (sameDay(when, now)) return `Hoje, ${time}`;
  if (sameDay(when, new Date(now.getTime() - DAY_MS))) return `Ontem, ${time}`;
  return when.toLocaleDateString('pt-BR', { day: '2-digit', month: 'short', year: 'numeric' });
}

/** Up to two initials of a name or of an e-mail address's local part; "?" when there are none. */
export function initialsOf(text: string): string {
  const at = text.indexOf('@');
  const words = (at < 0 ? text : text.slice(0, at)).split(/[^\p{L}\p{N}]+/u).filter((w) => w !== '');
  const first = words.length > 0 ? Array.from(words[0])[0] : '?';
  const second = words.length > 1 ? Array.from(words[1])[0] : '';
  return (first + second).toUpperCase();
}
