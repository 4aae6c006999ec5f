// End-to-end cases of the board: a venue seeded through the CLI (bills started in the past
// with its fixed clock), then the cards, the live clock, pausing, the time-up alarm as the
// real audio engine receives it, the reminder banner, the voice clips and the cost of a tick.
// Run by run.mjs, which prints the closing line. TALLYHUB_E2E_ONLY=board runs these alone.
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import {
  allFacesIn,
  boardReadAfterNow,
  check,
  cli,
  DEFAULT_NAME,
  drive,
  freshHome,
  invoke,
  MAIN_SIZE,
  screenshot,
  shown,
  sleep,
  switchToPage,
  test,
  waitFor
} from './harness.mjs';

const HOUR = 3600;
const DAY = 86400;

function runCli(home, command, args = {}, now) {
  const clock = now === undefined ? [] : ['--now', String(now)];
  const text = execFileSync(cli, ['--data-dir', home.dataDir, ...clock, command, JSON.stringify(args)], {
    encoding: 'utf8'
  });
  return text.trim() === '' ? null : JSON.parse(text);
}

const settings = (over = {}) => ({
  roundingStep: 1000,
  roundingMode: 'up',
  warningMinutes: 5,
  alarmTone: 'voice',
  alarmVoice: 'male',
  alarmRepeat: 3,
  alarmVolume: 80,
  birthdayDiscountPercent: 10,
  prepayByDefault: false,
  rentalGraceMinutes: 60,
  ...over
});

function stationType(home, name, icon, hourlyPrice, rentalDailyPrice) {
  runCli(home, 'save_station_type', {
    input: {
      id: null,
      name,
      icon,
      specialEnabled: false,
      specialStartMinute: 0,
      specialEndMinute: 0,
      modes: [{ id: null, name: 'عادی', hourlyPrice, specialHourlyPrice: hourlyPrice }],
      rentalDailyPrice
    }
  });
  const type = runCli(home, 'list_station_types').find((t) => t.name === name);
  return { id: type.id, modeId: type.modes[0].id };
}

function station(home, type, number, name) {
  return runCli(home, 'save_station', {
    input: { id: null, number, name, stationTypeId: type.id, rentalDailyPrice: null }
  });
}

function play(home, stationId, type, startedAt, limit = {}) {
  return runCli(
    home,
    'start_session',
    { input: { stationId, modeId: type.modeId, limitKind: 'open', limitValue: null, customerId: null, note: '', ...limit } },
    startedAt
  );
}

// A new database comes with a sample venue; the cases build their own.
function clearVenue(home) {
  for (const s of runCli(home, 'list_stations')) runCli(home, 'delete_station', { id: s.id });
  for (const t of runCli(home, 'list_station_types')) runCli(home, 'delete_station_type', { id: t.id });
}

// The venue of the board cases: every card look, with the station that shows it.
function seedVenue(home, now) {
  clearVenue(home);
  const ps = stationType(home, 'PS5', 'gamepad', 36000, 200000);
  const pool = stationType(home, 'بیلیارد', 'billiard', 60000, 0);
  const pc = stationType(home, 'کامپیوتر', 'monitor', 30000, 150000);
  const ids = {};
  for (let n = 1; n <= 6; n++) ids[`PS5 ${n}`] = station(home, ps, n, `PS5 ${n}`);
  ids['بیلیارد 1'] = station(home, pool, 1, 'بیلیارد 1');
  for (let n = 1; n <= 3; n++) ids[`کامپیوتر ${n}`] = station(home, pc, n, `کامپیوتر ${n}`);
  const customer = runCli(home, 'save_customer', {
    input: { id: null, code: 0, firstName: 'علی', lastName: 'رضایی', phone: '09120000000', note: '', address: '' }
  });

  const bills = {};
  // half an hour into two hours: three quarters of the ring left
  bills.run = play(home, ids['PS5 1'], ps, now - 1800, { limitKind: 'duration', limitValue: 2 * HOUR, customerId: customer });
  // three minutes left: the warning
  bills.warn = play(home, ids['PS5 2'], ps, now - 3420, { limitKind: 'duration', limitValue: HOUR });
  // ten minutes past a ten-minute limit: rings
  bills.expired = play(home, ids['PS5 3'], ps, now - 1200, { limitKind: 'duration', limitValue: 600 });
  bills.paused = play(home, ids['PS5 4'], ps, now - 1500);
  runCli(home, 'pause_session', { sessionId: bills.paused }, now - 600);
  bills.stopped = play(home, ids['PS5 5'], ps, now - 2400);
  runCli(home, 'stop_session', { sessionId: bills.stopped }, now - 300);
  bills.open = play(home, ids['بیلیارد 1'], pool, now - 700);
  const rental = (stationId, startedAt, days, deposit = {}) =>
    runCli(
      home,
      'start_rental',
      {
        input: { stationId, customerId: customer, days, note: '', depositAmount: 0, depositMethod: null, depositNote: '', ...deposit }
      },
      startedAt
    );
  // a day lent, back two hours late and still out: overdue
  bills.overdue = rental(ids['کامپیوتر 1'], now - DAY - 2 * HOUR, 1);
  // lent an hour ago for two days, with a deposit
  bills.out = rental(ids['کامپیوتر 2'], now - HOUR, 2, { depositAmount: 500000, depositMethod: 'cash', depositNote: 'کارت ملی' });
  // a day lent, returned twenty minutes late ten minutes ago, not settled yet
  bills.returned = rental(ids['PS5 6'], now - DAY - 1800, 1);
  runCli(home, 'stop_session', { sessionId: bills.returned }, now - 600);
  return { ids, bills, customer };
}

// What each card shows right after start: its look and its badge.
const EXPECTED = {
  'PS5 1': ['run', 'در حال بازی'],
  'PS5 2': ['warn', 'در حال بازی'],
  'PS5 3': ['alarm', 'پایان زمان'],
  'PS5 4': ['pause', 'متوقف'],
  'PS5 5': ['stopped', 'منتظر تسویه'],
  'PS5 6': ['stopped', 'منتظر تسویه'],
  'بیلیارد 1': ['run', 'در حال بازی'],
  'کامپیوتر 1': ['alarm', 'دیرکرد کرایه'],
  'کامپیوتر 2': ['out', 'ناموجود'],
  'کامپیوتر 3': ['free', 'آزاد']
};

// Every card as the page shows it, by station name.
function readCards(browser) {
  return browser.execute(() => {
    const cards = {};
    for (const el of document.querySelectorAll('article[data-station]')) {
      const name = el.querySelector('header .font-bold')?.textContent.trim();
      cards[name] = {
        look: el.dataset.look,
        badge: el.querySelector('[data-badge]')?.textContent.trim(),
        // A signed figure is isolated from the text around it; its characters are what is checked.
        figure: el.querySelector('[data-figure]')?.textContent.replace(/[\u2066-\u2069]/g, '').trim() ?? null,
        due: el.querySelector('[data-due]')?.textContent.replace(/[\u2066-\u2069]/g, '').trim() ?? null,
        total: el.querySelector('[data-total]')?.textContent.replace(/\s+/g, ' ').trim() ?? null,
        ring: el.querySelector('[data-ring-fraction]')?.getAttribute('data-ring-fraction') ?? null,
        opener: el.querySelector(':scope > button')?.getAttribute('aria-label'),
        buttons: [...el.querySelectorAll('footer button')].map((b) => b.textContent.trim()),
        text: el.textContent.replace(/\s+/g, ' ').trim()
      };
    }
    return cards;
  });
}

// H:MM:SS or MM:SS (with an optional minus) in seconds.
function seconds(text) {
  const negative = text.startsWith('-');
  const parts = text.replace('-', '').split(':').map(Number);
  const s = parts.reduce((acc, p) => acc * 60 + p, 0);
  return negative ? -s : s;
}

