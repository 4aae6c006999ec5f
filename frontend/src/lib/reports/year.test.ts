import { describe, expect, it } from 'vitest';
import type { Expense, FinanceRows } from '$lib/commands/types';
import { monthBuckets } from './model';
import { summarizeFetched, YEAR_READ_FAILED } from './year';

// Local dates; the test run pins TZ to Asia/Tehran. The Jalali year 1403 starts on 20 March 2024.
const t = (y: number, m: number, day: number) => new Date(y, m - 1, day).getTime() / 1000;
const buckets = monthBuckets(new Date(2024, 2, 20));

const expense: Expense = {
  id: 1,
  title: 'اجاره',
  category: 'اجاره‌بها',
  amount: 700,
  spentAt: t(2024, 5, 1),
  note: '',
  seriesId: null,
  remind: false,
  reminderDismissedAt: null
};
const sale = (settledAt: number, totalAmount: number) => ({
  settledAt,
  isCounter: false,
  playSeconds: 600,
  playAmount: totalAmount,
  productsAmount: 0,
  productsCost: 0,
  servicesAmount: 0,
  rentalAmount: 0,
  discountAmount: 0,
  roundingAmount: 0,
  totalAmount,
  debtAmount: 0
});
// Farvardin (the first month) twice, Ordibehesht once; the expense falls in Ordibehesht.
const year: FinanceRows = {
  sales: [sale(t(2024, 3, 21), 1000), sale(t(2024, 4, 19), 500), sale(t(2024, 5, 2), 300)],
  payments: [{ at: t(2024, 3, 21), kind: 'cash', method: '', amount: 1000 } as never],
  wallet: [],
  expenses: [expense]
};
const bytes = new TextEncoder().encode(JSON.stringify(year));

/** A stand-in for the shell's parts: `cuts` are the byte offsets where one part ends. */
function served(cuts: number[], fail: Record<number, () => Promise<Response>> = {}) {
  const asked: string[] = [];
  const ends = [...cuts, bytes.length];
  const urls = ends.map((_, k) => `tallyhub://app/__reply/t/${k}`);
  const fetchPart = (url: string) => {
    asked.push(url);
    const k = urls.indexOf(url);
    if (fail[k]) return fail[k]();
    return Promise.resolve(new Response(bytes.slice(k ? ends[k - 1] : 0, ends[k])));
  };
  return { urls, asked, fetchPart };
}

// The byte offset inside the first Persian character of the expense's category.
const insideCharacter = bytes.indexOf(0xd8) + 1;

describe('the year summed from its reply in parts', () => {
  it.each([
    ['one part', []],
    ['a cut inside a two-byte character', [insideCharacter]],
    ['many small parts', [10, 11, 200, insideCharacter, bytes.length - 1]]
  ])('%s: the months, their sales and the expenses', async (_, cuts) => {
    const s = served(cuts);
    const reply = await summarizeFetched({ urls: s.urls, buckets }, s.fetchPart);
    expect(s.asked).toEqual(s.urls);
    if (!reply.ok) throw new Error(reply.error);
    expect(reply.summary.months.map((m) => m.sales)).toEqual([
      1500, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    ]);
    expect(reply.summary.months.map((m) => m.bills).slice(0, 2)).toEqual([2, 1]);
    expect(reply.summary.months[0].paidCash).toBe(1000);
    expect(reply.summary.months[1].netProfit).toBe(300 - 700);
    expect(reply.summary.expenses).toEqual([expense]);
  });

  it.each([
    ['a part that is not there', { 1: () => Promise.resolve(new Response('', { status: 404 })) }],
    ['a part whose fetch fails', { 1: () => Promise.reject(new TypeError('Load failed')) }]
  ])('%s: the page’s one sentence, and no part asked for after it', async (_, fail) => {
    const s = served([100, 200], fail);
    const reply = await summarizeFetched({ urls: s.urls, buckets }, s.fetchPart);
    expect(reply).toEqual({ ok: false, error: YEAR_READ_FAILED });
    expect(s.asked).toEqual(s.urls.slice(0, 2));
  });

  it('a reply cut short is not JSON: the same sentence', async () => {
    const s = served([100]);
    const reply = await summarizeFetched({ urls: s.urls.slice(0, 1), buckets }, s.fetchPart);
    expect(reply).toEqual({ ok: false, error: YEAR_READ_FAILED });
  });
});
