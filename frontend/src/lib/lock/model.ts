// The section lock's rules: which sections it guards, what a navigation does to the
// unlocked state, and which view the wrapper shows.

const SECTION_LABELS: [string, string][] = [
  ['/buffet', 'بوفه'],
  ['/customers', 'مشتریان'],
  ['/reports', 'گزارش‌ها'],
  ['/expenses', 'هزینه‌ها'],
  ['/settings', 'تنظیمات']
];

/** The label of the section a locked path belongs to. */
export function sectionLabel(path: string): string {
  return SECTION_LABELS.find(([prefix]) => path.startsWith(prefix))?.[1] ?? 'این بخش';
}

/**
 * What a navigation does: to the board everything locks again; from the board or on the
 * first page of a load the sections lock and the passcode status is read; between two
 * sections nothing changes. The first page reads the status even when it is the board, so the
 * first section opened from it already knows whether to show itself or the lock.
 */
export function afterNavigation(
  to: string,
  from: string | null
): 'lock' | 'lock-and-check' | 'keep' {
  if (from === null) return 'lock-and-check';
  if (to === '/') return 'lock';
  if (from === '/') return 'lock-and-check';
  return 'keep';
}

export type LockView = 'checking' | 'lock' | 'page';

export function lockView(
  path: string,
  checking: boolean,
  pinRequired: boolean | null,
  unlocked: boolean
): LockView {
  if (path !== '/' && checking) return 'checking';
  if (path !== '/' && pinRequired === true && !unlocked) return 'lock';
  return 'page';
}

/** The status reply's flag (an older reply spells it has_password). */
export function hasPasswordOf(reply: unknown): boolean {
  const r = (reply ?? {}) as { hasPassword?: unknown; has_password?: unknown };
  return Boolean(r.hasPassword ?? r.has_password);
}

/** What a code cell input keeps of typed text: the ASCII digits, at most six. */
export const codeDigits = (text: string) => text.replace(/[^0-9]/g, '').slice(0, 6);

export const WRONG_CODE = 'کد عبور 6 رقمی وارد شده نادرست است';