// Right after a tick that paints only the changed digits, every card's canvas holds the pixels a
// whole painting of its figure holds: no old digit stays behind. The comparison runs in one task
// of the page, as the tick ends: the canvases' pixels are read, the root's style changes (its
// observer paints every canvas whole, in a microtask), and the pixels are read again. No tick can
// fall between the two readings, however busy the machine. `spoil` first leaves a stray mark on
// one canvas, as a faulty tick would, so a run shows that the comparison sees such a mark. Gives,
// per canvas on the screen, its text and whether it was the same.
function canvasesAsWhole(browser, { spoil = false } = {}) {
  return browser.executeAsync((spoil, done) => {
    const compare = () => {
      const list = [...document.querySelectorAll('article[data-station] canvas')].filter((c) => {
        const r = c.getBoundingClientRect();
        return c.width > 0 && c.height > 0 && r.top >= 0 && r.bottom <= innerHeight;
      });
      const pixels = (c) => c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      if (spoil && list.length) {
        const ctx = list[0].getContext('2d');
        ctx.save();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.fillStyle = '#ff00ff';
        ctx.fillRect(0, 0, 3, 3);
        ctx.restore();
      }
      const text = (c) => c.textContent + (c.dataset.ringFraction ?? '');
      const ticked = list.map((c) => [text(c), pixels(c)]);
      document.documentElement.style.setProperty('--repaint-probe', String(Math.random()));
      // The observer's microtask was queued by the change above, so it has run before this one.
      Promise.resolve().then(() =>
        done(
          list.map((c, i) => {
            const [was, before] = ticked[i];
            const after = pixels(c);
            let differ = 0;
            for (let k = 0; k < after.length; k++) if (Math.abs(after[k] - before[k]) > 8) differ++;
            return [was, was === text(c) && differ === 0];
          })
        )
      );
    };
    // Right after a tick: its canvases are painted (only their changed digits) by the time the
    // observer runs, so the comparison always follows a tick's own painting.
    const tick = new MutationObserver(() => {
      tick.disconnect();
      compare();
    });
    for (const c of document.querySelectorAll('article[data-station] canvas'))
      tick.observe(c, { childList: true, characterData: true, subtree: true });
  }, spoil);
}

// What the check above says of the board at this moment, with its own proof that a stray mark
// left by a tick would fail it. The board is checked first: the proof ends with a whole painting,
// after which nothing would be left for a check to find until the next tick.
async function canvasesMatchWholePainting(browser, what) {
  const whole = await canvasesAsWhole(browser);
  check(whole.length >= 8 && whole.every(([, same]) => same), `${what}: ${JSON.stringify(whole)}`);
  const spoiled = await canvasesAsWhole(browser, { spoil: true });
  check(spoiled.length > 0 && !spoiled[0][1], `a stray mark on a canvas went unseen: ${JSON.stringify(spoiled)}`);
}

async function openBoard(name, home) {
  const browser = await drive(name, home.env);
  await waitFor('main shown', () => shown().some((w) => w.size === MAIN_SIZE && w.title === DEFAULT_NAME));
  await switchToPage(browser, 'index.html', { what: 'the station cards', probe: () => browser.execute(() => document.querySelectorAll('article[data-station]').length > 0) });
  return browser;
}

// Screenshots of the main window, from the top and scrolled to the last card.
async function shootBoard(browser, name) {
  const win = shown().find((w) => w.size === MAIN_SIZE);
  const crop = { x: win.x, y: win.y, width: 1280, height: 800 };
  await browser.execute(() => document.querySelector('article[data-station]').scrollIntoView({ block: 'end' }));
  await browser.execute(() => window.scrollTo(0, 0));
  await sleep(300);
  screenshot(`${name}-top.png`, crop);
  await browser.execute(() => [...document.querySelectorAll('article[data-station]')].at(-1).scrollIntoView({ block: 'end' }));
  await sleep(300);
  screenshot(`${name}-bottom.png`, crop);
  await browser.execute(() => document.querySelector('article[data-station]').scrollIntoView({ block: 'end' }));
}

// Records what reaches the page's audio engine: oscillators, parameter automation, clips and the
// clip addresses fetched. Prototypes are wrapped, so the context the page already made is seen too.
function recordAudio(browser) {
  return browser.execute(() => {
    const log = (window.__audio = []);
    // Every reading of the audio clock the page takes is logged with its value, so a start time
    // is checked against the very clock it was computed from; the recorder's own readings are not.
    let owner = AudioContext.prototype;
    while (!Object.getOwnPropertyDescriptor(owner, 'currentTime')) owner = Object.getPrototypeOf(owner);
    const clock = Object.getOwnPropertyDescriptor(owner, 'currentTime');
    const now = (ctx) => (ctx ? clock.get.call(ctx) : undefined);
    Object.defineProperty(owner, 'currentTime', {
      configurable: true,
      get() {
        const v = clock.get.call(this);
        log.push({ what: 'clock', v });
        return v;
      }
    });
    const wrap = (proto, name, entry) => {
      const original = proto[name];
      proto[name] = function (...args) {
        if (this.context) window.__audioContext = this.context;
        log.push({ ...entry(this, args), at: now(this.context ?? (this instanceof BaseAudioContext ? this : null)) });
        return original.apply(this, args);
      };
    };
    // Parameters are told apart by the node that made them.
    for (const [make, param] of [
      ['createOscillator', 'frequency'],
      ['createGain', 'gain']
    ]) {
      const original = BaseAudioContext.prototype[make];
      BaseAudioContext.prototype[make] = function (...args) {
        const node = original.apply(this, args);
        node[param].__tag = param;
        return node;
      };
    }
    wrap(OscillatorNode.prototype, 'start', (o, [t]) => ({ what: 'osc', type: o.type, t }));
    wrap(OscillatorNode.prototype, 'stop', (o, [t]) => ({ what: 'osc-stop', t }));
    wrap(AudioBufferSourceNode.prototype, 'start', (s, [t]) => ({ what: 'clip', t, duration: s.buffer.duration }));
    for (const m of ['setValueAtTime', 'exponentialRampToValueAtTime', 'linearRampToValueAtTime']) {
      wrap(AudioParam.prototype, m, (p, [v, t]) => ({ what: m, param: p.__tag, v, t }));
    }
    const fetchOriginal = window.fetch;
    window.fetch = (url, ...rest) => {
      log.push({ what: 'fetch', url: String(url) });
      return fetchOriginal(url, ...rest);
    };
  });
}

// Game settings through the bridge, then the event every changing wrapper raises.
async function setSettings(browser, over) {
  const r = await invoke(browser, 'set_game_settings', { settings: settings(over) });
  check(!r.failure, `set_game_settings: ${r.failure}`);
  await browser.execute(() => window.dispatchEvent(new Event('game-data-changed')));
}

const near = (a, b, eps = 0.002) => Math.abs(a - b) <= eps;

