// End-to-end cases of the venue-record pages (customers, buffet, stations settings, game
// settings) in the real program: each path is driven through the page and then checked
// against the program's own lists; a double click on a submitting button records one change.
// Run by run.mjs, which prints the closing line.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import {
  HEADER_SHOWN,
  allFacesIn,
  boardReached,
  check,
  closeButton,
  cleanups,
  cli,
  DEFAULT_NAME,
  drive,
  freshHome,
  invoke,
  MAIN_SIZE,
  program,
  screenshot,
  shown,
  sleep,
  switchToPage,
  test,
  textsCut,
  waitFor,
  setTheme
} from './harness.mjs';

let lastHome = null;

// TALLYHUB_E2E_CASE=buffet runs only the cases whose name holds that word.
const only = (name, body) =>
  !process.env.TALLYHUB_E2E_CASE || name.includes(process.env.TALLYHUB_E2E_CASE) ? test(name, body) : undefined;

const mainWindow = () => shown().find((w) => w.size === MAIN_SIZE);

// Holds the game settings page's autosave pause (400 ms) for ten minutes until released, so a
// check that the leaving or the closing sends a waiting change never races its timer on a busy
// machine. The hold lives in the page, across its routes: release it before a later check that
// waits for an autosave.
const holdAutosave = (browser) =>
  browser.execute(() => {
    const original = window.setTimeout;
    window.__e2eSetTimeout = original;
    window.setTimeout = (f, ms, ...rest) => original(f, ms === 400 ? 600000 : ms, ...rest);
  });
const releaseAutosave = (browser) =>
  browser.execute(() => {
    if (window.__e2eSetTimeout) window.setTimeout = window.__e2eSetTimeout;
  });

async function openMain(name) {
  const home = freshHome(name);
  lastHome = home;
  const browser = await drive(name, home.env);
  // A shared machine may start the program slowly.
  await waitFor('main shown', () => shown().some((w) => w.size === MAIN_SIZE && w.title === DEFAULT_NAME), 45000);
  await switchToPage(browser, 'index.html', HEADER_SHOWN);
  return browser;
}

// An address set while the router is still finishing the last change can be written over by
// it (seen right after a page went away); then the address is set once more.
async function go(browser, route, marker) {
  const there = () => browser.execute((m) => !!document.querySelector(m), marker);
  for (let attempt = 0; attempt < 2; attempt++) {
    await browser.execute((r) => (location.hash = r), route);
    try {
      await waitFor(`the page ${route}`, there, 8000);
      return;
    } catch {
      await browser.execute(() => (location.hash = '/'));
      await boardReached(browser);
    }
  }
  const seen = await browser.execute(() => [location.hash, document.querySelector('main')?.innerText.slice(0, 300)]);
  throw new Error(`the page ${route} did not show: ${JSON.stringify(seen)}`);
}

async function call(browser, cmd, args = {}) {
  const r = await invoke(browser, cmd, args);
  check(!('failure' in r), `${cmd}: ${r.failure}`);
  return r.value;
}

// The open dialog, or the page when none is open (or when `page` asks for it). The pages run
// no script text of ours (their policy allows no eval): each call names what it looks in.
const DIALOG = 'dialog';
const PAGE = 'page';

/** Types into the field labelled `label` (the n-th of that label) in the open dialog or page. */
async function fill(browser, label, value, n = 0) {
  const id = await waitFor(`the field "${label}"`, () =>
    browser.execute(
      (scope, l, i) => {
        const root =
          (scope === 'dialog' && document.querySelector('[role=dialog],[role=alertdialog]')) || document;
        const labels = [...root.querySelectorAll('label')].filter((x) => x.textContent.trim() === l);
        return labels[i] ? labels[i].htmlFor : null;
      },
      DIALOG,
      label,
      n
    )
  );
  const el = await browser.$(`[id="${id}"]`);
  await el.clearValue();
  await el.setValue(value);
}

/**
 * Clicks the button whose text (or accessible name) is `text`; `twice` clicks it two times in
 * one task, as a double click does before the page can redraw. `n` picks among equals.
 */
async function press(browser, text, { twice = false, n = 0, inPage = false, trigger = false } = {}) {
  return waitFor(`the button "${text}"`, () =>
    browser.execute(
      (scope, t, both, i, trig) => {
        const root =
          (scope === 'dialog' && document.querySelector('[role=dialog],[role=alertdialog]')) || document;
        if (trig) {
          // A drop-down's trigger, found by its field label.
          const l = [...root.querySelectorAll('label')].find((x) => x.textContent.trim() === t);
          const b = l && (document.getElementById(l.htmlFor) || l.parentElement.querySelector('button'));
          if (!b) return false;
          b.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, pointerType: 'mouse', button: 0 }));
          b.click();
          return true;
        }
        const all = [...root.querySelectorAll('button')].filter(
          (b) => (b.textContent.trim() === t || b.getAttribute('aria-label') === t || b.title === t) && !b.disabled
        );
        const b = all[i];
        if (!b) return false;
        b.click();
        if (both) b.click();
        return true;
      },
      inPage ? PAGE : DIALOG,
      text,
      twice,
      n,
      trigger
    )
  );
}

const dialogTitle = (browser) =>
  browser.execute(() => {
    const d = document.querySelector('[role=dialog],[role=alertdialog]');
    return d ? (d.querySelector('[data-dialog-title],[data-alert-dialog-title]')?.textContent.trim() ?? '') : null;
  });

const noDialog = (browser) => waitFor('the dialog to close', async () => (await dialogTitle(browser)) === null);

const pageText = (browser) => browser.execute(() => document.body.innerText);


/** The main window in both themes; the page is left dark. */
async function shots(browser, name) {
  const w = mainWindow();
  const crop = { x: w.x, y: w.y, width: 1280, height: 800 };
  await sleep(500);
  screenshot(`records-${name}-dark.png`, crop);
  await setTheme(browser, 'light');
  await sleep(500);
  screenshot(`records-${name}-light.png`, crop);
  await setTheme(browser, 'dark');
}

/** As `shots`, and again at an interface scale of 120 % (the root size the scale sets). */
async function shotsAlsoLarge(browser, name) {
  await shots(browser, name);
  const was = await browser.execute(() => {
    const before = document.documentElement.style.fontSize;
    document.documentElement.style.fontSize = '19.2px';
    return before;
  });
  await shots(browser, `${name}-120`);
  await browser.execute((v) => (document.documentElement.style.fontSize = v), was);
}

// ---------------------------------------------------------------------------------------------

await only('customers: add one, charge the wallet, see the charge and a bill in the history', async () => {
  const browser = await openMain('records-customers');
  await go(browser, '/customers', '[data-page=customers]');
  await shots(browser, 'customers-empty');

  await press(browser, 'مشتری جدید');
  await waitFor('the new-customer dialog', async () => (await dialogTitle(browser)) === 'مشتری جدید');
  await fill(browser, 'نام', 'سارا');
  await fill(browser, 'نام خانوادگی', 'احمدی');
  await fill(browser, 'موبایل', '0912 345 6789');
  await fill(browser, 'ماه', '7');
  await fill(browser, 'توضیحات', 'مشتری ثابت');
  await shots(browser, 'customer-edit');
  await press(browser, 'ذخیره', { twice: true });
  await noDialog(browser);
  let list = await call(browser, 'list_customers');
  check(list.length === 1, `one customer expected after a double click: ${JSON.stringify(list)}`);
  const c = list[0];
  check(
    c.firstName === 'سارا' && c.code === 100 && c.phone === '09123456789' && c.birthMonth === 7 && c.birthYear === null,
    `stored customer: ${JSON.stringify(c)}`
  );
  await waitFor('the row', async () => (await pageText(browser)).includes('سارا احمدی'));

  await press(browser, 'شارژ', { inPage: true });
  await waitFor('the charge dialog', async () => (await dialogTitle(browser)) === 'شارژ کیف پول — سارا احمدی');
  await fill(browser, 'مبلغ شارژ (دریافتی)', '50000');
  await fill(browser, 'شارژ هدیه (رایگان)', '5000');
  await press(browser, 'کارت‌خوان');
  await shots(browser, 'customer-charge');
  await press(browser, 'ثبت شارژ', { twice: true });
  await noDialog(browser);
  const wallet = await call(browser, 'list_wallet_transactions', {
    customerId: c.id
  });
  check(
    wallet.length === 2 &&
      wallet.some((t) => t.kind === 'charge' && t.amount === 50000 && t.method === 'card') &&
      wallet.some((t) => t.kind === 'gift' && t.amount === 5000),
    `one charge expected after a double click: ${JSON.stringify(wallet)}`
  );

  // A counter sale for the customer is a bill of its history.
  const products = await call(browser, 'list_products');
  const p = products.find((x) => x.stock > 0);
  await call(browser, 'counter_sale', {
    input: {
      customerId: c.id,
      note: '',
      items: [{ kind: 'product', refId: p.id, quantity: 1 }],
      settle: {
        payments: [{ method: 'cash', amount: p.salePrice }],
        discountAmount: 0,
        applyRounding: false,
        leaveDebt: false
      }
    }
  });
  await press(browser, 'سابقه', { inPage: true });
  await waitFor('the history with one bill', async () => (await pageText(browser)).includes('بازی‌ها (1)'));
  const bills = await pageText(browser);
  check(bills.includes('فروش بوفه') && bills.includes('تسویه'), `history bills: ${bills}`);
  await shots(browser, 'customer-history-bills');
  await press(browser, 'گردش کیف پول (2)');
  await waitFor('the wallet rows', async () => (await pageText(browser)).includes('+50,000'));
  const moves = await pageText(browser);
  check(moves.includes('شارژ (کارت‌خوان)') && moves.includes('+5,000'), `history wallet: ${moves}`);
  await shots(browser, 'customer-history-wallet');
  await press(browser, 'بستن');
  await noDialog(browser);
  await waitFor('the balance in the table', async () => (await pageText(browser)).includes('55,000'));
  await shots(browser, 'customers');

  // Removal cannot succeed while the wallet holds money: the question says why and offers
  // closing only; nothing is removed.
  await press(browser, 'حذف', { inPage: true });
  await waitFor('the question', async () => (await dialogTitle(browser)) !== null);
  const asked = await browser.execute(() => {
    const d = document.querySelector('[role=alertdialog]');
    return { text: d.textContent, buttons: [...d.querySelectorAll('button')].map((b) => b.textContent.trim()) };
  });
  check(
    asked.text.includes('55,000 تومان موجودی در کیف پول دارد؛ پیش از حذف، حسابش را تسویه کنید.') && JSON.stringify(asked.buttons) === '["بستن"]',
    `the removal question for a wallet not settled: ${JSON.stringify(asked)}`
  );
  await press(browser, 'بستن');
  await noDialog(browser);
  list = await call(browser, 'list_customers');
  check(list.length === 1, 'the customer was removed');
});

