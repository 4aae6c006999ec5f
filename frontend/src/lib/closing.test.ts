import { describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { askOnClose, closeRequested, flushBeforeClose, flushOnClose } from './closing';
import { confirmRequest, resolveConfirm } from './stores/confirm';
import { fakeBridge } from '../test/bridge';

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

  it.each([
    { what: 'no dialog open', holds: null, closes: true },
    { what: 'a dialog holding nothing', holds: false, closes: true },
    { what: 'a dialog holding input, kept', holds: true, closes: false, answer: false },
    { what: 'a dialog holding input, dropped', holds: true, closes: false, answer: true }
  ])('the close button with $what', async (c) => {
    const bridge = fakeBridge({ 'plugin:process|exit': null });
    const flush = vi.fn();
    const stopFlush = flushOnClose(flush);
    const stopHolding = c.holds === null ? () => {} : askOnClose(() => c.holds as boolean);
    expect(await window.__TALLYHUB_CLOSE__!()).toBe(c.closes);
    // The window goes after the page's autosaves; kept, it sends nothing yet and asks.
    expect(flush).toHaveBeenCalledTimes(c.closes ? 1 : 0);
    expect(get(confirmRequest)?.confirmLabel).toBe(c.closes ? undefined : 'بستن بدون ثبت');
    if ('answer' in c) resolveConfirm(c.answer as boolean);
    await vi.waitFor(() =>
      expect(bridge.callsOf('plugin:process|exit')).toHaveLength(c.answer ? 1 : 0)
    );
    stopHolding();
    stopFlush();
    expect(await closeRequested()).toBe(true);
  });
});
