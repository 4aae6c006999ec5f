// @vitest-environment jsdom
import { afterEach, expect, it, vi } from 'vitest';
import { CanvasRing } from './canvasText';

afterEach(() => vi.unstubAllGlobals());

/** A 60 × 60 canvas on the page whose drawing goes to `ctx`. */
function canvasOn(ctx: object): HTMLCanvasElement {
  vi.stubGlobal('CanvasRenderingContext2D', class {});
  const node = document.createElement('canvas');
  node.getContext = (() => ctx) as unknown as HTMLCanvasElement['getContext'];
  node.getBoundingClientRect = () => ({ left: 0, top: 0, width: 60, height: 60 }) as DOMRect;
  document.body.append(node);
  return node;
}

it('a whole painting draws the very ring a tick drew, whatever share came since under the same key', () => {
  // A context that records where each arc ends.
  const ends: number[] = [];
  const ctx = new Proxy(
    {},
    {
      get: (_, key) => (key === 'arc' ? (...a: number[]) => void ends.push(a[4]) : () => undefined),
      set: () => true
    }
  );
  const node = canvasOn(ctx);

  const ring = new CanvasRing();
  ring.set(0.96551, 'text-up');
  ring.attach(node);
  ring.resize();
  const ticked = ends.at(-1);
  // The next second's share rounds to the same key: nothing is painted, and a later whole
  // painting (a new theme, say) must not draw a ring that moved meanwhile.
  ring.set(0.96549, 'text-up');
  ring.repaint();
  expect(ends.at(-1)).toBe(ticked);
  expect(node.dataset.ringFraction).toBe('0.9655');
});

it('a whole painting draws as the first painting did: no state of one drawing carries into the next', () => {
  // A context that keeps its state as a real one does and records the line cap of each stroke.
  const caps: string[] = [];
  let state: Record<string, unknown> = { lineCap: 'butt', globalAlpha: 1 };
  const saved: Record<string, unknown>[] = [];
  const methods: Record<string, (...a: unknown[]) => void> = {
    save: () => void saved.push({ ...state }),
    restore: () => void (state = saved.pop() ?? state),
    stroke: () => void caps.push(String(state.lineCap))
  };
  const ctx = new Proxy(
    {},
    {
      get: (_, key: string) => methods[key] ?? (key in state ? state[key] : () => undefined),
      set: (_, key: string, value) => ((state[key] = value), true)
    }
  );
  const node = canvasOn(ctx);

  const ring = new CanvasRing();
  ring.set(0.75, 'text-up');
  ring.attach(node);
  ring.resize();
  const first = caps.splice(0);
  ring.repaint();
  expect(caps).toEqual(first);
});
