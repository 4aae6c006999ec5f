// Restoring replaces every row the front end has read: catalogs, the board, game settings,
// the passcode and whatever the alarm remembers of bills that may now be other bills. The
// one sure way to drop all of it is to load the front end afresh; the success notice is
// carried over the reload so the operator still sees it.
import { writable } from 'svelte/store';
import { restoreBackup } from '$lib/commands';
import { errorText } from '$lib/commands/invoke';
import { loadClubData } from '$lib/preferences/stores';
import { notify } from '$lib/stores/notify';

export const RESTORED = 'نسخه پشتیبان با موفقیت بازیابی شد';
const NOTICE_KEY = 'tallyhub-notice-after-reload';
/** Long enough to read the notice before the page goes. */
export const RELOAD_DELAY_MS = 1500;

/** True while a restore runs, whether or not its section is still shown. */
export const restoring = writable(false);

export interface RestoreHooks {
  reload?: () => void;
  wait?: (ms: number) => Promise<void>;
}

/**
 * Runs the restore to its end even if the operator leaves the section meanwhile; its
 * outcome is shown wherever the operator is. Answers whether it succeeded.
 */
export async function runRestore(source: string, hooks: RestoreHooks = {}): Promise<boolean> {
  const reload = hooks.reload ?? (() => location.reload());
  const wait = hooks.wait ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  restoring.set(true);
  try {
    await restoreBackup(source);
  } catch (e) {
    notify.error(errorText(e));
    restoring.set(false);
    return false;
  }
  await loadClubData().catch(() => {});
  notify.success(RESTORED);
  try {
    // Nothing of this page's session may outlive the old data.
    sessionStorage.clear();
    sessionStorage.setItem(NOTICE_KEY, RESTORED);
  } catch {
    // without session storage the notice is not repeated after the reload
  }
  await wait(RELOAD_DELAY_MS);
  reload();
  return true;
}

/** Shows the notice a restore left for the freshly loaded page. */
export function showNoticeAfterReload(): void {
  try {
    const text = sessionStorage.getItem(NOTICE_KEY);
    if (!text) return;
    sessionStorage.removeItem(NOTICE_KEY);
    notify.success(text);
  } catch {
    // no session storage: nothing was left
  }
}
