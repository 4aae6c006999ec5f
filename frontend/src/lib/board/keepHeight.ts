// A box that never shrinks while it is shown: what went from it leaves its place empty, so what
// lies below stays where the pointer found it.
export function keepHeight(el: HTMLElement): () => void {
  if (typeof ResizeObserver === 'undefined') return () => {};
  let tallest = 0;
  const sizes = new ResizeObserver(() => {
    const h = el.getBoundingClientRect().height;
    if (h > tallest) {
      tallest = h;
      el.style.minHeight = `${h}px`;
    }
  });
  sizes.observe(el);
  return () => sizes.disconnect();
}
