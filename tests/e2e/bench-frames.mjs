// Shared by the page benchmarks (measurements, not tests; run.mjs does not import them): the
// real program on generated venues of two sizes, and for each action a person takes, the time
// from the click to the page drawn and the longest gap between animation frames meanwhile.
//
// A benchmark file lists its sections and calls runSizes; a section gets the driven program of
// one venue and records its actions with `measure`:
//   export const sections = [{ name: 'reports: step the month', run: async (ctx) => { ... } }];
//   await runSizes('bench-x', sections);
// ctx = { browser, home, venue, size, runs, cli(command, args),
//         measure(label, { before, act, ready }) (RUNS runs), once(act, ready), record(label, r) }.
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import { cli, drive, freshHome, MAIN_SIZE, shown, sleep, switchToPage, test, waitFor } from './harness.mjs';

export const tool = process.argv[5];
export const RUNS = Number(process.env.BENCH_RUNS || 5);
// An action not drawn by then counts as over the limit.
const LIMIT_MS = Number(process.env.BENCH_LIMIT_MS || 180000);

// A month of bills with 50 members and 50 products; a year with 5 000 members and 2 000.
export const SIZES = [
  { name: 'small', days: 30, customers: 50, products: 50 },
  { name: 'large', days: 365, customers: 5000, products: 2000 }
].filter((s) => !process.env.BENCH_SIZES || process.env.BENCH_SIZES.split(',').includes(s.name));

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = () =>
  os
    .loadavg()
    .map((x) => x.toFixed(2))
    .join(' ');