// A quick second Enter, or a held one, after Enter saved and closed a dialog reaches nothing
// beneath: the dialog does not open again and the save is written once.
await only('customers and buffet: Enter twice or held on a save writes once and opens nothing', async () => {
  const browser = await openMain('records-enter');
  // Real key presses, 120 ms apart; "held" presses the key down again before its release.
  const enterTwice = (held) =>
    held
      ? browser.action('key').down('\uE007').pause(120).down('\uE007').pause(120).down('\uE007').up('\uE007').perform()
      : browser.action('key').down('\uE007').up('\uE007').pause(120).down('\uE007').up('\uE007').perform();
  // The page's clock once the keys are done: the check reads once the double-click time is past.
  const stamp = () => browser.execute(() => (window.__e2eKeyAt = performance.now()));
  // The operator opens the dialog from its button by the keyboard, so focus goes back to that
  // button when the dialog closes.
  const openByKey = async (text) => {
    await waitFor(`the button "${text}"`, () =>
      browser.execute((t) => {
        const b = [...document.querySelectorAll('main button')].find((x) => x.textContent.trim() === t && !x.disabled);
        b?.focus();
        return !!b && document.activeElement === b;
      }, text)
    );
    await browser.keys('Enter');
  };
  const settledKeys = () => waitFor('the double-click time passed', () => browser.execute(() => performance.now() - window.__e2eKeyAt > 450));
  await go(browser, '/customers', '[data-page=customers]');
  for (const held of [false, true]) {
    const name = held ? 'نگار' : 'مهسا';
    await openByKey('مشتری جدید');
    await waitFor('the new-customer dialog', async () => (await dialogTitle(browser)) === 'مشتری جدید');
    await fill(browser, 'نام', name);
    await fill(browser, 'موبایل', held ? '09120000002' : '09120000001');
    await enterTwice(held);
    await stamp();
    await waitFor(`${name} saved`, async () => (await call(browser, 'list_customers')).some((c) => c.firstName === name));
    await settledKeys();
    check((await dialogTitle(browser)) === null, `a dialog after Enter ${held ? 'held' : 'twice'} on the new customer: ${await dialogTitle(browser)}`);
    const same = (await call(browser, 'list_customers')).filter((c) => c.firstName === name);
    check(same.length === 1, `customers ${name} after Enter ${held ? 'held' : 'twice'}: ${same.length}`);
  }

  const customer = (await call(browser, 'list_customers')).find((c) => c.firstName === 'مهسا');
  await waitFor('the row of مهسا', async () => (await pageText(browser)).includes('مهسا'));
  for (const held of [false, true]) {
    const n = (await call(browser, 'list_customers')).findIndex((c) => c.id === customer.id);
    await openByKey('شارژ');
    await waitFor('the charge dialog', async () => ((await dialogTitle(browser)) ?? '').startsWith('شارژ کیف پول — '));
    const title = await dialogTitle(browser);
    await fill(browser, 'مبلغ شارژ (دریافتی)', '20000');
    const before = (await call(browser, 'list_customers')).find((c) => title.endsWith(c.firstName + ' ' + c.lastName) || title.endsWith(c.firstName));
    const walletBefore = (await call(browser, 'list_wallet_transactions', { customerId: before.id })).length;
    await enterTwice(held);
    await stamp();
    await waitFor('the charge written', async () => (await call(browser, 'list_wallet_transactions', { customerId: before.id })).length > walletBefore);
    await settledKeys();
    check((await dialogTitle(browser)) === null, `a dialog after Enter ${held ? 'held' : 'twice'} on the charge: ${await dialogTitle(browser)} (${n})`);
    const rows = await call(browser, 'list_wallet_transactions', { customerId: before.id });
    check(rows.length === walletBefore + 1, `wallet rows after Enter ${held ? 'held' : 'twice'} on the charge: ${walletBefore} → ${rows.length}`);
  }

  await go(browser, '/buffet', '[data-page=buffet]');
  const product = (await call(browser, 'list_products'))[0];
  await browser.$('[aria-label="جستجوی کالا"]').setValue(String(product.code));
  await waitFor('the search', async () => (await browser.$$('tbody tr')).length === 1);
  let stock = product.stock;
  for (const held of [false, true]) {
    await openByKey('خرید');
    await waitFor('the purchase dialog', async () => ((await dialogTitle(browser)) ?? '').startsWith('خرید — '));
    await fill(browser, 'تعداد خریداری‌شده', '3');
    await enterTwice(held);
    await stamp();
    await waitFor('the purchase written', async () => (await call(browser, 'list_products')).find((p) => p.id === product.id).stock > stock);
    await settledKeys();
    check((await dialogTitle(browser)) === null, `a dialog after Enter ${held ? 'held' : 'twice'} on the purchase: ${await dialogTitle(browser)}`);
    const now = (await call(browser, 'list_products')).find((p) => p.id === product.id).stock;
    check(now === stock + 3, `stock after Enter ${held ? 'held' : 'twice'} on a purchase of 3: ${stock} → ${now}`);
    stock = now;
  }
});

/** Picks `option` in the drop-down labelled `label` of the open dialog or page. */
async function choose(browser, label, option) {
  const id = await waitFor(`the drop-down "${label}"`, () =>
    browser.execute(
      (scope, l) => {
        const root =
          (scope === 'dialog' && document.querySelector('[role=dialog],[role=alertdialog]')) || document;
        const lab = [...root.querySelectorAll('label')].find((x) => x.textContent.trim() === l);
        return lab ? lab.htmlFor : null;
      },
      DIALOG,
      label
    )
  );
  await (await browser.$(`[id="${id}"]`)).click();
  const items = await waitFor(`the option "${option}"`, async () => {
    for (const item of await browser.$$('[role=option]')) if ((await item.getText()).trim() === option) return item;
    return false;
  });
  await items.click();
  await waitFor('the list to close', () => browser.execute(() => !document.querySelector('[role=option]')));
}

// The rows drawn at the moment: the spacers that stand for the others left out.
const drawnRows = (browser, scope) =>
  browser.execute(
    (sc) => [...document.querySelectorAll(`${sc} tbody tr:not([data-spacer])`)].map((tr) => tr.children[0].textContent.trim()),
    scope
  );