await test('board: every card look, the live clock, pause through the program, the alarm heard and cut, a reminder closed', async () => {
  const home = freshHome('board');
  // Silent at first: the voice path then retries without using a turn, and the recorder is in
  // place before anything sounds.
  runCli(home, 'set_game_settings', { settings: settings({ alarmVolume: 0 }) });
  const tomorrowNoon = Math.floor(new Date(new Date().setHours(36, 0, 0, 0)).getTime() / 1000);
  runCli(home, 'save_expense', { input: { title: 'اجاره', amount: 12500000, spentAt: tomorrowNoon, remind: true } });

  const browser = await openBoard('board', home);
  // The bills are seeded once the board is up, so that a slow start on a busy machine cannot eat
  // into the few minutes a look lasts (the warning's three); the page reloads on the event.
  const now = Math.floor(Date.now() / 1000);
  const { bills } = seedVenue(home, now);
  await browser.execute(() => window.dispatchEvent(new Event('game-data-changed')));
  // Before anything is clicked: the shell lets the page's audio run without a gesture.
  // A new context starts once the sound device answers, which a busy machine delays: it is
  // waited for, and one the shell held back for a gesture would stay suspended.
  await browser.execute(() => {
    window.__e2eAudio = new AudioContext();
  });
  await waitFor('an audio context made before any click to run', () =>
    browser.execute(() => window.__e2eAudio.state === 'running')
  );
  await browser.execute(() => {
    window.__e2eAudio.close();
  });
  // A poll that read the bills while they were being seeded may answer the event's refresh
  // (one call at a time): the cards are read once a reading follows the seeding.
  await boardReadAfterNow(browser);
  await waitFor('all ten cards', async () => Object.keys(await readCards(browser)).length === 10);
  const readStart = Date.now();
  const cards = await readCards(browser);
  const readEnd = Date.now();
  for (const [name, [look, badge]] of Object.entries(EXPECTED)) {
    const c = cards[name];
    check(c && c.look === look && c.badge === badge, `${name}: ${JSON.stringify(c)} (expected ${look}, ${badge})`);
  }
  check(cards['کامپیوتر 3'].opener === 'شروع بازی روی کامپیوتر 3', `free opener: ${cards['کامپیوتر 3'].opener}`);
  check(cards['PS5 1'].opener === 'صورت‌حساب PS5 1', `bill opener: ${cards['PS5 1'].opener}`);
  // Half an hour into two hours at the seeding: the share left at the moment of the reading.
  const ringLeft = (ms) => (2 * HOUR - (ms / 1000 - (now - 1800))) / (2 * HOUR);
  const ring = Number(cards['PS5 1'].ring);
  check(ring >= ringLeft(readEnd) - 0.01 && ring <= ringLeft(readStart) + 0.01, `ring of PS5 1: ${cards['PS5 1'].ring} (${ringLeft(readEnd).toFixed(4)}..${ringLeft(readStart).toFixed(4)})`);
  check(cards['PS5 1'].text.includes('علی رضایی'), 'the customer on PS5 1');
  check(JSON.stringify(cards['PS5 3'].buttons) === JSON.stringify(['قطع زنگ', 'توقف', 'تسویه']), `PS5 3 buttons: ${cards['PS5 3'].buttons}`);
  check(JSON.stringify(cards['PS5 4'].buttons) === JSON.stringify(['ادامه', 'تسویه']), `PS5 4 buttons: ${cards['PS5 4'].buttons}`);
  check(cards['PS5 3'].figure.startsWith('-'), `overrun shows a minus: ${cards['PS5 3'].figure}`);
  check(cards['کامپیوتر 1'].text.includes('تأخیر') && cards['کامپیوتر 1'].due.startsWith('-'), `overdue rental: ${cards['کامپیوتر 1'].text}`);
  check(cards['کامپیوتر 2'].text.includes('تا تحویل') && cards['کامپیوتر 2'].text.includes('ودیعه 500,000 · کارت ملی'), `rental out: ${cards['کامپیوتر 2'].text}`);
  check(cards['کامپیوتر 2'].total === '2 روز · جمع 300,000', `rental total: ${cards['کامپیوتر 2'].total}`);
  // back twenty minutes late; the lateness stays where it was at the return
  check(cards['PS5 6'].due === '-20:00', `returned rental: ${JSON.stringify(cards['PS5 6'])}`);
  // one wording for a returned rental: back, waiting for its settlement
  check(
    cards['PS5 6'].figure === 'تحویل گرفته شد' && !/کرایه بیرون|ناموجود/.test(cards['PS5 6'].text) && JSON.stringify(cards['PS5 6'].buttons) === '["تسویه"]',
    `returned rental wording: ${JSON.stringify(cards['PS5 6'])}`
  );
  check(cards['کامپیوتر 3'].text.includes('شروع بازی'), 'free card text');
  await canvasesMatchWholePainting(browser, "the cards' canvases, as a whole painting would draw them");
  await shootBoard(browser, 'board-dark');

  // Time moves every second and never runs ahead of the program's own clock: every play time the
  // card shows is at most the program's, read just after it, and the card reaches two seconds past
  // the program's play time read before it. No bound on how late a reading comes: a busy machine
  // delays the ticks, and only the program's figures say what the card may show.
  const program = async () => (await invoke(browser, 'get_board', { dayStart: 0 })).value.stations.find((s) => s.name === 'بیلیارد 1').session;
  const before = await readCards(browser);
  const firstPlay = (await program()).playSeconds;
  const ahead = [];
  let lastShown = -Infinity;
  await waitFor('the play time of بیلیارد 1 two seconds on', async () => {
    const shown = seconds((await readCards(browser))['بیلیارد 1'].figure);
    const playSeconds = (await program()).playSeconds;
    if (shown > playSeconds || shown < lastShown) ahead.push({ shown, playSeconds, lastShown });
    lastShown = Math.max(lastShown, shown);
    return shown >= firstPlay + 2;
  });
  check(ahead.length === 0, `play time of بیلیارد 1 ran ahead of the program's or went back: ${JSON.stringify(ahead)}`);
  const after = await readCards(browser);
  check(after['PS5 4'].figure === before['PS5 4'].figure && after['PS5 6'].due === '-20:00', 'a paused bill or returned rental moved');
  // 60 000 an hour is about 17 toman a second: the card's total reaches the program's total read
  // before it, and stays within a second's price of the program's total read after it.
  const totalBefore = (await program()).totalAmount;
  const shownTotal = await waitFor('the card total of بیلیارد 1 reaching the program\'s', async () => {
    const t = Number((await readCards(browser))['بیلیارد 1'].total.replace(/[^0-9]/g, ''));
    return t >= totalBefore - 17 ? t : false;
  });
  const totalAfter = (await program()).totalAmount;
  check(shownTotal <= totalAfter + 17, `card total ${shownTotal}, program ${totalBefore}..${totalAfter}`);
  console.log(`  بیلیارد 1: card ${shownTotal} toman, program ${totalBefore}..${totalAfter} toman`);

  // Pause and resume through the card's button; the program's own state follows.
  const button = (name, label) =>
    browser.$(`//article[.//header//*[normalize-space()="${name}"]]//footer//button[normalize-space()="${label}"]`);
  await (await button('PS5 1', 'توقف')).click();
  await waitFor('PS5 1 paused', async () => (await readCards(browser))['PS5 1'].badge === 'متوقف');
  const pausedBill = (await invoke(browser, 'get_board', { dayStart: 0 })).value.stations.find((s) => s.name === 'PS5 1').session;
  check(pausedBill.status === 'paused', `program status after pause: ${pausedBill.status}`);
  check(!(await browser.execute(() => document.querySelector('[role="dialog"]'))), 'a dialog opened with the pause');
  // The button turned into its opposite: a press on it within the double-click time is taken
  // for the same one, so the next comes after it.
  const pausedAt = await browser.execute(() => performance.now());
  await waitFor('the double-click time passed', () => browser.execute((t) => performance.now() - t > 450, pausedAt));
  await (await button('PS5 1', 'ادامه')).click();
  await waitFor('PS5 1 running again', async () => (await readCards(browser))['PS5 1'].badge === 'در حال بازی');

  // The alarm: the banner names the expired station; what the audio engine receives.
  const banner = () => browser.execute(() => document.querySelector('[data-ringing-banner] p')?.textContent.trim() ?? null);
  check((await banner()) === 'پایان زمان بازی: PS5 3', `ringing banner: ${await banner()}`);
  await recordAudio(browser);

  await setSettings(browser, { alarmTone: 'beep' });
  const beeps = await waitFor('the beep', () =>
    browser.execute(() => {
      const o = window.__audio.filter((e) => e.what === 'osc');
      return o.length >= 3 ? window.__audio : false;
    })
  );
  const oscs = beeps.filter((e) => e.what === 'osc');
  const t0 = oscs[0].t;
  // The beep starts 20 ms after the audio clock the page read when it scheduled it (the last
  // reading before its first oscillator), however long a busy machine took in between.
  const read = beeps.slice(0, beeps.indexOf(oscs[0])).findLast((e) => e.what === 'clock');
  check(
    oscs.length === 3 && oscs.every((o, i) => o.type === 'square' && near(o.t, t0 + 0.3 * i)) && read && near(t0, read.v + 0.02, 1e-9) && t0 >= read.v,
    `beep oscillators: ${JSON.stringify(oscs)} after the clock read ${JSON.stringify(read)}`
  );
  const freqs = beeps.filter((e) => e.param === 'frequency');
  check(freqs.length === 3 && freqs.every((f, i) => f.what === 'setValueAtTime' && f.v === 1000 && near(f.t, t0 + 0.3 * i)), `beep frequencies: ${JSON.stringify(freqs)}`);
  const peaks = beeps.filter((e) => e.what === 'exponentialRampToValueAtTime' && e.v > 0.01);
  check(peaks.length === 3 && peaks.every((p, i) => near(p.v, 0.2, 1e-6) && near(p.t, t0 + 0.3 * i + 0.02)), `beep envelope: ${JSON.stringify(peaks)}`);
  const stops = beeps.filter((e) => e.what === 'osc-stop');
  check(stops.every((s, i) => near(s.t, t0 + 0.3 * i + 0.18 + 0.05)), `beep stops: ${JSON.stringify(stops)}`);
  console.log(`  beep: square 1000 Hz at +0, +0.3, +0.6 s, peak gain 0.2 (volume 80)`);

  // Then the spoken announcement, no sooner than the beep's length plus 10 s.
  await setSettings(browser, { alarmTone: 'voice' });
  const voiceLog = await waitFor(
    'the announcement',
    () =>
      browser.execute(() => {
        const clips = window.__audio.filter((e) => e.what === 'clip');
        return clips.length >= 4 ? window.__audio : false;
      }),
    30000
  );
  const fetched = voiceLog.filter((e) => e.what === 'fetch').map((e) => e.url);
  check(
    JSON.stringify(fetched) ===
      JSON.stringify(['/voice/male/device-of.mp3', '/voice/male/kind-playstation.mp3', '/voice/male/num-3.mp3', '/voice/male/time-up.mp3']),
    `clips fetched: ${JSON.stringify(fetched)}`
  );
  const chime = voiceLog.filter((e) => e.what === 'osc').slice(3);
  const start = chime[0].t;
  const chimeFreqs = voiceLog.filter((e) => e.param === 'frequency').slice(3).map((f) => f.v);
  check(
    chime.length === 2 && JSON.stringify(chimeFreqs) === '[988,1319]' && near(chime[1].t, start + 0.14) && chime.every((c) => c.type === 'sine'),
    `opening chime: ${JSON.stringify(chime)} ${JSON.stringify(chimeFreqs)}`
  );
  const clips = voiceLog.filter((e) => e.what === 'clip');
  let t = start + 0.55;
  for (const c of clips) {
    check(near(c.t, t), `clip at ${c.t}, expected ${t}: ${JSON.stringify(clips)}`);
    t += c.duration + 0.18;
  }
  const beepAt = oscs[0].at;
  check(chime[0].at - beepAt >= 1.28 + 10 - 1.2, `the announcement began ${chime[0].at - beepAt} s after the beep`);
  console.log(
    `  announcement: chime 988/1319 Hz, then ${clips.map((c) => c.duration.toFixed(2) + ' s').join(', ')} clips 0.18 s apart, ${(t - start).toFixed(2)} s in all`
  );

  // "قطع همه زنگ‌ها" cuts it: the banner goes and nothing more sounds.
  await (await browser.$('//button[normalize-space()="قطع همه زنگ‌ها"]')).click();
  await waitFor('the banner gone', async () => (await banner()) === null);
  check(!(await readCards(browser))['PS5 3'].buttons.includes('قطع زنگ'), 'the card still offers to cut its alarm');
  check((await readCards(browser))['PS5 3'].look === 'alarm', 'a cut alarm keeps the red card');
  const soundsBefore = await browser.execute(() => window.__audio.filter((e) => e.what === 'osc').length);
  // Nothing sounds for PS5 3 through the turn it would have had, 10 s after the announcement on
  // the audio clock, however long the steps here take a busy machine.
  await waitFor(
    'the next turn of the alarm to pass',
    () => browser.execute((until) => (window.__audioContext?.currentTime ?? 0) >= until, t + 11),
    30000
  );
  const soundsAfter = await browser.execute(() => window.__audio.filter((e) => e.what === 'osc').length);
  check(soundsAfter === soundsBefore, `${soundsAfter - soundsBefore} oscillators after the cut`);

  // The reminder banner, then its close button.
  const reminder = await browser.execute(() => document.querySelector('[data-reminder]')?.textContent.replace(/\s+/g, ' ').trim() ?? null);
  check(reminder && reminder.startsWith('یادآوری هزینه: «اجاره» 12,500,000 تومان — فردا، '), `reminder banner: ${reminder}`);
  console.log(`  reminder: ${reminder}`);
  await shootBoard(browser, 'board-dark-cut');

  // The light theme, with the alarm ringing again on the beep (a new limit is a new alarm).
  await (await browser.$('button[aria-label="حالت روشن"]')).click();
  await invoke(browser, 'update_session_details', { sessionId: bills.open, customerId: null, note: '', limitKind: 'duration', limitValue: 60 });
  await browser.execute(() => window.dispatchEvent(new Event('game-data-changed')));
  await waitFor('بیلیارد 1 ringing after its new limit', async () => (await banner()) === 'پایان زمان بازی: بیلیارد 1');
  await shootBoard(browser, 'board-light');

  await (await browser.$('button[aria-label="بستن یادآوری «اجاره»"]')).click();
  await waitFor('the reminder gone', () => browser.execute(() => !document.querySelector('[data-reminder]')));
  const left = await invoke(browser, 'list_expense_reminders', { until: tomorrowNoon + DAY });
  check(Array.isArray(left.value) && left.value.length === 0, `reminders left: ${JSON.stringify(left)}`);
});

