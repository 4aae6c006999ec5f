// The lock's reaction to navigation, registered once for the page: it must see the first
// navigation of a load, which runs before the wrapper could register from its own mount.
import { get, writable } from 'svelte/store';
import { getSettingsPasswordStatus, isDesktopShell } from '$lib/commands';
import { onNavigated } from '$lib/navigation';
import { routePath } from '$lib/routes';
import { pinRequired, settingsUnlocked } from '$lib/preferences/stores';
import { afterNavigation, hasPasswordOf } from './model';

/** True while the first status check of the page load runs. */
export const checkingPin = writable(false);

export async function checkPasswordStatus(): Promise<void> {
  if (!isDesktopShell()) {
    pinRequired.set(false);
    return;
  }
  if (get(pinRequired) === null) checkingPin.set(true);
  try {
    pinRequired.set(hasPasswordOf(await getSettingsPasswordStatus()));
  } catch {
    // Unknown means locked: the code can still be entered, and its check reports the fault.
    pinRequired.set(true);
  } finally {
    checkingPin.set(false);
  }
}

export function lockOnNavigation(to: string, from: string | null): void {
  const effect = afterNavigation(to, from);
  if (effect === 'keep') return;
  settingsUnlocked.set(false);
  if (effect === 'lock-and-check') void checkPasswordStatus();
}

let registered = false;
export function registerLock(): void {
  if (registered) return;
  registered = true;
  onNavigated((from) =>
    lockOnNavigation(routePath(location.href), from === undefined ? null : routePath(from))
  );
}
