// End-to-end cases of the dialogs driven from the keyboard: the amount received typed into a
// settlement or a counter sale and Enter record a payment (never a discount), the station
// dialog takes no stray prepayment, the amount field selects, keeps its caret and steps over
// its separators, Enter after a customer is chosen starts the bill, the customer picker walked
// by its arrows with the pointer resting over it, a removed customer's wallet payment, and
// figures beyond what the program takes refused in their fields as typed. Screenshots of the
// changed dialogs in both themes and at 120 %.
//
// Run by run.mjs; alone: TALLYHUB_E2E_ONLY=keys tests/e2e/run BUILD_DIR.
import { pathToFileURL } from 'node:url';
import { boardReadAfterNow, check, freshHome, sleep, summary, test, waitFor } from './harness.mjs';
import { DIALOG, billOn, boardOf, call, openMain, pictureOnFailure, runCli, shot, sql, ui } from './dialog-kit.mjs';

const FOREVER = 4102444800;
// The board with a bill on PS5 1.
const BUSY_BOARD = '[aria-label="صورت‌حساب PS5 1"]';

// One key at a time: keys sent in one call are pressed together.
async function typeKeys(browser, text) {
  for (const ch of text) await browser.keys(ch);
}

// Waits until the topmost dialog has placed its focus (on whatever it chose), and names it.
const focusPlaced = (browser, what) =>
  waitFor(`the focus placed in ${what}`, () =>
    browser.execute(() => {
      const d = [...document.querySelectorAll('[role=dialog]')].pop();
      const a = document.activeElement;
      if (!d || !a || a === d || !d.contains(a) || a.closest('[data-dialog-close]')) return false;
      return a.id || a.getAttribute('role') || a.tagName;
    })
  );
const valueOf = (browser, id) => browser.execute((i) => document.getElementById(i)?.value ?? null, id);
const caretOf = (browser, id) => browser.execute((i) => document.getElementById(i)?.selectionStart ?? null, id);

// What the bill comes to once rounded up to the venue's step (the starter settings round up).
function roundedTotal(quote) {
  const { session, roundingStep: step, roundingMode: mode } = quote;
  check(mode === 'up', `rounding mode: ${mode}`);
  const rest = step > 0 ? session.totalAmount % step : 0;
  return rest ? session.totalAmount + step - rest : session.totalAmount;
}

function saraIn(home) {
  return runCli(home, 'save_customer', {
    input: { id: null, code: 0, firstName: 'سارا', lastName: 'احمدی', phone: '09350000000', note: '', address: '' }
  });
}

function playOn(home, name, customerId = null) {
  const station = runCli(home, 'get_board', { dayStart: 0 }).stations.find((s) => s.name === name);
  const modeId = runCli(home, 'list_station_types', {}).find((t) => t.id === station.stationTypeId).modes[0].id;
  const id = runCli(home, 'start_session', { input: { stationId: station.id, modeId, limitKind: 'open', limitValue: null, customerId, note: '' } });
  // An hour of play, so the bill holds a figure worth settling.
  sql(home, `UPDATE sessions SET started_at = started_at - 3600 WHERE id = ${id}`);
  sql(home, `UPDATE session_segments SET started_at = started_at - 3600 WHERE session_id = ${id}`);
  return id;
}

// A fresh venue with an hour of play on PS5 1, and the board open on it.
async function venueWithBill(name) {
  const home = freshHome(name);
  runCli(home, 'list_customers', {});
  const billId = playOn(home, 'PS5 1');
  const browser = await openMain(name, home, BUSY_BOARD);
  return { home, billId, browser, u: ui(browser) };
}

await test('the station dialog opens on its tab: digits and Enter record no prepayment', () =>
  pictureOnFailure(async () => {
    const { billId, browser, u } = await venueWithBill('keys-station');
    // The station dialog opens on its tab: digits and Enter record nothing.
    await (await u.labelled('صورت‌حساب PS5 1', '')).click();
    const stationFocus = await focusPlaced(browser, 'the station dialog');
    await typeKeys(browser, '5000');
    await browser.keys('Enter');
    // The program answers in turn: a payment sent by that Enter is in before this reading.
    const bill = await call(browser, 'get_session', { sessionId: billId });
    check(bill.payments.length === 0, `digits and Enter in the station dialog recorded ${JSON.stringify(bill.payments)}`);
    check(stationFocus === 'tab', `the station dialog opened with the focus on ${stationFocus}`);
  })
);

