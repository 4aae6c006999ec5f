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
