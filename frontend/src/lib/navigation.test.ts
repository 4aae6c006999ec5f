import { describe, expect, it } from 'vitest';
import { keepFragmentNavigationsInDocument } from './navigation';

// A window reduced to what the guard uses; `popstate` runs the capture listeners, as a window
// does before the router's own listener, and tells whether the event still reaches the router.
function fakeWindow(hash: string) {
  const listeners = new Set<(e: Event) => void>();
  return {
    location: { hash },
    addEventListener(type: string, fn: (e: Event) => void, capture?: boolean) {
      expect([type, capture]).toEqual(['popstate', true]);
      listeners.add(fn);
    },
    removeEventListener(_type: string, fn: (e: Event) => void) {
      listeners.delete(fn);
    },
    popstate(state: unknown): boolean {
      let stopped = false;
      const e = { state, stopImmediatePropagation: () => (stopped = true) } as unknown as Event;
      for (const fn of listeners) fn(e);
      return !stopped;
    }
  };
}

describe('keepFragmentNavigationsInDocument', () => {
  it.each([
    {
      what: 'location.hash set by a script',
      state: null,
      hash: '#/reports',
      navigated: ['#/reports']
    },
    { what: 'a fragment emptied', state: null, hash: '', navigated: ['#/'] },
    { what: 'an entry of other state', state: { other: 1 }, hash: '#/x', navigated: ['#/x'] },
    {
      what: "the router's own entry (back, forward)",
      state: { 'sveltekit:history': 3 },
      hash: '#/x',
      navigated: []
    }
  ])('$what', ({ state, hash, navigated }) => {
    const target = fakeWindow(hash);
    const seen: string[] = [];
    const stop = keepFragmentNavigationsInDocument(target as never, (h) => seen.push(h));

    const routerHears = target.popstate(state);
    expect(seen).toEqual(navigated);
    expect(routerHears).toBe(navigated.length === 0);

    stop();
    expect(target.popstate(null)).toBe(true);
    expect(seen).toEqual(navigated);
  });
});
