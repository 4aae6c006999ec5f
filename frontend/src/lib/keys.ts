// Keys that would open developer tools in a browser engine; the console swallows them.
export function isSwallowedKey(e: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'shiftKey'>) {
  if (e.key === 'F12') return true;
  if (!e.ctrlKey || !e.shiftKey) return false;
  // Match by physical key too, so a Persian keyboard layout is covered.
  const letter = (e.key ?? '').toUpperCase();
  return ['I', 'J', 'C'].includes(letter) || ['KeyI', 'KeyJ', 'KeyC'].includes(e.code);
}

const CONTEXT_MENU_TRIGGER = '[data-context-menu-trigger], [data-slot="context-menu-trigger"]';

/** Whether a right click at this target may open a menu of its own. */
export function allowsContextMenu(target: EventTarget | null): boolean {
  const el =
    target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  return !!el?.closest(CONTEXT_MENU_TRIGGER);
}

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'tel', 'url', 'email', 'password', '']);

/** Turns Persian and Arabic-Indic digits typed into a text field into ASCII at once. */
export function normalizeFieldDigits(
  target: EventTarget | null,
  normalize: (text: string) => string
): void {
  const isText =
    target instanceof HTMLTextAreaElement ||
    (target instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(target.type));
  if (!isText) return;
  const field = target as HTMLInputElement | HTMLTextAreaElement;
  const next = normalize(field.value);
  if (next === field.value) return;
  let start: number | null = null;
  let end: number | null = null;
  try {
    start = field.selectionStart;
    end = field.selectionEnd;
  } catch {
    // some input types have no selection
  }
  field.value = next;
  // Each digit is replaced by one character, so the caret stays where it was.
  if (start !== null && end !== null) {
    try {
      field.setSelectionRange(start, end);
    } catch {
      // no selection on this type
    }
  }
}

export interface ArrowLayout {
  /** Whether the items run right to left (the page's own direction). */
  rtl?: boolean;
  /** Items in one row; rows below follow in reading order. One row by default. */
  columns?: number;
  /** Whether the up and down arrows step through a single row as a radio group's do. */
  rowKeys?: boolean;
}

/**
 * The item an arrow key moves to among `count` items laid out in reading order, from `index`:
 * the key moves the way it points, so in a right-to-left row the left arrow goes to the next
 * item (it stands to the left) and the right arrow to the previous, both wrapping round; up and
 * down go a row up or down (staying put at the edge); Home and End to the first and last. Null
 * for any other key, and for up and down in a single row unless `rowKeys`.
 */
export function arrowStep(
  key: string,
  index: number,
  count: number,
  { rtl = true, columns = count, rowKeys = false }: ArrowLayout = {}
): number | null {
  if (count <= 0) return null;
  if (key === (rtl ? 'ArrowLeft' : 'ArrowRight')) return (index + 1) % count;
  if (key === (rtl ? 'ArrowRight' : 'ArrowLeft')) return (index - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  if (key !== 'ArrowDown' && key !== 'ArrowUp') return null;
  const down = key === 'ArrowDown';
  if (columns >= count) return rowKeys ? (index + (down ? 1 : count - 1)) % count : null;
  const next = index + (down ? columns : -columns);
  return next >= 0 && next < count ? next : index;
}

/** The tab an arrow key moves to in a right-to-left tab list (see `arrowStep`). */
export const tabStep = (key: string, index: number, count: number) => arrowStep(key, index, count);

/**
 * How far an arrow key moves a slider's value, in steps: the thumb goes the way the key points,
 * so on a right-to-left slider (its least value at the right) the left arrow raises the value.
 * Up raises and down lowers it whatever the direction. Null for any other key.
 */
export function sliderStep(key: string, rtl: boolean): 1 | -1 | null {
  if (key === 'ArrowUp') return 1;
  if (key === 'ArrowDown') return -1;
  if (key === 'ArrowLeft') return rtl ? 1 : -1;
  if (key === 'ArrowRight') return rtl ? -1 : 1;
  return null;
}