await test('voice clips: all 218 decode in the real engine, trimmed to at most the codec padding', async () => {
  const home = freshHome('voice');
  const browser = await openMainOnly('voice', home);
  const names = [
    'device',
    'device-of',
    ...['billiard', 'foosball', 'pc', 'playstation', 'racing', 'vr', 'xbox'].map((k) => `kind-${k}`),
    ...Array.from({ length: 99 }, (_, i) => `num-${i + 1}`),
    'time-up'
  ];
  const result = await browser.executeAsync((names, done) => {
    const ctx = new OfflineAudioContext(1, 1, 44100);
    const one = async (url) => {
      const r = await fetch(url);
      if (!r.ok) return { url, failure: r.status };
      const b = await ctx.decodeAudioData(await r.arrayBuffer());
      const d = b.getChannelData(0);
      let i = 0;
      while (i < d.length && Math.abs(d[i]) < 0.01) i++;
      let a = d.length - 1;
      while (a > i && Math.abs(d[a]) < 0.01) a--;
      return { url, duration: b.duration, head: i / b.sampleRate, tail: (d.length - 1 - a) / b.sampleRate };
    };
    const urls = ['male', 'female'].flatMap((v) => names.map((n) => `/voice/${v}/${n}.mp3`));
    Promise.all(urls.map((u) => one(u).catch((e) => ({ url: u, failure: String(e) })))).then(done);
  }, names);
  const failed = result.filter((r) => r.failure !== undefined || !(r.duration > 0.3));
  check(result.length === 218 && failed.length === 0, `clips that did not decode: ${JSON.stringify(failed)}`);
  const head = Math.max(...result.map((r) => r.head));
  const tail = Math.max(...result.map((r) => r.tail));
  check(head < 0.12 && tail < 0.12, `silence left: head ${head} s, tail ${tail} s`);
  const lengths = result.map((r) => r.duration);
  console.log(
    `  218 clips decoded: ${Math.min(...lengths).toFixed(2)}–${Math.max(...lengths).toFixed(2)} s, silence at most ${head.toFixed(3)} s ahead and ${tail.toFixed(3)} s behind`
  );
});