await test('the settlement from the keyboard alone: the total typed and Enter settle it in cash, the total unchanged', () =>
  pictureOnFailure(async () => {
    const { billId, browser, u } = await venueWithBill('keys-settlement');
    await (await browser.$('//button[normalize-space()="تسویه"]')).click();
    await u.button('ثبت تسویه');
    const settleFocus = await focusPlaced(browser, 'the settlement');
    const due = roundedTotal(await call(browser, 'quote_settlement', { sessionId: billId }));
    check(due > 0, `the bill is worth settling: ${due}`);
    await typeKeys(browser, String(due));
    await shot('keys-settlement-typed-dark.png');
    await browser.keys('Enter');
    await u.toast('صورت‌حساب به مبلغ');
    const bill = await call(browser, 'get_session', { sessionId: billId });
    check(
      bill.status === 'settled' && bill.totalAmount === due && bill.discountAmount === 0,
      `settled at ${bill.totalAmount} with a discount of ${bill.discountAmount}, ${due} due`
    );
    check(JSON.stringify(bill.payments.map((p) => [p.method, p.amount])) === `[["cash",${due}]]`, `payments: ${JSON.stringify(bill.payments)}`);
    const history = await call(browser, 'list_session_history', { from: 0, to: FOREVER, customerId: null, stationId: null });
    const row = history.find((r) => r.id === billId);
    check(row && row.totalAmount === due && row.paidCash === due && row.discountAmount === 0, `history: ${JSON.stringify(row)}`);
    check(settleFocus === 'pay-cash', `the settlement opened with the focus in ${settleFocus}`);
  })
);

await test('the counter sale from the keyboard alone, and the amount field: selected on a click, the caret kept, separators stepped over', () =>
  pictureOnFailure(async () => {
    const { browser, u } = await venueWithBill('keys-sale');
    // The counter sale: the item by its search and Enter, the amount typed and Enter.
    await u.click('فروش بوفه', '');
    await waitFor('the focus in the search', () => browser.execute(() => document.activeElement?.placeholder === 'جستجوی نام یا کد کالا'));
    await typeKeys(browser, 'نوشابه');
    await browser.keys('Enter');
    await u.click('ادامه و پرداخت (25,000)');
    const saleFocus = await focusPlaced(browser, 'the counter sale');
    await typeKeys(browser, '25000');
    await browser.keys('Enter');
    await u.toast('فروش 25,000 تومانی ثبت شد');
    const sales = (await call(browser, 'list_session_history', { from: 0, to: FOREVER, customerId: null, stationId: null })).filter(
      (r) => r.stationId === null
    );
    check(sales.length === 1 && sales[0].totalAmount === 25000 && sales[0].paidCash === 25000, `the sale: ${JSON.stringify(sales)}`);
    const sale = await call(browser, 'get_session', { sessionId: sales[0].id });
    check(sale.discountAmount === 0 && JSON.stringify(sale.payments.map((p) => [p.method, p.amount])) === '[["cash",25000]]', `sold: ${JSON.stringify(sale)}`);
    check(saleFocus === 'pay-cash', `the counter sale's payment opened with the focus in ${saleFocus}`);

    // The amount field: a click selects what it holds, typing keeps the caret where it is, and
    // Backspace after a separator takes the digit before it.
    await u.click('فروش بوفه', '');
    await typeKeys(browser, 'نوشابه');
    await browser.keys('Enter');
    await u.click('ادامه و پرداخت (25,000)');
    await (await u.labelled('کل مبلغ با نقد')).click();
    await (await browser.$('#pay-cash')).click();
    await typeKeys(browser, '30000');
    check((await valueOf(browser, 'pay-cash')) === '30,000', `typed over 25,000 after a click: ${await valueOf(browser, 'pay-cash')}`);
    await browser.keys('Home');
    await typeKeys(browser, '10');
    check((await valueOf(browser, 'pay-cash')) === '1,030,000', `10 typed at the start of 30,000: ${await valueOf(browser, 'pay-cash')}`);
    check((await caretOf(browser, 'pay-cash')) === 3, `the caret after the digits typed: ${await caretOf(browser, 'pay-cash')}`);
    await browser.keys('End');
    for (let i = 0; i < 3; i++) await browser.keys('ArrowLeft');
    await browser.keys('Backspace');
    check((await valueOf(browser, 'pay-cash')) === '103,000', `Backspace after the separator of 1,030,000: ${await valueOf(browser, 'pay-cash')}`);
    await browser.keys(['Control', 'a']);
    await typeKeys(browser, '25000');
    await browser.keys('Enter');
    await u.toast('فروش 25,000 تومانی ثبت شد');
  })
);

