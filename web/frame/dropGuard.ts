/**
 * A file dropped where no drop zone takes it would make the web view open the
 * file in place of the application, losing the screen and any upload under
 * way: such drops are refused. Drop zones call preventDefault themselves and
 * are left alone. Answers the function that removes the guard.
 */
export function guardStrayDrops(target: Window = window): () => void {
  const refuse = (event: Event) => {
    if (event.defaultPrevented) return;
    event.preventDefault();
    const transfer = (event as DragEvent).dataTransfer;
    if (transfer) transfer.dropEffect = 'none';
  };
  target.addEventListener('dragover', refuse);
  target.addEventListener('drop', refuse);
  return () => {
    target.removeEventListener('dragover', refuse);
    target.removeEventListener('drop', refuse);
  };
}
