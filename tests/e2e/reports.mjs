// End-to-end cases of the money side: the reports page's six tabs over a month of generated
// bills, expenses and wallet charges (every figure checked against the commands' own rows),
// the period navigators, the charts, and the expenses page's monthly series and its deletion.
// Run by run.mjs, which prints the closing line.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import {
  HEADER_SHOWN,
  check,
  layoutSettled,
  cli,
  drive,
  freshHome,
  invoke,
  MAIN_SIZE,
  screenshot,
  shown,
  sleep,
  switchToPage,
  test as runTest,
  textsCut,
  waitFor,
  setTheme
} from './harness.mjs';

// TALLYHUB_E2E_CASE=word runs only the cases whose name holds the word.
const only = process.env.TALLYHUB_E2E_CASE;
const test = (name, body) => (!only || name.includes(only) ? runTest(name, body) : undefined);

const TZ = 'Asia/Tehran';
const DAY = 86400;

// ---- generated data ------------------------------------------------------------------------

function cliAt(home, now, command, args) {
  const text = execFileSync(cli, ['--data-dir', home.dataDir, '--now', String(now), command, JSON.stringify(args)], {
    encoding: 'utf8',
    maxBuffer: 256 << 20,
    env: { ...process.env, TZ }
  });
  return JSON.parse(text);
}

// A small seeded generator, so every run writes the same venue.
function random(seed) {
  let s = seed >>> 0;
  return (lo, hi) => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return lo + (s % (hi - lo + 1));
  };
}

// Thirty days up to an hour ago: play bills (some moved to another station, some of customers
// who leave a debt), counter sales, a rental, wallet charges with gifts, and expenses.
function generateMonth(home, now) {
  const pick = random(7);
  const at = (t, command, args) => cliAt(home, t, command, args);
  const types = at(now, 'list_station_types', {});
  const stations = at(now, 'list_stations', {});
  const modeOf = (stationId) => types.find((t) => t.id === stations.find((s) => s.id === stationId).stationTypeId).modes[0].id;
  // The fourth customer only ever leaves debts: a debtor of the moment.
  const customers = [1, 2, 3, 4].map((i) =>
    at(now, 'save_customer', { input: { id: null, code: 0, firstName: `مشتری ${i}`, lastName: 'آزمایشی', phone: `0912000000${i}` } })
  );
  const start = now - 30 * DAY;
  for (const productId of [1, 2, 3]) at(start - DAY, 'restock_product', { productId, quantity: 500, unitCost: 15000, note: '' });
  let bills = 0;
  for (let day = 0; day < 30; day++) {
    const base = start + day * DAY;
    for (let b = 0; b < 3; b++) {
      const t0 = base + b * 4 * 3600 + pick(0, 3000);
      const station = pick(1, 8);
      const customer = b !== 2 ? null : day % 2 === 0 ? customers[day % 3] : day % 6 === 1 ? customers[3] : null;
      const id = at(t0, 'start_session', {
        input: { stationId: station, modeId: modeOf(station), limitKind: 'open', limitValue: null, customerId: customer, note: '' }
      });
      const played = pick(1800, 3 * 3600);
      if (day % 3 === 0 && b === 0) {
        const other = (station % 8) + 1;
        at(t0 + Math.floor(played / 2), 'transfer_session', { sessionId: id, stationId: other, modeId: modeOf(other) });
      }
      if (b === 1) at(t0 + 600, 'add_session_items', { sessionId: id, items: [{ kind: 'product', refId: pick(1, 3), quantity: pick(1, 3) }, { kind: 'service', refId: 1, quantity: 1 }] });
      at(t0 + played, 'stop_session', { sessionId: id });
      const total = at(t0 + played, 'quote_settlement', { sessionId: id }).session.totalAmount;
      const discount = day % 4 === 0 ? 10000 : 0;
      const due = total - discount;
      const payments = customer
        ? [{ method: 'cash', amount: Math.floor(due / 2) }]
        : [{ method: b === 1 ? 'card' : 'cash', amount: due }];
      at(t0 + played + 60, 'settle_session', {
        sessionId: id,
        input: { payments, discountAmount: discount, applyRounding: false, leaveDebt: !!customer }
      });
      bills++;
    }
    if (day % 2 === 0) {
      const t = base + 20 * 3600;
      const sale = { customerId: null, note: '', items: [{ kind: 'product', refId: pick(1, 3), quantity: 2 }] };
      const total = 2 * at(now, 'list_products', {}).find((p) => p.id === sale.items[0].refId).salePrice;
      at(t, 'counter_sale', { input: { ...sale, settle: { payments: [{ method: 'cash', amount: total }], discountAmount: 0, applyRounding: false, leaveDebt: false } } });
      bills++;
    }
    if (day % 4 === 1) {
      at(base + 15 * 3600, 'charge_wallet', {
        customerId: customers[day % 3],
        amount: 500000,
        giftAmount: day % 8 === 1 ? 50000 : 0,
        method: day % 8 === 1 ? 'cash' : 'card',
        note: ''
      });
    }
    if (day % 5 === 2) {
      at(base + 12 * 3600, 'save_expense', {
        input: { id: null, title: `هزینه ${day}`, category: ['قبوض', 'تعمیرات', ''][day % 3], amount: 150000 + day * 1000, spentAt: base + 12 * 3600, note: '', remind: false }
      });
    }
    if (day === 10) {
      const t = base + 9 * 3600;
      const id = at(t, 'start_rental', { input: { stationId: 2, customerId: customers[0], days: 1, note: '' } });
      at(t + 20 * 3600, 'stop_session', { sessionId: id });
      const total = at(t + 20 * 3600, 'quote_settlement', { sessionId: id }).session.totalAmount;
      at(t + 20 * 3600, 'settle_session', { sessionId: id, input: { payments: [{ method: 'cash', amount: total }], discountAmount: 0, applyRounding: false, leaveDebt: false } });
      bills++;
    }
  }
  // Today's own bill, so the day tab opens on figures.
  const t0 = now - 2 * 3600;
  const id = at(t0, 'start_session', { input: { stationId: 1, modeId: modeOf(1), limitKind: 'open', limitValue: null, customerId: null, note: '' } });
  at(t0 + 3600, 'stop_session', { sessionId: id });
  const total = at(t0 + 3600, 'quote_settlement', { sessionId: id }).session.totalAmount;
  at(t0 + 3600, 'settle_session', { sessionId: id, input: { payments: [{ method: 'cash', amount: total }], discountAmount: 0, applyRounding: false, leaveDebt: false } });
  // And a bill cancelled today: listed in the day's table, muted and struck through.
  const cancelled = at(now - 1800, 'start_session', { input: { stationId: 2, modeId: modeOf(2), limitKind: 'open', limitValue: null, customerId: null, note: '' } });
  at(now - 1700, 'cancel_session', { sessionId: cancelled });
  return bills + 1;
}

