// A measurement, not a test (run.mjs does not import it): the reports page's year tab over the
// benchmarks' generated year of a 30-station venue, in the real program. It prints
// - each report command's own time for the year: tallyhub-cli runs (the same router) less a
//   run over an empty period (the CLI's start and the file's opening);
// - the page's round trip of the year's finance rows through the bridge, and its ratio to the
//   command's own time;
// - the longest gap between animation frames of the page (a requestAnimationFrame loop) while
//   (a) the year tab loads the generated year, (b) each other report command runs for the year
//   through the bridge, and (c) the stations and customers tabs step to the generated year's
//   report (and, for comparison, the stations tab steps a month), with what fell inside that
//   gap (a JSON.parse on the page, a worker made or its message arriving, the DOM changing and
//   the layout forced right after it);
// - the page's own work to show the year tab from data it already holds.
//
// usage (inside Xvfb and a session bus, like run.mjs):
//   node bench-reports.mjs PROGRAM CLI OUT_DIR VENUE_YEAR_TOOL
// (BENCH_TRACE=1 also prints every logged event of the worst run of each case.)
import { execFileSync } from 'node:child_process';
import { cli, drive, freshHome, MAIN_SIZE, shown, sleep, switchToPage, test, waitFor } from './harness.mjs';

const tool = process.argv[5];
const RUNS = 7;
const LOADS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (x) => `${x.toFixed(0)} ms`;
const list = (xs) => xs.map((x) => x.toFixed(0)).join(', ');