await only('customers: a venue of 250 members draws the rows on screen, scrolls, searches and picks by keyboard', async () => {
  const browser = await openMain('records-many');
  // 250 members, and 120 wallet moves of the first, saved through the bridge.
  await browser.execute(() => {
    window.__made = null;
    const save = (i) =>
      window.__TALLYHUB__.invoke('save_customer', {
        input: { id: null, code: 0, firstName: 'عضو', lastName: String(i), phone: `0912${1000000 + i}`, note: '', address: '' }
      });
    (async () => {
      for (let i = 1; i <= 250; i += 25) await Promise.all(Array.from({ length: 25 }, (_, k) => save(i + k)));
      window.__made = true;
    })();
  });
  await waitFor('250 members saved', () => browser.execute(() => window.__made), 60000);
  const list = await call(browser, 'list_customers');
  check(list.length === 250, `members: ${list.length}`);
  const first = list[0];
  await browser.execute((id) => {
    window.__charged = null;
    (async () => {
      for (let i = 1; i <= 120; i++)
        await window.__TALLYHUB__.invoke('charge_wallet', { customerId: id, amount: 1000 * i, giftAmount: 0, method: 'cash', note: '' });
      window.__charged = true;
    })();
  }, first.id);
  await waitFor('120 charges', () => browser.execute(() => window.__charged), 60000);
  const wallet = await call(browser, 'list_wallet_transactions', { customerId: first.id });
  const lastMove = `+${wallet.at(-1).amount.toLocaleString('en-US')}`;
  const byCode = [...list].sort((a, b) => a.code - b.code);
  const named = (n) => list.find((c) => c.lastName === String(n));

  await go(browser, '/customers', '[data-page=customers]');
  await waitFor('the count card', async () => (await pageText(browser)).includes('250'));
  let codes = await waitFor('rows drawn', async () => {
    const c = await drawnRows(browser, '[data-page=customers]');
    return c.length > 5 && c;
  });
  check(codes.length < 60, `only the rows on screen are drawn: ${codes.length}`);
  check(codes[0] === String(list[0].code) && codes[1] === String(list[1].code), `first rows: ${codes.slice(0, 3)}`);

  // Scrolled to the end, the last members are drawn, under the same columns as the header.
  // Rows measured as they come in may make the list taller than first estimated: as an operator
  // would, it is scrolled to the end again until the end stays put.
  await waitFor('the last member drawn', async () => {
    await browser.execute(() => {
      const main = document.querySelector('[data-main-area]');
      main.scrollTop = main.scrollHeight;
    });
    return (await drawnRows(browser, '[data-page=customers]')).at(-1) === String(list.at(-1).code);
  });
  const columns = await browser.execute(() => {
    const table = document.querySelector('[data-page=customers] table');
    const heads = [...table.querySelectorAll('thead th')].map((th) => th.getBoundingClientRect());
    const row = [...table.querySelectorAll('tbody tr:not([data-spacer])')].at(-1);
    const cells = [...row.children].map((td) => td.getBoundingClientRect());
    return heads.map((h, i) => [Math.round(h.left), Math.round(h.right), Math.round(cells[i].left), Math.round(cells[i].right)]);
  });
  check(columns.every(([a, b, c, d]) => a === c && b === d), `header and cells line up: ${JSON.stringify(columns)}`);
  const rtl = columns[0][0] > columns.at(-1)[0];
  check(rtl, `the code column stands at the right: ${JSON.stringify(columns)}`);
  await shots(browser, 'customers-many-end');

  // A search draws its one match; clearing it brings the list back from the top.
  await browser.execute(() => (document.querySelector('[data-main-area]').scrollTop = 0));
  const search = await browser.$('input[placeholder="نام، کد یا موبایل"]');
  await search.setValue('عضو 137');
  await waitFor('one match', async () => JSON.stringify(await drawnRows(browser, '[data-page=customers]')) === JSON.stringify([String(named(137).code)]));
  await search.clearValue();
  await browser.execute(() => {
    const input = document.querySelector('input[placeholder="نام، کد یا موبایل"]');
    input.value = '';
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  codes = await waitFor('the list back', async () => {
    const c = await drawnRows(browser, '[data-page=customers]');
    return c.length > 5 && c[0] === String(list[0].code) && c;
  });

  // The history's 120 wallet moves: a part drawn, the oldest reached by scrolling the dialog.
  await waitFor('the history button', () =>
    browser.execute(() => {
      const b = [...document.querySelectorAll('[data-page=customers] tbody tr')][0]?.querySelectorAll('button')[1];
      if (!b || b.textContent.trim() !== 'سابقه') return false;
      b.click();
      return true;
    })
  );
  await waitFor('the wallet tab', async () => (await pageText(browser)).includes('گردش کیف پول (120)'));
  await press(browser, 'گردش کیف پول (120)');
  const moves = () => browser.execute(() => [...document.querySelectorAll('[data-wallet-list] li:not([data-spacer])')].map((li) => li.textContent.replace(/\s+/g, ' ').trim()));
  const top = await waitFor('wallet rows', async () => ((await moves()).length > 3 ? await moves() : false));
  check(top.length < 60, `only the moves on screen are drawn: ${top.length}`);
  await shots(browser, 'customer-history-many');
  await browser.execute(() => {
    const box = document.querySelector('[data-wallet-list]').closest('.overflow-y-auto');
    box.scrollTop = box.scrollHeight;
  });
  await waitFor('the last move drawn', async () => (await moves()).at(-1)?.includes(lastMove));
  await press(browser, 'بستن');
  await noDialog(browser);

  // The customer picker: 200 of 250 listed; the arrow keys wrap and scroll, Enter picks.
  await go(browser, '/buffet', '[data-page=buffet]');
  await press(browser, 'فروش بوفه', { inPage: true });
  await waitFor('the counter-sale dialog', async () => (await dialogTitle(browser)) === 'فروش بوفه');
  await waitFor('a tile', () =>
    browser.execute(() => {
      const tile = [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.includes('موجودی') && !b.disabled);
      tile?.click();
      return !!tile;
    })
  );
  await waitFor('to the payment', () =>
    browser.execute(() => {
      const b = [...document.querySelectorAll('[role=dialog] button')].find((x) => x.textContent.trim().startsWith('ادامه و پرداخت') && !x.disabled);
      b?.click();
      return !!b;
    })
  );
  await press(browser, 'انتخاب مشتری');
  const field = await browser.$('input[placeholder="جستجو با کد، نام یا موبایل"]');
  await field.waitForDisplayed();
  await waitFor('the hidden count', async () => (await pageText(browser)).includes('50 مشتری دیگر — برای دیدنشان جستجو کنید.'));
  const options = () => browser.execute(() => document.querySelectorAll('[role=option]').length);
  check((await options()) < 60, `only the options on screen are drawn: ${await options()}`);
  const selected = () =>
    browser.execute(() => {
      const o = document.querySelector('[role=option][aria-selected=true]');
      if (!o) return null;
      const box = o.closest('[role=listbox]').getBoundingClientRect();
      const r = o.getBoundingClientRect();
      return { row: Number(o.dataset.row), text: o.textContent, inView: r.top >= box.top - 1 && r.bottom <= box.bottom + 1 };
    });
  // The pointer away from the list: the rows moving under a resting pointer would take the
  // highlight (the mouse moves it too).
  await browser.action('pointer').move({ x: 2, y: 2, origin: 'viewport' }).perform();
  await browser.keys('ArrowUp');
  const last = await waitFor('the last shown row highlighted and in view', async () => {
    const s = await selected();
    return s && s.row === 199 && s.inView && s;
  });
  check(last.text.includes(String(byCode[199].code)), `row 199 is the 200th member by code: ${last.text}`);
  await shots(browser, 'customer-picker-many');
  await browser.keys('ArrowDown');
  await waitFor('back to the first row', async () => {
    const s = await selected();
    return s && s.row === 0 && s.inView;
  });
  await browser.keys('ArrowUp');
  await waitFor('the last row again', async () => (await selected())?.row === 199);
  await browser.keys('Enter');
  await waitFor('the member chosen', () =>
    browser.execute(
      (label) => !!document.querySelector(`[aria-label="${label}"]`),
      `مشتری: ${byCode[199].firstName} ${byCode[199].lastName} (${byCode[199].code}) — تغییر`
    )
  );
});

await only('buffet: add a category and a product, buy stock, count it', async () => {
  const browser = await openMain('records-buffet');
  await go(browser, '/buffet', '[data-page=buffet]');
  await waitFor('the starter products', async () => (await pageText(browser)).includes('فروش رفته'));
  await shots(browser, 'buffet');

  await press(browser, 'دسته‌ها');
  await waitFor('the categories dialog', async () => (await dialogTitle(browser)) === 'دسته‌های بوفه');
  const el = await browser.$('[aria-label="نام دسته جدید"]');
  await el.setValue('نوشیدنی گرم');
  await press(browser, 'افزودن', { twice: true });
  await waitFor('the field to empty', () =>
    browser.execute(() => document.querySelector('[aria-label="نام دسته جدید"]').value === '')
  );
  const categories = await call(browser, 'list_product_categories');
  const hot = categories.filter((c) => c.name === 'نوشیدنی گرم');
  check(hot.length === 1, `one category expected after a double click: ${JSON.stringify(categories)}`);
  await waitFor('the new category listed', async () => (await pageText(browser)).includes('نوشیدنی گرم'));
  await shots(browser, 'buffet-categories');
  await press(browser, 'بستن');
  await noDialog(browser);

  await press(browser, 'کالای جدید');
  await waitFor('the product dialog', async () => (await dialogTitle(browser)) === 'کالای جدید');
  await fill(browser, 'نام کالا', 'چای ماسالا');
  await choose(browser, 'دسته', 'نوشیدنی گرم');
  await fill(browser, 'قیمت خرید', '12000');
  await fill(browser, 'قیمت فروش', '30000');
  await fill(browser, 'موجودی اولیه', '4');
  await shots(browser, 'buffet-product');
  await press(browser, 'ذخیره', { twice: true });
  await noDialog(browser);
  let list = await call(browser, 'list_products');
  const made = list.filter((p) => p.name === 'چای ماسالا');
  check(made.length === 1, `one product expected after a double click: ${JSON.stringify(made)}`);
  const tea = made[0];
  check(
    tea.categoryId === hot[0].id && tea.costPrice === 12000 && tea.salePrice === 30000 && tea.stock === 4 && tea.code >= 100,
    `stored product: ${JSON.stringify(tea)}`
  );

  // Only the new product by its exact code; its stock of 4 shows in the warning colour.
  await browser.$('[aria-label="جستجوی کالا"]').setValue(String(tea.code));
  await waitFor('the search', async () => (await browser.$$('tbody tr')).length === 1);
  const tone = await browser.execute(() => document.querySelector('[data-stock-tone]').dataset.stockTone);
  check(tone === 'low', `stock tone of 4: ${tone}`);

  await press(browser, 'خرید', { inPage: true });
  await waitFor('the purchase dialog', async () => (await dialogTitle(browser)) === 'خرید — چای ماسالا');
  await fill(browser, 'تعداد خریداری‌شده', '10');
  await fill(browser, 'قیمت خرید هر عدد', '14000');
  await shots(browser, 'buffet-purchase');
  await press(browser, 'ثبت', { twice: true });
  await noDialog(browser);
  list = await call(browser, 'list_products');
  let now = list.find((p) => p.id === tea.id);
  check(now.stock === 14 && now.costPrice === 14000, `after one purchase of 10: ${JSON.stringify(now)}`);

  await press(browser, 'شمارش موجودی', { inPage: true });
  await waitFor('the count dialog', async () => (await dialogTitle(browser)) === 'شمارش موجودی — چای ماسالا');
  await fill(browser, 'موجودی شمارش‌شده', '11');
  await shots(browser, 'buffet-count');
  await press(browser, 'ثبت', { twice: true });
  await noDialog(browser);
  list = await call(browser, 'list_products');
  now = list.find((p) => p.id === tea.id);
  check(now.stock === 11, `after the count: ${JSON.stringify(now)}`);
  await waitFor('the counted stock shown', async () =>
    browser.execute(() => document.querySelector('[data-stock-tone]')?.textContent.trim() === '11')
  );

  // The counter sale opens from the toolbar.
  await press(browser, 'فروش بوفه', { inPage: true });
  await waitFor('the counter-sale dialog', async () => (await dialogTitle(browser)) === 'فروش بوفه');
  await shots(browser, 'buffet-counter-sale');
  await press(browser, 'بستن');
  await noDialog(browser);
});

/** Types the prices of the type editor's tariff rows: [hourly, special] per row. */
async function fillRows(browser, prices) {
  const rows = await browser.$$('[role=dialog] tbody tr');
  check(rows.length === prices.length, `${rows.length} tariff rows, expected ${prices.length}`);
  for (let i = 0; i < rows.length; i++) {
    const inputs = await rows[i].$$('input');
    for (let k = 0; k < prices[i].length; k++) {
      await inputs[k + 1].clearValue();
      await inputs[k + 1].setValue(String(prices[i][k]));
    }
  }
}

async function pickTime(browser, label, hour, minute) {
  const trigger = await waitFor(`the time picker "${label}"`, async () => {
    for (const b of await browser.$$('[role=dialog] button')) {
      const t = (await b.getText()).trim();
      if (t.startsWith(label) && /(\d\d:\d\d|--:--)$/.test(t)) return b;
    }
    return false;
  });
  await trigger.click();
  // The panel's two columns: hours, then minutes.
  const pick = (column, n) =>
    waitFor(`the time ${n}`, () =>
      browser.execute(
        (c, x) => {
          const col = document.querySelectorAll('[data-popover-content] .grid > div')[c];
          const b = col && [...col.querySelectorAll('button')].find((y) => y.textContent.trim() === x);
          if (!b) return false;
          b.click();
          return true;
        },
        column,
        n
      )
    );
  await pick(0, hour);
  await pick(1, minute);
  return trigger;
}

await only(
  'stations settings: a type from a preset with 4 stations and special hours across midnight; edit a tariff; add and delete a station',
  async () => {
    const browser = await openMain('records-stations');
    // Start from an empty venue: the starter types go (they have no stations on a new database).
    for (const t of await call(browser, 'list_station_types')) {
      for (const s of (await call(browser, 'list_stations')).filter((x) => x.stationTypeId === t.id))
        await call(browser, 'delete_station', { id: s.id });
      await call(browser, 'delete_station_type', { id: t.id });
    }
    await go(browser, '/settings/stations', '[data-page=stations-settings]');
    await waitFor('the empty state', async () => (await pageText(browser)).includes('هنوز چیزی تعریف نشده است'));
    await shots(browser, 'stations-empty');

    await press(browser, 'ساخت اولین نوع');
    await waitFor('the type editor', async () => (await dialogTitle(browser)) === 'نوع دستگاه جدید');
    await press(browser, 'PS4');
    for (let i = 0; i < 3; i++) await press(browser, 'یکی بیشتر');
    await press(browser, 'قیمت متفاوت در ساعات خاص');
    const from = await pickTime(browser, 'از', '22', '00');
    await shots(browser, 'stations-time-picker');
    await press(browser, 'تأیید', { inPage: true });
    await pickTime(browser, 'تا', '02', '30');
    await press(browser, 'تأیید', { inPage: true });
    await fillRows(browser, [
      [80000, 100000],
      [120000, 150000],
      [150000, 180000],
      [180000, 220000]
    ]);
    // An attempt with a price missing lists the problem and sends nothing.
    await press(browser, 'ردیف قیمت');
    await press(browser, 'ساخت با 4 ایستگاه');
    await waitFor('the problems', async () => (await pageText(browser)).includes('• هر ردیف قیمت یک عنوان لازم دارد'));
    await shots(browser, 'stations-type-editor');
    check((await call(browser, 'list_station_types')).length === 0, 'a type was saved with problems');
    await press(browser, 'حذف ردیف', { n: 4 });
    await press(browser, 'ساخت با 4 ایستگاه', { twice: true });
    await noDialog(browser);

    let types = await call(browser, 'list_station_types');
    check(types.length === 1, `one type expected after a double click: ${JSON.stringify(types)}`);
    const t = types[0];
    check(
      t.name === 'PS4' && t.icon === 'gamepad' && t.specialEnabled && t.specialStartMinute === 1320 && t.specialEndMinute === 150,
      `stored type: ${JSON.stringify(t)}`
    );
    check(
      JSON.stringify(t.modes.map((m) => [m.name, m.hourlyPrice, m.specialHourlyPrice])) ===
        JSON.stringify([
          ['یک نفره', 80000, 100000],
          ['دو نفره', 120000, 150000],
          ['سه نفره', 150000, 180000],
          ['چهار نفره', 180000, 220000]
        ]),
      `stored modes: ${JSON.stringify(t.modes)}`
    );
    let stations = await call(browser, 'list_stations');
    check(
      JSON.stringify(stations.map((s) => `${s.number}:${s.name}`)) ===
        JSON.stringify(['1:PS4 1', '2:PS4 2', '3:PS4 3', '4:PS4 4']),
      `stored stations: ${JSON.stringify(stations)}`
    );

    // Edit one tariff.
    await press(browser, 'ویرایش قیمت‌ها', { inPage: true });
    await waitFor('the editor of PS4', async () => (await dialogTitle(browser)) === 'ویرایش «PS4»');
    await fillRows(browser, [
      [90000, 100000],
      [120000, 150000],
      [150000, 180000],
      [180000, 220000]
    ]);
    await press(browser, 'ذخیره', { twice: true });
    await noDialog(browser);
    types = await call(browser, 'list_station_types');
    check(
      types.length === 1 && types[0].modes[0].hourlyPrice === 90000 && types[0].modes[1].hourlyPrice === 120000,
      `after the edit: ${JSON.stringify(types)}`
    );

    // Add a station from the card: a double click adds one.
    await press(browser, 'ایستگاه', { inPage: true, twice: true });
    await waitFor('the fifth station', async () => (await call(browser, 'list_stations')).length >= 5);
    await sleep(500);
    stations = await call(browser, 'list_stations');
    check(
      stations.length === 5 && stations[4].name === 'PS4 5' && stations[4].number === 5,
      `after adding: ${JSON.stringify(stations)}`
    );
    await waitFor('the card shows it', async () => (await pageText(browser)).includes('PS4 5'));
    // A change made by one click says what it did.
    const addedToast = await waitFor('the toast of the new station', () =>
      browser.execute(() =>
        [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent.trim()).find((t) => t.startsWith('ایستگاه «'))
      )
    );
    check(addedToast === 'ایستگاه «PS4 5» با شماره 5 اضافه شد', `toast: ${addedToast}`);
    await shots(browser, 'stations');

    // Delete station 2 from its editor.
    const second = await waitFor('the button of PS4 2', async () => {
      for (const b of await browser.$$('button[title="ویرایش یا حذف"]')) if ((await b.getText()).includes('PS4 2')) return b;
      return false;
    });
    await second.click();
    await waitFor('the station editor', async () => (await dialogTitle(browser)) === 'ایستگاه «PS4 2»');
    await shots(browser, 'stations-station-editor');
    await press(browser, 'حذف');
    await waitFor('the confirm', async () => (await dialogTitle(browser)) === 'ایستگاه «PS4 2» حذف شود؟');
    await press(browser, 'حذف');
    await waitFor('the station gone', async () => (await call(browser, 'list_stations')).length === 4);
    stations = await call(browser, 'list_stations');
    check(!stations.some((s) => s.number === 2), `station 2 still there: ${JSON.stringify(stations)}`);
    void from;

    // A creation that fails half way: the second station is refused once. The retry saves the
    // same type again under its id and makes only the missing stations.
    const db = path.join(lastHome.dataDir, 'tallyhub.db');
    const sql = (q) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, q]);
    sql(
      "CREATE TRIGGER e2e_refuse BEFORE INSERT ON stations WHEN NEW.name = 'بیلیارد 2' BEGIN SELECT RAISE(ABORT, 'e2e refusal'); END;"
    );
    await press(browser, 'نوع جدید', { inPage: true });
    await waitFor('the type editor', async () => (await dialogTitle(browser)) === 'نوع دستگاه جدید');
    await press(browser, 'بیلیارد');
    await press(browser, 'یکی بیشتر');
    await press(browser, 'یکی بیشتر');
    await fillRows(browser, [[60000]]);
    await press(browser, 'ساخت با 3 ایستگاه');
    await waitFor('the refusal', async () => (await pageText(browser)).includes('e2e refusal'));
    check((await dialogTitle(browser)) === 'نوع دستگاه جدید', 'the editor closed after a failure');
    check(
      (await call(browser, 'list_stations')).filter((x) => x.name.startsWith('بیلیارد')).length === 1,
      'the first station was not kept'
    );
    sql('DROP TRIGGER e2e_refuse;');
    await press(browser, 'ساخت با 3 ایستگاه');
    await noDialog(browser);
    types = await call(browser, 'list_station_types');
    const billiard = types.filter((x) => x.name === 'بیلیارد');
    check(billiard.length === 1, `one billiard type expected: ${JSON.stringify(types)}`);
    const tables = (await call(browser, 'list_stations')).filter((x) => x.stationTypeId === billiard[0].id);
    check(
      JSON.stringify(tables.map((x) => `${x.number}:${x.name}`)) ===
        JSON.stringify(['1:بیلیارد 1', '2:بیلیارد 2', '3:بیلیارد 3']),
      `billiard stations after the retry: ${JSON.stringify(tables)}`
    );
  }
);