// ---- the page ----------------------------------------------------------------------------------

const fmt = (n) => new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 }).format(Math.round(n) || 0);
const hm = (s) => {
  const m = Math.max(0, Math.round(s / 60));
  return `${Math.floor(m / 60)}:${String(m % 60).padStart(2, '0')}`;
};
const sum = (list, f) => list.reduce((a, x) => a + f(x), 0);

async function call(browser, cmd, args) {
  const r = await invoke(browser, cmd, args);
  check(!r.failure, `${cmd}: ${r.failure}`);
  return r.value;
}

// The stat cards of the shown tab: caption → {value, line}.
const cards = (browser) =>
  browser.execute(() =>
    Object.fromEntries(
      [...document.querySelectorAll('[data-stat]')].map((c) => [
        c.firstElementChild.textContent.trim(),
        {
          value: c.querySelector('[data-stat-value]').textContent.trim(),
          // Signed figures sit in direction isolates; compare the visible text.
          line: (c.querySelector('[data-stat-line]')?.textContent ?? '').replace(/[\u2066-\u2069]/g, '').trim()
        }
      ])
    )
  );

async function cardsShow(browser, what, expected) {
  return waitFor(what, async () => {
    const c = await cards(browser);
    for (const [caption, want] of Object.entries(expected)) {
      const got = c[caption];
      if (!got) return false;
      if (want.value !== undefined && got.value !== want.value) return false;
      if (want.line !== undefined && !got.line.includes(want.line)) return false;
    }
    return c;
  }).catch(async (e) => {
    throw new Error(`${e.message}\n  cards: ${JSON.stringify(await cards(browser))}\n  wanted: ${JSON.stringify(expected)}`);
  });
}

const periodLabel = (browser, scope = '') =>
  browser.execute((sel) => document.querySelector(`${sel} [data-period-label]`)?.textContent.trim(), scope);

async function clickNavigator(browser, which) {
  await browser.execute((w) => {
    const nav = document.querySelector('[data-navigator]');
    [...nav.querySelectorAll('button')].find((b) => b.textContent.trim() === w).click();
  }, which);
}

// Periods as the program's own zone sees them, computed in the page.
const periods = (browser) =>
  browser.execute(() => {
    const fmt = new Intl.DateTimeFormat('fa-IR-u-ca-persian-nu-latn', { year: 'numeric', month: 'numeric', day: 'numeric' });
    const parts = (d) => Object.fromEntries(fmt.formatToParts(d).filter((p) => p.type !== 'literal').map((p) => [p.type, Number(p.value.replace(/[^0-9]/g, ''))]));
    const day = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
    const add = (d, k) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + k);
    const monthStart = (d) => add(day(d), 1 - parts(d).day);
    const addMonths = (d, k) => {
      let it = monthStart(d);
      for (let i = 0; i < Math.abs(k); i++) it = monthStart(add(it, k > 0 ? 32 : -1));
      return it;
    };
    const now = new Date();
    const month = monthStart(now);
    const year = addMonths(month, 1 - parts(now).month);
    const u = (d) => Math.floor(d.getTime() / 1000);
    const year0 = addMonths(month, 1 - parts(now).month);
    return {
      // the months and years stepped back to, by their distance from this one
      months: [0, -1, -2, -3, -4].map((k) => [u(addMonths(month, k)), u(addMonths(month, k + 1))]),
      years: [0, -1, -2, -3].map((k) => [u(addMonths(year0, 12 * k)), u(addMonths(year0, 12 * k + 12))]),
      today: [u(day(now)), u(add(day(now), 1))],
      yesterday: [u(add(day(now), -1)), u(day(now))],
      month: [u(month), u(addMonths(month, 1))],
      previousMonth: [u(addMonths(month, -1)), u(month)],
      year: [u(year), u(addMonths(year, 12))],
      now: u(now)
    };
  });

function moneyOf(rows) {
  const sales = sum(rows.sales, (s) => s.totalAmount);
  const expenses = sum(rows.expenses, (e) => e.amount);
  const cost = sum(rows.sales, (s) => s.productsCost);
  const paid = (k) => sum(rows.payments.filter((p) => p.kind === k), (p) => p.amount);
  const charged = (m) => sum(rows.wallet.filter((w) => w.kind === 'charge' && w.method === m), (w) => w.amount);
  return {
    sales,
    expenses,
    net: sales - cost - expenses,
    received: paid('cash') + paid('card') + charged('cash') + charged('card'),
    cash: paid('cash') + charged('cash'),
    card: paid('card') + charged('card'),
    play: sum(rows.sales, (s) => s.playSeconds),
    bills: rows.sales.length,
    debt: sum(rows.sales, (s) => s.debtAmount),
    discount: sum(rows.sales, (s) => s.discountAmount)
  };
}

async function openTab(browser, tab) {
  await browser.execute((t) => document.querySelector(`[data-tab="${t}"]`).click(), tab);
  await waitFor(`the ${tab} tab`, () => browser.execute((t) => !!document.querySelector(`[data-tab-panel="${t}"]`), tab));
}

const barsDrawn = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-chart]')].map((c) => c.querySelectorAll('[data-bar]').length));


// The main window's picture: its top, and its bottom when the page scrolls further.
async function shoot(browser, name) {
  const w = shown().find((x) => x.size === MAIN_SIZE);
  const crop = { x: w.x, y: w.y, width: 1280, height: 800 };
  await browser.execute(() => (document.querySelector('main').scrollTop = 0));
  await sleep(500);
  screenshot(`${name}.png`, crop);
  const more = await browser.execute(() => {
    const m = document.querySelector('main');
    m.scrollTop = m.scrollHeight;
    return m.scrollTop > 0;
  });
  if (more) {
    await sleep(400);
    screenshot(`${name}-end.png`, crop);
    await browser.execute(() => (document.querySelector('main').scrollTop = 0));
  }
}

