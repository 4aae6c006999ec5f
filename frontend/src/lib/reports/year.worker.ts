// Fetches and sums a year of finance rows off the page's main thread (see year.ts).
import { summarizeFetched, type YearRequest } from './year';

self.onmessage = async (event: MessageEvent<YearRequest>) => {
  self.postMessage(await summarizeFetched(event.data));
};
