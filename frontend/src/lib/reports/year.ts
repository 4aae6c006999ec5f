// The year tab's figures from a year of finance rows: its twelve month sums and its expenses.
// A year is about 20 MB of JSON, so in the desktop shell a worker fetches the reply by address
// and does the parsing and the sums (year.worker.ts); the page receives only this summary.
// Parsed on the page, the reply held its main thread for over 0.1 s, and turned into a script
// message the program's window as long again.
import type { Expense, FinanceRows } from '$lib/commands/types';
import { addRows, type Bucket, type PeriodTotals } from './model';

export interface YearSummary {
  months: PeriodTotals[];
  expenses: Expense[];
}

/** What the page posts to the worker (the reply's parts, in order), and what it answers. */
export interface YearRequest {
  urls: string[];
  buckets: Bucket[];
}
export type YearReply = { ok: true; summary: YearSummary } | { ok: false; error: string };

export const YEAR_READ_FAILED = 'خواندن ارقام سال ناموفق بود.';

export function summarizeYear(rows: FinanceRows, buckets: Bucket[]): YearSummary {
  return { months: addRows(rows, buckets), expenses: rows.expenses };
}

/**
 * Fetches the reply's parts in order, the next one asked for as soon as the last one answers,
 * joins and parses them, and sums the year; any failure is the page's one sentence. A part may
 * end inside a character: the bytes are joined before they are decoded.
 */
export async function summarizeFetched(
  request: YearRequest,
  fetchPart: (url: string) => Promise<Response> = (url) => fetch(url)
): Promise<YearReply> {
  try {
    const parts: ArrayBuffer[] = [];
    let next = request.urls.length ? fetchPart(request.urls[0]) : null;
    for (let i = 0; next; i++) {
      const response = await next;
      if (!response.ok) throw new Error(`${response.status}`);
      next = i + 1 < request.urls.length ? fetchPart(request.urls[i + 1]) : null;
      // Awaited in the next round; a failure meanwhile must not count as unhandled.
      next?.catch(() => {});
      parts.push(await response.arrayBuffer());
    }
    const rows = JSON.parse(joinText(parts)) as FinanceRows;
    return { ok: true, summary: summarizeYear(rows, request.buckets) };
  } catch {
    return { ok: false, error: YEAR_READ_FAILED };
  }
}

function joinText(parts: ArrayBuffer[]): string {
  const all = new Uint8Array(parts.reduce((n, p) => n + p.byteLength, 0));
  let at = 0;
  for (const p of parts) {
    all.set(new Uint8Array(p), at);
    at += p.byteLength;
  }
  return new TextDecoder().decode(all);
}