async function openProgram(name, home) {
  const browser = await drive(name, { ...home.env, TZ });
  await waitFor('main shown', () => shown().some((w) => w.size === MAIN_SIZE));
  await switchToPage(browser, 'index.html', HEADER_SHOWN);
  return browser;
}

const go = (browser, route) => browser.execute((r) => (location.hash = `#${r}`), route);

// Records, after every change the page makes, the label shown, whether the figures are loading
// and the first figure (the year table's total sales, or the first card).
const watchFigures = (browser) =>
  browser.execute(() => {
    window.__seen = [];
    const record = () => {
      const row = [...document.querySelectorAll('[data-year-table] tbody tr')].at(-1);
      const stat = document.querySelector('[data-stat] [data-stat-value]');
      window.__seen.push({
        label: document.querySelector('[data-period-label]')?.textContent.trim(),
        loading: !!document.querySelector('[data-period-loading]'),
        value: row ? row.children[5].textContent.trim() : (stat?.textContent.trim() ?? null)
      });
    };
    window.__watch?.disconnect();
    window.__watch = new MutationObserver(record);
    window.__watch.observe(document.querySelector('[data-page="reports"]'), { subtree: true, childList: true, characterData: true });
    record();
  });

// Steps the navigator several times in quick succession (25 ms apart), then checks that under
// every label only that period's own sales ever stood, and that the last period ends with them.
async function stepQuickly(browser, steps, periodsByOffset, what) {
  const expected = [];
  for (const [from, to] of periodsByOffset) expected.push(fmt(moneyOf(await call(browser, 'get_finance_rows', { from, to })).sales));
  await watchFigures(browser);
  await browser.execute(
    (list) =>
      list.forEach((w, i) =>
        setTimeout(() => [...document.querySelector('[data-navigator]').querySelectorAll('button')].find((b) => b.textContent.trim() === w).click(), 25 * i)
      ),
    steps
  );
  // The offset of each label, in the order the steps reach them.
  let offset = 0;
  const offsets = steps.map((w) => (offset += w === 'قبلی' ? -1 : 1));
  const final = offsets.at(-1);
  const settled = await waitFor(`${what}: the last period's figures`, async () => {
    const seen = await browser.execute(() => window.__seen);
    const last = seen.at(-1);
    return !last.loading && seen.length > steps.length && last.value === expected[-final] ? seen : false;
  }, 60000);
  await browser.execute(() => window.__watch.disconnect());
  const labels = [];
  for (const entry of settled) if (entry.label && !labels.includes(entry.label)) labels.push(entry.label);
  // labels[0] is the period the steps began on
  const offsetOf = (label) => {
    const i = labels.indexOf(label);
    return i === 0 ? 0 : [...new Set(offsets)][i - 1];
  };
  const wrong = settled.filter((e) => !e.loading && e.value !== null && e.value !== expected[-offsetOf(e.label)]);
  check(wrong.length === 0, `${what}: figures of another period under a label: ${JSON.stringify(wrong)} (expected by distance ${JSON.stringify(expected)}, labels ${JSON.stringify(labels)})`);
  check(settled.some((e) => e.loading), `${what}: no loading state was ever shown`);
  console.log(`  ${what}: ${settled.length} states seen over ${labels.length} labels, ended on ${settled.at(-1).label} with ${settled.at(-1).value}`);
}

// ---------------------------------------------------------------------------------------------