await only(
  'game settings: a rounding step changed just before leaving is stored; a service and a level are added; a failed load saves nothing',
  async () => {
    const browser = await openMain('records-game');
    const sql = (q) =>
      execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(lastHome.dataDir, 'tallyhub.db'), q], { encoding: 'utf8' });
    await go(browser, '/settings/game', '[data-page=game-settings][data-loaded=true]');
    await shots(browser, 'game-settings');

    // Minutes beyond a year are refused in the field: the value stays the last one this edit
    // accepted (60000, typed on the way to 600000; not the 5 from before the focus), and a
    // later change elsewhere on the page is stored with it.
    const typeInto = async (label, text) => {
      const el = await browser.$(`[aria-label="${label}"]`);
      await el.click();
      await browser.execute((e) => e.select(), el);
      await el.addValue(text);
      return el;
    };
    const warning = await typeInto('دقیقه هشدار', '600000');
    const refused = await browser.execute(() => {
      const f = document.querySelector('[aria-label="دقیقه هشدار"]');
      return { invalid: f.getAttribute('aria-invalid'), text: f.value, alert: f.parentElement.querySelector('[role=alert]')?.textContent.trim() };
    });
    check(
      refused.invalid === 'true' && refused.text === '600000' && refused.alert === 'عدد نباید بیشتر از 525,600 باشد',
      `the refused minutes: ${JSON.stringify(refused)}`
    );
    await shots(browser, 'game-settings-refused');
    await typeInto('مهلت تحویل کرایه', '90');
    const graced = await waitFor(
      'the grace stored',
      async () => {
        const s = await call(browser, 'get_game_settings');
        return s.rentalGraceMinutes === 90 ? s : false;
      }
    );
    check(graced.warningMinutes === 60000, `the last accepted minutes were kept: ${JSON.stringify(graced)}`);
    check((await warning.getValue()) === '60000', 'leaving the refused field shows the kept value');
    await typeInto('دقیقه هشدار', '525600');
    await waitFor('a year of warning stored', async () => (await call(browser, 'get_game_settings')).warningMinutes === 525600);
    const fits = await browser.execute(() => {
      const f = document.querySelector('[aria-label="دقیقه هشدار"]');
      return f.scrollWidth <= f.clientWidth;
    });
    check(fits, 'six digits fit the field');
    await typeInto('دقیقه هشدار', '5');
    await typeInto('مهلت تحویل کرایه', '60');
    await waitFor('the settings back', async () => {
      const s = await call(browser, 'get_game_settings');
      return s.warningMinutes === 5 && s.rentalGraceMinutes === 60;
    });

    // The rounding step, then straight to the board: the waiting save goes as the page closes.
    // The page leaves as soon as it shows the chosen step. The autosave's pause is held far longer
    // than any busy machine takes, so only the leaving can have sent the step.
    await holdAutosave(browser);
    await browser.execute(() => {
      const lab = [...document.querySelectorAll('label')].find((x) => x.textContent.trim() === 'پله گرد کردن');
      const trigger = document.getElementById(lab.htmlFor);
      const tick = () => (trigger.textContent.includes('500 تومان') ? (location.hash = '/') : setTimeout(tick, 5));
      tick();
    });
    await choose(browser, 'پله گرد کردن', '500 تومان');
    await waitFor('the step 500 stored', async () => (await call(browser, 'get_game_settings')).roundingStep === 500);
    await releaseAutosave(browser);
    const settings = await call(browser, 'get_game_settings');
    check(settings.roundingMode === 'up' && settings.alarmVolume === 80, `stored settings: ${JSON.stringify(settings)}`);
    await waitFor('the board', () => browser.execute(() => !document.querySelector('[data-page=game-settings]')));

    await go(browser, '/settings/game', '[data-page=game-settings][data-loaded=true]');
    const before = (await call(browser, 'list_services')).length;
    await fill(browser, 'نام خدمت', 'اجاره دسته اضافه');
    await fill(browser, 'مبلغ خدمت', '20000');
    await press(browser, 'افزودن', { twice: true });
    await waitFor('the form to empty', () =>
      browser.execute(() => ![...document.querySelectorAll('input')].some((i) => i.value === 'اجاره دسته اضافه'))
    );
    const services = await call(browser, 'list_services');
    check(
      services.length === before + 1 && services.filter((s) => s.name === 'اجاره دسته اضافه' && s.price === 20000).length === 1,
      `one service expected after a double click: ${JSON.stringify(services)}`
    );

    await press(browser, 'سطح جدید');
    const names = await browser.$$('[aria-label="نام سطح"]');
    await names[names.length - 1].setValue('الماسی');
    const hours = await browser.$$('[aria-label="حداقل ساعت"]');
    await hours[hours.length - 1].setValue('50');
    const percents = await browser.$$('[aria-label="درصد تخفیف"]');
    // 150 % is refused with a word in the field (nothing of it is stored); 100 % is taken.
    await percents[percents.length - 1].setValue('150');
    await waitFor('the percent refused', () =>
      browser.execute(() => [...document.querySelectorAll('[data-levels] [role=alert]')].some((a) => a.textContent.trim() === 'عدد نباید بیشتر از 100 باشد'))
    );
    // The refused field keeps the 15 typed on the way; 100 typed over it is taken.
    const percent = percents[percents.length - 1];
    await percent.click();
    await browser.execute((e) => e.select(), percent);
    await percent.addValue('100');
    const shown = await percent.getValue();
    check(shown === '100', `100 percent shows as ${shown}`);
    const levels = await waitFor(
      'the stored level',
      async () => {
        const l = await call(browser, 'list_customer_levels');
        return l.some((x) => x.name === 'الماسی') ? l : false;
      }
    );
    const gold = levels.filter((x) => x.name === 'الماسی');
    check(
      gold.length === 1 && gold[0].minHours === 50 && gold[0].discountPercent === 100,
      `stored levels: ${JSON.stringify(levels)}`
    );
    await shots(browser, 'game-settings-edited');

    // The levels cannot be read: a lasting notice, the controls off, nothing saved; a retry
    // once they can be read again brings the page back.
    sql('ALTER TABLE customer_levels RENAME TO e2e_levels;');
    await browser.execute(() => (location.hash = '/'));
    await waitFor('the board', () => browser.execute(() => !document.querySelector('[data-page=game-settings]')));
    await go(browser, '/settings/game', '[data-page=game-settings] [role=alert]');
    const off = await browser.execute(() => ({
      loaded: document.querySelector('[data-page=game-settings]').dataset.loaded,
      volume: document.querySelector('[aria-label="بلندی صدا"]').disabled,
      warning: document.querySelector('[aria-label="دقیقه هشدار"]').disabled
    }));
    check(off.loaded === 'false' && off.volume && off.warning, `controls after a failed load: ${JSON.stringify(off)}`);
    await shots(browser, 'game-settings-failed');
    sql('ALTER TABLE e2e_levels RENAME TO customer_levels;');
    await press(browser, 'تلاش دوباره', { inPage: true });
    await waitFor('the page loaded', () =>
      browser.execute(() => document.querySelector('[data-page=game-settings]').dataset.loaded === 'true')
    );
    check((await call(browser, 'get_game_settings')).roundingStep === 500, 'the settings changed meanwhile');
  }
);

