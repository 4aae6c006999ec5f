// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import { buttonNamed, click, render, type } from '../../test/render';
import { fakeBridge } from '../../test/bridge';
import type { Expense } from '$lib/commands/types';
import { jalaliParts } from '$lib/jalali';
import { confirmRequest } from '$lib/stores/confirm';
import ExpensesPage from './ExpensesPage.svelte';

const notified = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock('$lib/stores/notify', () => ({ notify: notified }));

// 31 Shahrivar 1403, 10:00 in Tehran: the last day of a 31-day month.
const NOW = new Date(2024, 8, 21, 10);
const noon = (y: number, m: number, d: number) => new Date(y, m - 1, d, 12).getTime() / 1000;

const row = (id: number, title: string, seriesId: number | null): Expense => ({
  id,
  title,
  category: '',
  amount: 500_000,
  spentAt: noon(2024, 9, 10),
  note: '',
  seriesId,
  remind: false,
  reminderDismissedAt: null
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

const dialog = () => document.querySelector<HTMLElement>('[role=dialog]');
const jalaliDay = (unix: number) => {
  const p = jalaliParts(new Date(unix * 1000));
  return `${p.year}/${p.month}/${p.day}`;
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
  vi.clearAllMocks();
});

async function openPage(handlers: Record<string, unknown>) {
  const bridge = fakeBridge({
    list_expenses: [row(1, 'اجاره', 1), row(2, 'قبض برق', null)],
    ...handlers
  });
  render(ExpensesPage);
  await vi.waitFor(() => expect(document.querySelectorAll('tbody tr')).toHaveLength(2));
  return bridge;
}

describe('expenses page', () => {
  it('a monthly series: its dates from the 31st, one call for a double click, the toast of the reply', async () => {
    const reply = deferred<number>();
    const bridge = await openPage({ add_monthly_expenses: () => reply.promise });
    click(buttonNamed('ثبت هزینه'));
    await vi.waitFor(() => expect(dialog()).not.toBeNull());
    type(document.querySelector<HTMLInputElement>('#expense-title')!, 'اجاره مغازه');
    type(dialog()!.querySelector<HTMLInputElement>('input[inputmode=numeric]')!, '2000000');
    click(dialog()!.querySelector('input[aria-label="تکرار ماهانه"]'));
    const months = dialog()!.querySelector<HTMLSelectElement>('select[aria-label="تا ماه"]')!;
    months.value = '3';
    months.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();

    const submit = buttonNamed('ثبت برای 4 ماه', dialog()!);
    submit.click();
    submit.click();
    flushSync();
    const calls = bridge.callsOf('add_monthly_expenses');
    expect(calls).toHaveLength(1);
    expect(submit.getAttribute('aria-disabled')).toBe('true');
    expect((calls[0].input as Expense).spentAt).toBe(0);
    expect((calls[0].input as Expense).amount).toBe(2_000_000);
    expect((calls[0].dates as number[]).map(jalaliDay)).toEqual([
      '1403/6/31',
      '1403/7/30',
      '1403/8/30',
      '1403/9/30'
    ]);

    reply.resolve(4);
    await vi.waitFor(() => expect(dialog()).toBeNull());
    expect(notified.success).toHaveBeenCalledWith('هزینه برای 4 ماه ثبت شد (تا آذر 1403)');
  });

  it('an empty title: no bubble of the web view, the Persian sentence of the program speaks', async () => {
    const refusal = 'عنوان هزینه را وارد کنید';
    const bridge = await openPage({
      save_expense: () => {
        throw refusal;
      }
    });
    click(buttonNamed('ثبت هزینه'));
    await vi.waitFor(() => expect(dialog()).not.toBeNull());
    const bubbles: string[] = [];
    dialog()!.addEventListener('invalid', (e) => bubbles.push((e.target as Element).id), true);
    click(buttonNamed('ذخیره', dialog()!));
    // The refusal stands in the dialog's footer, beside its button.
    await vi.waitFor(() =>
      expect(dialog()!.querySelector('[role=alert]')?.textContent?.trim()).toBe(refusal)
    );
    expect(bubbles).toEqual([]);
    expect(bridge.callsOf('save_expense')).toHaveLength(1);
  });

  it('editing a member of a series saves only it, at noon of its day, with no monthly section', async () => {
    const bridge = await openPage({ save_expense: 1 });
    click(document.querySelector('tbody tr button[aria-label="ویرایش"]'));
    await vi.waitFor(() => expect(dialog()).not.toBeNull());
    expect(dialog()!.querySelector('[data-monthly]')).toBeNull();
    click(buttonNamed('ذخیره', dialog()!));
    await vi.waitFor(() => expect(bridge.callsOf('save_expense')).toHaveLength(1));
    expect(bridge.callsOf('save_expense')[0].input).toMatchObject({
      id: 1,
      seriesId: 1,
      spentAt: noon(2024, 9, 10)
    });
    expect(bridge.callsOf('add_monthly_expenses')).toHaveLength(0);
  });

  it('a series row asks which months go; a single row goes through the confirm host', async () => {
    const bridge = await openPage({ delete_expense: null });
    const [series, single] = document.querySelectorAll('tbody tr');
    click(series.querySelector('button[aria-label="حذف"]'));
    await vi.waitFor(() => expect(dialog()?.textContent).toContain('این هزینه ماهانه است.'));
    click(buttonNamed('این ماه و ماه‌های بعد', dialog()!));
    await vi.waitFor(() =>
      expect(bridge.callsOf('delete_expense')).toEqual([{ id: 1, following: true }])
    );
    await vi.waitFor(() =>
      expect(notified.success).toHaveBeenCalledWith('این ماه و ماه‌های بعد حذف شد')
    );

    click(single.querySelector('button[aria-label="حذف"]'));
    await vi.waitFor(() => expect(get(confirmRequest)?.title).toBe('هزینه «قبض برق» حذف شود؟'));
    get(confirmRequest)!.resolve(true);
    await vi.waitFor(() => expect(bridge.callsOf('delete_expense')).toHaveLength(2));
    expect(bridge.callsOf('delete_expense')[1]).toEqual({ id: 2, following: false });
  });
});
