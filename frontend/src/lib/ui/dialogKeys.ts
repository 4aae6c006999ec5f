// Desktop habits every dialog shares: which field Enter submits from, what counts as typed
// input worth asking about before it is dropped, and where focus goes when a dialog opens.
import type { ConfirmRequest } from '$lib/stores/confirm';

// A search box finds things (its Enter picks one); a check box or slider is not typed into.
const TYPED_INPUTS = new Set(['text', 'tel', 'number', 'email', 'password', 'url', '']);

/** A field whose content the operator typed and would lose: single- or multi-line text. */
export function isTypedField(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && TYPED_INPUTS.has(target.type);
}

/**
 * The button Enter in `target` presses: the nearest button marked `data-enter` around the
 * field, looking outwards up to `root`. None for a multi-line field (Enter starts a line), a
 * search box, an open list, or anything that is not a single-line field, except a control
 * marked `data-enter-submits` (a picker whose choice was just made).
 */
export function enterButton(target: EventTarget | null, root: Element): HTMLButtonElement | null {
  const submits = target instanceof HTMLElement && target.hasAttribute('data-enter-submits');
  if (!submits && (!(target instanceof HTMLInputElement) || !TYPED_INPUTS.has(target.type))) {
    return null;
  }
  const el0 = target as HTMLElement;
  if (el0.getAttribute('aria-expanded') === 'true' || !root.contains(el0)) return null;
  for (let el = el0.parentElement; el; el = el.parentElement) {
    const button = el.querySelector<HTMLButtonElement>('button[data-enter]');
    if (button) return button;
    if (el === root) break;
  }
  return null;
}

/** Whether a key press is a plain Enter that no field below has used. */
export function isPlainEnter(e: KeyboardEvent): boolean {
  return (
    e.key === 'Enter' &&
    !e.defaultPrevented &&
    !e.repeat &&
    !e.isComposing &&
    !e.shiftKey &&
    !e.ctrlKey &&
    !e.altKey &&
    !e.metaKey
  );
}

const FIELDS = 'input:not([type=hidden]), textarea, select, [data-select-trigger]';

/** Where focus goes in a dialog: a marked element, else its first enabled field. */
export function firstField(root: Element | null): HTMLElement | null {
  if (!root) return null;
  const marked = root.querySelector<HTMLElement>('[data-autofocus]');
  if (marked) return marked;
  return (
    [...root.querySelectorAll<HTMLElement>(FIELDS)].find(
      (el) => !(el as HTMLInputElement).disabled
    ) ?? null
  );
}

/** Asked before Escape or ✕ drops what a dialog holds. */
export const DISCARD_CONFIRM: ConfirmRequest = {
  title: 'پنجره بدون ثبت بسته شود؟',
  description:
    'آنچه در این پنجره وارد یا انتخاب کرده‌اید هنوز ثبت نشده است و با بستن آن از بین می‌رود.',
  confirmLabel: 'بستن بدون ثبت',
  cancelLabel: 'ادامه کار'
};