// A change still waiting out the autosave's pause when the window goes: the program lets the
// page send it before it closes, whether the window's close button or a quit ends it.
for (const way of ['close button', 'quit']) {
  await only(`game settings: a level renamed just before the ${way} ends the program is stored`, async () => {
    const name = `records-closing-${way === 'quit' ? 'quit' : 'button'}`;
    const home = freshHome(name);
    const open = async (label) => {
      const browser = await drive(label, home.env);
      await waitFor('main shown', () => !!mainWindow(), 45000);
      await switchToPage(browser, 'index.html');
      await go(browser, '/settings/game', '[data-page=game-settings][data-loaded=true]');
      return browser;
    };
    const browser = await open(name);
    const renamed = way === 'quit' ? 'برنزی ویژه' : 'برنزی تازه';
    const button = way === 'quit' ? null : await closeButton(mainWindow().id);
    await holdAutosave(browser);
    const started = Date.now();
    await browser.execute((n) => {
      const field = document.querySelector('[aria-label="نام سطح"]');
      field.value = n;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }, renamed);
    const pressed = button?.press();
    // The quit goes a moment after this script, so the driver has its answer before the end.
    if (!button) await browser.execute(() => setTimeout(() => window.__TALLYHUB__.invoke('plugin:process|exit', {}), 20));
    console.log(`  closed ${Date.now() - started} ms after the rename`);
    check((await pressed) ?? true, 'the close button was not pressed');
    await waitFor('the window to go', () => !mainWindow(), 15000);
    while (cleanups.length) await cleanups.pop()();

    const stored = JSON.parse(execFileSync(cli, ['--data-dir', home.dataDir, 'list_customer_levels', '{}'], { encoding: 'utf8' }));
    check(stored.some((l) => l.name === renamed), `the program holds ${JSON.stringify(stored.map((l) => l.name))}`);
    const again = await open(`${name}-again`);
    const shownName = await again.execute(() => document.querySelector('[aria-label="نام سطح"]').value);
    check(shownName === renamed, `started again, the page shows the level as ${shownName}`);
  });
}

