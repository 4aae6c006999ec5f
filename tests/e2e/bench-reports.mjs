// A measurement, not a test (run.mjs does not import it): the reports page's year tab over the
// benchmarks' generated year of a 30-station venue, in the real program. It prints the page's
// round trip of the year's finance rows, and apart from it the page's own work to show the year
// tab from rows it already holds (sums into month buckets, the chart, the table, the paint).
//
// usage (inside Xvfb and a session bus, like run.mjs):
//   node bench-reports.mjs PROGRAM CLI OUT_DIR VENUE_YEAR_TOOL
import { execFileSync } from 'node:child_process';
import { drive, freshHome, MAIN_SIZE, shown, sleep, switchToPage, test, waitFor } from './harness.mjs';

const tool = process.argv[5];
const RUNS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

await test('reports page: the generated year of a 30-station venue on the year tab', async () => {
  const home = freshHome('bench-reports');
  const venue = JSON.parse(execFileSync(tool, [home.dataDir], { encoding: 'utf8' }));
  const browser = await drive('bench-reports', { ...home.env, TZ: 'Asia/Tehran' });
  await waitFor('main shown', () => shown().some((w) => w.size === MAIN_SIZE));
  await switchToPage(browser, 'index.html');
  await waitFor('the header', () => browser.execute(() => !!document.querySelector('header nav')));

  // The command's round trip from the page, alone.
  const trips = [];
  for (let i = 0; i < RUNS; i++) {
    await browser.execute((v) => {
      window.__trip = null;
      const t0 = performance.now();
      window.__TALLYHUB__
        .invoke('get_finance_rows', { from: v.start, to: v.end })
        .then((r) => (window.__trip = { ms: performance.now() - t0, sales: r.sales.length }));
    }, venue);
    trips.push(await waitFor('the rows', () => browser.execute(() => window.__trip), 60000, 20));
  }

  await browser.execute(() => (location.hash = '#/reports'));
  await waitFor('the reports page', () => browser.execute(() => !!document.querySelector('[data-tab="year"]')));
  await browser.execute(() => document.querySelector('[data-tab="year"]').click());
  await waitFor('the year tab', () => browser.execute(() => !!document.querySelector('[data-year-table]')));
  const label = () => browser.execute(() => document.querySelector('[data-period-label]').textContent.trim());
  const thisYear = await label();

  // Step to the generated year: the click, the reply and the figures drawn, once.
  await browser.execute(() =>
    [...document.querySelectorAll('[data-navigator] button')].find((b) => b.textContent.trim() === 'قبلی').click()
  );
  const total = () =>
    browser.execute(() => [...document.querySelectorAll('[data-year-table] tbody tr')].at(-1).children[5].textContent.trim());
  await waitFor('the generated year drawn', async () => (await total()) !== '0', 60000, 20);
  const shownYear = await label();

  // The page's own work, apart from the command: with the year's rows already received, open
  // the year tab from another tab and time the click to the first frame after its figures
  // stand (the sums into month buckets, the cards, the chart, the table and the paint).
  const steps = [];
  for (let i = 0; i < RUNS; i++) {
    await browser.execute(() => document.querySelector('[data-tab="month"]').click());
    await waitFor('the month tab', () => browser.execute(() => !!document.querySelector('[data-tab-panel="month"]')));
    await sleep(300);
    await browser.execute(() => {
      window.__step = { clicked: performance.now(), drawn: null };
      const ready = () => {
        const row = [...document.querySelectorAll('[data-year-table] tbody tr')].at(-1);
        return row && row.children[5].textContent.trim() !== '0';
      };
      const watch = () => (ready() ? requestAnimationFrame(() => (window.__step.drawn = performance.now())) : requestAnimationFrame(watch));
      document.querySelector('[data-tab="year"]').click();
      requestAnimationFrame(watch);
    });
    const s = await waitFor('the year tab drawn', () => browser.execute(() => window.__step.drawn !== null && window.__step), 60000, 20);
    steps.push(s.drawn - s.clicked);
  }
  const fmt = (x) => `${x.toFixed(0)} ms`;
  console.log(`  venue: ${venue.bills} bills, ${venue.segments} segments, ${trips[0].sales} sales rows in the year`);
  console.log(`  get_finance_rows round trip from the page, alone: median ${fmt(median(trips.map((t) => t.ms)))} (${trips.map((t) => t.ms.toFixed(0)).join(', ')})`);
  console.log(`  year tab (${shownYear}) drawn from received rows: median ${fmt(median(steps))} (${steps.map((x) => x.toFixed(0)).join(', ')})`);
});