// Installed once in the page: the frame loop. Nothing is recorded until __bench.on is set;
// the page counts its commands in flight itself (a page is drawn only when its data has come).
function installMonitor() {
  if (window.__bench) return;
  const b = (window.__bench = { on: false, frames: [] });
  const loop = () => {
    if (b.on) b.frames.push(performance.now());
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
}

// Runs `act` (page script text) with the frames recorded, waits until `ready` (a page script
// expression) holds with no command in flight, then for the frame after it; answers the time
// from the act to that frame and the longest gap between frames from the act to 200 ms after.
// A frozen page times the driver's calls out; they are made again until the limit.
export const patient = (browser, what, fn, ...args) =>
  waitFor(what, async () => ({ value: await browser.execute(fn, ...args) }), LIMIT_MS, 500).then((r) => r.value);

async function measureOnce(browser, act, ready) {
  // The act runs once, on a page that answers.
  await patient(browser, 'the page to answer', () => true);
  // The act and the test go with the driver's script: the page itself evaluates no text (its
  // content-security policy allows no eval).
  await browser.execute(
    `const b = window.__bench;
      const isReady = () => (${ready});
      b.frames = [performance.now()];
      b.on = true;
      b.result = null;
      let t0 = 0;
      const watch = () => {
        let ok = false;
        try {
          ok = (window.__TALLYHUB_IN_FLIGHT__ ?? 0) === 0 && isReady();
        } catch {
          ok = false;
        }
        if (ok) requestAnimationFrame(() => (b.result = { ms: performance.now() - t0 }));
        else requestAnimationFrame(watch);
      };
      // In a task of its own, so a page that takes long over it does not time the driver out.
      setTimeout(() => {
        t0 = performance.now();
        (() => {
          ${act};
        })();
        requestAnimationFrame(watch);
      }, 0);`
  );
  let ms;
  try {
    ({ ms } = await waitFor('the page drawn', () => browser.execute(() => window.__bench.result), LIMIT_MS, 20));
  } catch {
    // A page frozen past the limit: its figures are "over the limit", the run goes on.
    await waitFor('the page to answer', () => browser.execute(() => true), LIMIT_MS, 1000).catch(() => {});
    return { ms: Infinity, gap: Infinity };
  }
  await sleep(200);
  const frames = await patient(browser, 'the frames', () => {
    const b = window.__bench;
    b.on = false;
    b.frames.push(performance.now());
    return b.frames;
  });
  let gap = 0;
  for (let i = 1; i < frames.length; i++) gap = Math.max(gap, frames[i] - frames[i - 1]);
  return { ms, gap };
}

const START_SETTLE_MS = 3000;

export function cliRun(home, command, args = {}) {
  return JSON.parse(
    execFileSync(cli, ['--data-dir', home.dataDir, command, JSON.stringify(args)], {
      encoding: 'utf8',
      env: { ...process.env, TZ: 'Asia/Tehran' },
      maxBuffer: 1 << 28
    })
  );
}

/**
 * For each size: a generated venue, the program on it, every section's actions `RUNS` times
 * (each run preceded by its `before`, not measured); then one table of medians.
 */
export async function runSizes(name, sections) {
  const results = {}; // label -> size -> { ms: [], gap: [] }
  for (const size of SIZES) {
    await test(`${name}: ${size.name} venue (${size.days} days, ${size.customers} customers, ${size.products} products)`, async () => {
      const home = freshHome(`${name}-${size.name}`);
      const venue = JSON.parse(
        execFileSync(tool, [home.dataDir, String(size.days), String(size.customers), String(size.products)], {
          encoding: 'utf8'
        })
      );
      console.log(`  venue: ${venue.bills} bills; load before: ${load()}`);
      const browser = await drive(`${name}-${size.name}`, { ...home.env, TZ: 'Asia/Tehran' });
      await waitFor('main shown', () => shown().some((w) => w.size === MAIN_SIZE));
      await switchToPage(browser, 'index.html');
      await waitFor('the header', () => browser.execute(() => !!document.querySelector('header nav')));
      await browser.execute(installMonitor);
      // The program's start is over before the first action: its first lists answered and the
      // sections' code read (a click in the first second meets the start's own work).
      await waitFor('the start settled', () => browser.execute(() => window.__TALLYHUB_IN_FLIGHT__ === 0), 60000);
      await sleep(START_SETTLE_MS);
      const record = (label, r) => {
        const row = ((results[label] ??= {})[size.name] ??= { ms: [], gap: [] });
        row.ms.push(r.ms);
        row.gap.push(r.gap);
        console.log(`    ${label}: ${r.ms.toFixed(0)} ms, longest gap ${r.gap.toFixed(0)} ms`);
      };
      const ctx = {
        browser,
        home,
        venue,
        size,
        runs: RUNS,
        cli: (command, args) => cliRun(home, command, args),
        once: (act, ready) => measureOnce(browser, act, ready),
        record,
        // One action measured RUNS times; `before` (optional) sets the page up for each run.
        async measure(label, { before, act, ready, settle = 300 }) {
          for (let i = 0; i < RUNS; i++) {
            if (before) await before();
            await sleep(settle);
            record(label, await measureOnce(browser, act, ready));
          }
        }
      };
      for (const section of sections) await section.run(ctx);
      console.log(`  load after: ${load()}`);
    });
  }
  printTable(results);
  return results;
}

function printTable(results) {
  const [small, large] = ['small', 'large'];
  const f = (x) => (x === undefined ? '—' : x === Infinity ? `>${LIMIT_MS / 1000}s` : x.toFixed(0));
  console.log(`\n  medians of ${RUNS} runs (ms); load now ${load()}`);
  console.log(`  ${'action'.padEnd(44)} ${small.padStart(7)} ${'gap'.padStart(5)} ${large.padStart(7)} ${'gap'.padStart(5)}  ratio`);
  for (const [label, bySize] of Object.entries(results)) {
    const a = bySize[small];
    const b = bySize[large];
    const ma = a && median(a.ms);
    const mb = b && median(b.ms);
    const ratio = ma && mb && Number.isFinite(mb) ? (mb / ma).toFixed(2) : '—';
    console.log(
      `  ${label.padEnd(44)} ${f(ma).padStart(7)} ${f(a && median(a.gap)).padStart(5)} ${f(mb).padStart(7)} ${f(b && median(b.gap)).padStart(5)}  ${ratio}`
    );
  }
  for (const [label, bySize] of Object.entries(results))
    for (const [size, r] of Object.entries(bySize))
      console.log(`    ${label} / ${size}: ${r.ms.map(f).join(', ')} ms; gaps ${r.gap.map(f).join(', ')}`);
}