// A change a dialog holds is not dropped unasked: the station type editor's switch on Escape,
// and a half-typed customer when the window's close button is pressed (the same question; the
// window stays until the operator drops the input).
await only('dialogs ask before a held change goes: a switched editor on Escape, a half-typed customer on the close button', async () => {
  const browser = await openMain('records-ask');
  const alertShown = () => browser.execute(() => !!document.querySelector('[role=alertdialog]'));
  const before = await call(browser, 'list_station_types');
  await go(browser, '/settings/stations', '[data-page=stations-settings]');
  await press(browser, 'ویرایش قیمت‌ها', { inPage: true });
  await waitFor('the type editor', async () => (await dialogTitle(browser)) === `ویرایش «${before[0].name}»`);
  const switched = () => browser.execute(() => document.querySelector('[role=dialog] [aria-label="قیمت متفاوت در ساعات خاص"]')?.getAttribute('aria-checked'));
  const was = await waitFor('the switch', switched);
  const turned = was === 'true' ? 'false' : 'true';
  await press(browser, 'قیمت متفاوت در ساعات خاص');
  await waitFor('the switch turned', async () => (await switched()) === turned);
  await browser.keys('Escape');
  await waitFor('the question before the switch is dropped', alertShown);
  await shotsAlsoLarge(browser, 'type-editor-discard');
  await press(browser, 'ادامه کار');
  await waitFor('the question gone', async () => !(await alertShown()));
  check((await switched()) === turned, 'the switch stays as the operator left it');
  await browser.keys('Escape');
  await waitFor('the question again', alertShown);
  await press(browser, 'بستن بدون ثبت');
  await noDialog(browser);
  check(JSON.stringify(await call(browser, 'list_station_types')) === JSON.stringify(before), 'the dropped change stored nothing');

  await go(browser, '/customers', '[data-page=customers]');
  await press(browser, 'مشتری جدید');
  await waitFor('the new-customer dialog', async () => (await dialogTitle(browser)) === 'مشتری جدید');
  await fill(browser, 'نام', 'نیما');
  const first = await closeButton(mainWindow().id);
  check(await first.press(), 'the close button was not pressed');
  await waitFor('the question on the close button', alertShown);
  await sleep(1000); // past the shell's wait for the page: the window stays all the same
  check(!!mainWindow(), 'the window stays while the question shows');
  await shotsAlsoLarge(browser, 'close-ask');
  await press(browser, 'ادامه کار');
  await waitFor('the question gone', async () => !(await alertShown()));
  const kept = await browser.execute(() => [...document.querySelectorAll('[role=dialog] input')].map((i) => i.value));
  check(kept.includes('نیما'), `the half-typed customer stays: ${JSON.stringify(kept)}`);
  const second = await closeButton(mainWindow().id);
  check(await second.press(), 'the close button was not pressed');
  await waitFor('the question again', alertShown);
  await press(browser, 'بستن بدون ثبت');
  await waitFor('the window to go', () => !mainWindow(), 15000);
  while (cleanups.length) await cleanups.pop()();
  const stored = JSON.parse(execFileSync(cli, ['--data-dir', lastHome.dataDir, 'list_customers', '{}'], { encoding: 'utf8' }));
  check(stored.length === 0, `the dropped customer was not stored: ${JSON.stringify(stored)}`);
});

