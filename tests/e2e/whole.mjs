// End-to-end case of the whole interface at the windows and scales operators pick: every page,
// every report tab and the bill and customer dialogs at 1024 × 680 and 1280 × 800, at 80, 100,
// 110 and 120 %, in both themes, over a venue whose figures run to nine and ten digits. No figure
// is cut or broken over two lines, every table fits its box (or scrolls sideways and brings a
// focused cell into view), the window itself never scrolls (the header stays at the top after
// wheeling and End), and in a dialog the focused field, the switches that decide money and the
// first line are in full view. One program start; size, scale and theme change in place.
//
// Run by run.mjs; alone: node whole.mjs PROGRAM CLI OUT_DIR (inside Xvfb and a session bus).
import { execFileSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';
import { check, cli, layoutSettled, freshHome, screenshot, setTheme, shown, summary, test, textsCut, waitFor } from './harness.mjs';
import { DIALOG, openMain, runCli, ui } from './dialog-kit.mjs';

const SIZES = [
  [1024, 680],
  [1280, 800]
];
const SCALES = [80, 100, 110, 120];
const THEMES = ['dark', 'light'];

// Customers with nine-digit balances either way, a month of ten-digit sales, charges and an
// expense larger than them, and an open bill on PS5 1 for the station and settlement dialogs.
function seed(home) {
  execFileSync(cli, ['--data-dir', home.dataDir, 'list_customers', '{}']);
  const run = (command, args) => runCli(home, command, args);
  const customer = (firstName, lastName, phone, note) =>
    run('save_customer', { input: { id: null, code: 0, firstName, lastName, phone, note, address: '' } });
  const rich = customer('عبدالرحمن', 'شهیدی‌نژاد اصفهانی', '09121234567', 'مشتری قدیمی، شب‌های جمعه');
  run('charge_wallet', { customerId: rich, amount: 123_456_789, giftAmount: 0, method: 'cash', note: '' });
  const owing = customer('سیدمحمدحسین', 'میرزاآقابزرگی', '09359876543', '');
  const product = run('save_product', {
    input: { id: null, code: 0, name: 'کنسول دست‌دوم', categoryId: null, costPrice: 900_000_000, salePrice: 987_654_321, stock: 100, note: '' }
  });
  const service = run('save_service', { input: { id: null, name: 'تعمیر دسته', price: 876_543_210 } });
  const sale = (customerId, items, payments, leaveDebt) =>
    run('counter_sale', { input: { customerId, note: '', items, settle: { payments, discountAmount: 0, applyRounding: false, leaveDebt } } });
  sale(owing, [{ kind: 'product', refId: product, quantity: 1 }], [{ method: 'cash', amount: 864_197_532 }], true);
  sale(null, [{ kind: 'product', refId: product, quantity: 2 }], [{ method: 'card', amount: 1_975_308_642 }], false);
  sale(null, [{ kind: 'service', refId: service, quantity: 1 }], [{ method: 'cash', amount: 876_543_210 }], false);
  const now = Math.floor(Date.now() / 1000);
  run('save_expense', { input: { id: null, title: 'اجاره سالانه', category: 'اجاره', amount: 9_876_543_210, spentAt: now - 3600, note: '', remind: false } });
  const ps5 = run('list_stations', {}).find((s) => s.name === 'PS5 1');
  const modeId = run('list_station_types', {}).find((t) => t.id === ps5.stationTypeId).modes[0].id;
  const bill = run('start_session', { input: { stationId: ps5.id, modeId, limitKind: 'open', limitValue: null, customerId: owing, note: '' } });
  run('add_session_items', { sessionId: bill, items: [{ kind: 'product', refId: product, quantity: 1 }] });
}

// What is wrong with the window as it stands: the document taller than the window or scrolled,
// a table wider than a box that cannot scroll, a figure broken over two lines, and (in a dialog)
// the focused field, a switch or the first line out of full view or under the fade.
const faults = (browser, inDialog, keep) =>
  browser.execute((dialogShown, keepShown) => {
    const bad = [];
    const doc = document.scrollingElement;
    if (doc.scrollHeight > innerHeight + 0.5) bad.push(`the document is ${doc.scrollHeight - innerHeight} px taller than the window`);
    const top = document.querySelector('header')?.getBoundingClientRect().top;
    if (doc.scrollTop !== 0 || top !== 0) bad.push(`the window is scrolled (${doc.scrollTop}, the header at ${top})`);
    const dialog = [...document.querySelectorAll('[role=dialog]')].pop();
    const root = dialogShown ? dialog : document.querySelector('[data-main-area]');
    if (!root) return [dialogShown ? 'no dialog' : 'no main area'];
    const clippers = (el) => {
      const out = [];
      for (let e = el.parentElement; e && e !== document.body; e = e.parentElement) {
        const cs = getComputedStyle(e);
        if (cs.overflowX !== 'visible' || cs.overflowY !== 'visible') out.push(e);
      }
      return out;
    };
    // Seen whole: inside the window, inside every box that clips it, and clear of the fade.
    const fade = dialog?.querySelector('[data-dialog-more]')?.getBoundingClientRect();
    const seen = (el) => {
      const r = el.getBoundingClientRect();
      const boxes = [{ left: 0, top: 0, right: innerWidth, bottom: innerHeight }, ...clippers(el).map((c) => c.getBoundingClientRect())];
      if (boxes.some((b) => r.left < b.left - 0.5 || r.top < b.top - 0.5 || r.right > b.right + 0.5 || r.bottom > b.bottom + 0.5)) return false;
      if (dialogShown && fade && r.bottom > fade.top + 0.5 && r.top < fade.bottom) return false;
      // Nothing drawn over it (a bar held at the dialog's foot, say).
      const x = (r.left + r.right) / 2;
      return [r.top + 2, r.bottom - 2].every((y) => {
        const hit = document.elementFromPoint(x, y);
        return !hit || el.contains(hit) || hit.contains(el);
      });
    };
    const name = (el) => (el.getAttribute('aria-label') || el.textContent || el.id || el.tagName).trim().slice(0, 40);
    for (const table of root.querySelectorAll('table')) {
      if (!table.getClientRects().length) continue;
      const box = clippers(table)[0];
      if (!box) continue;
      const cs = getComputedStyle(box);
      const scrolls = /auto|scroll/.test(cs.overflowX);
      const room = box.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      if (table.getBoundingClientRect().width > room + 1 && !scrolls) bad.push(`a table is ${table.offsetWidth} px in a ${room} px box that does not scroll`);
      // The last control of the first row, reached by Tab, is brought into view.
      const last = [...(table.querySelector('tbody tr:not([data-spacer])')?.querySelectorAll('button, a, input') ?? [])].pop();
      if (last) {
        const before = document.activeElement;
        last.focus();
        if (!seen(last)) bad.push(`"${name(last)}" of a table's first row stays out of view when focused`);
        if (before instanceof HTMLElement) before.focus({ preventScroll: true });
        else last.blur();
        if (scrolls) box.scrollLeft = 0;
      }
    }
    // A figure never breaks over two lines.
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.trim();
      if (!/^[-+−]?\d[\d,:.]*%?$/.test(text) || text.length < 4) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top / 4)));
      if (tops.size > 1) bad.push(`"${text}" breaks over ${tops.size} lines`);
    }
    if (dialogShown) {
      const active = document.activeElement;
      if (active && dialog.contains(active) && active !== dialog && !seen(active)) bad.push(`the focused "${name(active)}" is not in full view`);
      for (const s of dialog.querySelectorAll('[role=switch]')) if (!seen(s)) bad.push(`the switch "${name(s.closest('label') ?? s)}" is not in full view`);
      for (const b of dialog.querySelectorAll('button'))
        if (keepShown.includes(b.textContent.trim()) && !seen(b)) bad.push(`"${b.textContent.trim()}" is not in full view`);
      // The first line is in view, unless the focused field below it needs the room.
      const body = dialog.querySelector('[data-dialog-body]');
      const first = body && [...body.querySelectorAll('*')].find((e) => e.children.length === 0 && e.textContent.trim() && e.getClientRects().length);
      const needsRoom =
        body.scrollTop > 0 &&
        dialog.contains(active) &&
        active.getBoundingClientRect().bottom + body.scrollTop >
          body.getBoundingClientRect().bottom -
            3 * parseFloat(getComputedStyle(document.documentElement).fontSize) -
            Math.max(0, ...[...body.querySelectorAll('[data-sticks-bottom], .sticks-bottom')].map((b) => b.getBoundingClientRect().height));
      if (first && !seen(first) && !needsRoom) bad.push(`the dialog's first line "${name(first)}" is cut (scrolled ${body.scrollTop} px)`);
    }
    return bad;
  }, inDialog, keep);

