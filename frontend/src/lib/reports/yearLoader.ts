// Loads the year tab's summary: through a worker when the shell hands replies over by address,
// otherwise (no shell, no workers) from the parsed reply on the page itself.
import { getFinanceRows, getFinanceRowsUrls } from '$lib/commands';
import { canInvokeUrls } from '$lib/commands/invoke';
import type { Bucket } from './model';
import { summarizeYear, YEAR_READ_FAILED, type YearReply, type YearSummary } from './year';

export async function loadYearSummary(
  from: number,
  to: number,
  buckets: Bucket[]
): Promise<YearSummary> {
  if (!canInvokeUrls() || typeof Worker === 'undefined') {
    return summarizeYear(await getFinanceRows(from, to), buckets);
  }
  const urls = await getFinanceRowsUrls(from, to);
  const worker = new Worker(new URL('./year.worker.ts', import.meta.url), { type: 'module' });
  try {
    const reply = await new Promise<YearReply>((resolve, reject) => {
      worker.onmessage = (e: MessageEvent<YearReply>) => resolve(e.data);
      worker.onerror = () => reject(YEAR_READ_FAILED);
      worker.postMessage({ urls, buckets });
    });
    if (!reply.ok) throw reply.error;
    return reply.summary;
  } finally {
    worker.terminate();
  }
}