// A debt made beside the page (the command-line tool's counter sale) is named by the removal's
// confirmation, read as it is now; the program then keeps the customer and the debt.
await only('customers: removing one with a debt names the debt in the confirmation', async () => {
  const browser = await openMain('records-remove-debt');
  const runCli = (command, args) =>
    JSON.parse(execFileSync(cli, ['--data-dir', lastHome.dataDir, command, JSON.stringify(args)], { encoding: 'utf8' }));
  const id = runCli('save_customer', {
    input: { id: null, code: 0, firstName: 'بهرام', lastName: 'کریمی', phone: '09127770000', note: '', address: '' }
  });
  await go(browser, '/customers', '[data-page=customers]');
  await waitFor('the row', async () => (await pageText(browser)).includes('بهرام کریمی'));
  const product = runCli('list_products', {}).find((p) => p.stock > 0 && p.salePrice > 0);
  runCli('counter_sale', {
    input: {
      customerId: id,
      items: [{ kind: 'product', refId: product.id, quantity: 1 }],
      settle: { payments: [], discountAmount: 0, applyRounding: false, leaveDebt: true }
    }
  });
  const debt = -runCli('list_customers', {}).find((c) => c.id === id).balance;
  check(debt === product.salePrice, `the debt made: ${debt}`);
  await press(browser, 'حذف', { inPage: true });
  const text = await waitFor('the confirmation', () => browser.execute(() => document.querySelector('[role=alertdialog]')?.textContent));
  const named = `این مشتری ${debt.toLocaleString('en-US')} تومان بدهی دارد`;
  check(text.includes(named), `the confirmation names the debt: ${text}`);
  await shotsAlsoLarge(browser, 'customer-remove-debt');
  // A removal that cannot succeed offers closing only.
  const buttons = await browser.execute(() => [...document.querySelectorAll('[role=alertdialog] button')].map((b) => b.textContent.trim()));
  check(JSON.stringify(buttons) === '["بستن"]', `the question offers: ${JSON.stringify(buttons)}`);
  await press(browser, 'بستن');
  await noDialog(browser);
  check(runCli('list_customers', {}).some((c) => c.id === id && c.balance === -debt), 'the customer and the debt stay');
});

// Smaller slips of the record pages, in both themes: Enter adds a service, a level's bounds
// are said in the field, the tariff prices are named, the time picker starts at the time shown
// and follows the arrow keys, and a selected code in the lock cells is replaced whole.
await only('page slips: a service by Enter, bounded level fields, named tariff prices, the time picker by keys, the lock cells retyped', async () => {
  const browser = await openMain('records-slips');
  const alerts = () => browser.execute(() => [...document.querySelectorAll('[role=alert]')].map((a) => a.textContent.trim()));
  await go(browser, '/settings/game', '[data-page=game-settings][data-loaded=true]');

  // Enter in the service's name adds it, once.
  await fill(browser, 'نام خدمت', 'شارژ آنلاین');
  await fill(browser, 'مبلغ خدمت', '30000');
  await browser.execute(() => {
    const l = [...document.querySelectorAll('label')].find((x) => x.textContent.trim() === 'نام خدمت');
    document.getElementById(l.htmlFor).focus();
  });
  await browser.keys('Enter');
  await waitFor('the service added by Enter', async () =>
    (await call(browser, 'list_services')).filter((s) => s.name === 'شارژ آنلاین' && s.price === 30000).length === 1
  );

  // A level's percent above 100 and a 20-digit hour count are refused in the field, with a word.
  const levels = await call(browser, 'list_customer_levels');
  const typeInto = (label, text) =>
    browser.execute(
      (l, t) => {
        const f = document.querySelector(`[aria-label="${l}"]`);
        f.focus();
        f.value = t;
        f.dispatchEvent(new Event('input', { bubbles: true }));
      },
      label,
      text
    );
  await typeInto('درصد تخفیف', '101');
  await waitFor('the percent refused', async () => (await alerts()).includes('عدد نباید بیشتر از 100 باشد'));
  await typeInto('حداقل ساعت', '12345678901234567890');
  await waitFor('the hours refused', async () => (await alerts()).includes('عدد نباید بیشتر از 100,000 باشد'));
  await browser.execute(() => document.querySelector('[aria-label="حداقل ساعت"]').scrollIntoView({ block: 'center' }));
  await shotsAlsoLarge(browser, 'level-bounds');
  check(JSON.stringify(await call(browser, 'list_customer_levels')) === JSON.stringify(levels), 'the refused entries stored nothing');

  // The tariff rows' prices are named; the time picker from the keyboard.
  await go(browser, '/settings/stations', '[data-page=stations-settings]');
  await press(browser, 'ویرایش قیمت‌ها', { inPage: true });
  await waitFor('the type editor', async () => ((await dialogTitle(browser)) ?? '').startsWith('ویرایش «'));
  const switchOn = () => browser.execute(() => document.querySelector('[role=dialog] [aria-label="قیمت متفاوت در ساعات خاص"]').getAttribute('aria-checked') === 'true');
  if (!(await switchOn())) await press(browser, 'قیمت متفاوت در ساعات خاص');
  await waitFor('special hours on', switchOn);
  const names = await browser.execute(() =>
    [...document.querySelectorAll('[role=dialog] tbody input')].filter((i) => i.getAttribute('aria-label') !== 'عنوان').map((i) => i.labels?.[0]?.textContent.trim() ?? '')
  );
  check(names.length > 0 && names.every((n) => /^قیمت (هر ساعت|ساعات ویژه) \S/.test(n)), `the prices are named: ${JSON.stringify(names)}`);
  const onTrigger = (what) =>
    browser.execute((w) => {
      const b = [...document.querySelectorAll('[role=dialog] button')].find((x) => /^از/.test(x.textContent.trim()));
      if (w === 'focus') b.focus();
      return b.textContent.replace(/\s+/g, ' ').trim();
    }, what);
  const shownTime = () => onTrigger('read');
  const before = await shownTime();
  const [hour] = before.match(/(\d\d):(\d\d)$/).slice(1).map(Number);
  await onTrigger('focus');
  await browser.keys('Enter');
  const focusedTime = () =>
    browser.execute(() => {
      const a = document.activeElement;
      const col = a?.closest('[data-time-column]');
      return col ? `${col.getAttribute('aria-label')} ${a.textContent.trim()}` : null;
    });
  await waitFor('the focus on the hour shown', async () => (await focusedTime()) === `ساعت ${String(hour).padStart(2, '0')}`);
  await browser.keys('ArrowDown');
  const next = String((hour + 1) % 24).padStart(2, '0');
  await waitFor('the next hour chosen by ↓', async () => (await shownTime()).endsWith(`${next}:${before.slice(-2)}`));
  await browser.keys('ArrowLeft');
  await waitFor('the minutes by ←', async () => ((await focusedTime()) ?? '').startsWith('دقیقه'));
  await shotsAlsoLarge(browser, 'time-picker-keys');
  await browser.keys('Escape');
  await waitFor('the picker closed', () => browser.execute(() => !document.querySelector('[data-popover-content]')));
  await browser.keys('Escape');
  await waitFor('the question', () => browser.execute(() => !!document.querySelector('[role=alertdialog]')));
  await press(browser, 'بستن بدون ثبت');
  await noDialog(browser);

  // The lock: two digits typed, selected with Ctrl+A and removed with one Backspace.
  execFileSync(cli, ['--data-dir', lastHome.dataDir, 'set_settings_password', JSON.stringify({ newPassword: '135790' })]);
  await browser.execute(() => location.reload());
  await waitFor('the lock', () => browser.execute(() => !!document.querySelector('#app-pin-input')), 30000);
  const pin = await browser.$('#app-pin-input');
  await pin.click();
  await browser.keys(['1']);
  await browser.keys(['3']);
  await browser.keys(['Control', 'a']);
  await browser.keys('Backspace');
  await waitFor('the cells emptied', async () => (await pin.getValue()) === '');
  await shots(browser, 'lock-retyped');
});

// 5 000 members: the header row stays in sight once the list is scrolled, and the columns stay
// where they were drawn while rows of other widths come and go.
await only('a 5 000-row table keeps its header row and its columns while scrolling', async () => {
  const home = freshHome('records-long-table');
  execFileSync(path.join(path.dirname(program), 'tallyhub-venue-year'), [home.dataDir, '1', '5000', '20'], { encoding: 'utf8' });
  lastHome = home;
  const browser = await drive('records-long-table', home.env);
  await waitFor('main shown', () => !!mainWindow(), 45000);
  await switchToPage(browser, 'index.html', HEADER_SHOWN);
  await go(browser, '/customers', '[data-page=customers]');
  await waitFor('the rows', () => browser.execute(() => document.querySelectorAll('[data-page=customers] tbody tr:not([data-spacer])').length > 10));
  // A face that comes in later measures the columns again, wherever the list is scrolled then.
  await waitFor('the columns pinned in every face', async () =>
    (await allFacesIn(browser)) && browser.execute(() => !!document.querySelector('[data-page=customers] [data-columns-pinned]'))
  );
  // Where the header cells and the first row's cells are, after scrolling the page to `top`.
  const layoutAt = (top) =>
    browser.executeAsync((t, done) => {
      const area = document.querySelector('[data-main-area]');
      area.scrollTop = t;
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          const box = area.getBoundingClientRect();
          const head = [...document.querySelectorAll('[data-page=customers] thead th')].map((th) => th.getBoundingClientRect());
          const row = [...document.querySelectorAll('[data-page=customers] tbody tr:not([data-spacer])')].find(
            (tr) => tr.getBoundingClientRect().top >= head[0].bottom
          );
          const th = document.querySelector('[data-page=customers] thead th');
          const seen = document.elementFromPoint(head[0].left + head[0].width / 2, head[0].top + head[0].height / 2);
          done({
            headSeen: !!seen && th.contains(seen),
            headTop: head[0].top,
            boxTop: box.top,
            boxBottom: box.bottom,
            head: head.map((r) => Math.round(r.left)),
            row: [...row.children].map((td) => Math.round(td.getBoundingClientRect().left))
          });
        })
      );
    }, top);
  const first = await layoutAt(0);
  const samples = [];
  for (const top of [4000, 40000, 90000, 150000]) samples.push(await layoutAt(top));
  for (const s of samples) {
    check(s.headSeen && s.headTop >= s.boxTop - 1 && s.headTop < s.boxBottom, `the header row in sight: ${JSON.stringify(s)}`);
    check(JSON.stringify(s.head) === JSON.stringify(first.head), `the header cells stay: ${JSON.stringify([first.head, s.head])}`);
    check(JSON.stringify(s.row) === JSON.stringify(first.head), `the row's cells line up with the header: ${JSON.stringify([first.head, s.row])}`);
  }
  await shots(browser, 'customers-5000-scrolled');
});