await test('Enter after a customer is chosen starts the bill; the picker walked by its arrows under a resting pointer', () =>
  pictureOnFailure(async () => {
    const home = freshHome('keys-picker');
    runCli(home, 'list_customers', {});
    const browser = await openMain('keys-picker', home);
    const u = ui(browser);
    // 205 members, so the list shows its 200 rows.
    await browser.execute(() => {
      window.__made = null;
      const save = (i) =>
        window.__TALLYHUB__.invoke('save_customer', {
          input: { id: null, code: 0, firstName: 'عضو', lastName: String(i), phone: `0912${1000000 + i}`, note: '', address: '' }
        });
      (async () => {
        for (let i = 1; i <= 205; i += 25) await Promise.all(Array.from({ length: Math.min(25, 206 - i) }, (_, k) => save(i + k)));
        window.__made = true;
      })();
    });
    await waitFor('205 members saved', () => browser.execute(() => window.__made), 60000);
    const members = await call(browser, 'list_customers');
    check(members.length === 205, `members: ${members.length}`);
    await browser.execute(() => window.dispatchEvent(new Event('game-data-changed')));

    await (await u.labelled('شروع بازی روی PS5 1', '')).click();
    await (await u.labelled('انتخاب مشتری')).click();
    await browser.$('//input[@placeholder="جستجو با کد، نام یا موبایل"]').waitForDisplayed();
    await waitFor('200 rows', () => browser.execute(() => document.body.textContent.includes('5 مشتری دیگر')));
    // The pointer comes to rest over the list, on its third row.
    const third = await browser.$('//*[@role="option"][@data-row="2"]');
    await browser.action('pointer').move({ origin: third }).perform();
    await waitFor('the row under the pointer highlighted', () => browser.execute(() => document.querySelector('[role=option][aria-selected=true]')?.dataset.row === '2'));
    const highlighted = () =>
      browser.execute(() => {
        const list = document.querySelector('[role=listbox][aria-label="مشتریان"]');
        const row = list?.querySelector('[role=option][aria-selected=true]');
        if (!row) return null;
        const r = row.getBoundingClientRect();
        const b = list.getBoundingClientRect();
        const top = b.top + list.clientTop;
        const whole = r.top >= top - 0.5 && r.bottom <= top + list.clientHeight + 0.5;
        return { row: Number(row.dataset.row), whole, at: [r.top, r.bottom, top, top + list.clientHeight, list.scrollTop, list.scrollHeight] };
      });
    const walkTo = async (want) => {
      let h = null;
      try {
        return await waitFor(
          `row ${want} highlighted and shown whole`,
          async () => {
            h = await highlighted();
            return h && h.row === want && h.whole ? h : false;
          },
          5000
        );
      } catch (e) {
        throw new Error(`${e.message}; highlighted: ${JSON.stringify(h)}`);
      }
    };
    for (let i = 3; i <= 42; i++) {
      await browser.keys('ArrowDown');
      await walkTo(i);
    }
    await shot('keys-picker-walked-dark.png');
    for (let i = 41; i >= 0; i--) {
      await browser.keys('ArrowUp');
      await walkTo(i);
    }
    // Past the first row up to the last of the 200.
    await browser.keys('ArrowUp');
    await walkTo(199);
    await shot('keys-picker-last-dark.png');
    const last = members.filter((c) => c.lastVisitAt == null || c.lastVisitAt === 0).map((c) => c.code).sort((a, b) => a - b)[199];
    await browser.keys('Enter');
    const label = await browser.execute(() => [...document.querySelectorAll('[role=dialog] button[aria-label^="مشتری: "]')].map((b) => b.getAttribute('aria-label')).pop());
    check(label && label.includes(`(${last})`), `the last row chosen: ${label}, wanted code ${last}`);
    // The choice made, Enter starts the bill instead of opening the list again.
    await waitFor('the focus back on the picker', () =>
      browser.execute(() => document.activeElement?.getAttribute('aria-label')?.startsWith('مشتری: '))
    );
    // A second Enter within the double-click time of the one that closed the list is taken for
    // the same press; the operator's next one comes after it.
    const chosenAt = await browser.execute(() => performance.now());
    await waitFor('the double-click time passed', () => browser.execute((t) => performance.now() - t > 450, chosenAt));
    await browser.keys('Enter');
    await u.toast('بازی روی PS5 1 شروع شد');
    const bill = await billOn(browser, 'PS5 1');
    check(bill && bill.customer?.code === last, `started for the chosen member: ${JSON.stringify(bill?.customer)}`);
    check(!(await browser.execute(() => [...document.querySelectorAll('[role=dialog] h2')].some((h) => h.textContent.trim() === 'انتخاب مشتری'))), 'the picker opened again');

    // The mouse still moves the highlight once it really moves.
    await boardReadAfterNow(browser);
    await (await u.labelled('شروع بازی روی PS5 2', '')).click();
    await (await u.labelled('انتخاب مشتری')).click();
    await browser.$('//input[@placeholder="جستجو با کد، نام یا موبایل"]').waitForDisplayed();
    await browser.keys('ArrowDown');
    await walkTo(1);
    await browser.action('pointer').move({ origin: await browser.$('//*[@role="option"][@data-row="4"]') }).perform();
    await walkTo(4);
  })
);

