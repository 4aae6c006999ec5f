// The page reaches the program only through the shell's bridge object, which the shell
// installs before any page script runs. In a plain browser the object is absent.

export const GAME_DATA_CHANGED = 'game-data-changed';
// A change the program refused: often because what the view offered is no longer so (a
// station number taken beside the program, a station that got a bill meanwhile).
export const GAME_DATA_REFUSED = 'game-data-refused';

/** What a change touched, so a list that cannot be affected skips its reload. */
export type DataKind =
  | 'bills'
  | 'stationTypes'
  | 'stations'
  | 'products'
  | 'productCategories'
  | 'services'
  | 'customers'
  | 'customerLevels'
  | 'expenses'
  | 'gameSettings';

/** The event's detail; an event without one (or without kinds) means anything may have changed. */
export interface DataChange {
  kinds?: DataKind[];
}

function bridge(): TallyHubBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TALLYHUB__;
}

export function isDesktopShell(): boolean {
  return bridge() !== undefined;
}

// Commands sent and not yet answered: the page benchmarks read it to know that a page has all
// its data (the bridge object itself is frozen).
let inFlight = 0;
if (typeof window !== 'undefined')
  Object.defineProperty(window, '__TALLYHUB_IN_FLIGHT__', {
    get: () => inFlight,
    configurable: true
  });

/** Calls a command by name; rejects with the failure text as a string. */
export async function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  const b = bridge();
  if (!b) throw `no desktop bridge for ${cmd}`;
  inFlight++;
  try {
    return (await b.invoke(cmd, args)) as T;
  } catch (e) {
    throw errorText(e);
  } finally {
    inFlight--;
  }
}

/** Whether the shell can hand a reply over by address (see `invokeUrls`). */
export function canInvokeUrls(): boolean {
  return typeof bridge()?.invokeUrls === 'function';
}

/**
 * Calls a command and resolves with the addresses of its reply's parts, each to be fetched once
 * and in order (each is whole characters of the reply's JSON text, compressed when served as
 * application/gzip; joined, they are the text): for a reply so large that a worker should read
 * and parse it away from the page's main thread. Rejects with the failure text.
 */
export async function invokeUrls(cmd: string, args: object = {}): Promise<string[]> {
  const b = bridge();
  if (!b?.invokeUrls) throw `no desktop bridge for ${cmd}`;
  try {
    return await b.invokeUrls(cmd, args);
  } catch (e) {
    throw errorText(e);
  }
}

/** Tells this view's stores that data changed; no kinds means everything. */
export function announceChange(kinds?: DataKind[]): void {
  if (typeof window === 'undefined') return;
  const detail: DataChange | null = kinds ? { kinds } : null;
  window.dispatchEvent(new CustomEvent(GAME_DATA_CHANGED, { detail }));
}

/**
 * Runs a changing command and, only after it succeeded, announces what it changed. A refusal
 * announces nothing changed; it asks the views holding what the command concerns to read it
 * again where it moved (see `onDataRefused`), so the next try is made on what is so.
 */
export async function invokeAndNotify<T = unknown>(
  cmd: string,
  args: object = {},
  kinds?: DataKind[]
): Promise<T> {
  let reply: T;
  try {
    reply = await invoke<T>(cmd, args);
  } catch (e) {
    if (typeof window !== 'undefined') {
      const detail: DataChange | null = kinds ? { kinds } : null;
      window.dispatchEvent(new CustomEvent(GAME_DATA_REFUSED, { detail }));
    }
    throw e;
  }
  announceChange(kinds);
  return reply;
}

/** The text a page shows for a failed call. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

/** Whether a change event can concern any of `kinds`. */
export function changeConcerns(event: Event, kinds: readonly DataKind[]): boolean {
  const changed = (event as CustomEvent<DataChange | null>).detail?.kinds;
  return !changed || changed.some((k) => kinds.includes(k));
}

/**
 * Registers a reload on data changes (only those that can concern `kinds`, when given);
 * returns the function that unregisters it.
 */
export function onGameDataChanged(fn: () => void, kinds?: readonly DataKind[]): () => void {
  return listen(GAME_DATA_CHANGED, fn, kinds);
}

/**
 * Registers a fresh read after a refused change that can concern `kinds`; nothing was changed,
 * so it should cost nothing when the data has not moved (the catalogue checks its version).
 */
export function onDataRefused(fn: () => void, kinds?: readonly DataKind[]): () => void {
  return listen(GAME_DATA_REFUSED, fn, kinds);
}

function listen(name: string, fn: () => void, kinds?: readonly DataKind[]): () => void {
  if (typeof window === 'undefined') return () => {};
  const listener = (e: Event) => {
    if (!kinds || changeConcerns(e, kinds)) fn();
  };
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}