async function openMainOnly(name, home) {
  const browser = await drive(name, home.env);
  await waitFor('main shown', () => shown().some((w) => w.size === MAIN_SIZE));
  await switchToPage(browser, 'index.html');
  return browser;
}

await test('the cost of one second on a board of 60 stations, and no call made by a tick', async () => {
  const home = freshHome('board-60');
  const now = Math.floor(Date.now() / 1000);
  clearVenue(home);
  const type = stationType(home, 'PS5', 'gamepad', 36000, 200000);
  for (let n = 1; n <= 60; n++) {
    const id = station(home, type, n, `PS5 ${n}`);
    // two in three play, every fourth of them against a limit
    if (n % 3 !== 0) play(home, id, type, now - 60 * n, n % 4 === 0 ? { limitKind: 'duration', limitValue: 4 * HOUR } : {});
  }
  const browser = await openBoard('board-60', home);
  await waitFor('60 cards', () => browser.execute(() => document.querySelectorAll('article[data-station]').length === 60));
  // The idle preload of the sections' code and faces is over: what the second then loads is its own.
  await waitFor('every face in', () => allFacesIn(browser));

  // A probe task runs back to back; the time from its last run to the tick's DOM changes is the
  // tick's script, and a forced layout right after them is its layout.
  const figures = await browser.executeAsync((done) => {
    const samples = [];
    // The shell's bridge is frozen, but it writes every call's arguments with JSON.stringify.
    const calls = [];
    const stringify = JSON.stringify;
    JSON.stringify = function (value, ...rest) {
      calls.push(value && typeof value === 'object' ? Object.keys(value).join(',') : typeof value);
      return stringify.call(JSON, value, ...rest);
    };
    const fetchOriginal = window.fetch;
    let fetches = 0;
    window.fetch = (...args) => (fetches++, fetchOriginal(...args));
    const resources = performance.getEntriesByType('resource').length;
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
      if (samples.length >= 10 && calls.length >= 1) finish();
    });
    observer.observe(document.querySelector('main, body'), { subtree: true, childList: true, characterData: true, attributes: true });
    // Ten ticks and a poll, however long a busy machine takes to give them.
    const began = performance.now();
    const finish = () => {
      running = false;
      observer.disconnect();
      JSON.stringify = stringify;
      window.fetch = fetchOriginal;
      const ms = performance.now() - began;
      done({ samples, calls, fetches, ms, resources: performance.getEntriesByType('resource').length - resources });
    };
  });
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const script = figures.samples.map((s) => s.script);
  const layout = figures.samples.map((s) => s.layout);
  // only the 5 s poll's get_board ({dayStart}) crosses the bridge: one call for each five seconds
  // the ten ticks took, and one more for a poll on either edge
  const polls = Math.floor(figures.ms / 5000) + 2;
  check(figures.calls.every((c) => c === 'dayStart') && figures.calls.length <= polls, `bridge calls in ${Math.round(figures.ms)} ms: ${JSON.stringify(figures.calls)}`);
  check(figures.resources === 0 && figures.fetches === 0, `network requests in ${Math.round(figures.ms)} ms: ${figures.resources}, fetches ${figures.fetches}`);
  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  console.log(
    `  60 stations (40 running), ${figures.samples.length} ticks: script median ${median(script)} ms, mean ${mean(script).toFixed(1)} ms (max ${Math.max(...script)}); layout median ${median(layout)} ms, mean ${mean(layout).toFixed(1)} ms (max ${Math.max(...layout)})`
  );

  // The figures are painted on canvases. A canvas must show what the page would set as text: the
  // same face and size (ink where the text's own box is), on the same baseline, and after ten
  // seconds of ticks the same pixels as a whole painting.
  const painted = await browser.execute(() => {
    const ink = (c) => {
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let left = c.width, right = -1, bottom = -1;
      for (let y = 0; y < c.height; y++)
        for (let x = 0; x < c.width; x++)
          if (d[(y * c.width + x) * 4 + 3] > 128) {
            left = Math.min(left, x);
            right = Math.max(right, x + 1);
            bottom = Math.max(bottom, y + 1);
          }
      return { left, right, bottom };
    };
    // The same text set in the page, in the classes the card paints the figure in.
    const figure = document.querySelector('article[data-station] canvas[data-figure]');
    const box = figure.getBoundingClientRect();
    const twin = document.createElement('div');
    twin.className = 'text-right font-data text-3xl leading-9 font-bold tabular-nums';
    twin.style.cssText = `position:fixed;top:0;left:0;width:${box.width}px`;
    twin.append(figure.textContent);
    const mark = document.createElement('span');
    mark.style.cssText = 'display:inline-block;width:0;height:0';
    twin.append(mark);
    document.body.append(twin);
    const range = document.createRange();
    range.selectNodeContents(twin.firstChild);
    const text = range.getBoundingClientRect();
    const twinBox = twin.getBoundingClientRect();
    const set = { left: text.left - twinBox.left, right: text.right - twinBox.left, baseline: mark.getBoundingClientRect().top - twinBox.top };
    const drawn = ink(figure);
    const shown = figure.textContent;
    // Where the ink of that text ends: each of its characters drawn in the same font in the middle
    // of the box the page gives it (a tabular "1" ends well inside its digit's width, a "0" nearly
    // at it). Its left edge is the text's own, within the few pixels the digits' widths add up to.
    const probe = document.createElement('canvas');
    probe.width = figure.width;
    probe.height = figure.height;
    const pen = probe.getContext('2d');
    const cs = getComputedStyle(twin);
    pen.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    const sx = figure.width / box.width;
    const sy = figure.height / box.height;
    for (let i = 0; i < shown.length; i++) {
      const one = document.createRange();
      one.setStart(twin.firstChild, i);
      one.setEnd(twin.firstChild, i + 1);
      const r = one.getBoundingClientRect();
      const x = r.left - twinBox.left + (r.width - pen.measureText(shown[i]).width) / 2;
      pen.fillText(shown[i], x * sx, set.baseline * sy);
    }
    set.inkRight = ink(probe).right;
    twin.remove();
    return { set, drawn, text: shown };
  });
  console.log(`  painted figure "${painted.text}": ink ${JSON.stringify(painted.drawn)}, as text ${JSON.stringify(painted.set)}`);
  check(
    Math.abs(painted.drawn.right - painted.set.inkRight) <= 1.5 && Math.abs(painted.drawn.left - painted.set.left) <= 4,
    'the painted figure stands where the text would'
  );
  check(Math.abs(painted.drawn.bottom - painted.set.baseline) <= 1, 'the painted figure stands on the text\'s baseline');
  await canvasesMatchWholePainting(browser, 'ticks painted only digits, as a whole painting would');
  console.log(`  machine load while measuring: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
  console.log(`  bridge calls in ${Math.round(figures.ms)} ms: ${figures.calls.length} get_board (the 5 s poll); network requests: ${figures.resources}`);
});

// ---------------------------------------------------------------------------------------------
// The figures of a card as the program prices them, and as a screen reader hears them.

// Puts into the page the reader of one card: its canvases' texts and its description.
function installCardReader(browser) {
  return browser.execute(() => {
    window.__cardFigures = (el) => {
      const id = el.querySelector(':scope > button').getAttribute('aria-describedby');
      return {
        name: el.querySelector('header .font-bold').textContent.trim(),
        label: el.querySelector('canvas[data-figure]')?.previousElementSibling.textContent.trim() ?? null,
        figure: el.querySelector('canvas[data-figure]')?.textContent ?? null,
        total: el.querySelector('[data-total]')?.textContent.replace(/\s+/g, ' ').trim() ?? null,
        dueLabel: el.querySelector('[data-due]')?.parentElement.firstChild.textContent.trim() ?? null,
        due: el.querySelector('[data-due]')?.textContent ?? null,
        description: id ? (document.getElementById(id)?.textContent ?? null) : null
      };
    };
  });
}

// Every card as the reader above gives it, by name, read in one task of the page (no tick between).
const readFigures = (browser) =>
  browser.execute(() =>
    Object.fromEntries([...document.querySelectorAll('article[data-station]')].map((el) => {
      const card = window.__cardFigures(el);
      return [card.name, card];
    }))
  );

// What the description of a card says, composed from what its canvases show.
function describedAs(card) {
  if (card.figure !== null) return `${card.label} ${card.figure}، ${card.total}`;
  if (card.due !== null) return `${card.dueLabel} ${card.due}، ${card.total}`;
  return null;
}

await test('board: a card\'s amount is the program\'s price for the very second its timer shows; its description holds its time, total and due time', async () => {
  const home = freshHome('board-figures');
  runCli(home, 'set_game_settings', { settings: settings({ alarmVolume: 0 }) });
  const browser = await openBoard('board-figures', home);
  await installCardReader(browser);
  const now = Math.floor(Date.now() / 1000);
  clearVenue(home);
  // 100 and 1 000 toman a second: an amount worked out a part of a second ahead of its timer
  // shows in its last digits.
  const fast = stationType(home, 'PS5', 'gamepad', 360000, 200000);
  const faster = stationType(home, 'کامپیوتر', 'monitor', 3600000, 150000);
  const ids = {
    'PS5 1': station(home, fast, 1, 'PS5 1'),
    'PS5 2': station(home, fast, 2, 'PS5 2'),
    'کامپیوتر 1': station(home, faster, 1, 'کامپیوتر 1'),
    'کامپیوتر 2': station(home, faster, 2, 'کامپیوتر 2'),
    'کامپیوتر 3': station(home, faster, 3, 'کامپیوتر 3'),
    'PS5 3': station(home, fast, 3, 'PS5 3'),
    'PS5 4': station(home, fast, 4, 'PS5 4')
  };
  const customer = runCli(home, 'save_customer', {
    input: { id: null, code: 0, firstName: 'علی', lastName: 'رضایی', phone: '09120000000', note: '', address: '' }
  });
  const bills = {
    'PS5 1': { startedAt: now - 13, limit: null },
    'PS5 2': { startedAt: now - 1193, limit: 2 * HOUR },
    'کامپیوتر 1': { startedAt: now - 40, limit: null }
  };
  play(home, ids['PS5 1'], fast, bills['PS5 1'].startedAt);
  play(home, ids['PS5 2'], fast, bills['PS5 2'].startedAt, { limitKind: 'duration', limitValue: 2 * HOUR });
  play(home, ids['کامپیوتر 1'], faster, bills['کامپیوتر 1'].startedAt);
  // two overruns: the banner names both, each name apart
  for (const name of ['PS5 3', 'PS5 4']) play(home, ids[name], fast, now - 1200, { limitKind: 'duration', limitValue: 600 });
  runCli(home, 'start_rental', {
    input: { stationId: ids['کامپیوتر 2'], customerId: customer, days: 1, note: '', depositAmount: 0, depositMethod: null, depositNote: '' }
  }, now - HOUR);
  await browser.execute(() => window.dispatchEvent(new Event('game-data-changed')));
  await waitFor('the six bills on the board', async () => Object.values(await readFigures(browser)).filter((c) => c.total).length === 6);
  const banner = await browser.execute(() => [...document.querySelectorAll('[data-ringing-banner] p bdi')].map((b) => b.textContent));
  check(JSON.stringify(banner) === '["PS5 3","PS5 4"]', `the ringing banner's names: ${JSON.stringify(banner)}`);

  // Five readings a tick or more apart; each card's amount is the program's for its timer's second.
  const digits = (text) => Number(text.replace(/[^0-9]/g, ''));
  let last = null;
  for (let reading = 0; reading < 5; reading++) {
    const cards = await waitFor('the next second on the cards', async () => {
      const c = await readFigures(browser);
      return c['PS5 1'].figure !== last ? c : false;
    });
    last = cards['PS5 1'].figure;
    for (const [name, bill] of Object.entries(bills)) {
      const shown = seconds(cards[name].figure);
      const played = bill.limit === null ? shown : bill.limit - shown;
      const at = bill.startedAt + played;
      const priced = runCli(home, 'get_board', { dayStart: 0 }, at).stations.find((s) => s.name === name).session;
      check(priced.playSeconds === played, `${name}: the program's play time at ${at}: ${priced.playSeconds}`);
      check(
        digits(cards[name].total) === priced.playAmount,
        `${name} shows ${cards[name].figure} with ${cards[name].total}; the program prices ${played} s at ${priced.playAmount}`
      );
    }
  }
  console.log(`  PS5 1 at ${last}: ${(await readFigures(browser))['PS5 1'].total}, as the program prices it`);

  // The description of every card with a bill, right after it takes the focus: the same
  // figures its canvases show. Read in a microtask after the focus, before any tick.
  const focused = await browser.executeAsync((done) => {
    const seen = [];
    const cards = [...document.querySelectorAll('article[data-station]')];
    const next = (i) => {
      if (i === cards.length) return done(seen);
      const el = cards[i];
      el.querySelector(':scope > button').focus();
      Promise.resolve().then(() => {
        seen.push(window.__cardFigures(el));
        setTimeout(() => next(i + 1), 0);
      });
    };
    next(0);
  });
  for (const card of focused) {
    check(card.description === describedAs(card), `${card.name} is described as ${JSON.stringify(card.description)}: ${JSON.stringify(card)}`);
  }
  console.log(`  described: ${focused.map((c) => `${c.name}: ${c.description}`).join(' | ')}`);

  // Between focus changes a description changes only with a new reading of the bills (every
  // 5 s) or a new minute, while the canvases change every tick: over ten ticks, the ticks that
  // touch a description without a reading are at most the minutes begun, and one more for the
  // page's clock standing a part of a second off this one. A reading counts for its tick and the
  // next, as its figures may land in the next task.
  const ticks = await browser.executeAsync((done) => {
    document.activeElement?.blur();
    const figure = document.querySelector('canvas[data-figure]');
    const touched = [];
    const read = [];
    let current = 0;
    const minuteAtStart = Math.floor(Date.now() / 60000);
    const descriptions = new MutationObserver(() => (touched[current] = true));
    for (const d of document.querySelectorAll('[data-description]'))
      descriptions.observe(d, { childList: true, characterData: true, subtree: true });
    const readings = new MutationObserver(() => (read[current] = read[current + 1] = true));
    readings.observe(document.querySelector('[data-read-at]'), { attributes: true, attributeFilter: ['data-read-at'] });
    const figures = new MutationObserver(() => {
      if (++current === 10) {
        descriptions.disconnect();
        readings.disconnect();
        figures.disconnect();
        const alone = touched.map((t, i) => t && !read[i]).filter(Boolean).length;
        done({ alone, touched: touched.filter(Boolean).length, readings: read.filter(Boolean).length, minutes: Math.floor(Date.now() / 60000) - minuteAtStart });
      }
    });
    figures.observe(figure, { childList: true, characterData: true, subtree: true });
  });
  check(
    ticks.alone <= ticks.minutes + 1,
    `over ten ticks the descriptions changed ${ticks.alone} times without a reading of the bills (${JSON.stringify(ticks)})`
  );
  console.log(`  over ten ticks: ${JSON.stringify(ticks)}`);

  await shootBoard(browser, 'board-figures-dark');
  await (await browser.$('button[aria-label="حالت روشن"]')).click();
  await shootBoard(browser, 'board-figures-light');
});