await test('every page and dialog whole at 1024 × 680 and 1280 × 800, 80 to 120 %, both themes: no figure cut, the window never scrolls, the focus in view', async () => {
  const home = freshHome('whole');
  seed(home);
  const browser = await openMain('whole', home, '[aria-label="صورت‌حساب PS5 1"]');
  const u = ui(browser);
  const problems = [];
  const shots = new Set();
  let size = '';

  // Every window, scale and theme over what `view` shows; on a page, wheeling and End too.
  async function everyWay(view, inDialog = false, ready = null, keep = []) {
    for (const theme of THEMES) {
      await setTheme(browser, theme);
      for (const [width, height] of SIZES) {
        if (size !== `${width}x${height}`) {
          await browser.setWindowSize(width, height);
          await waitFor(`a ${width} × ${height} window`, () => browser.execute((w, h) => innerWidth === w && innerHeight === h, width, height));
          size = `${width}x${height}`;
        }
        for (const scale of SCALES) {
          await browser.execute((px) => (document.documentElement.style.fontSize = px), `${(16 * scale) / 100}px`);
          await layoutSettled(browser);
          // The tables measure their columns again for the new size, a frame later.
          await waitFor(`${view}: the tables' columns`, () => browser.execute(() => !document.querySelector('[data-table-frame]:not([data-columns-pinned])')));
          await layoutSettled(browser);
          if (ready) await waitFor(`${view}: ${ready.what}`, () => ready.probe(browser));
          const where = `${view} at ${width} × ${height}, ${scale} %, ${theme}`;
          const root = inDialog ? '[role="dialog"]' : '[data-main-area]';
          problems.push(...(await textsCut(browser, root, '.font-data, td, th')).map((p) => `${where}: ${p}`));
          problems.push(...(await faults(browser, inDialog, keep)).map((p) => `${where}: ${p}`));
          if (!inDialog) {
            // Wheeling over the page and End scroll the page inside its area, never the window.
            const main = await browser.$('[data-main-area]');
            await browser.execute(() => document.activeElement?.blur?.());
            await browser.action('wheel').scroll({ origin: main, deltaY: 5000 }).perform();
            await browser.keys('End');
            await layoutSettled(browser);
            const after = await browser.execute(() => [document.scrollingElement.scrollTop, document.querySelector('header').getBoundingClientRect().top]);
            if (after[0] !== 0 || after[1] !== 0) problems.push(`${where}: wheeling and End scroll the window (${after[0]}, the header at ${after[1]})`);
            await browser.execute(() => {
              document.querySelector('[data-main-area]').scrollTop = 0;
              document.scrollingElement.scrollTop = 0;
            });
          }
          if (width === 1024 && scale === 120 && !shots.has(`${view}-${theme}`)) {
            shots.add(`${view}-${theme}`);
            const w = shown().find((x) => x.size === size);
            if (w) screenshot(`whole-${view}-${theme}.png`, { x: w.x, y: w.y, width, height });
          }
        }
      }
    }
    await browser.execute(() => (document.documentElement.style.fontSize = '16px'));
  }

  const go = async (route, what, probe) => {
    await browser.execute((r) => (location.hash = r), route);
    await waitFor(`the page ${route}: ${what}`, () => browser.execute(probe));
  };
  const pages = [
    ['board', '#/', 'the board', () => !!document.querySelector('[data-read-at]') && !document.querySelector('[data-page]')],
    ['buffet', '#/buffet', 'the buffet', () => !!document.querySelector('[data-page="buffet"]')],
    ['customers', '#/customers', 'the customers', () => document.querySelectorAll('[data-page="customers"] tbody tr').length >= 2],
    ['expenses', '#/expenses', 'the expenses', () => !!document.querySelector('[data-page="expenses"]')],
    ['settings', '#/settings', 'the settings', () => document.body.textContent.includes('عمومی و امنیت')],
    ['game-settings', '#/settings/game', 'the game settings', () => !!document.querySelector('[data-page="game-settings"]')],
    ['stations-settings', '#/settings/stations', 'the stations settings', () => !!document.querySelector('[data-page="stations-settings"]')]
  ];
  for (const [name, route, what, probe] of pages) {
    await go(route, what, probe);
    await everyWay(name);
  }
  await go('#/reports', 'the reports', () => !!document.querySelector('[data-page="reports"] [data-tab-panel="day"]'));
  for (const tab of ['day', 'month', 'year', 'stations', 'buffet', 'customers']) {
    await browser.execute((t) => document.querySelector(`[data-tab="${t}"]`).click(), tab);
    await waitFor(`the ${tab} tab`, () => browser.execute((t) => !!document.querySelector(`[data-tab-panel="${t}"]`) && !document.querySelector('[data-tab-panel] [data-period-loading]'), tab));
    await everyWay(`reports-${tab}`);
  }

  // The customer's history, from the row of the one with the debt.
  await go('#/customers', 'the customers', pages[2][3]);
  await browser.execute(() => {
    const row = [...document.querySelectorAll('[data-page="customers"] tbody tr')].find((r) => r.textContent.includes('میرزاآقابزرگی'));
    [...row.querySelectorAll('button')].find((b) => b.textContent.trim() === 'سابقه').click();
  });
  await waitFor('the history dialog', () => browser.execute(() => !!document.querySelector('[role=dialog] [data-dialog-body]')));
  await everyWay('customer-history', true);
  await u.escape();

  // The bill dialogs, from the board.
  await go('#/', 'the board', pages[0][3]);
  await (await u.labelled('شروع بازی روی PS5 2', '')).click();
  await u.button('شروع بازی');
  await everyWay('start', true);
  await u.click('انصراف');
  await waitFor('the start dialog closed', async () => !(await browser.$(DIALOG).isExisting()));

  await (await u.labelled('صورت‌حساب PS5 1', '')).click();
  await u.button('ثبت پرداخت');
  await everyWay('station-bill', true);
  await u.click('بوفه و خدمات');
  await u.button('افزودن به صورت‌حساب');
  await everyWay('station-items', true, null, ['افزودن به صورت‌حساب']);
  await u.click('تنظیمات بازی');
  await u.button('ذخیره تغییرات');
  await everyWay('station-game', true);
  await u.click('پایان و تسویه');
  await u.button('ثبت تسویه');
  await waitFor('the quote', () => browser.execute(() => !document.body.textContent.includes('در حال محاسبه…')));
  await everyWay('settlement', true, {
    what: 'the debt switch',
    probe: () => browser.execute(() => !![...document.querySelectorAll('[role=dialog]')].pop()?.querySelector('[role=switch]'))
  });

  await browser.setWindowSize(1280, 800);
  check(problems.length === 0, `${problems.length} faults:\n    ${problems.slice(0, 200).join('\n    ')}`);
});

if (import.meta.url === pathToFileURL(process.argv[1]).href) process.exit(summary());
