// The reports page's two large replies, summed away from the page's main thread: a year of
// finance rows (about 20 MB of JSON) becomes its twelve month sums and its expenses, a year's
// report (3 MB, nearly all of it play spans) the report with its busy hours in place of the
// spans. In the desktop shell a worker (reports.worker.ts) fetches the reply by address and
// runs the job; parsed and summed on the page, the year held its main thread for 0.1 to 0.3 s.
import type { Expense, FinanceRows, ReportDetails } from '$lib/commands/types';
import { addRows, busyTimes, type BusyTimes, type Bucket, type PeriodTotals } from './model';

export interface YearSummary {
  months: PeriodTotals[];
  expenses: Expense[];
}

export type ReportView = Omit<ReportDetails, 'spans'> & { busy: BusyTimes };

/** What the page posts to the worker: the reply's parts in order, and what to make of them. */
export type Job =
  { kind: 'year'; urls: string[]; buckets: Bucket[] } | { kind: 'report'; urls: string[] };
export type JobReply<T> = { ok: true; value: T } | { ok: false; error: string };

export const JOB_FAILED = {
  year: 'خواندن ارقام سال ناموفق بود.',
  report: 'خواندن گزارش ناموفق بود.'
} as const;

export function summarizeYear(rows: FinanceRows, buckets: Bucket[]): YearSummary {
  return { months: addRows(rows, buckets), expenses: rows.expenses };
}

export function reportView(details: ReportDetails): ReportView {
  const { spans, ...rest } = details;
  return { ...rest, busy: busyTimes(spans) };
}

export type FetchPart = (url: string) => Promise<Response>;

/**
 * Fetches a reply's parts in order, the next one asked for as soon as the last one answers,
 * and parses them joined. A part may end inside a character: the bytes are joined before they
 * are decoded.
 */
export async function fetchParts(urls: string[], fetchPart: FetchPart): Promise<unknown> {
  const parts: Uint8Array[] = [];
  let next = urls.length ? fetchPart(urls[0]) : null;
  for (let i = 0; next; i++) {
    const response = await next;
    if (!response.ok) throw new Error(`${response.status}`);
    next = i + 1 < urls.length ? fetchPart(urls[i + 1]) : null;
    // Awaited in the next round; a failure meanwhile must not count as unhandled.
    next?.catch(() => {});
    parts.push(new Uint8Array(await response.arrayBuffer()));
  }
  const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return JSON.parse(new TextDecoder().decode(all));
}

/** Runs a job; any failure is the page's one sentence for it. */
export async function runJob(
  job: Job,
  fetchPart: FetchPart = (url) => fetch(url)
): Promise<JobReply<YearSummary | ReportView>> {
  try {
    const reply = await fetchParts(job.urls, fetchPart);
    const value =
      job.kind === 'year'
        ? summarizeYear(reply as FinanceRows, job.buckets)
        : reportView(reply as ReportDetails);
    return { ok: true, value };
  } catch {
    return { ok: false, error: JOB_FAILED[job.kind] };
  }
}
