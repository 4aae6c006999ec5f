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

async function offload<T>(job: Job): Promise<T> {
  const worker = new Worker(new URL('./reports.worker.ts', import.meta.url), { type: 'module' });
  try {
    const reply = await new Promise<JobReply<T>>((resolve, reject) => {
      worker.onmessage = (e: MessageEvent<JobReply<T>>) => resolve(e.data);
      worker.onerror = () => reject(JOB_FAILED[job.kind]);
      worker.postMessage(job);
    });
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
  return offload({ kind: 'year', urls: await getFinanceRowsUrls(from, to), buckets });
}

export async function loadReportView(from: number, to: number): Promise<ReportView> {
  if (!offloaded()) return reportView(await getReportDetails(from, to));
  return offload({ kind: 'report', urls: await getReportDetailsUrls(from, to) });
}
