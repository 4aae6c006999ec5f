// A measurement, not a test (run.mjs does not import it): the pages' motion in the real program.
// It prints
// - stepping the reports' month tab through months of the benchmarks' generated year of a
//   30-station venue, and the year tab to that year: the time from the click to the figures
//   drawn (loading state gone, the next frame), and the longest gap between animation frames
//   meanwhile;
// - the board's one-second tick with 60 running cards: the tick's script (a probe task runs
//   back to back; the time from its last run to the tick's DOM changes is the tick's own work)
//   and the layout forced right after those changes, per tick;
// - the longest frame of a cross-fade between two preset pictures (frames from the click until
//   the fade's 3 s are over).
// Medians of several runs, with the machine's load beside them.
//
// usage (inside Xvfb and a session bus, like run.mjs):
//   node bench-motion.mjs PROGRAM CLI OUT_DIR VENUE_YEAR_TOOL
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import { cli, drive, freshHome, MAIN_SIZE, screenshot, shown, sleep, switchToPage, test, waitFor, setTheme } from './harness.mjs';

const tool = process.argv[5];
// BENCH_ONLY=reports|board|fade runs one part alone.
const only = process.env.BENCH_ONLY;
const part = (name, title, body) => (!only || only === name ? test(title, body) : undefined);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (x) => `${x.toFixed(1)} ms`;
const list = (xs) => xs.map((x) => x.toFixed(1)).join(', ');
const load = () => os.loadavg().map((l) => l.toFixed(1)).join(' ');

function runCli(home, command, args = {}, now) {
  const clock = now === undefined ? [] : ['--now', String(now)];
  const text = execFileSync(cli, ['--data-dir', home.dataDir, ...clock, command, JSON.stringify(args)], {
    encoding: 'utf8',
    env: { ...process.env, TZ: 'Asia/Tehran' }
  });
  return text.trim() === '' ? null : JSON.parse(text);
}

// The main window as a person sees it.
const shoot = (name) => {
  const w = shown().find((x) => x.size === MAIN_SIZE);
  return screenshot(name, { x: w.x, y: w.y, width: 1280, height: 800 });
};


async function openProgram(name, home) {
  const browser = await drive(name, { ...home.env, TZ: 'Asia/Tehran' });
  await waitFor('main shown', () => shown().some((w) => w.size === MAIN_SIZE));
  await switchToPage(browser, 'index.html');
  await waitFor('the header', () => browser.execute(() => !!document.querySelector('header nav')));
  return browser;
}

