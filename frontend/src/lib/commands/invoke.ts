// The page reaches the program only through the shell's bridge object, which the shell
// installs before any page script runs. In a plain browser the object is absent.

export const GAME_DATA_CHANGED = 'game-data-changed';

function bridge(): TallyHubBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TALLYHUB__;
}

export function isDesktopShell(): boolean {
  return bridge() !== undefined;
}

/** Calls a command by name; rejects with the failure text as a string. */
export async function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  const b = bridge();
  if (!b) throw `no desktop bridge for ${cmd}`;
  try {
    return (await b.invoke(cmd, args)) as T;
  } catch (e) {
    throw errorText(e);
  }
}

/** Runs a changing command and, only after it succeeded, tells every open view to reload. */
export async function invokeAndNotify<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  const reply = await invoke<T>(cmd, args);
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(GAME_DATA_CHANGED));
  return reply;
}

/** The text a page shows for a failed call. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

/** Registers a reload on every data change; returns the function that unregisters it. */
export function onGameDataChanged(fn: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  window.addEventListener(GAME_DATA_CHANGED, fn);
  return () => window.removeEventListener(GAME_DATA_CHANGED, fn);
}
