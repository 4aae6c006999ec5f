// Work the page still holds when its window closes: an autosave waiting out its pause, and
// input a dialog holds. Before the shell ends the program it calls `__TALLYHUB_FLUSH__` and
// waits for its promise (a few seconds at most), so what was typed a moment before still
// reaches the program. The window's close button calls `__TALLYHUB_CLOSE__` instead: while a
// dialog holds unsaved input it answers false, which keeps the window, and asks the question
// a dialog's own Escape asks; the operator's "close without saving" then ends the program.
import { invoke } from '$lib/commands/invoke';
import { confirmAction } from '$lib/stores/confirm';
import { DISCARD_CONFIRM } from '$lib/ui/dialogKeys';

type Flush = () => unknown;
type Holds = () => boolean;

const held = new Set<Flush>();
const holders = new Set<Holds>();

/** Runs every registered flush and settles when all have settled; a failure stops no other. */
export async function flushBeforeClose(): Promise<void> {
  await Promise.allSettled([...held].map(async (flush) => flush()));
}

/** Registers `flush` for the window's close; the returned function takes it back. */
export function flushOnClose(flush: Flush): () => void {
  held.add(flush);
  listen();
  return () => held.delete(flush);
}

/** Registers what an open dialog holds (true: input not yet saved); the result takes it back. */
export function askOnClose(holds: Holds): () => void {
  holders.add(holds);
  listen();
  return () => holders.delete(holds);
}

/**
 * The close button's answer: true once what the page holds is sent and the window may go;
 * false while a dialog holds unsaved input (the window stays and the operator is asked).
 */
export async function closeRequested(): Promise<boolean> {
  if (![...holders].some((holds) => holds())) {
    await flushBeforeClose();
    return true;
  }
  void confirmAction(DISCARD_CONFIRM).then((ok) => {
    // The program's own quit sends what the page holds first.
    if (ok) invoke('plugin:process|exit').catch(() => {});
  });
  return false;
}

function listen() {
  if (typeof window === 'undefined') return;
  window.__TALLYHUB_FLUSH__ = flushBeforeClose;
  window.__TALLYHUB_CLOSE__ = closeRequested;
}