// Every stored figure may reach 10^15, and the pages' sums run far past it. With a venue at the
// bounds, at 1280 × 800 and 100 and 120 %: the stat cards show the sums of the commands' own
// lists, and no card figure or table text is cut, reaches past its box or runs over its
// neighbour's, for the rows first drawn and for those drawn on scrolling to the end.
await only('customers and buffet at the bounds: every card figure and table cell whole, the sums the lists’ own', async () => {
  const home = freshHome('records-bounds');
  lastHome = home;
  const run = (command, args) => JSON.parse(execFileSync(cli, ['--data-dir', home.dataDir, command, JSON.stringify(args)], { encoding: 'utf8' }));
  const BOUND = 1_000_000_000_000_000;
  run('list_customers', {}); // makes the data file, with the stock catalogue
  for (let i = 0; i < 12; i++) {
    const id = run('save_customer', { input: { id: null, code: 999_999_999_980 + i, firstName: `مشتری${i}`, lastName: 'بزرگ', phone: `0912000000${i % 10}` } });
    run('charge_wallet', { customerId: id, amount: BOUND, giftAmount: 0, method: 'cash', note: '' });
  }
  for (let i = 0; i < 12; i++)
    run('save_product', { input: { id: null, code: 999_999_999_980 + i, name: `کالای گران ${i}`, categoryId: null, costPrice: BOUND, salePrice: BOUND, stock: BOUND, note: '' } });

  // The cards' figures from the lists, summed exactly and grouped as formatNumber groups.
  const fmt = (n) => new Intl.NumberFormat('en-US').format(n);
  const sum = (list, f) => list.reduce((a, x) => a + BigInt(f(x)), 0n);
  const customers = run('list_customers', {});
  const products = run('list_products', {});
  const onHand = (p) => Math.max(0, p.stock);
  const places = [
    {
      route: '/customers',
      page: '[data-page=customers]',
      cards: {
        'تعداد مشتریان': fmt(customers.length),
        'اعتبار کیف پول‌ها': fmt(sum(customers, (c) => Math.max(0, c.balance))),
        'بدهی مشتریان': fmt(-sum(customers, (c) => Math.min(0, c.balance)))
      }
    },
    {
      route: '/buffet',
      page: '[data-page=buffet]',
      cards: {
        'تنوع کالا': fmt(products.length),
        'جمع موجودی': fmt(sum(products, onHand)),
        'ارزش موجودی (قیمت خرید)': fmt(products.reduce((a, p) => a + BigInt(onHand(p)) * BigInt(p.costPrice), 0n)),
        'سود کل فروش بوفه': fmt(sum(products, (p) => p.profit ?? 0))
      }
    }
  ];
  check(places[1].cards['ارزش موجودی (قیمت خرید)'].length > 40, `the stock value is not past the bound: ${JSON.stringify(places[1].cards)}`);

  const browser = await drive('records-bounds', home.env);
  await waitFor('main shown', () => !!mainWindow(), 45000);
  await switchToPage(browser, 'index.html', HEADER_SHOWN);

  // Cells of one drawn row that run over each other, and content of a cell (a button, an icon)
  // that reaches past it.
  const cellsOverlap = (page) =>
    browser.execute((sel) => {
      const bad = [];
      const textRects = (td) => {
        const out = [];
        const walker = document.createTreeWalker(td, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          if (!n.textContent.trim()) continue;
          const range = document.createRange();
          range.selectNodeContents(n);
          out.push(...[...range.getClientRects()].filter((r) => r.width > 0));
        }
        return out;
      };
      for (const tr of document.querySelectorAll(`${sel} tbody tr:not([data-spacer])`)) {
        const cells = [...tr.children];
        cells.forEach((td, i) => {
          const box = td.getBoundingClientRect();
          for (const e of td.querySelectorAll('*')) {
            const r = e.getBoundingClientRect();
            if (r.width > 0 && (r.left < box.left - 0.5 || r.right > box.right + 0.5))
              bad.push(`a <${e.tagName.toLowerCase()}> of cell ${i} ("${td.textContent.trim()}") reaches past it`);
          }
          const next = cells[i + 1];
          if (!next) return;
          const mine = textRects(td);
          for (const r of textRects(next))
            for (const m of mine)
              if (r.left < m.right - 0.5 && m.left < r.right - 0.5 && r.top < m.bottom - 0.5 && m.top < r.bottom - 0.5)
                bad.push(`cells ${i} and ${i + 1} run over each other: "${td.textContent.trim()}" / "${next.textContent.trim()}"`);
        });
      }
      return bad;
    }, page);
  const faults = async (page) => [
    ...(await textsCut(browser, page, '[data-stat]')),
    ...(await textsCut(browser, page, 'div:has(> table)')),
    ...(await textsCut(browser, page, 'thead th, tbody td')),
    ...(await cellsOverlap(page))
  ];
  // The page's table has pinned the widths of the rows it drew (it measures once they are in).
  const settled = (page) =>
    waitFor(`the table of ${page} drawn`, async () =>
      (await allFacesIn(browser)) && browser.execute(
        (sel) =>
          document.querySelectorAll(`${sel} tbody tr:not([data-spacer])`).length > 3 &&
          !!document.querySelector(`${sel} [data-columns-pinned]`),
        page
      )
    );

  const problems = [];
  for (const scale of [100, 120]) {
    await browser.execute((s) => {
      localStorage.setItem('tally-hub-scale', String(s));
      window.__e2eBeforeReload = true;
      location.reload();
    }, scale);
    await waitFor(`the page at ${scale} %`, () =>
      browser.execute((px) => !window.__e2eBeforeReload && !!document.querySelector('header nav') && Math.abs(parseFloat(getComputedStyle(document.documentElement).fontSize) - px) < 0.01, (scale / 100) * 16)
    );
    for (const place of places) {
      await go(browser, place.route, place.page);
      let cards = {};
      await waitFor(`the cards of ${place.route}`, async () => {
        cards = await browser.execute(
          (sel) => Object.fromEntries([...document.querySelectorAll(`${sel} [data-stat]`)].map((c) => [c.querySelector('[data-stat-label]').textContent.trim(), c.querySelector('[data-stat-value]').textContent.trim()])),
          place.page
        );
        return Object.keys(place.cards).every((k) => k in cards) && !Object.values(cards).includes('—');
      });
      for (const [label, figure] of Object.entries(place.cards))
        if (cards[label] !== figure) problems.push(`${place.route} ${scale} %: "${label}" shows ${cards[label]}, the lists' ${figure}`);
      await settled(place.page);
      for (const f of await faults(place.page)) problems.push(`${place.route} ${scale} %, first rows: ${f}`);
      await shots(browser, `bounds-${place.route.slice(1)}-${scale}`);
      // The last rows, drawn under the widths the first ones pinned.
      await browser.execute(() => {
        const main = document.querySelector('[data-main-area]');
        main.scrollTop = main.scrollHeight;
      });
      const last = String((place.route === '/customers' ? customers : products).at(-1).code);
      await waitFor('the last row drawn', async () => (await drawnRows(browser, place.page)).at(-1) === last);
      for (const f of await faults(place.page)) problems.push(`${place.route} ${scale} %, last rows: ${f}`);
      await shots(browser, `bounds-${place.route.slice(1)}-${scale}-end`);
      await browser.execute(() => (document.querySelector('[data-main-area]').scrollTop = 0));
    }
  }
  check(problems.length === 0, `figures wrong, texts cut or run over:\n${[...new Set(problems)].join('\n')}`);
});
