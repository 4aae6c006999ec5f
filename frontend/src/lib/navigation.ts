// Functions to run after every navigation (the root layout drives them), and scopes
// that end pending requests when their component goes away.
import { onDestroy } from 'svelte';

type NavigatedFn = (from: string | undefined) => void;
const navigatedFns = new Set<NavigatedFn>();

/** Registers fn for every navigation, the first page included (from is then undefined). */
export function onNavigated(fn: NavigatedFn): () => void {
  navigatedFns.add(fn);
  return () => navigatedFns.delete(fn);
}

export function runNavigated(from: string | undefined): void {
  for (const fn of navigatedFns) fn(from);
}

/**
 * A fragment navigation the router did not make (a script setting location.hash, an address
 * handed to the web view) reaches the hash router as a popstate without the router's state,
 * which it answers with a full reload: everything held in memory (alarm acknowledgements, the
 * unlocked sections) would be lost. Such a change goes to the router as an ordinary navigation
 * instead, replacing the history entry the engine made. The listener is a capture one, which
 * runs before the router's own listener on the window.
 */
export function keepFragmentNavigationsInDocument(
  target: Pick<Window, 'addEventListener' | 'removeEventListener' | 'location'>,
  navigate: (hash: string) => void
): () => void {
  const onPopState = (e: PopStateEvent) => {
    const state: unknown = e.state;
    if (typeof state === 'object' && state !== null && 'sveltekit:history' in state) return;
    e.stopImmediatePropagation();
    navigate(target.location.hash || '#/');
  };
  target.addEventListener('popstate', onPopState as EventListener, true);
  return () => target.removeEventListener('popstate', onPopState as EventListener, true);
}

export class AbortError extends Error {
  constructor() {
    super('The operation was aborted.');
    this.name = 'AbortError';
  }
}

export function isAbortError(e: unknown): boolean {
  return typeof e === 'object' && e !== null && (e as { name?: unknown }).name === 'AbortError';
}

export interface AbortScope {
  readonly signal: AbortSignal;
  /** Settles like the request, or rejects with an AbortError once the scope has ended. */
  wrap<T>(request: Promise<T>): Promise<T>;
  end(): void;
}

export function createAbortScope(): AbortScope {
  const controller = new AbortController();
  const signal = controller.signal;
  return {
    signal,
    wrap<T>(request: Promise<T>) {
      if (signal.aborted) return Promise.reject(new AbortError());
      return new Promise<T>((resolve, reject) => {
        const onAbort = () => reject(new AbortError());
        signal.addEventListener('abort', onAbort, { once: true });
        request.then(
          (v) => {
            signal.removeEventListener('abort', onAbort);
            if (signal.aborted) reject(new AbortError());
            else resolve(v);
          },
          (e) => {
            signal.removeEventListener('abort', onAbort);
            reject(signal.aborted ? new AbortError() : e);
          }
        );
      });
    },
    end: () => controller.abort()
  };
}

/** A scope bound to the calling component: it ends when the component is removed. */
export function abortScope(): AbortScope {
  const scope = createAbortScope();
  onDestroy(scope.end);
  return scope;
}
