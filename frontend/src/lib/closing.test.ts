import { describe, expect, it, vi } from 'vitest';
import { flushBeforeClose, flushOnClose } from './closing';

describe('flush before the window closes', () => {
  it('waits for every registered flush, a failing one included; a released one is not run', async () => {
    vi.stubGlobal('window', {});
    const order: string[] = [];
    let land: () => void = () => {};
    const slow = flushOnClose(
      () =>
        new Promise<void>((r) => {
          land = () => {
            order.push('levels saved');
            r();
          };
        })
    );
    flushOnClose(() => Promise.reject(new Error('refused')));
    const gone = vi.fn();
    flushOnClose(gone)();
    expect(window.__TALLYHUB_FLUSH__).toBe(flushBeforeClose);

    const done = window.__TALLYHUB_FLUSH__!().then(() => order.push('closed'));
    await Promise.resolve();
    expect(order).toEqual([]);
    land();
    await done;
    expect(order).toEqual(['levels saved', 'closed']);
    expect(gone).not.toHaveBeenCalled();
    slow();
    vi.unstubAllGlobals();
  });
});
