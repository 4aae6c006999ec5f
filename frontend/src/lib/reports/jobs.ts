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

/** What the shell serves a compressed part as: a gzip stream of a piece of the reply's text. */
export const GZIP_PART = 'application/gzip';

// A part's text, inflated first when it is served compressed.
function readPart(response: Response): Promise<string> {
  const gzip = (response.headers.get('content-type') ?? '').startsWith(GZIP_PART);
  if (!gzip || !response.body) return response.text();
  return new Response(response.body.pipeThrough(new DecompressionStream('gzip'))).text();
}

/**
 * Fetches a reply's parts in order, the next one asked for as soon as the last one answers,
 * each read (inflated and decoded) while the next ones arrive, and parses them joined. The
 * shell cuts a reply only between characters, so each part decodes on its own.
 */
export async function fetchParts(urls: string[], fetchPart: FetchPart): Promise<unknown> {
  const reads: Promise<string>[] = [];
  for (const url of urls) {
    const response = await fetchPart(url);
    if (!response.ok) throw new Error(`${response.status}`);
    const read = readPart(response);
    // Awaited below; a failure meanwhile must not count as unhandled.
    read.catch(() => {});
    reads.push(read);
  }
  return JSON.parse((await Promise.all(reads)).join(''));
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
