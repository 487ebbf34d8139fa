// The up and down buttons of the organisation dialogs' lists.

/** The list with the item at `i` swapped with its neighbour in `direction` (-1 up, +1 down). */
export function moveItem<T>(list: readonly T[], i: number, direction: -1 | 1): T[] {
  const j = i + direction;
  if (i < 0 || i >= list.length || j < 0 || j >= list.length) return [...list];
  const copy = [...list];
  [copy[i], copy[j]] = [copy[j], copy[i]];
  return copy;
}
