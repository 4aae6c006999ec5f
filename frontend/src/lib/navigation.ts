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
