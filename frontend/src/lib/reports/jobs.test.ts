import { gzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { saleRow } from '../../test/records';
import type { Expense, FinanceRows, ReportDetails } from '$lib/commands/types';
import { busyTimes, monthBuckets } from './model';
import { GZIP_PART, JOB_FAILED, runJob, type ReportView, type YearSummary } from './jobs';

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
const sale = (settledAt: number, totalAmount: number) =>
  saleRow(settledAt, { playSeconds: 600, playAmount: totalAmount, totalAmount });
// Farvardin (the first month) twice, Ordibehesht once; the expense falls in Ordibehesht.
const year: FinanceRows = {
  sales: [sale(t(2024, 3, 21), 1000), sale(t(2024, 4, 19), 500), sale(t(2024, 5, 2), 300)],
  payments: [{ at: t(2024, 3, 21), kind: 'cash', method: '', amount: 1000 } as never],
  wallet: [],
  expenses: [expense]
};
const bytes = new TextEncoder().encode(JSON.stringify(year));

/**
 * A stand-in for the shell's parts: `cuts` are the byte offsets where one part ends; with
 * `gzip` each part is compressed on its own and served as such, as the shell serves JSON text.
 */
function served(
  cuts: number[],
  fail: Record<number, () => Promise<Response>> = {},
  body: Uint8Array = bytes,
  gzip = false
) {
  const asked: string[] = [];
  const ends = [...cuts, body.length];
  const urls = ends.map((_, k) => `tallyhub://app/__reply/t/${k}`);
  const fetchPart = (url: string) => {
    asked.push(url);
    const k = urls.indexOf(url);
    if (fail[k]) return fail[k]();
    const piece = body.slice(k ? ends[k - 1] : 0, ends[k]);
    if (!gzip) return Promise.resolve(new Response(piece));
    return Promise.resolve(
      new Response(gzipSync(piece), { headers: { 'content-type': GZIP_PART } })
    );
  };
  return { urls, asked, fetchPart };
}

// The byte offsets before and after the first Persian character of the expense's category.
const beforeCharacter = bytes.indexOf(0xd8);
const afterCharacter = beforeCharacter + 2;

describe('the year summed from its reply in parts', () => {
  it.each([
    ['one part', [], false],
    ['a cut on each side of a two-byte character', [beforeCharacter, afterCharacter], false],
    ['many small parts', [10, 11, 200, beforeCharacter, bytes.length - 1], false],
    ['one compressed part', [], true],
    ['compressed parts, one a single character', [10, 200, beforeCharacter, afterCharacter], true]
  ])('%s: the months, their sales and the expenses', async (_, cuts, gzip) => {
    const s = served(cuts, {}, bytes, gzip);
    const reply = await runJob({ kind: 'year', urls: s.urls, buckets }, s.fetchPart);
    expect(s.asked).toEqual(s.urls);
    if (!reply.ok) throw new Error(reply.error);
    const summary = reply.value as YearSummary;
    expect(summary.months.map((m) => m.sales)).toEqual([1500n, 300n, ...Array(10).fill(0n)]);
    expect(summary.months.map((m) => m.bills).slice(0, 2)).toEqual([2, 1]);
    expect(summary.months[0].paidCash).toBe(1000n);
    expect(summary.months[1].netProfit).toBe(300n - 700n);
    expect(summary.expenses).toEqual([expense]);
  });

  it.each([
    ['a part that is not there', { 1: () => Promise.resolve(new Response('', { status: 404 })) }],
    ['a part whose fetch fails', { 1: () => Promise.reject(new TypeError('Load failed')) }]
  ])('%s: the page’s one sentence, and no part asked for after it', async (_, fail) => {
    const s = served([100, 200], fail);
    const reply = await runJob({ kind: 'year', urls: s.urls, buckets }, s.fetchPart);
    expect(reply).toEqual({ ok: false, error: JOB_FAILED.year });
    expect(s.asked).toEqual(s.urls.slice(0, 2));
  });

  it('a compressed part that does not inflate: the same sentence', async () => {
    const broken = () =>
      Promise.resolve(
        new Response(new Uint8Array([0x1f, 0x8b, 8, 0, 1, 2, 3]), {
          headers: { 'content-type': GZIP_PART }
        })
      );
    const s = served([100], { 1: broken }, bytes, true);
    const reply = await runJob({ kind: 'year', urls: s.urls, buckets }, s.fetchPart);
    expect(reply).toEqual({ ok: false, error: JOB_FAILED.year });
  });

  it('a reply cut short is not JSON: the same sentence', async () => {
    const s = served([100]);
    const reply = await runJob({ kind: 'year', urls: s.urls.slice(0, 1), buckets }, s.fetchPart);
    expect(reply).toEqual({ ok: false, error: JOB_FAILED.year });
  });
});

describe('the report from its reply in parts', () => {
  // One span from 21:30 to 23:15 on Thursday 21 March 2024, local time.
  const spans = [
    { startedAt: t(2024, 3, 21) + 21.5 * 3600, endedAt: t(2024, 3, 21) + 23.25 * 3600 }
  ];
  const details = { walkInBills: 3, debtors: [], spans } as unknown as ReportDetails;

  it('keeps every figure but the spans, which become the busy hours and weekdays', async () => {
    const s = served([7], {}, new TextEncoder().encode(JSON.stringify(details)));
    const reply = await runJob({ kind: 'report', urls: s.urls }, s.fetchPart);
    if (!reply.ok) throw new Error(reply.error);
    const view = reply.value as ReportView;
    expect(view).toEqual({ walkInBills: 3, debtors: [], busy: busyTimes(spans) });
    expect(view.busy.hours.slice(21, 24)).toEqual([1800, 3600, 900]);
    expect(view.busy.weekdays[5]).toBe(6300);
  });

  it('a failure is the report’s own sentence', async () => {
    const s = served([], { 0: () => Promise.resolve(new Response('', { status: 404 })) });
    expect(await runJob({ kind: 'report', urls: s.urls }, s.fetchPart)).toEqual({
      ok: false,
      error: JOB_FAILED.report
    });
  });
});
