// Runs the reports page's jobs off its main thread (see jobs.ts).
import { runJob, type Job } from './jobs';

self.onmessage = async (event: MessageEvent<Job>) => {
  self.postMessage(await runJob(event.data));
};