// The audio clock at the moment a card's figure turns to the end of its limit ("00:00", or a
// minus when a tick came late), read by the page itself.
function watchTimeUp(browser, name) {
  return browser.execute((name) => {
    const card = [...document.querySelectorAll('article[data-station]')].find((el) => el.querySelector('header .font-bold').textContent.trim() === name);
    const figure = card.querySelector('canvas[data-figure]');
    window.__timeUp = null;
    const observer = new MutationObserver(() => {
      const text = figure.textContent;
      if (window.__timeUp === null && (text === '00:00' || text.startsWith('-'))) {
        window.__timeUp = { text, audio: window.__audioContext.currentTime };
        observer.disconnect();
      }
    });
    observer.observe(figure, { childList: true, characterData: true, subtree: true });
  }, name);
}

// The audio clock's time at which a recorded oscillator really began: when it was asked to, or
// at once when that time had already passed.
const began = (osc) => Math.max(osc.t, osc.at);

await test('board alarm: the sample pressed three times plays at once each time, and a time-up after it is heard within a second of its moment', async () => {
  const home = freshHome('board-sample');
  runCli(home, 'set_game_settings', { settings: settings({ alarmRepeat: 1 }) });
  const browser = await openMainOnly('board-sample', home);
  clearVenue(home);
  const ps = stationType(home, 'PS5', 'gamepad', 36000, 200000);
  const id = station(home, ps, 3, 'PS5 3');
  await recordAudio(browser);
  await browser.execute(() => (location.hash = '#/settings/game'));
  const sample = await browser.$('//button[normalize-space()="پخش نمونه"]');
  await sample.waitForClickable({ timeout: 20000 });
  const chimes = () => browser.execute(() => window.__audio.filter((e) => e.what === 'osc' && e.type === 'sine'));
  for (let press = 1; press <= 3; press++) {
    await sample.click();
    const oscs = await waitFor(`the sample's chime, press ${press}`, async () => {
      const o = await chimes();
      return o.length >= 2 * press ? o : false;
    });
    const first = oscs[2 * (press - 1)];
    // at once: 50 ms after the clock it was scheduled by, not behind the earlier sample
    check(first.t - first.at >= 0 && first.t - first.at <= 0.06, `press ${press}: chime at ${first.t}, asked at ${first.at}`);
  }
  const cuts = await browser.execute(() => window.__audio.filter((e) => e.what === 'osc-stop' && e.t === undefined).length);
  check(cuts === 4, `each new press cuts the sample still playing (two notes each): ${cuts} cut`);
  // Wait for the last sample to be over, so the board's announcement is told apart from it.
  const clipsOfSamples = await waitFor('the samples\' clips', () =>
    browser.execute(() => {
      const c = window.__audio.filter((e) => e.what === 'clip');
      return c.length >= 12 ? c : false;
    })
  );
  const sampleEnd = Math.max(...clipsOfSamples.slice(-4).map((c) => c.t + c.duration));
  await waitFor('the last sample over', () => browser.execute((end) => window.__audioContext.currentTime > end, sampleEnd));

  // Back on the board, a bill whose minute runs out a few seconds from now.
  await browser.execute(() => (location.hash = '#/'));
  const now = Math.floor(Date.now() / 1000);
  play(home, id, ps, now - 52, { limitKind: 'duration', limitValue: 60 });
  await browser.execute(() => window.dispatchEvent(new Event('game-data-changed')));
  await waitFor('the card of PS5 3 counting', () =>
    browser.execute(() => !!document.querySelector('article[data-station] canvas[data-figure]')?.textContent)
  );
  const oscsBefore = (await chimes()).length;
  await watchTimeUp(browser, 'PS5 3');
  const heard = await waitFor(
    'the announcement of PS5 3',
    () =>
      browser.execute((from) => {
        const o = window.__audio.filter((e) => e.what === 'osc' && e.type === 'sine').slice(from);
        return o.length >= 1 && window.__timeUp ? { first: o[0], timeUp: window.__timeUp } : false;
      }, oscsBefore),
    60000
  );
  const late = began(heard.first) - heard.timeUp.audio;
  console.log(`  the card read ${heard.timeUp.text} at ${heard.timeUp.audio.toFixed(3)} s of the audio clock; the announcement began ${late.toFixed(3)} s later`);
  check(late >= -0.1 && late <= 1, `the time-up was heard ${late} s after the card's moment`);
  const fetched = await browser.execute(() => window.__audio.filter((e) => e.what === 'fetch').map((e) => e.url));
  check(fetched.includes('/voice/male/num-3.mp3'), `the board announced station 3: ${JSON.stringify(fetched)}`);
  await shootPage(browser, 'board-sample-ringing-dark');
  await browser.execute(() => (location.hash = '#/settings/game'));
  await (await browser.$('//button[normalize-space()="پخش نمونه"]')).waitForClickable({ timeout: 20000 });
  await shootPage(browser, 'board-sample-settings-dark');
  await (await browser.$('button[aria-label="حالت روشن"]')).click();
  await shootPage(browser, 'board-sample-settings-light');
});

