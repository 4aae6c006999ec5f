// The arrow keys of sliders, grids and tab lists: each moves the thumb or the focus the way it
// points on screen. The engine's own handling follows the element's order, not its place: on a
// right-to-left slider its left arrow lowered the value while the thumb went right.
import type { Attachment } from 'svelte/attachments';
import { arrowStep, sliderStep } from '$lib/keys';

const modified = (e: KeyboardEvent) => e.altKey || e.ctrlKey || e.metaKey;
// The page reads right to left; only a part set left to right says so.
const rtlOf = (el: Element) => getComputedStyle(el).direction !== 'ltr';

/** A range input whose arrow keys move the thumb the way they point. */
export const arrowSlider: Attachment<HTMLInputElement> = (input) => {
  const onkeydown = (e: KeyboardEvent) => {
    if (modified(e) || input.disabled) return;
    const dir = sliderStep(e.key, rtlOf(input));
    if (dir === null) return;
    e.preventDefault();
    const step = Number(input.step) || 1;
    const min = input.min === '' ? 0 : Number(input.min);
    const max = input.max === '' ? 100 : Number(input.max);
    const next = Math.min(max, Math.max(min, Number(input.value) + dir * step));
    if (next === Number(input.value)) return;
    input.value = String(next);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
  };
  input.addEventListener('keydown', onkeydown);
  return () => input.removeEventListener('keydown', onkeydown);
};

/**
 * A row or grid of items (`selector` inside the element, in reading order) whose arrow keys move
 * the focus the way they point and choose the item reached (a click, as a radio group or a tab
 * list chooses on the arrows). The columns are read from where the items stand.
 */
export function arrowItems(selector: string, { rowKeys = false } = {}): Attachment<HTMLElement> {
  return (root) => {
    const onkeydown = (e: KeyboardEvent) => {
      if (modified(e)) return;
      const items = [...root.querySelectorAll<HTMLElement>(selector)].filter(
        (el) => !el.matches(':disabled')
      );
      const active = document.activeElement;
      const index = items.findIndex((el) => el === active || el.contains(active));
      if (index < 0) return;
      // A hidden radio stands inside its tile: the tile's box says where it is.
      const top = (el: HTMLElement) => (el.closest('label') ?? el).getBoundingClientRect().top;
      const first = top(items[0]);
      const columns = items.filter((el) => Math.abs(top(el) - first) < 1).length;
      const next = arrowStep(e.key, index, items.length, { rtl: rtlOf(root), columns, rowKeys });
      if (next === null) return;
      e.preventDefault();
      if (next === index) return;
      items[next].focus();
      items[next].click();
    };
    root.addEventListener('keydown', onkeydown);
    return () => root.removeEventListener('keydown', onkeydown);
  };
}
