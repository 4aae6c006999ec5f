// Loads the year tab's summary and the period's report: through a worker when the shell hands
// replies over by address, otherwise (no shell, no workers) from the parsed reply on the page.
import {
  getFinanceRows,
  getFinanceRowsUrls,
  getReportDetails,
  getReportDetailsUrls
} from '$lib/commands';
import { canInvokeUrls } from '$lib/commands/invoke';
import type { Bucket } from './model';
import {
  JOB_FAILED,
  reportView,
  summarizeYear,
  type Job,
  type JobReply,
  type ReportView,
  type YearSummary
} from './jobs';

const offloaded = () => canInvokeUrls() && typeof Worker !== 'undefined';

// The worker starts while the command runs; it gets its job once the reply is kept.
async function offload<T>(kind: Job['kind'], job: () => Promise<Job>): Promise<T> {
  const worker = new Worker(new URL('./reports.worker.ts', import.meta.url), { type: 'module' });
  const answered = new Promise<JobReply<T>>((resolve, reject) => {
    worker.onmessage = (e: MessageEvent<JobReply<T>>) => resolve(e.data);
    worker.onerror = () => reject(JOB_FAILED[kind]);
  });
  // Awaited once the job is posted; a worker that fails to start before then is not unhandled.
  answered.catch(() => {});
  try {
    worker.postMessage(await job());
    const reply = await answered;
    if (!reply.ok) throw reply.error;
    return reply.value;
  } finally {
    worker.terminate();
  }
}

export async function loadYearSummary(
  from: number,
  to: number,
  buckets: Bucket[]
): Promise<YearSummary> {
  if (!offloaded()) return summarizeYear(await getFinanceRows(from, to), buckets);
  return offload('year', async () => ({
    kind: 'year',
    urls: await getFinanceRowsUrls(from, to),
    buckets
  }));
}

export async function loadReportView(from: number, to: number): Promise<ReportView> {
  if (!offloaded()) return reportView(await getReportDetails(from, to));
  return offload('report', async () => ({
    kind: 'report',
    urls: await getReportDetailsUrls(from, to)
  }));
}
