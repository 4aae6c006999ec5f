// Rows of a long list drawn only around what is on screen. The list scrolls with its nearest
// scrolling box (the main area of a page, a dialog's body, a picker's list; the window when
// there is none); the library places the rows, the list keeps its own markup and draws
// spacers for the rest.
import { untrack } from 'svelte';
import {
  createVirtualizer,
  createWindowVirtualizer,
  measureElement,
  type SvelteVirtualizer,
  type VirtualItem,
  type Virtualizer
} from '@tanstack/svelte-virtual';

export type { VirtualItem };

export interface VirtualOptions {
  count: () => number;
  /** A row's key, so a row keeps its measured height (and its DOM) when the list is filtered. */
  key: (index: number) => string | number;
  /** Estimated height of a row in pixels, before it is measured. */
  estimate: () => number;
  /** Rows drawn beyond each edge of the screen. */
  overscan?: number;
}

/**
 * Drawn before the list knows its scrolling box: enough to fill the window, and no more (the
 * rows beyond the screen's edge come once the list is live, a frame later).
 */
function firstRows(estimate: number): number {
  const height = typeof window === 'undefined' ? 1080 : window.innerHeight || 1080;
  return Math.ceil(height / Math.max(estimate, 1));
}

export function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === 'auto' || y === 'scroll') return p;
  }
  return null;
}

function nextFrame(run: () => void): { cancel(): void } {
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(run);
    return { cancel: () => cancelAnimationFrame(id) };
  }
  const id = setTimeout(run, 0);
  return { cancel: () => clearTimeout(id) };
}

type AnyVirtualizer = SvelteVirtualizer<HTMLElement | Window, HTMLElement>;

export class VirtualRows {
  /** The element whose top is where the first row starts (a tbody, a list). */
  anchor = $state<HTMLElement | null>(null);
  items = $state<VirtualItem[]>([]);
  #total = $state(0);
  #live = $state(false);
  #margin = 0;
  #instance: AnyVirtualizer | null = null;
  #options: VirtualOptions;

  constructor(options: VirtualOptions) {
    this.#options = options;

    $effect(() => {
      const anchor = this.anchor;
      if (!anchor) return;
      // Finding the scrolling box and where the list starts in it reads the page's layout:
      // done in the next frame, once the page is laid out and drawn with its first rows, it
      // costs no layout of its own.
      let stop: (() => void) | null = null;
      const frame = nextFrame(() => (stop = this.#start(anchor)));
      return () => {
        frame.cancel();
        stop?.();
      };
    });
    // Before the rows are drawn, so a shorter list never meets the old range.
    $effect.pre(() => {
      const count = options.count();
      // A new list of the same length is seen through its keys; a new key reader makes the
      // library read them again.
      if (count > 0) options.key(0);
      const v = this.#instance;
      if (!v) return;
      // Where the list starts is not read here: that would lay the page out before every
      // filtered list is drawn. Whatever moves the start resizes the box's content, which the
      // resize observer reports after the next layout.
      untrack(() => v.setOptions({ count, getItemKey: (i: number) => options.key(i) }));
    });
  }

  /** Puts the list on its scrolling box; answers how to take it off again. */
  #start(anchor: HTMLElement): () => void {
    const options = this.#options;
    const box = scrollParent(anchor);
    this.#margin = this.#measureMargin(anchor, box);
    const common = {
      count: untrack(options.count),
      estimateSize: () => options.estimate(),
      getItemKey: (i: number) => options.key(i),
      overscan: options.overscan ?? 6,
      // A row's height comes from the resize observer, which reports every newly drawn row
      // at once after layout; reading it as each row is attached would lay the page out once
      // per row. Until then a row counts as its last height, or the estimate. A row not laid
      // out (a hidden box) keeps its estimate rather than counting as nothing.
      measureElement: <S extends Element | Window>(
        el: HTMLElement,
        entry: ResizeObserverEntry | undefined,
        v: Virtualizer<S, HTMLElement>
      ) =>
        entry
          ? measureElement(el, entry, v) || options.estimate()
          : (v.itemSizeCache.get(options.key(v.indexFromElement(el))) ?? options.estimate()),
      scrollMargin: this.#margin
    };
    const store = box
      ? createVirtualizer<HTMLElement, HTMLElement>({ ...common, getScrollElement: () => box })
      : createWindowVirtualizer<HTMLElement>(common);
    const stop = store.subscribe((v) => {
      this.#instance = v as unknown as AnyVirtualizer;
      this.items = v.getVirtualItems();
      this.#total = v.getTotalSize();
      this.#live = true;
    });
    // Whatever above the list changes height moves its start: the box's content is watched.
    const watch =
      typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => this.#remeasure());
    const root = box ?? document.documentElement;
    watch?.observe(root);
    for (const child of root.children) watch?.observe(child);
    // The rows drawn before the list was live are measured now: they are the anchor's
    // children (a table's body, a list) or follow it (a marker before the rows).
    const instance = this.#instance as AnyVirtualizer | null;
    for (const row of [...anchor.children, ...(anchor.parentElement?.children ?? [])])
      if (row instanceof HTMLElement && row.dataset.index !== undefined)
        instance?.measureElement(row);
    return () => {
      watch?.disconnect();
      stop();
      this.#instance = null;
      this.#live = false;
    };
  }

  /** The rows to draw: their indexes into the list, with keys. */
  get rows(): { index: number; key: string | number }[] {
    if (this.#live)
      return this.items.map((v) => ({ index: v.index, key: v.key as string | number }));
    const n = Math.min(this.#options.count(), firstRows(this.#options.estimate()));
    return Array.from({ length: n }, (_, index) => ({ index, key: this.#options.key(index) }));
  }

  /** Height of the space above the first drawn row. */
  get before(): number {
    return this.#live && this.items.length ? this.items[0].start - this.#margin : 0;
  }

  /** Height of the space below the last drawn row. */
  get after(): number {
    if (!this.#live || !this.items.length) return 0;
    return Math.max(0, this.#total - (this.items[this.items.length - 1].end - this.#margin));
  }

  /** An attachment for each drawn row, so its real height replaces the estimate. */
  measure = (index: number) => (node: HTMLElement) => {
    node.dataset.index = String(index);
    this.#instance?.measureElement(node);
  };

  scrollToIndex(index: number) {
    this.#instance?.scrollToIndex(index, { align: 'auto' });
  }

  #measureMargin(anchor: HTMLElement, box: HTMLElement | null): number {
    const top = anchor.getBoundingClientRect().top;
    if (!box) return Math.round(top + window.scrollY);
    return Math.round(top - box.getBoundingClientRect().top + box.scrollTop - box.clientTop);
  }

  #remeasure() {
    const v = this.#instance;
    const anchor = this.anchor;
    if (!v || !anchor) return;
    const margin = this.#measureMargin(
      anchor,
      v.scrollElement instanceof HTMLElement ? v.scrollElement : null
    );
    if (margin === this.#margin) return;
    this.#margin = margin;
    v.setOptions({ scrollMargin: margin });
  }
}
