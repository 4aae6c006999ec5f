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

/**
 * The tab an arrow key moves to in a right-to-left tab list of `count` tabs, from `index`:
 * the left arrow to the next one (it stands to the left), the right arrow to the previous,
 * both wrapping round, Home and End to the first and last; null for any other key.
 */
export function tabStep(key: string, index: number, count: number): number | null {
  if (count <= 0) return null;
  if (key === 'ArrowLeft') return (index + 1) % count;
  if (key === 'ArrowRight') return (index - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}