// Wall time of one CLI run of a command, its output thrown away.
function cliMs(home, command, args) {
  const t0 = process.hrtime.bigint();
  execFileSync(cli, ['--data-dir', home.dataDir, command, JSON.stringify(args)], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, TZ: 'Asia/Tehran' }
  });
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// Installed once in the page: the frame loop, and the hooks that log what runs on the page's
// main thread. Nothing is recorded until __mon.on is set.
function installMonitor() {
  if (window.__mon) return;
  const mon = (window.__mon = { on: false, frames: [], log: [] });
  const now = () => performance.now();
  const loop = () => {
    if (mon.on) mon.frames.push(now());
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    const t0 = now();
    const value = parse.call(JSON, text, reviver);
    if (mon.on && typeof text === 'string' && text.length > 100000)
      mon.log.push({ what: `JSON.parse of ${(text.length / 1e6).toFixed(1)} M chars`, t0, t1: now() });
    return value;
  };
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(...args) {
      const t0 = now();
      super(...args);
      if (mon.on) mon.log.push({ what: 'a worker is made', t0, t1: now() });
      this.addEventListener('message', () => mon.on && mon.log.push({ what: 'a worker message arrives', t0: now() }));
    }
  };
  new MutationObserver(() => {
    if (!mon.on) return;
    const t0 = now();
    void document.documentElement.getBoundingClientRect().height;
    void document.body.offsetHeight;
    mon.log.push({ what: 'DOM changed (then the forced layout)', t0, t1: now() });
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
}

const startMonitor = (browser) =>
  browser.execute(() => {
    window.__mon.frames = [performance.now()];
    window.__mon.log = [];
    window.__mon.on = true;
  });

// Stops the frames and gives the longest gap between two of them with what fell inside it.
async function stopMonitor(browser) {
  const { frames, log } = await browser.execute(() => {
    window.__mon.on = false;
    window.__mon.frames.push(performance.now());
    return { frames: window.__mon.frames, log: window.__mon.log };
  });
  let at = 0;
  for (let i = 1; i < frames.length - 1; i++) if (frames[i + 1] - frames[i] > frames[at + 1] - frames[at]) at = i;
  const [from, to] = [frames[at], frames[at + 1]];
  const inside = log
    .filter((e) => e.t0 >= from && e.t0 <= to)
    .map((e) => ({ ...e, at: e.t0 - from, ms: e.t1 === undefined ? undefined : e.t1 - e.t0 }));
  const all = log.map((e) => `${(e.t0 - frames[0]).toFixed(0)}:${e.what}${e.t1 === undefined ? '' : `(${(e.t1 - e.t0).toFixed(0)})`}`);
  return { gap: to - from, start: from - frames[0], frames: frames.length, inside, all };
}

function printGap(name, gaps) {
  const worst = gaps.reduce((a, b) => (b.gap > a.gap ? b : a));
  console.log(`  longest frame gap, ${name}: median ${fmt(median(gaps.map((g) => g.gap)))} (${list(gaps.map((g) => g.gap))}), in the worst:`);
  for (const e of worst.inside)
    console.log(`      +${e.at.toFixed(0)} ms ${e.what}${e.ms === undefined ? '' : ` ${e.ms.toFixed(1)} ms`}`);
  if (!worst.inside.length) console.log('      (nothing logged: work of the engine or the shell)');
  if (process.env.BENCH_TRACE) console.log(`      TRACE gap at ${worst.start.toFixed(0)}: ${worst.all.join(' | ')}`);
}

await test('reports page: the generated year of a 30-station venue on the year tab', async () => {
  const home = freshHome('bench-reports');
  const venue = JSON.parse(execFileSync(tool, [home.dataDir], { encoding: 'utf8' }));
  const year = { from: venue.start, to: venue.end };
  const others = [
    ['get_report_details', year],
    ['get_station_usage', year],
    ['list_session_history', { ...year, customerId: null, stationId: null }]
  ];

  // The commands' own times, before the program runs.
  const own = {};
  const empty = median(Array.from({ length: RUNS }, () => cliMs(home, 'get_finance_rows', { from: venue.start, to: venue.start })));
  for (const [command, args] of [['get_finance_rows', year], ...others]) {
    const runs = Array.from({ length: RUNS }, () => cliMs(home, command, args));
    own[command] = { gross: median(runs), net: median(runs) - empty };
  }

  const browser = await drive('bench-reports', { ...home.env, TZ: 'Asia/Tehran' });
  await waitFor('main shown', () => shown().some((w) => w.size === MAIN_SIZE));
  await switchToPage(browser, 'index.html');
  await waitFor('the header', () => browser.execute(() => !!document.querySelector('header nav')));
  await browser.execute(installMonitor);

  // The round trip through the bridge alone: the call to the rows parsed on the page.
  const trips = [];
  for (let i = 0; i < RUNS; i++) {
    await browser.execute((a) => {
      window.__trip = null;
      const t0 = performance.now();
      window.__TALLYHUB__
        .invoke('get_finance_rows', a)
        .then((r) => (window.__trip = { ms: performance.now() - t0, sales: r.sales.length }));
    }, year);
    trips.push(await waitFor('the rows', () => browser.execute(() => window.__trip), 60000, 20));
  }

  // (b) Each other report command for the year, called from the page with the frames running.
  const otherGaps = {};
  for (const [command, args] of others) {
    otherGaps[command] = [];
    for (let i = 0; i < 3; i++) {
      await startMonitor(browser);
      await browser.execute(
        (c, a) => {
          window.__other = null;
          const t0 = performance.now();
          window.__TALLYHUB__.invoke(c, a).then(() => (window.__other = { ms: performance.now() - t0 }));
        },
        command,
        args
      );
      await waitFor(`the reply to ${command}`, () => browser.execute(() => window.__other), 60000, 20);
      await sleep(200);
      otherGaps[command].push(await stopMonitor(browser));
    }
  }

  await browser.execute(() => (location.hash = '#/reports'));
  await waitFor('the reports page', () => browser.execute(() => !!document.querySelector('[data-tab="year"]')));
  await browser.execute(() => document.querySelector('[data-tab="year"]').click());
  await waitFor('the year tab', () => browser.execute(() => !!document.querySelector('[data-year-table]')));
  const label = () => browser.execute(() => document.querySelector('[data-period-label]').textContent.trim());
  const total = () =>
    browser.execute(() => [...document.querySelectorAll('[data-year-table] tbody tr')].at(-1).children[5].textContent.trim());
  const step = (text) =>
    browser.execute(
      (t) => [...document.querySelectorAll('[data-navigator] button')].find((b) => b.textContent.trim() === t).click(),
      text
    );
  const thisYear = await label();
  await waitFor('this year drawn empty', async () => (await total()) === '0', 60000, 20);

  // (a) Step to the generated year and back, the frames running: the click, the reply and the
  // figures drawn. The click's time to the figures is the page's whole round trip.
  const loads = [];
  const loadGaps = [];
  let shownYear = '';
  let yearTotal = '';
  for (let i = 0; i < LOADS; i++) {
    await sleep(300);
    await startMonitor(browser);
    await browser.execute(() => {
      window.__load = { clicked: performance.now(), drawn: null };
      const ready = () => {
        const row = [...document.querySelectorAll('[data-year-table] tbody tr')].at(-1);
        return row && row.children[5].textContent.trim() !== '0';
      };
      const watch = () =>
        ready() ? requestAnimationFrame(() => (window.__load.drawn = performance.now())) : requestAnimationFrame(watch);
      [...document.querySelectorAll('[data-navigator] button')].find((b) => b.textContent.trim() === 'قبلی').click();
      requestAnimationFrame(watch);
    });
    const l = await waitFor('the generated year drawn', () => browser.execute(() => window.__load.drawn !== null && window.__load), 60000, 20);
    await sleep(200);
    loadGaps.push(await stopMonitor(browser));
    loads.push(l.drawn - l.clicked);
    shownYear = await label();
    yearTotal = await total();
    await step('بعدی');
    await waitFor('this year again', async () => (await label()) === thisYear && (await total()) === '0', 60000, 20);
  }
  await step('قبلی');
  await waitFor('the generated year drawn', async () => (await total()) !== '0', 60000, 20);

  // The page's own work, apart from the command: with the year already received, open the year
  // tab from another tab and time the click to the first frame after its figures stand.
  const steps = [];
  const tabGaps = [];
  for (let i = 0; i < RUNS; i++) {
    await browser.execute(() => document.querySelector('[data-tab="month"]').click());
    await waitFor('the month tab', () => browser.execute(() => !!document.querySelector('[data-tab-panel="month"]')));
    await sleep(300);
    await startMonitor(browser);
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
    await sleep(100);
    tabGaps.push(await stopMonitor(browser));
    steps.push(s.drawn - s.clicked);
  }

  // (c) The report of the generated year as the page shows it: the stations and customers tabs
  // over the year's range, stepped to the generated year, the frames running until it stands.
  const pageGaps = { stations: [], customers: [] };
  for (const tab of Object.keys(pageGaps)) {
    await browser.execute((t) => document.querySelector(`[data-tab="${t}"]`).click(), tab);
    await waitFor(`the ${tab} tab`, () => browser.execute(() => !!document.querySelector('[data-range-bar]')));
    await browser.execute(() => {
      const select = document.querySelector('select[aria-label="بازه گزارش"]');
      if (select.value === 'year') return;
      select.value = 'year';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    for (let i = 0; i < 3; i++) {
      await sleep(2500);
      await startMonitor(browser);
      await step('قبلی');
      await sleep(2500);
      pageGaps[tab].push(await stopMonitor(browser));
      await step('بعدی');
    }
  }

  // The same tab over a month (a small report), for the tab's own cost of drawing its figures.
  await browser.execute(() => document.querySelector('[data-tab="stations"]').click());
  await browser.execute(() => {
    const select = document.querySelector('select[aria-label="بازه گزارش"]');
    select.value = 'month';
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  const monthGaps = [];
  for (let i = 0; i < 3; i++) {
    await sleep(1000);
    await startMonitor(browser);
    await step(i % 2 ? 'بعدی' : 'قبلی');
    await sleep(1000);
    monthGaps.push(await stopMonitor(browser));
  }

  const rows = own.get_finance_rows.net;
  const trip = median(trips.map((t) => t.ms));
  console.log(`  venue: ${venue.bills} bills, ${venue.segments} segments, ${trips[0].sales} sales rows in the year`);
  console.log(`  commands' own time (tallyhub-cli, median of ${RUNS}, less ${fmt(empty)} for a run over an empty period):`);
  for (const [command, t] of Object.entries(own)) console.log(`      ${command}: ${fmt(t.net)} (whole run ${fmt(t.gross)})`);
  console.log(`  get_finance_rows round trip through the bridge, parsed: median ${fmt(trip)} (${list(trips.map((t) => t.ms))}), ${(trip / rows).toFixed(2)}× the command`);
  console.log(`  year tab (${shownYear}, total ${yearTotal}) from the click to the figures drawn: median ${fmt(median(loads))} (${list(loads)}), ${(median(loads) / rows).toFixed(2)}× the command`);
  printGap('(a) the year tab loads the generated year', loadGaps);
  for (const [command, gaps] of Object.entries(otherGaps)) printGap(`(b) ${command} for the year`, gaps);
  for (const [tab, gaps] of Object.entries(pageGaps))
    printGap(`(c) the ${tab} tab steps to the generated year (get_report_details)`, gaps);
  printGap('(c) the stations tab steps a month', monthGaps);
  console.log(`  year tab drawn from data already received: median ${fmt(median(steps))} (${list(steps)})`);
  printGap('the year tab opened from another tab', tabGaps);
});
