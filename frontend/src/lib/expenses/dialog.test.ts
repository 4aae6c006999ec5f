// @vitest-environment jsdom
// The expense dialog asks before Escape drops a choice that is not typed (a reminder, a series).
import { describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { click, render, settle } from '../../test/render';
import { confirmRequest, resolveConfirm } from '$lib/stores/confirm';
import ExpenseHarness from './test/ExpenseHarness.svelte';

describe('expense dialog', () => {
  it.each([
    { what: 'untouched', change: () => {}, asks: false },
    { what: 'with a reminder ticked', change: () => click(box('یادآوری')), asks: true },
    { what: 'as a monthly series', change: () => click(box('تکرار ماهانه')), asks: true }
  ])('Escape on a new expense $what', async (c) => {
    const onclose = vi.fn();
    render(ExpenseHarness, { onclose });
    await settle();
    c.change();
    await settle();
    (document.activeElement ?? document.body).dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    );
    await settle();
    expect(get(confirmRequest)?.confirmLabel).toBe(c.asks ? 'بستن بدون ثبت' : undefined);
    expect(onclose).toHaveBeenCalledTimes(c.asks ? 0 : 1);
    resolveConfirm(false);
  });
});

function box(label: string) {
  return document.querySelector(`[role=dialog] input[aria-label="${label}"]`);
}