await test('a code typed into the picker and Enter choose that member, not a recent visitor whose phone holds it', () =>
  pictureOnFailure(async () => {
    const home = freshHome('keys-picker-code');
    runCli(home, 'list_customers', {});
    const member = (code, firstName, phone) =>
      runCli(home, 'save_customer', { input: { id: null, code, firstName, lastName: '', phone, note: '', address: '' } });
    member(2345, 'نگار', '09120000001');
    const recent = member(3345, 'مینا', '09352345000');
    // A visit for 3345: a counter sale left as its debt.
    const product = runCli(home, 'list_products', {}).find((p) => p.stock > 0);
    runCli(home, 'counter_sale', {
      input: {
        customerId: recent,
        note: '',
        items: [{ kind: 'product', refId: product.id, quantity: 1 }],
        settle: { payments: [], discountAmount: 0, applyRounding: false, leaveDebt: true }
      }
    });
    const browser = await openMain('keys-picker-code', home);
    const u = ui(browser);
    await (await u.labelled('شروع بازی روی PS5 1', '')).click();
    await (await u.labelled('انتخاب مشتری')).click();
    const search = await browser.$('//input[@placeholder="جستجو با کد، نام یا موبایل"]');
    await search.waitForDisplayed();
    await search.click();
    await typeKeys(browser, '2345');
    const first = await waitFor('both members found', () =>
      browser.execute(() => {
        const rows = [...document.querySelectorAll('[role=listbox][aria-label="مشتریان"] [role=option]')];
        return rows.length === 2 && rows.find((r) => r.getAttribute('aria-selected') === 'true')?.textContent;
      })
    );
    check(first.includes('2345') && first.includes('نگار'), `the highlighted row: ${first}`);
    await browser.keys('Enter');
    const label = await waitFor('the member chosen', () =>
      browser.execute(() => [...document.querySelectorAll('[role=dialog] button[aria-label^="مشتری: "]')].map((b) => b.getAttribute('aria-label')).pop())
    );
    check(label.includes('(2345)'), `Enter chose ${label}`);
  })
);