await test('reports: every tab shows the commands’ figures over a generated month; navigators and charts', async () => {
  const home = freshHome('reports');
  const generatedAt = Math.floor(Date.now() / 1000) - 3600;
  const bills = generateMonth(home, generatedAt);
  const browser = await openProgram('reports', home);
  const p = await periods(browser);
  await go(browser, '/reports');
  await waitFor('the reports page', () => browser.execute(() => !!document.querySelector('[data-page="reports"]')));

  // Day tab: today, then one day back.
  for (const [which, period] of [
    ['today', p.today],
    ['yesterday', p.yesterday]
  ]) {
    if (which === 'yesterday') await clickNavigator(browser, 'قبلی');
    const rows = await call(browser, 'get_finance_rows', { from: period[0], to: period[1] });
    const history = await call(browser, 'list_session_history', { from: period[0], to: period[1], customerId: null, stationId: null });
    const m = moneyOf(rows);
    await cardsShow(browser, `the day cards of ${which}`, {
      'جمع فروش': { value: fmt(m.sales), line: `${m.bills} صورت‌حساب` },
      'پول دریافتی': { value: fmt(m.received), line: `نقد ${fmt(m.cash)} · کارت ${fmt(m.card)}` },
      'ساعات بازی': { value: hm(m.play) },
      'هزینه‌های روز': { value: fmt(m.expenses), line: `سود خالص ${fmt(m.net)}` }
    });
    const title = await browser.execute(() => [...document.querySelectorAll('h3')].find((h) => h.textContent.startsWith('صورت‌حساب‌های روز'))?.textContent);
    check(title === `صورت‌حساب‌های روز (${history.length})`, `day table title ${title}, history ${history.length}`);
    const struck = await browser.execute(() => document.querySelectorAll('[data-tab-panel="day"] tbody tr:has([data-cancelled])').length);
    check(struck === history.filter((h) => h.status === 'cancelled').length, `cancelled rows shown ${struck}`);
  }
  const dayLabels = [await periodLabel(browser)];
  await clickNavigator(browser, 'بعدی');
  dayLabels.push(await periodLabel(browser));
  check(dayLabels[0] !== dayLabels[1], `the day navigator did not move: ${dayLabels}`);
  await shoot(browser, 'reports-day-dark');

  // Month tab, then the previous month and a comparison.
  await openTab(browser, 'month');
  let rows = await call(browser, 'get_finance_rows', { from: p.month[0], to: p.month[1] });
  let m = moneyOf(rows);
  await cardsShow(browser, 'the month cards', {
    'جمع فروش': { value: fmt(m.sales), line: `${m.bills} صورت‌حساب` },
    'هزینه‌ها': { value: fmt(m.expenses) },
    'سود خالص': { value: fmt(m.net) },
    'ساعات بازی': { value: hm(m.play) },
    'تخفیف‌های داده‌شده': { value: fmt(m.discount) },
    'پول دریافتی': { value: fmt(m.received), line: `بدهی جدید مشتریان ${fmt(m.debt)}` }
  });
  const stationBills = rows.sales.filter((s) => !s.isCounter && s.playSeconds > 0);
  await cardsShow(browser, 'the average play over station bills that played', {
    'میانگین مدت بازی': { value: hm(stationBills.length ? sum(stationBills, (s) => s.playSeconds) / stationBills.length : 0) }
  });
  check((await barsDrawn(browser))[0] > 0, 'the daily sales chart drew no bar');
  const monthLabel = await periodLabel(browser);
  await browser.execute(() => {
    const select = document.querySelector('select[aria-label="ماه مقایسه"]');
    select.value = '-1';
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  const previous = moneyOf(await call(browser, 'get_finance_rows', { from: p.previousMonth[0], to: p.previousMonth[1] }));
  const n = Math.round(((m.sales - previous.sales) / Math.abs(previous.sales || 1)) * 100);
  const change = previous.sales === 0 ? '' : `${n > 0 ? '+' : ''}${n}`;
  await cardsShow(browser, 'the comparison line', { 'جمع فروش': { line: `${change}٪ نسبت به` } });
  await waitFor('two series with a legend', () => browser.execute(() => !!document.querySelector('[aria-label="راهنمای نمودار"]')));
  await shoot(browser, 'reports-month-dark');
  await clickNavigator(browser, 'قبلی');
  await cardsShow(browser, 'the previous month’s cards', { 'جمع فروش': { value: fmt(previous.sales) }, 'هزینه‌ها': { value: fmt(previous.expenses) } });
  check((await periodLabel(browser)) !== monthLabel, 'the month navigator did not move');

  // Year tab: the year's total row, then a year back and forth.
  await openTab(browser, 'year');
  rows = await call(browser, 'get_finance_rows', { from: p.year[0], to: p.year[1] });
  m = moneyOf(rows);
  const yearRow = () =>
    browser.execute(() => {
      const last = [...document.querySelectorAll('[data-year-table] tbody tr')].at(-1);
      return last ? [...last.children].map((td) => td.textContent.trim()) : null;
    });
  await waitFor('the year total row', async () => {
    const r = await yearRow();
    return r && r[0] === 'جمع سال' && r[5] === fmt(m.sales) && r[6] === fmt(m.expenses) && r[7] === fmt(m.net);
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await yearRow())} vs ${JSON.stringify(m)}`);
  });
  check((await barsDrawn(browser))[0] > 0, 'the year chart drew no bar');
  const yearLabel = await periodLabel(browser);
  await shoot(browser, 'reports-year-dark');
  await clickNavigator(browser, 'قبلی');
  await waitFor('the previous year', async () => (await periodLabel(browser)) === `سال ${Number(yearLabel.split(' ')[1]) - 1}`);
  await clickNavigator(browser, 'بعدی');
  await waitFor('this year again', async () => (await periodLabel(browser)) === yearLabel);

  // Stepping quickly through years, then months: only the last period applied, never another's
  // figures under a label.
  await stepQuickly(browser, ['قبلی', 'قبلی', 'قبلی', 'بعدی'], p.years, 'the year stepped quickly');
  await clickNavigator(browser, 'بعدی');
  await clickNavigator(browser, 'بعدی');
  await waitFor('this year again', async () => (await periodLabel(browser)) === yearLabel);
  await openTab(browser, 'month');
  await clickNavigator(browser, 'بعدی');
  await waitFor('this month again', async () => (await periodLabel(browser)) === monthLabel);
  await stepQuickly(browser, ['قبلی', 'قبلی', 'قبلی', 'قبلی', 'بعدی', 'بعدی'], p.months, 'the month stepped quickly');
  await openTab(browser, 'year');

  // Stations, buffet and customers over this month's report.
  const report = await call(browser, 'get_report_details', { from: p.month[0], to: p.month[1] });
  await openTab(browser, 'stations');
  check(report.stationBills < sum(report.stations, (s) => s.sessions), 'the generated month has no moved bill');
  await cardsShow(browser, 'the stations cards', {
    'ساعات بازی': { value: hm(sum(report.stations, (s) => s.seconds)), line: `${report.stationBills} صورت‌حساب` },
    'درآمد بازی': { value: fmt(sum(report.stations, (s) => s.amount)) },
    'میانگین هر بازی': { value: hm(sum(report.stations, (s) => s.seconds) / report.stationBills) }
  });
  const stationRows = await browser.execute(() => document.querySelectorAll('[data-tab-panel="stations"] table tbody tr').length);
  check(stationRows === report.stations.length, `station rows ${stationRows} of ${report.stations.length}`);
  const bars = await barsDrawn(browser);
  check(bars.length === 2 && bars.every((n) => n > 0), `busy charts: ${bars}`);
  // Hovering the busiest hour: its tooltip writes hours with the grid step's precision.
  const svg = await browser.$$('[data-chart] svg')[0];
  await svg.scrollIntoView({ block: 'center' });
  const busiest = report.spans.length ? await browser.execute(() => {
    const bars = [...document.querySelectorAll('[data-chart]')[0].querySelectorAll('[data-bar]')];
    const top = bars.reduce((a, b) => (b.getBBox().height > a.getBBox().height ? b : a));
    const box = top.getBoundingClientRect();
    const svgBox = top.ownerSVGElement.getBoundingClientRect();
    return { x: Math.round(box.x + box.width / 2 - svgBox.x - svgBox.width / 2), y: Math.round(box.y + box.height / 2 - svgBox.y - svgBox.height / 2) };
  }) : null;
  await svg.moveTo({ xOffset: busiest.x, yOffset: busiest.y });
  const tip = await waitFor('the hour tooltip', () => browser.execute(() => document.querySelector('[data-chart] [role=tooltip]')?.textContent));
  check(/\d\.\d+ ساعت/.test(tip), `hour tooltip: ${tip}`);
  const w = shown().find((x) => x.size === MAIN_SIZE);
  screenshot('reports-stations-tooltip-dark.png', { x: w.x, y: w.y, width: 1280, height: 800 });
  await shoot(browser, 'reports-stations-dark');

  await openTab(browser, 'buffet');
  const products = report.items.filter((i) => i.kind === 'product');
  const services = report.items.filter((i) => i.kind === 'service');
  await cardsShow(browser, 'the buffet cards', {
    'فروش بوفه': { value: fmt(sum(products, (i) => i.revenue)), line: `${sum(products, (i) => i.quantity)} قلم` },
    'قیمت خرید': { value: fmt(sum(products, (i) => i.cost)) },
    'سود بوفه': { value: fmt(sum(products, (i) => i.revenue - i.cost)) },
    'خدمات ویژه': { value: fmt(sum(services, (i) => i.revenue)), line: `${sum(services, (i) => i.quantity)} بار` }
  });
  await shoot(browser, 'reports-buffet-dark');

  await openTab(browser, 'customers');
  await cardsShow(browser, 'the customers cards', {
    'مشتریان عضو': { value: fmt(report.memberCount), line: `${report.memberBills} صورت‌حساب · ${fmt(report.memberAmount)}` },
    'مشتریان گذری': { value: fmt(report.walkInBills) },
    'بدهی فعلی مشتریان': { value: fmt(-sum(report.debtors, (d) => d.balance)), line: `${report.debtors.length} نفر` }
  });
  check(report.debtors.length > 0, 'the generated month has no debtor');
  const debtorRows = await browser.execute(() => document.querySelectorAll('[data-tab-panel="customers"] table')[1].querySelectorAll('tbody tr').length);
  check(debtorRows === report.debtors.length, `debtor rows ${debtorRows} of ${report.debtors.length}`);
  await cardsShow(browser, 'the members’ share', {
    'سهم فروش اعضا': { value: `${Math.round((report.memberAmount / (report.memberAmount + report.walkInAmount)) * 100)}٪` }
  });
  await shoot(browser, 'reports-customers-dark');

  // The range selector: the year's report.
  await browser.execute(() => {
    const select = document.querySelector('select[aria-label="بازه گزارش"]');
    select.value = 'year';
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  const yearReport = await call(browser, 'get_report_details', { from: p.year[0], to: p.year[1] });
  await cardsShow(browser, 'the year’s customers', { 'مشتریان گذری': { value: fmt(yearReport.walkInBills) } });

  // The light theme: every tab once more.
  await setTheme(browser, 'light');
  for (const tab of ['day', 'month', 'year', 'stations', 'buffet', 'customers']) {
    await openTab(browser, tab);
    await sleep(300);
    await shoot(browser, `reports-${tab}-light`);
  }
  await setTheme(browser, 'dark');
  console.log(`  generated ${bills} bills`);
});

// One number for a JSON value's text (FNV-1a over its UTF-16 units), the same in the page and
// here, so a reply of megabytes need not travel back through the driver.
function fingerprint(value) {
  const text = JSON.stringify(value);
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193) >>> 0;
  return `${text.length}:${h}`;
}

await test('replies of megabytes (by address, compressed in parts) reach the page as the program wrote them', async () => {
  const home = freshHome('large-replies');
  const venueTool = path.join(path.dirname(cli), 'tallyhub-venue-year');
  const venue = JSON.parse(execFileSync(venueTool, [home.dataDir], { encoding: 'utf8' }));
  // Two months of finance rows (several parts) and the year's report, whose names are Persian.
  const cases = [
    ['get_finance_rows', { from: venue.start, to: venue.start + 60 * DAY }],
    ['get_report_details', { from: venue.start, to: venue.end }]
  ];
  const expected = cases.map(([command, args]) =>
    execFileSync(cli, ['--data-dir', home.dataDir, command, JSON.stringify(args)], {
      encoding: 'utf8',
      maxBuffer: 64 << 20,
      env: { ...process.env, TZ }
    })
  );
  const browser = await openProgram('large-replies', home);
  for (const [k, [command, args]] of cases.entries()) {
    check(expected[k].length > 2 << 20, `${command}: only ${expected[k].length} characters`);
    // The fingerprint's text goes with the driver's script: the page itself evaluates no text.
    await browser.execute(
      `const [c, a] = arguments;
       window.__large = null;
       const print = ${fingerprint.toString()};
       window.__TALLYHUB__.invoke(c, a).then(
         (v) => (window.__large = { print: print(v) }),
         (e) => (window.__large = { failure: String(e) })
       );`,
      command,
      args
    );
    const got = await waitFor(`the page's ${command}`, () => browser.execute(() => window.__large), 60000, 50);
    check(!got.failure, `${command}: ${got.failure}`);
    check(got.print === fingerprint(JSON.parse(expected[k])), `${command}: the page read ${got.print}`);
  }
});

await test('expenses: a monthly series of 3 months ahead adds 4 expenses; "this and following" removes them', async () => {
  const home = freshHome('expenses');
  const now = Math.floor(Date.now() / 1000);
  cliAt(home, now, 'save_expense', {
    input: { id: null, title: 'قبض آب', category: '', amount: 90000, spentAt: now, note: 'دو ماهه', remind: true }
  });
  const browser = await openProgram('expenses', home);
  await go(browser, '/expenses');
  await waitFor('the expenses page with its row', () =>
    browser.execute(() => document.querySelectorAll('[data-page="expenses"] tbody tr').length === 1 && !!document.querySelector('[data-remind]'))
  );
  const wide = async () => (await call(browser, 'list_expenses', { from: now - 400 * DAY, to: now + 400 * DAY })).filter((e) => e.title === 'اجاره مغازه');

  await browser.execute(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'ثبت هزینه').click());
  await waitFor('the dialog', () => browser.execute(() => !!document.querySelector('[role="dialog"] #expense-title')));
  const title = await browser.$('#expense-title');
  await title.setValue('اجاره مغازه');
  await (await browser.$('#expense-category')).setValue('اجاره');
  const amount = await browser.$('[role="dialog"] input[inputmode="numeric"]');
  await amount.setValue('2500000');
  await browser.execute(() => document.querySelector('input[aria-label="تکرار ماهانه"]').click());
  await waitFor('the months select', () => browser.execute(() => !!document.querySelector('select[aria-label="تا ماه"]')));
  await browser.execute(() => {
    const s = document.querySelector('select[aria-label="تا ماه"]');
    s.value = '3';
    s.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await waitFor('the submit label for 4 months', () =>
    browser.execute(() => [...document.querySelectorAll('[role="dialog"] button')].some((b) => b.textContent.trim() === 'ثبت برای 4 ماه'))
  );
  await shoot(browser, 'expenses-dialog-dark');
  // Two clicks in a row: the busy submit sends one call.
  await browser.execute(() => {
    const b = [...document.querySelectorAll('[role="dialog"] button')].find((x) => x.textContent.trim() === 'ثبت برای 4 ماه');
    b.click();
    b.click();
  });
  await waitFor('the dialog closed', () => browser.execute(() => !document.querySelector('[role="dialog"]')));
  const series = await waitFor('four rows of one series', async () => {
    const list = await wide();
    return list.length >= 4 ? list : false;
  });
  await sleep(1000); // a second call, had the busy button let one through, would land by now
  check((await wide()).length === 4, `series rows: ${(await wide()).length}`);
  check(new Set(series.map((e) => e.seriesId)).size === 1 && series.every((e) => e.amount === 2500000 && e.category === 'اجاره'), JSON.stringify(series));
  const days = series.map((e) => e.spentAt).sort((a, b) => a - b);
  check(days.every((d, i) => i === 0 || d - days[i - 1] >= 28 * DAY), `dates a month apart: ${days}`);
  await waitFor('two rows this month', () => browser.execute(() => document.querySelectorAll('[data-page="expenses"] tbody tr').length === 2));
  const total = await browser.execute(() => document.querySelector('[data-month-total]').textContent.trim());
  check(total === fmt(2500000 + 90000), `month total ${total}`);
  await shoot(browser, 'expenses-dark');
  await setTheme(browser, 'light');
  await shoot(browser, 'expenses-light');
  await browser.execute(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'ثبت هزینه').click());
  await waitFor('the dialog', () => browser.execute(() => !!document.querySelector('[role="dialog"] #expense-title')));
  await browser.execute(() => document.querySelector('[aria-label="تاریخ هزینه"]').click());
  await sleep(300);
  await shoot(browser, 'expenses-picker-light');
  await browser.execute(() => [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'انصراف').click());
  await setTheme(browser, 'dark');

  // The series row of this month: "this month and the following ones".
  await browser.execute(() => {
    const row = [...document.querySelectorAll('[data-page="expenses"] tbody tr')].find((r) => r.querySelector('[data-series]'));
    row.querySelector('button[aria-label="حذف"]').click();
  });
  await waitFor('the series deletion dialog', () =>
    browser.execute(() => [...document.querySelectorAll('[role="dialog"] button')].some((b) => b.textContent.trim() === 'این ماه و ماه‌های بعد'))
  );
  await browser.execute(() => [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'این ماه و ماه‌های بعد').click());
  await waitFor('the series gone', async () => (await wide()).length === 0);
  await waitFor('one row left', () => browser.execute(() => document.querySelectorAll('[data-page="expenses"] tbody tr').length === 1));
  const left = await call(browser, 'list_expenses', { from: now - 400 * DAY, to: now + 400 * DAY });
  check(left.length === 1 && left[0].title === 'قبض آب', JSON.stringify(left));
});

// ---- every figure whole, at every window size and scale ----------------------------------------

// The shown tab's cards, each figure and line whole.
const cutTexts = (browser) => textsCut(browser, '[data-tab-panel]', '.card-surface');

await test('reports: a venue’s year at 1024 × 680 and 1280 × 800, 80, 100 and 120 %: every card figure whole and the commands’ own', async () => {
  const home = freshHome('reports-whole');
  const venueTool = path.join(path.dirname(cli), 'tallyhub-venue-year');
  const venue = JSON.parse(execFileSync(venueTool, [home.dataDir], { encoding: 'utf8' }));
  const browser = await openProgram('reports-whole', home);
  const run = (command, args) => cliAt(home, venue.end, command, args);

  // The venue's last day, its last month and its year, and how many steps back from today each is.
  const steps = await browser.execute((end) => {
    const fmt = new Intl.DateTimeFormat('fa-IR-u-ca-persian-nu-latn', { year: 'numeric', month: 'numeric', day: 'numeric' });
    const day = (d) => Number(fmt.formatToParts(d).find((p) => p.type === 'day').value.replace(/[^0-9]/g, ''));
    const midnight = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
    const add = (d, k) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + k);
    const monthStart = (d) => add(midnight(d), 1 - day(d));
    const u = (d) => Math.floor(d.getTime() / 1000);
    const last = midnight(new Date((end - 43200) * 1000));
    const days = Math.round((midnight(new Date()) - last) / 86400000);
    let months = 0;
    for (let m = monthStart(new Date()); u(m) > u(monthStart(last)); m = monthStart(add(m, -1))) months++;
    return { days, months, day: [u(last), u(add(last, 1))], month: [u(monthStart(last)), end] };
  }, venue.end);
  // The venue's year is the Jalali year before the current one or earlier.
  const years = await browser.execute((start) => {
    const year = (t) => Number(new Intl.DateTimeFormat('fa-IR-u-ca-persian-nu-latn', { year: 'numeric' }).formatToParts(new Date(t * 1000)).find((p) => p.type === 'year').value.replace(/[^0-9]/g, ''));
    return year(Date.now() / 1000) - year(start + 43200);
  }, venue.start);

  // What each tab must show, from the commands.
  const day = moneyOf(run('get_finance_rows', { from: steps.day[0], to: steps.day[1] }));
  const monthRows = run('get_finance_rows', { from: steps.month[0], to: steps.month[1] });
  const month = moneyOf(monthRows);
  const counter = monthRows.sales.filter((s) => s.isCounter).length;
  const yearMoney = moneyOf(run('get_finance_rows', { from: venue.start, to: venue.end }));
  const report = run('get_report_details', { from: venue.start, to: venue.end });
  check(month.bills >= 1000 && month.sales >= 100_000_000, `the venue's month is too small to show the fault: ${JSON.stringify(month)}`);
  const products = report.items.filter((i) => i.kind === 'product');
  const services = report.items.filter((i) => i.kind === 'service');
  const seconds = sum(report.stations, (s) => s.seconds);
  const expected = {
    day: {
      'جمع فروش': { value: fmt(day.sales), line: `${fmt(day.bills)} صورت‌حساب · میانگین ${fmt(day.bills ? Math.round(day.sales / day.bills) : 0)}` },
      'پول دریافتی': { value: fmt(day.received), line: `نقد ${fmt(day.cash)} · کارت ${fmt(day.card)}` },
      'ساعات بازی': { value: hm(day.play) },
      'هزینه‌های روز': { value: fmt(day.expenses), line: `سود خالص ${fmt(day.net)}` }
    },
    month: {
      'جمع فروش': { value: fmt(month.sales), line: `${fmt(month.bills)} صورت‌حساب` },
      'هزینه‌ها': { value: fmt(month.expenses) },
      'سود خالص': { value: fmt(month.net) },
      'ساعات بازی': { value: hm(month.play) },
      'میانگین هر صورت‌حساب': { value: fmt(Math.round(month.sales / month.bills)), line: `${fmt(month.bills)} صورت‌حساب · ${fmt(counter)} فروش بوفه بدون ایستگاه` },
      'تخفیف‌های داده‌شده': { value: fmt(month.discount) },
      'پول دریافتی': { value: fmt(month.received), line: `بدهی جدید مشتریان ${fmt(month.debt)}` }
    },
    year: {},
    stations: {
      'ساعات بازی': { value: hm(seconds), line: `${fmt(report.stationBills)} صورت‌حساب` },
      'درآمد بازی': { value: fmt(sum(report.stations, (s) => s.amount)) },
      'میانگین هر بازی': { value: hm(seconds / report.stationBills) }
    },
    buffet: {
      'فروش بوفه': { value: fmt(sum(products, (i) => i.revenue)), line: `${fmt(sum(products, (i) => i.quantity))} قلم` },
      'قیمت خرید': { value: fmt(sum(products, (i) => i.cost)) },
      'سود بوفه': { value: fmt(sum(products, (i) => i.revenue - i.cost)) },
      'خدمات ویژه': { value: fmt(sum(services, (i) => i.revenue)), line: `${fmt(sum(services, (i) => i.quantity))} بار` }
    },
    customers: {
      'مشتریان عضو': { value: fmt(report.memberCount), line: `${fmt(report.memberBills)} صورت‌حساب · ${fmt(report.memberAmount)}` },
      'مشتریان گذری': { value: fmt(report.walkInBills), line: `صورت‌حساب بدون مشتری · ${fmt(report.walkInAmount)}` },
      'بدهی فعلی مشتریان': {
        value: fmt(-sum(report.debtors, (d) => d.balance)),
        line: `${fmt(report.debtors.length)} نفر · اعتبار کیف پول‌ها ${fmt(report.walletCredit)}`
      }
    }
  };

  const stepBack = (scope, n) =>
    browser.execute(
      (sel, k) => {
        const nav = document.querySelector(`${sel} [data-navigator]`);
        const back = [...nav.querySelectorAll('button')].find((b) => b.textContent.trim() === 'قبلی');
        for (let i = 0; i < k; i++) back.click();
      },
      scope,
      n
    );
  const problems = [];
  for (const scale of [80, 100, 120]) {
    const theme = scale === 100 ? 'light' : 'dark';
    await browser.setWindowSize(1280, 800);
    await browser.execute(
      (s, t) => {
        localStorage.setItem('tally-hub-scale', String(s));
        localStorage.setItem('tally-hub-theme-v5', t);
        window.__e2eBeforeReload = true;
        location.hash = '#/reports';
        location.reload();
      },
      scale,
      theme
    );
    await waitFor('the reloaded reports page', () => browser.execute(() => !window.__e2eBeforeReload && !!document.querySelector('[data-page="reports"] [data-tab-panel="day"] [data-navigator]')));
    if (scale === 80) {
      // This month has nothing yet: its chart labels its zero line alone, no quarters of a toman.
      await openTab(browser, 'month');
      const axis = await waitFor('the empty month chart', () =>
        browser.execute(() => {
          const texts = [...document.querySelectorAll('[data-chart] svg text.font-data')].map((t) => t.textContent);
          return document.querySelector('[data-chart] svg') ? texts : false;
        })
      );
      check(JSON.stringify(axis) === '["0"]', `the empty chart's axis: ${JSON.stringify(axis)}`);
      // The arrow keys move between the tabs, right to left.
      await browser.execute(() => document.querySelector('[data-tab="month"]').focus());
      await browser.keys('ArrowLeft');
      await waitFor('the year tab by the left arrow', () => browser.execute(() => document.activeElement?.dataset.tab === 'year' && !!document.querySelector('[data-tab-panel="year"]')));
      await browser.keys('ArrowRight');
      await browser.keys('ArrowRight');
      await waitFor('the day tab by the right arrow', () => browser.execute(() => document.activeElement?.dataset.tab === 'day' && !!document.querySelector('[data-tab-panel="day"]')));
    }
    // The venue's periods: its last day, its last month, its year, and the year's report.
    await stepBack('[data-tab-panel="day"]', steps.days);
    await openTab(browser, 'month');
    await stepBack('[data-tab-panel="month"]', steps.months);
    await openTab(browser, 'year');
    await stepBack('[data-tab-panel="year"]', years);
    await openTab(browser, 'stations');
    await browser.execute(() => {
      const select = document.querySelector('select[aria-label="بازه گزارش"]');
      select.value = 'year';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await stepBack('[data-range-bar]', years);
    for (const [width, height] of [
      [1024, 680],
      [1280, 800]
    ]) {
      await browser.setWindowSize(width, height);
      await waitFor(`a ${width} × ${height} window`, () => browser.execute((w, h) => innerWidth === w && innerHeight === h, width, height));
      for (const tab of ['day', 'month', 'year', 'stations', 'buffet', 'customers']) {
        await openTab(browser, tab);
        const where = `${tab} at ${width} × ${height}, ${scale} %`;
        if (tab === 'year')
          await waitFor(`${where}: the year's total`, () =>
            browser.execute((want) => [...document.querySelectorAll('[data-year-table] tbody tr')].at(-1)?.children[5].textContent.trim() === want, fmt(yearMoney.sales))
          );
        else {
          // Once the period's figures are in, every card as the commands give it.
          const [caption, first] = Object.entries(expected[tab])[0];
          const shownCards = await waitFor(`${where}: the period's figures`, async () => {
            const c = await cards(browser);
            return c[caption]?.value === first.value ? c : false;
          });
          for (const [name, want] of Object.entries(expected[tab])) {
            const got = shownCards[name];
            if (!got || got.value !== want.value || (want.line !== undefined && got.line !== want.line))
              problems.push(`${where}: "${name}" shows ${JSON.stringify(got)}, the commands give ${JSON.stringify(want)}`);
          }
        }
        await layoutSettled(browser);
        problems.push(...(await cutTexts(browser)).map((p) => `${where}: ${p}`));
        if (width === 1024 && scale !== 80) {
          const w = shown().find((x) => x.size === `${width}x${height}`);
          if (w) screenshot(`reports-whole-${tab}-${width}-${scale}-${theme}.png`, { x: w.x, y: w.y, width, height });
        }
      }
    }
  }
  await browser.setWindowSize(1280, 800);
  check(problems.length === 0, `${problems.length} figures wrong or cut:\n    ${problems.slice(0, 40).join('\n    ')}`);
});

await test('expenses: the category suggestions in the theme, headers that stay put over an empty month, the series dialog on one row', async () => {
  const home = freshHome('expenses-slips');
  const now = Math.floor(Date.now() / 1000);
  for (const category of ['قبوض', 'تعمیرات', 'اجاره'])
    cliAt(home, now - 40 * DAY, 'save_expense', { input: { id: null, title: `هزینه ${category}`, category, amount: 90000, spentAt: now - 40 * DAY, note: '', remind: false } });
  const browser = await openProgram('expenses-slips', home);
  await go(browser, '/expenses');
  await waitFor('the empty month', () => browser.execute(() => !!document.querySelector('[data-page="expenses"] tbody td[colspan]')));
  const headers = () =>
    browser.execute(() => [...document.querySelectorAll('[data-page="expenses"] thead th')].map((th) => Math.round(th.getBoundingClientRect().left)));
  const empty = await headers();

  for (const theme of ['dark', 'light']) {
    await setTheme(browser, theme);
    await browser.execute(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'ثبت هزینه').click());
    await waitFor('the dialog', () => browser.execute(() => !!document.querySelector('[role="dialog"] #expense-category')));
    await browser.$('#expense-category').click();
    await browser.keys('ت');
    const list = await waitFor('the suggestions', () =>
      browser.execute(() => {
        const l = document.querySelector('[role="dialog"] [role="listbox"]');
        if (!l) return false;
        const cs = getComputedStyle(l);
        const field = document.getElementById('expense-category').getBoundingClientRect();
        const probe = document.createElement('div');
        probe.className = 'dialog-surface bg-s1';
        document.body.appendChild(probe);
        const surface = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return {
          options: [...l.querySelectorAll('[role="option"]')].map((o) => o.textContent.trim()),
          bg: cs.backgroundColor,
          surface,
          align: cs.textAlign,
          direction: cs.direction,
          under: Math.abs(l.getBoundingClientRect().top - field.bottom) < 8
        };
      })
    );
    check(list.options.includes('تعمیرات') && list.options.every((o) => o.includes('ت')) && list.bg === list.surface && list.direction === 'rtl' && list.align === 'right' && list.under, `${theme} suggestions: ${JSON.stringify(list)}`);
    await shoot(browser, `expenses-suggestions-${theme}`);
    await browser.keys('ArrowDown');
    await browser.keys('Enter');
    check((await browser.execute(() => document.getElementById('expense-category').value)) === list.options[0], 'the suggestion taken by the keyboard');
    // Escape closes the list and leaves the dialog open.
    await browser.keys(['Control', 'a']);
    await browser.keys('ا');
    await waitFor('the list again', () => browser.execute(() => !!document.querySelector('[role="dialog"] [role="listbox"]')));
    await browser.keys('Escape');
    check(
      await browser.execute(() => !document.querySelector('[role="dialog"] [role="listbox"]') && !!document.querySelector('#expense-category')),
      'Escape closed more than the list'
    );
    await browser.execute(() => [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'انصراف').click());
    await waitFor('the dialog gone', () => browser.execute(() => !document.querySelector('[role="dialog"] #expense-category, [role="alertdialog"]')));
  }

  // A month with a row: its headers stand where the empty month's stood.
  cliAt(home, now, 'add_monthly_expenses', {
    input: { id: null, title: 'اجاره مغازه با عنوانی بلند برای ستون عنوان', category: 'اجاره', amount: 125000000, spentAt: now, note: '', remind: true },
    dates: [now, now + 31 * DAY]
  });
  await go(browser, '/');
  await go(browser, '/expenses');
  await waitFor('the row', () => browser.execute(() => !!document.querySelector('[data-page="expenses"] tbody [data-series]')));
  const full = await headers();
  check(JSON.stringify(full) === JSON.stringify(empty), `headers moved: empty ${JSON.stringify(empty)}, with a row ${JSON.stringify(full)}`);

  // The series dialog: its three buttons on one row.
  await browser.execute(() => document.querySelector('[data-page="expenses"] tbody tr button[aria-label="حذف"]').click());
  const rows = await waitFor('the series dialog', () =>
    browser.execute(() => {
      const buttons = [...document.querySelectorAll('[role="dialog"] button')].filter((b) => !b.getAttribute('aria-label'));
      return buttons.length === 3 ? buttons.map((b) => Math.round(b.getBoundingClientRect().top)) : false;
    })
  );
  check(new Set(rows).size === 1, `the series dialog's buttons on rows ${JSON.stringify(rows)}`);
  await shoot(browser, 'expenses-series-dialog-light');
  await browser.keys('Escape');
  await waitFor('the series dialog closed', () => browser.execute(() => !document.querySelector('[role="dialog"]')));
  await setTheme(browser, 'dark');
  await browser.execute(() => document.querySelector('[data-page="expenses"] tbody tr button[aria-label="حذف"]').click());
  await waitFor('the series dialog', () => browser.execute(() => !!document.querySelector('[role="dialog"]')));
  await shoot(browser, 'expenses-series-dialog-dark');
});