async function shootPage(browser, name) {
  const win = shown().find((w) => w.size === MAIN_SIZE);
  await sleep(300);
  screenshot(`${name}.png`, { x: win.x, y: win.y, width: 1280, height: 800 });
}

// Every tone's first two soundings in a fresh page: the first sounding of a session is the one
// whose tone used to begin late while the audio output was built.
const TONE_NOTES = { bell: [4, 1.8], beep: [3, 1.28], chime: [4, 2.0], siren: [2, 1.7], arcade: [4, 1.1] };

await test('board alarm: the first interval of a session, for every tone, is at least its length and 10 s on the audio clock', async () => {
  const home = freshHome('board-intervals');
  runCli(home, 'set_game_settings', { settings: settings({ alarmTone: 'beep' }) });
  const browser = await openMainOnly('board-intervals', home);
  clearVenue(home);
  const ps = stationType(home, 'PS5', 'gamepad', 36000, 200000);
  const id = station(home, ps, 3, 'PS5 3');
  const now = Math.floor(Date.now() / 1000);
  const bill = play(home, id, ps, now - 1200, { limitKind: 'duration', limitValue: 600 });
  runCli(home, 'pause_session', { sessionId: bill });
  const gaps = {};
  for (const tone of [...Object.keys(TONE_NOTES), 'voice']) {
    runCli(home, 'set_game_settings', { settings: settings({ alarmTone: tone }) });
    // A new page: a new audio context and a new session of the alarm; it rings once resumed.
    await browser.refresh();
    await waitFor('the card of PS5 3', () => browser.execute(() => document.querySelectorAll('article[data-station]').length === 1));
    await recordAudio(browser);
    runCli(home, 'resume_session', { sessionId: bill });
    await browser.execute(() => window.dispatchEvent(new Event('game-data-changed')));
    if (tone === 'voice') {
      const log = await waitFor(
        'two announcements',
        () =>
          browser.execute(() => {
            const o = window.__audio.filter((e) => e.what === 'osc');
            return o.length >= 4 ? window.__audio : false;
          }),
        60000
      );
      const oscs = log.filter((e) => e.what === 'osc');
      const firstClips = log.slice(0, log.indexOf(oscs[2])).filter((e) => e.what === 'clip');
      const end = Math.max(...firstClips.map((c) => c.t + c.duration));
      gaps.voice = began(oscs[2]) - end;
      check(firstClips.length === 4 && gaps.voice >= 10, `voice: the second announcement began ${gaps.voice} s after the first ended`);
    } else {
      const [notes, length] = TONE_NOTES[tone];
      const oscs = await waitFor(
        `two soundings of ${tone}`,
        () =>
          browser.execute((n) => {
            const o = window.__audio.filter((e) => e.what === 'osc');
            return o.length >= 2 * n ? o : false;
          }, notes),
        60000
      );
      gaps[tone] = began(oscs[notes]) - began(oscs[0]);
      check(gaps[tone] >= length + 10, `${tone}: the second sounding began ${gaps[tone]} s after the first (at least ${length + 10})`);
    }
    runCli(home, 'pause_session', { sessionId: bill });
  }
  console.log(`  first intervals on the audio clock: ${Object.entries(gaps).map(([t, g]) => `${t} ${g.toFixed(3)} s`).join(', ')}`);
});