// The frame loop of the page; nothing is kept until __frames.on is set.
function installFrames() {
  if (window.__frames) return;
  const f = (window.__frames = { on: false, at: [] });
  const loop = (t) => {
    if (f.on) f.at.push(t);
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
}

// Clicks a navigator's button and gives the click's time to the frame after the new period's
// figures stand (no loading state, the label moved), with the longest frame gap meanwhile.
async function stepAndTime(browser, which) {
  await browser.execute((w) => {
    const f = window.__frames;
    const before = document.querySelector('[data-period-label]').textContent;
    const value = () => {
      const year = [...document.querySelectorAll('[data-year-table] tbody tr')].at(-1);
      return year ? year.children[5].textContent : document.querySelector('[data-stat] [data-stat-value]')?.textContent;
    };
    // A page that leaves the old figures up while it loads is drawn once they change (or, for
    // two empty periods in a row, after 3 s).
    const figures = value();
    window.__step = null;
    f.at = [performance.now()];
    f.on = true;
    const clicked = performance.now();
    [...document.querySelectorAll('[data-navigator] button')].find((b) => b.textContent.trim() === w).click();
    const watch = () => {
      const label = document.querySelector('[data-period-label]').textContent;
      const moved = value() !== undefined && (value() !== figures || performance.now() - clicked > 3000);
      if (label !== before && !document.querySelector('[data-period-loading]') && moved)
        requestAnimationFrame(() => {
          f.on = false;
          const at = [...f.at, performance.now()];
          let gap = 0;
          for (let i = 1; i < at.length; i++) gap = Math.max(gap, at[i] - at[i - 1]);
          window.__step = { ms: performance.now() - clicked, gap, label };
        });
      else requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  }, which);
  return waitFor('the period drawn', () => browser.execute(() => window.__step), 60000, 20);
}

const figure = (browser) =>
  browser.execute(() => {
    const stat = document.querySelector('[data-stat] [data-stat-value]');
    const year = [...document.querySelectorAll('[data-year-table] tbody tr')].at(-1);
    return year ? year.children[5].textContent.trim() : stat?.textContent.trim();
  });

await part('reports', 'reports: stepping months and the year of a generated year', async () => {
  const home = freshHome('bench-motion-reports');
  const venue = JSON.parse(execFileSync(tool, [home.dataDir], { encoding: 'utf8' }));
  const browser = await openProgram('bench-motion-reports', home);
  await browser.execute(installFrames);
  await browser.execute(() => (location.hash = '#/reports'));
  await waitFor('the reports page', () => browser.execute(() => !!document.querySelector('[data-tab="month"]')));

  // The month tab: back, one month at a time, to the venue's last month with figures, then six
  // measured months further back.
  await browser.execute(() => document.querySelector('[data-tab="month"]').click());
  await waitFor('the month tab', () => browser.execute(() => !!document.querySelector('[data-tab-panel="month"]')));
  await waitFor('this month drawn', () => browser.execute(() => !document.querySelector('[data-period-loading]')), 60000);
  for (let i = 0; i < 30 && (await figure(browser)) === '0'; i++) await stepAndTime(browser, 'قبلی');
  const months = [];
  for (let i = 0; i < 6; i++) {
    await sleep(300);
    months.push(await stepAndTime(browser, 'قبلی'));
  }

  // The year tab: to the generated year and back to this one, five times.
  await browser.execute(() => document.querySelector('[data-tab="year"]').click());
  await waitFor('the year tab', () => browser.execute(() => !!document.querySelector('[data-tab-panel="year"]')));
  await waitFor('this year drawn', () => browser.execute(() => !document.querySelector('[data-period-loading]')), 60000);
  const years = [];
  for (let i = 0; i < 5; i++) {
    await sleep(300);
    years.push(await stepAndTime(browser, 'قبلی'));
    await sleep(300);
    await stepAndTime(browser, 'بعدی');
  }
  // Pictures: the year loading and loaded, in both themes.
  for (const theme of ['dark', 'light']) {
    await setTheme(browser, theme);
    await browser.execute(() => [...document.querySelectorAll('[data-navigator] button')].find((b) => b.textContent.trim() === 'قبلی').click());
    if (await browser.execute(() => !!document.querySelector('[data-period-loading]'))) shoot(`motion-reports-loading-${theme}.png`);
    await waitFor('the year drawn', () => browser.execute(() => !document.querySelector('[data-period-loading]')), 60000);
    await sleep(500);
    shoot(`motion-reports-year-${theme}.png`);
    await browser.execute(() => [...document.querySelectorAll('[data-navigator] button')].find((b) => b.textContent.trim() === 'بعدی').click());
    await waitFor('this year drawn', () => browser.execute(() => !document.querySelector('[data-period-loading]')), 60000);
  }
  console.log(`  venue: ${venue.bills} bills in the year; machine load ${load()}`);
  console.log(
    `  month step (${months.map((m) => m.label).join(', ')}): click to drawn median ${fmt(median(months.map((m) => m.ms)))} (${list(months.map((m) => m.ms))}); longest frame gap median ${fmt(median(months.map((m) => m.gap)))} (${list(months.map((m) => m.gap))})`
  );
  console.log(
    `  year step (${years[0].label}): click to drawn median ${fmt(median(years.map((m) => m.ms)))} (${list(years.map((m) => m.ms))}); longest frame gap median ${fmt(median(years.map((m) => m.gap)))} (${list(years.map((m) => m.gap))})`
  );
});

await part('board', 'board: the one-second tick of 60 running cards', async () => {
  const home = freshHome('bench-motion-board');
  const now = Math.floor(Date.now() / 1000);
  for (const s of runCli(home, 'list_stations')) runCli(home, 'delete_station', { id: s.id });
  for (const t of runCli(home, 'list_station_types')) runCli(home, 'delete_station_type', { id: t.id });
  runCli(home, 'save_station_type', {
    input: {
      id: null,
      name: 'PS5',
      icon: 'gamepad',
      specialEnabled: false,
      specialStartMinute: 0,
      specialEndMinute: 0,
      modes: [{ id: null, name: 'عادی', hourlyPrice: 36000, specialHourlyPrice: 36000 }],
      rentalDailyPrice: 200000
    }
  });
  const type = runCli(home, 'list_station_types')[0];
  for (let n = 1; n <= 60; n++) {
    const id = runCli(home, 'save_station', { input: { id: null, number: n, name: `PS5 ${n}`, stationTypeId: type.id, rentalDailyPrice: null } });
    // every one running, every fourth against a limit (its ring moves each second)
    const limit = n % 4 === 0 ? { limitKind: 'duration', limitValue: 4 * 3600 } : { limitKind: 'open', limitValue: null };
    runCli(home, 'start_session', { input: { stationId: id, modeId: type.modes[0].id, customerId: null, note: '', ...limit } }, now - 60 * n);
  }
  const browser = await openProgram('bench-motion-board', home);
  await waitFor('60 running cards', () =>
    browser.execute(() => document.querySelectorAll('article[data-station][data-look="run"]').length === 60)
  );
  const runs = [];
  for (let run = 0; run < 3; run++) {
    await sleep(1500);
    runs.push(
      await browser.executeAsync((done) => {
        const samples = [];
        let last = performance.now();
        let running = true;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          last = performance.now();
          if (running) channel.port2.postMessage(0);
        };
        channel.port2.postMessage(0);
        let sampledAt = -1;
        const observer = new MutationObserver(() => {
          const m = performance.now();
          if (m - sampledAt < 500) return; // one sample per tick
          sampledAt = m;
          const script = m - last;
          const t0 = performance.now();
          void document.body.offsetHeight;
          samples.push({ script, layout: performance.now() - t0 });
        });
        observer.observe(document.querySelector('main'), { subtree: true, childList: true, characterData: true, attributes: true });
        setTimeout(() => {
          running = false;
          observer.disconnect();
          done(samples);
        }, 10500);
      })
    );
  }
  for (const theme of ['dark', 'light']) {
    await setTheme(browser, theme);
    await sleep(800);
    shoot(`motion-board-${theme}.png`);
  }
  await setTheme(browser, 'dark');
  const all = runs.flat();
  const per = (f) => runs.map((r) => median(r.map(f)));
  console.log(`  machine load ${load()}; ${all.length} ticks in ${runs.length} runs of 10.5 s`);
  console.log(
    `  tick of 60 running cards: script median ${fmt(median(per((s) => s.script)))} (${list(per((s) => s.script))}), layout median ${fmt(median(per((s) => s.layout)))} (${list(per((s) => s.layout))}), together median ${fmt(median(per((s) => s.script + s.layout)))} (${list(per((s) => s.script + s.layout))}); worst tick ${fmt(Math.max(...all.map((s) => s.script + s.layout)))}`
  );
});

await part('fade', 'background: the longest frame of a cross-fade between two presets', async () => {
  const home = freshHome('bench-motion-fade');
  const browser = await openProgram('bench-motion-fade', home);
  await browser.execute(() => (location.hash = '#/settings'));
  const tile = (file) => `input[data-background="${file}"]`;
  await waitFor('the picture tiles', () => browser.execute((s) => !!document.querySelector(s), tile('khazar-moj-3840x2160-103.jpg')), 30000);
  await sleep(4000);
  const fades = [];
  for (const file of ['khazar-moj-3840x2160-103.jpg', 'kavir-shab-3840x2160-102.jpg', 'jangal-meh-3840x2160-104.jpg', 'shafagh-3840x2160-110.jpg']) {
    fades.push(
      await browser.executeAsync((selector, done) => {
        const gaps = [];
        let last = performance.now();
        const started = last;
        // When the new picture joins the stack, for where the longest frame fell.
        let joined = null;
        const layer = document.querySelector('[data-background-layer]');
        const watch = new MutationObserver(() => (joined ??= performance.now() - started));
        watch.observe(layer, { childList: true, subtree: true });
        const step = (t) => {
          gaps.push([t - last, last - started]);
          last = t;
          if (t - started < 4000) requestAnimationFrame(step);
          else {
            watch.disconnect();
            const worst = gaps.reduce((a, b) => (b[0] > a[0] ? b : a));
            done({ frames: gaps.length, longest: worst[0], at: worst[1], joined });
          }
        };
        document.querySelector(selector).parentElement.click();
        requestAnimationFrame(step);
      }, tile(file))
    );
    await sleep(1000);
  }
  for (const theme of ['dark', 'light']) {
    await setTheme(browser, theme);
    await browser.execute(() => (location.hash = '#/'));
    await sleep(1500);
    shoot(`motion-background-${theme}.png`);
  }
  // The picture drawn: a window-sized copy on a canvas where the engine scales off the main thread.
  const drawn = await browser.execute(() =>
    [...document.querySelectorAll('[data-background-layer] .picture')].map((p) =>
      p instanceof HTMLCanvasElement ? `a ${p.width} × ${p.height} copy` : p.style.backgroundImage.slice(0, 30)
    )
  );
  console.log(`  machine load ${load()}; pictures drawn: ${drawn.join(', ')}`);
  console.log(
    `  cross-fade (4 s from the click): longest frame median ${fmt(median(fades.map((f) => f.longest)))} (${list(fades.map((f) => f.longest))}); frames ${fades.map((f) => f.frames).join(', ')}; the longest began at ${fades.map((f) => f.at.toFixed(0)).join(', ')} ms, the picture joined at ${fades.map((f) => (f.joined ?? -1).toFixed(0)).join(', ')} ms`
  );
});

process.exit(0);
