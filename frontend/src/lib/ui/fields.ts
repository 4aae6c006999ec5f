// Shared by the field components: the control's look and its described-by link.

export const CONTROL_CLASS =
  'h-10 w-full rounded-md border bg-field px-3 text-fg outline-none placeholder:text-faint ' +
  'focus:border-primary disabled:opacity-50 aria-invalid:border-down';

/** The id of the sentence under the field, if one is shown. */
export function describedBy(
  id: string,
  error: string | null | undefined,
  hint?: string
): string | undefined {
  if (error) return `${id}-error`;
  return hint ? `${id}-hint` : undefined;
}

/**
 * A figure field selects what it holds when it takes the focus, by the keyboard or by a
 * click, so typing replaces a pre-filled figure instead of running on from it. A click that
 * focuses would otherwise place the caret where it landed, after the selection was made.
 */
export function selectOnFocus(field: HTMLInputElement): () => void {
  const onfocus = () => field.select();
  const onmousedown = (e: MouseEvent) => {
    if (e.button !== 0 || document.activeElement === field || field.disabled) return;
    e.preventDefault();
    field.focus();
  };
  field.addEventListener('focus', onfocus);
  field.addEventListener('mousedown', onmousedown);
  return () => {
    field.removeEventListener('focus', onfocus);
    field.removeEventListener('mousedown', onmousedown);
  };
}
