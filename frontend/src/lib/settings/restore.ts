// Restoring replaces every row the front end has read: catalogs, the board, game settings,
// the passcode and whatever the alarm remembers of bills that may now be other bills. The
// one sure way to drop all of it is to load the front end afresh; the success notice is
// carried over the reload so the operator still sees it.
import { writable } from 'svelte/store';
import { restoreBackup } from '$lib/commands';
import { errorText } from '$lib/commands/invoke';
import { loadClubData } from '$lib/preferences/stores';
import { routePath } from '$lib/routes';
import { notify } from '$lib/stores/notify';

export const RESTORED = 'نسخه پشتیبان با موفقیت بازیابی شد';
// Local storage: it is what the web view writes out for sure before a reload.
const NOTICE_KEY = 'tally-hub-notice-after-reload';
/** The fresh page shows the notice once its notification area has surely mounted. */
export const NOTICE_DELAY_MS = 300;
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
    localStorage.setItem(NOTICE_KEY, RESTORED);
  } catch {
    // without storage the notice is not repeated after the reload
  }
  await wait(RELOAD_DELAY_MS);
  reload();
  return true;
}

let revealBackups = false;

/** Shows the notice a restore left for the freshly loaded page. */
export function showNoticeAfterReload(delayMs = NOTICE_DELAY_MS): void {
  let text: string | null = null;
  try {
    text = localStorage.getItem(NOTICE_KEY);
    if (text) localStorage.removeItem(NOTICE_KEY);
  } catch {
    // no storage: nothing was left
  }
  if (!text) return;
  // Reloaded on the page the restore was started from: its backups, with the restore's new
  // history line, are brought into view.
  revealBackups = routePath(location) === '/settings';
  setTimeout(() => notify.success(text), delayMs);
}

/** Whether the backups section is to be brought into view, once, after a restore's reload. */
export function takeRevealBackups(): boolean {
  const reveal = revealBackups;
  revealBackups = false;
  return reveal;
}