await test('a removed customer takes the wallet payment along, and the refused submit leaves the bill as it was', () =>
  pictureOnFailure(async () => {
    const home = freshHome('keys-wallet');
    runCli(home, 'list_customers', {});
    const sara = saraIn(home);
    runCli(home, 'charge_wallet', { customerId: sara, amount: 100000, giftAmount: 0, method: 'cash', note: '' });
    const billId = playOn(home, 'PS5 1', sara);
    const browser = await openMain('keys-wallet', home, BUSY_BOARD);
    const u = ui(browser);

    await (await browser.$('//button[normalize-space()="تسویه"]')).click();
    await (await browser.$('#pay-cash')).waitForDisplayed();
    const due = roundedTotal(await call(browser, 'quote_settlement', { sessionId: billId }));
    await u.type(await browser.$('#pay-wallet'), '20000');
    await u.type(await browser.$('#pay-cash'), String(due - 20000));
    await (await u.labelled('حذف مشتری')).click();
    await waitFor('the wallet amount gone', async () => (await valueOf(browser, 'pay-wallet')) === '');
    await shot('keys-wallet-removed-dark.png');
    await u.click('ثبت تسویه');
    await waitFor('the refusal', async () => (await u.alert()).includes('مانده صورت‌حساب پرداخت نشده است'));
    const bill = await call(browser, 'get_session', { sessionId: billId });
    check(bill.status === 'stopped' && bill.customer?.id === sara && bill.payments.length === 0, `the refused settlement changed the bill: ${JSON.stringify(bill)}`);
    await u.escape();
    await u.click('بستن بدون ثبت', '//*[@role="alertdialog"]');

    // The counter sale alike: nothing is sold with a wallet that has no customer.
    await u.click('فروش بوفه', '');
    await (await browser.$(`(${DIALOG}//button[.//span[normalize-space()="نوشابه"]])[last()]`)).click();
    await u.click('ادامه و پرداخت (25,000)');
    await (await u.labelled('انتخاب مشتری')).click();
    const search = await browser.$('//input[@placeholder="جستجو با کد، نام یا موبایل"]');
    await search.waitForDisplayed();
    await search.setValue('سارا');
    await browser.keys('Enter');
    await (await u.labelled('کل مبلغ با کیف پول')).click();
    check((await valueOf(browser, 'pay-wallet')) === '25,000', 'the sale paid from the wallet');
    await (await u.labelled('حذف مشتری')).click();
    await waitFor('the wallet amount gone', async () => (await valueOf(browser, 'pay-wallet')) === '');
    await u.click('ثبت فروش');
    await waitFor('the refusal', async () => (await u.alert()).includes('مانده پرداخت نشده است'));
    const sales = (await call(browser, 'list_session_history', { from: 0, to: FOREVER, customerId: null, stationId: null })).filter((r) => r.stationId === null);
    check(sales.length === 0, `sold: ${JSON.stringify(sales)}`);
    const wallet = (await call(browser, 'list_customers')).find((c) => c.id === sara).balance;
    check(wallet === 100000, `the wallet: ${wallet}`);
  })
);

// Theme and interface scale as the operator leaves them, read on the next start of the page.
async function lookAs(browser, theme, scale) {
  await browser.execute(
    (t, s) => {
      localStorage.setItem('tally-hub-theme-v5', t);
      localStorage.setItem('tally-hub-scale', String(s));
      window.__e2eBeforeReload = true;
      location.hash = '#/';
      location.reload();
    },
    theme,
    scale
  );
  await waitFor('the reloaded board', () => browser.execute(() => !window.__e2eBeforeReload && document.querySelectorAll('[data-station]').length > 0));
  await sleep(500);
}