// One intent, one action: a double-click (real pointer presses 120 and 300 ms apart) on a card's
// pause or resume acts once, on what the card showed; the alarm's banner moves no card; a cut
// alarm opens nothing under the pointer; a key press keeps its focus on the card.
await test('board: a double-click pauses or resumes once, a cut alarm opens nothing, the banner moves no card, focus stays', async () => {
  const home = freshHome('board-intent');
  runCli(home, 'set_game_settings', { settings: settings({ alarmVolume: 0 }) });
  clearVenue(home);
  const ps = stationType(home, 'PS5', 'gamepad', 36000, 200000);
  const ids = {};
  for (let n = 1; n <= 8; n++) ids[n] = station(home, ps, n, `PS5 ${n}`);
  const now = Math.floor(Date.now() / 1000);
  const toggled = play(home, ids[1], ps, now - 600);
  for (const n of [2, 5, 6]) play(home, ids[n], ps, now - 300);
  const browser = await openBoard('board-intent', home);

  const button = (name, label) =>
    browser.$(`//article[.//header//*[normalize-space()="${name}"]]//footer//button[normalize-space()="${label}"]`);
  const bill = (id) => runCli(home, 'get_session', { sessionId: id });
  const dialogOpen = () => browser.execute(() => !!document.querySelector('[role="dialog"], [role="alertdialog"]'));
  // The page's clock once the presses are done: the next double-click starts when the last
  // press is past the double-click time, so it is not taken for a third click of the last.
  const stamp = () => browser.execute(() => (window.__e2ePressAt = performance.now()));
  await stamp();
  const pastDoubleClick = () => waitFor('the double-click time passed', () => browser.execute(() => performance.now() - window.__e2ePressAt > 450));
  const doubleClick = async (el, gap) => {
    await pastDoubleClick();
    await browser.action('pointer').move({ origin: el }).down().up().pause(gap).down().up().perform();
    await stamp();
  };
  const settled = (name) => waitFor(`${name} answered`, () => browser.execute((n) => {
    const card = [...document.querySelectorAll('article[data-station]')].find((a) => a.querySelector('header').textContent.includes(n));
    return !card.querySelector('[aria-busy]');
  }, name));

  for (const gap of [120, 300]) {
    const before = bill(toggled);
    check(before.status === 'running', `PS5 1 before: ${before.status}`);
    await doubleClick(await button('PS5 1', 'توقف'), gap);
    await settled('PS5 1');
    const paused = bill(toggled);
    check(paused.status === 'paused' && paused.segments.length === before.segments.length, `double-click ${gap} ms on "توقف": ${paused.status}, segments ${before.segments.length} → ${paused.segments.length}`);
    check(!(await dialogOpen()), `a dialog opened with the double-click ${gap} ms on "توقف"`);
    await doubleClick(await button('PS5 1', 'ادامه'), gap);
    await settled('PS5 1');
    const resumed = bill(toggled);
    check(resumed.status === 'running' && resumed.segments.length === paused.segments.length + 1, `double-click ${gap} ms on "ادامه": ${resumed.status}, segments ${paused.segments.length} → ${resumed.segments.length}`);
    // the customer is charged: the program's play time grows
    await waitFor(`the play time of PS5 1 growing after "ادامه" (${gap} ms)`, () => bill(toggled).playSeconds > resumed.playSeconds);
    check(!(await dialogOpen()), `a dialog opened with the double-click ${gap} ms on "ادامه"`);
  }

  // Three bills that run out together a little later: every card is measured before, while
  // and after the banner.
  const at = Math.floor(Date.now() / 1000);
  for (const n of [3, 4, 7]) play(home, ids[n], ps, at - 585, { limitKind: 'duration', limitValue: 600 });
  await browser.execute(() => window.dispatchEvent(new Event('game-data-changed')));
  await boardReadAfterNow(browser);
  const rects = () => browser.execute(() => [...document.querySelectorAll('article[data-station]')].map((a) => {
    const r = a.getBoundingClientRect();
    return [r.x, r.y, r.width, r.height].map(Math.round).join(',');
  }).join(' '));
  const banner = () => browser.execute(() => !!document.querySelector('[data-ringing-banner]'));
  const hasCut = (name) =>
    browser.execute((n) => {
      const card = [...document.querySelectorAll('article[data-station]')].find((a) => a.querySelector('header .font-bold')?.textContent.trim() === n);
      return [...card.querySelectorAll('footer button')].some((b) => b.textContent.trim() === 'قطع زنگ');
    }, name);
  check(!(await banner()), 'a banner before the bills ran out');
  const cardsBefore = await rects();
  await waitFor('the three alarms ringing', () => hasCut('PS5 7'), 60000);
  check(await banner(), 'no banner while the alarms ring');
  const cardsWhile = await rects();
  check(cardsWhile === cardsBefore, `the banner moved the cards: ${cardsBefore} → ${cardsWhile}`);

  // From the keyboard: focus stays on the card, on the control now in the cut button's place.
  await pastDoubleClick();
  await browser.execute(() => {
    const card = [...document.querySelectorAll('article[data-station]')].find((a) => a.querySelector('header').textContent.includes('PS5 3'));
    [...card.querySelectorAll('footer button')].find((b) => b.textContent.trim() === 'قطع زنگ').focus();
  });
  check((await browser.execute(() => document.activeElement?.textContent.trim())) === 'قطع زنگ', 'the cut button of PS5 3 focused');
  await browser.keys('Enter');
  await stamp();
  const focused = () => browser.execute(() => {
    const a = document.activeElement;
    return a?.closest('article')?.querySelector('header').textContent.includes('PS5 3') ? a.textContent.trim() : a?.tagName ?? null;
  });
  await waitFor('the alarm of PS5 3 cut', async () => !(await hasCut('PS5 3')));
  check((await focused()) === 'توقف', `focus after "قطع زنگ" by Enter: ${await focused()}`);
  await pastDoubleClick();
  await browser.keys('Enter');
  await stamp();
  await waitFor('PS5 3 paused by the second Enter', async () => (await readCards(browser))['PS5 3'].badge === 'متوقف');
  await settled('PS5 3');
  check((await focused()) === 'ادامه', `focus after "توقف" by Enter: ${await focused()}`);

  // A double-click on "قطع زنگ" cuts the alarm and opens nothing beneath.
  for (const [name, gap] of [['PS5 4', 120], ['PS5 7', 300]]) {
    await doubleClick(await button(name, 'قطع زنگ'), gap);
    await waitFor(`the alarm of ${name} cut`, async () => !(await hasCut(name)));
    check(!(await dialogOpen()), `a double-click ${gap} ms on "قطع زنگ" of ${name} opened a dialog`);
  }
  await waitFor('the banner gone', async () => !(await banner()));
  const cardsAfter = await rects();
  check(cardsAfter === cardsBefore, `the cards moved when the banner went: ${cardsBefore} → ${cardsAfter}`);
  screenshot('board-intent.png');
});