await test('figures beyond what the program takes are refused in their fields as typed, the primary button off', () =>
  pictureOnFailure(async () => {
    const home = freshHome('keys-bounds');
    runCli(home, 'list_customers', {});
    const billId = playOn(home, 'PS5 1');
    const browser = await openMain('keys-bounds', home, BUSY_BOARD);
    const u = ui(browser);
    const go = async (route, marker) => {
      await browser.execute((r) => (location.hash = r), route);
      await waitFor(`the page ${route}`, () => browser.execute((m) => !!document.querySelector(m), marker));
      await sleep(500);
    };
    const fieldValue = async (label) => (await u.field(label)).getValue();
    const enabled = async (text) => (await u.button(text)).isEnabled();
    const products = async () => (await call(browser, 'list_products')).length;

    for (const [theme, scale] of [
      ['dark', 100],
      ['light', 100],
      ['dark', 120],
      ['light', 120]
    ]) {
      await lookAs(browser, theme, scale);
      const tag = `${theme}${scale === 100 ? '' : `-${scale}`}`;

      await (await browser.$('//button[normalize-space()="تسویه"]')).click();
      await (await browser.$('#pay-cash')).click();
      await typeKeys(browser, '99999999999999999');
      check((await valueOf(browser, 'pay-cash')) === '99,999,999,999,999,999', `the typed amount changed: ${await valueOf(browser, 'pay-cash')}`);
      await waitFor('the hint beside the amount', () => browser.execute(() => document.body.textContent.includes('مبلغ نمی‌تواند بیشتر از 1,000,000,000,000,000 تومان باشد')));
      check(!(await enabled('ثبت تسویه')), 'the settlement stays on with a refused amount');
      await browser.keys('Enter');
      check((await call(browser, 'get_session', { sessionId: billId })).status === 'stopped', 'Enter on a refused amount settled');
      await shot(`keys-settlement-refused-${tag}.png`);
      await u.escape();
      await u.click('بستن بدون ثبت', '//*[@role="alertdialog"]');
      await u.closed('تسویه صورت‌حساب');

      await (await u.labelled('صورت‌حساب PS5 1', '')).click();
      await u.button('ثبت پرداخت');
      await shot(`keys-station-${tag}.png`);
      await u.escape();
      await waitFor('the station dialog closed', () => browser.execute(() => !document.querySelector('[role=dialog]')));

      await u.click('فروش بوفه', '');
      await typeKeys(browser, 'نوشابه');
      await browser.keys('Enter');
      await u.click('ادامه و پرداخت (25,000)');
      await focusPlaced(browser, 'the counter sale');
      await shot(`keys-counter-sale-${tag}.png`);
      await u.escape();
      await u.click('بستن بدون ثبت', '//*[@role="alertdialog"]');

      await go('/buffet', '[data-page=buffet]');
      const before = await products();
      await u.click('کالای جدید', '');
      await u.type(await u.field('نام کالا'), 'آب معدنی');
      await u.type(await u.field('کد کالا (خالی = خودکار)'), '9007199254740993');
      await u.type(await u.field('قیمت فروش'), '99999999999999999');
      check((await fieldValue('کد کالا (خالی = خودکار)')) === '9007199254740993', `the code changed: ${await fieldValue('کد کالا (خالی = خودکار)')}`);
      check((await fieldValue('قیمت فروش')) === '99,999,999,999,999,999', `the price changed: ${await fieldValue('قیمت فروش')}`);
      const texts = await browser.execute(() => document.querySelector('[role=dialog]').textContent);
      check(texts.includes('عدد نباید بیشتر از 1,000,000,000,000 باشد') && texts.includes('مبلغ نمی‌تواند بیشتر از'), `the hints: ${texts}`);
      check(!(await enabled('ذخیره')), 'the save stays on with refused figures');
      await shot(`keys-product-refused-${tag}.png`);
      await (await u.field('کد کالا (خالی = خودکار)')).click();
      await browser.keys('Backspace');
      check((await fieldValue('کد کالا (خالی = خودکار)')) === '', 'the code selected on its click and emptied');
      check(!(await enabled('ذخیره')), 'the save is on while the price is still refused');
      await u.type(await u.field('قیمت فروش'), '15000');
      await waitFor('the save on again', () => enabled('ذخیره'));
      await u.escape();
      await u.click('بستن بدون ثبت', '//*[@role="alertdialog"]');
      check((await products()) === before, 'a product was saved');

      await go('/customers', '[data-page=customers]');
      await u.click('مشتری جدید', '');
      await u.type(await u.field('نام'), 'علی');
      await u.type(await u.field('کد اشتراک (خالی = خودکار)'), '1000000000001');
      check((await fieldValue('کد اشتراک (خالی = خودکار)')) === '1000000000001', 'the member code changed');
      check(!(await enabled('ذخیره')), 'the save stays on with a refused code');
      await shot(`keys-customer-refused-${tag}.png`);
      await u.escape();
      await u.click('بستن بدون ثبت', '//*[@role="alertdialog"]');
      await go('/', '[data-station]');
    }
    check((await call(browser, 'list_customers')).length === 0, 'a member was saved');
  })
);

if (import.meta.url === pathToFileURL(process.argv[1]).href) process.exit(summary());
