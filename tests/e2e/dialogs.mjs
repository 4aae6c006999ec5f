// End-to-end cases of the bill dialogs in the real program: play with a limit and a
// prepayment, extension, items, tariff change, transfer, a settlement with discount, rounding,
// cash, wallet and debt, a counter sale by card, a rental to a new renter returned late and
// settled from its deposit, and a cancel behind its confirm. Every submitting button gets a
// double click, and every path is checked against the program's own figures afterwards.
// Screenshots of each dialog in both themes.
//
// Run by run.mjs; alone: node dialogs.mjs PROGRAM CLI OUT_DIR (inside Xvfb and a session bus).
import { execFileSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';
import { boardReadAfterNow, check, layoutSettled, cli, drive, freshHome, invoke, MAIN_SIZE, PATIENCE, screenshot, setTheme, shown, sleep, summary, switchToPage, test, textsCut, waitFor } from './harness.mjs';
import { DIALOG, billOn, boardOf, call, number, openMain, pictureOnFailure, runCli, shot, sql, ui } from './dialog-kit.mjs';

// The main window in both themes, at 100 % and at 120 % (the root size the scale sets); the
// page is left dark at 100 %. The theme is switched by the header's button, under the dialog.
async function shotsEveryWay(browser, stem) {
  const theme = (label) =>
    browser.execute((l) => document.querySelector(`header nav button[aria-label="${l}"]`)?.click(), label);
  const size = (px) => browser.execute((v) => (document.documentElement.style.fontSize = v), px);
  for (const [mode, label] of [['dark', 'حالت تیره'], ['light', 'حالت روشن']]) {
    await theme(label);
    await waitFor(`the ${mode} theme`, () => browser.execute((m) => document.documentElement.className.includes(m), mode));
    await shot(`${stem}-${mode}.png`);
    await size('19.2px');
    await shot(`${stem}-120-${mode}.png`);
    await size('16px');
  }
  await theme('حالت تیره');
}


await test('bill dialogs: each path recorded once and as the program computes it', () =>
  pictureOnFailure(async () => {
  const home = freshHome('dialogs');
  // A member with 30 000 in the wallet, made before the program starts.
  execFileSync(cli, ['--data-dir', home.dataDir, 'list_customers', '{}']);
  const sara = runCli(home, 'save_customer', {
    input: { id: null, code: 0, firstName: 'سارا', lastName: 'احمدی', phone: '09350000000', note: '', address: '' }
  });
  runCli(home, 'charge_wallet', { customerId: sara, amount: 30000, giftAmount: 0, method: 'cash', note: '' });
  const browser = await openMain('dialogs', home);
  const u = ui(browser);
  const stock = async (name) => (await call(browser, 'list_products')).find((p) => p.name === name).stock;

  // --- play with a duration limit, a customer and a prepayment ---
  await (await u.labelled('شروع بازی روی PS5 1', '')).click();
  await u.click('زمان مشخص');
  await u.click('1 ساعت');
  await (await u.labelled('انتخاب مشتری')).click();
  const search = await browser.$('//input[@placeholder="جستجو با کد، نام یا موبایل"]');
  await search.waitForDisplayed();
  await search.setValue('سارا');
  await shot('customer-picker-dark.png');
  await browser.keys('Enter');
  await u.labelled('مشتری: سارا احمدی (' + runCli(home, 'list_customers', {})[0].code + ') — تغییر');
  await u.switchOf('پرداخت قبل از بازی');
  const suggested = await (await u.field('مبلغ پیش‌پرداخت')).getValue();
  check(suggested === '80,000', `the prepayment follows 60 minutes at 80 000 an hour: ${suggested}`);
  await u.type(await u.field('مبلغ پیش‌پرداخت'), '10000');
  await shot('start-play-dark.png');
  await u.twice(await u.button('شروع بازی'));
  await u.toast('بازی روی PS5 1 شروع شد');
  let bill = await billOn(browser, 'PS5 1');
  check(bill && bill.limitKind === 'duration' && bill.limitValue === 3600, `limit: ${JSON.stringify(bill)}`);
  check(bill.customer?.id === sara, `customer: ${JSON.stringify(bill.customer)}`);
  check(JSON.stringify(bill.payments.map((p) => [p.method, p.amount])) === '[["cash",10000]]', `prepaid once: ${JSON.stringify(bill.payments)}`);
  const billId = bill.id;

  // --- the station dialog: extend, add items, change the tariff, move ---
  await (await u.labelled('صورت‌حساب PS5 1', '')).click();
  await u.button('ثبت پرداخت');
  await shot('station-bill-dark.png');
  await u.click('تنظیمات بازی');
  await u.twice(await u.button('+30′'));
  await u.toast('زمان بازی تمدید شد');
  bill = await billOn(browser, 'PS5 1');
  check(bill.limitValue === 5400, `one extension of 30 minutes: ${bill.limitValue}`);
  await shot('station-game-dark.png');

  await u.click('بوفه و خدمات');
  const chips = await browser.$(`(${DIALOG}//button[.//span[normalize-space()="چیپس"]])[last()]`);
  await chips.click();
  await chips.click();
  await shot('station-items-dark.png');
  await u.twice(await u.button('افزودن به صورت‌حساب'));
  await u.toast('اقلام به صورت‌حساب اضافه شد');
  bill = await billOn(browser, 'PS5 1');
  check(JSON.stringify(bill.items.map((i) => [i.name, i.quantity])) === '[["چیپس",2]]', `items once: ${JSON.stringify(bill.items)}`);
  check((await stock('چیپس')) === 18, 'two crisps taken from stock');

  await u.click('تنظیمات بازی');
  await u.twice(await browser.$(`(${DIALOG}//button[starts-with(normalize-space(), "دو نفره")])[last()]`));
  await u.toast('تعرفه به «دو نفره» تغییر کرد');
  let full = await call(browser, 'get_session', { sessionId: billId });
  check(full.modeName === 'دو نفره' && full.segments.length === 2, `one tariff change: ${JSON.stringify(full.segments)}`);

  const target = await u.field('ایستگاه آزاد');
  await target.click();
  await (await browser.$('//*[@role="option"][normalize-space()="#2 PS5 2"]')).click();
  await u.twice(await u.button('انتقال'));
  await u.toast('صورت‌حساب منتقل شد');
  await u.closed('PS5 1 #1');
  full = await call(browser, 'get_session', { sessionId: billId });
  const ps52 = (await boardOf(browser)).stations.find((s) => s.name === 'PS5 2');
  check(full.stationId === ps52.id && full.segments.length === 3 && full.modeName === 'دو نفره', `moved once: ${JSON.stringify(full.segments)}`);

  // --- settle with a discount, rounding, part cash, part wallet, the rest as debt ---
  await waitFor('the bill on PS5 2', async () => !!(await billOn(browser, 'PS5 2')));
  await boardReadAfterNow(browser); // the board shows the bill on its new card
  await (await browser.$('//button[normalize-space()="تسویه"]')).click();
  await u.button('ثبت تسویه');
  await u.click('افزودن از بوفه');
  await u.button('افزودن به صورت‌حساب');
  await shot('add-items-dark.png');
  await u.click('انصراف');
  await u.closed('افزودن از بوفه و خدمات');
  await u.type(await browser.$('#pay-discount'), '10000');
  await u.type(await browser.$('#pay-cash'), '20000');
  await u.type(await browser.$('#pay-wallet'), '20000');
  await u.switchOf('به عنوان بدهی مشتری');
  await shot('settlement-dark.png');
  await u.twice(await u.button('ثبت تسویه'));
  const settledToast = await u.toast('صورت‌حساب به مبلغ');
  full = await call(browser, 'get_session', { sessionId: billId });
  const shownTotal = number(settledToast);
  const net = full.playAmount + full.productsAmount + full.servicesAmount - full.discountAmount;
  check(full.status === 'settled' && full.discountAmount === 10000, `settled: ${JSON.stringify(full)}`);
  check(full.totalAmount === shownTotal && full.totalAmount % 1000 === 0, `total ${full.totalAmount} shown as ${shownTotal}`);
  check(full.roundingAmount === full.totalAmount - net, `rounding ${full.roundingAmount} of ${net}`);
  check(full.debtAmount === full.totalAmount - 50000 && full.debtAmount > 0, `debt ${full.debtAmount}`);
  check(
    JSON.stringify(full.payments.map((p) => [p.method, p.amount])) === '[["cash",10000],["cash",20000],["wallet",20000]]',
    `payments: ${JSON.stringify(full.payments)}`
  );
  const saraNow = (await call(browser, 'list_customers')).find((c) => c.id === sara);
  check(saraNow.balance === 30000 - 20000 - full.debtAmount, `wallet after: ${saraNow.balance}`);

  // --- a counter sale paid by card ---
  await u.click('فروش بوفه', '');
  await (await browser.$(`(${DIALOG}//button[.//span[normalize-space()="نوشابه"]])[last()]`)).click();
  await u.click('ادامه و پرداخت (25,000)');
  await (await u.labelled('کل مبلغ با کارت‌خوان')).click();
  await shot('counter-sale-dark.png');
  await u.twice(await u.button('ثبت فروش'));
  await u.toast('فروش 25,000 تومانی ثبت شد');
  const sales = (await call(browser, 'list_session_history', { from: 0, to: 4102444800, customerId: null, stationId: null })).filter(
    (r) => r.stationId === null
  );
  check(sales.length === 1 && sales[0].totalAmount === 25000, `one counter sale: ${JSON.stringify(sales)}`);
  const sale = await call(browser, 'get_session', { sessionId: sales[0].id });
  check(JSON.stringify(sale.payments.map((p) => [p.method, p.amount])) === '[["card",25000]]', `paid by card: ${JSON.stringify(sale.payments)}`);
  check((await stock('نوشابه')) === 19, 'one soft drink taken from stock');

  // --- a rental to a new renter with a deposit, returned late, settled from the deposit ---
  await (await u.labelled('شروع بازی روی PS4 1', '')).click();
  await u.click('کرایه بیرون (بردن به منزل)');
  await u.click('مشتری جدید');
  await u.type(await u.field('نام (لازم)'), 'رضا');
  await u.type(await u.field('موبایل (لازم)'), '09121234567');
  await u.type(await u.field('آدرس منزل (لازم)'), 'تهران، خیابان آزادی، پلاک 5');
  await u.type(await u.field('چند روز؟ (هر روز = 24 ساعت)'), '1.5');
  await waitFor('the refused days', () => browser.execute(() => document.body.textContent.includes('ممیز و جداکننده پذیرفته نیست')));
  await u.type(await u.field('چند روز؟ (هر روز = 24 ساعت)'), '1');
  await u.type(await u.field('مبلغ ودیعه'), '2000000');
  await u.type(await u.field('یادداشت ودیعه'), 'کارت ملی');
  await shot('start-rental-dark.png');
  await u.twice(await u.button('تحویل دستگاه'));
  await u.toast('PS4 1 برای 1 روز کرایه داده شد');
  const renters = (await call(browser, 'list_customers')).filter((c) => c.phone === '09121234567');
  check(renters.length === 1 && renters[0].address === 'تهران، خیابان آزادی، پلاک 5', `one new renter: ${JSON.stringify(renters)}`);
  const rental = await billOn(browser, 'PS4 1');
  check(
    rental.kind === 'rental' && rental.customer.id === renters[0].id && rental.rental.depositAmount === 2000000 && rental.rental.depositMethod === 'cash',
    `rental: ${JSON.stringify(rental.rental)}`
  );
  // Back a day and two hours later: the bill is moved back in time in the database itself.
  sql(home, `UPDATE sessions SET started_at = started_at - 93600 WHERE id = ${rental.id}`);
  await boardReadAfterNow(browser);
  await (await browser.$('//button[normalize-space()="تحویل گرفتن"]')).click();
  await u.click('مانده از ودیعه');
  await shot('settlement-rental-dark.png');
  await u.twice(await u.button('ثبت تسویه'));
  await u.toast('صورت‌حساب به مبلغ 1,400,000 تومان تسویه شد');
  const back = await call(browser, 'get_session', { sessionId: rental.id });
  check(back.status === 'settled' && back.rental.chargedDays === 2 && back.totalAmount === 1400000, `rental settled: ${JSON.stringify(back)}`);
  check(back.rental.depositApplied === 1400000 && back.debtAmount === 0, `deposit applied: ${JSON.stringify(back.rental)}`);
  check(JSON.stringify(back.payments.map((p) => [p.method, p.amount])) === '[["cash",1400000]]', `deposit payment: ${JSON.stringify(back.payments)}`);

  // --- a cancel behind its confirm ---
  await (await u.labelled('شروع بازی روی PC 1', '')).click();
  await u.twice(await u.button('شروع بازی'));
  await u.toast('بازی روی PC 1 شروع شد');
  const pc1 = await billOn(browser, 'PC 1');
  check(sql(home, `SELECT COUNT(*) FROM sessions WHERE station_id = ${pc1.stationId}`) === '1', 'one bill on PC 1');
  await (await u.labelled('صورت‌حساب PC 1', '')).click();
  // A prepayment from the station dialog, recorded once, then removed again.
  await u.type(await u.field('مبلغ پیش‌پرداخت'), '5000');
  await u.twice(await u.button('ثبت پرداخت'));
  await u.toast('پرداخت ثبت شد');
  let paid = await call(browser, 'get_session', { sessionId: pc1.id });
  check(JSON.stringify(paid.payments.map((p) => [p.method, p.amount])) === '[["cash",5000]]', `one prepayment: ${JSON.stringify(paid.payments)}`);
  check((await (await u.field('مبلغ پیش‌پرداخت')).getValue()) === '', 'the amount goes back to 0');
  // Removing a payment asks first: kept on "انصراف", removed on "حذف پرداخت".
  await (await u.labelled('حذف پرداخت')).click();
  await browser.$('//*[@role="alertdialog"]').waitForDisplayed();
  await shot('remove-payment-confirm-dark.png');
  await u.click('انصراف', '//*[@role="alertdialog"]');
  await sleep(500);
  check((await call(browser, 'get_session', { sessionId: pc1.id })).payments.length === 1, 'the payment stays when the confirm is cancelled');
  await (await u.labelled('حذف پرداخت')).click();
  await browser.$('//*[@role="alertdialog"]').waitForDisplayed();
  await u.click('حذف پرداخت', '//*[@role="alertdialog"]');
  await waitFor('the prepayment removed', async () => (await call(browser, 'get_session', { sessionId: pc1.id })).payments.length === 0);
  await u.click('لغو صورت‌حساب');
  await browser.$('//*[@role="alertdialog"]').waitForDisplayed();
  await shot('cancel-confirm-dark.png');
  await u.click('لغو صورت‌حساب', '//*[@role="alertdialog"]');
  await u.toast('صورت‌حساب لغو شد');
  const cancelled = await call(browser, 'get_session', { sessionId: pc1.id });
  check(cancelled.status === 'cancelled', `cancelled: ${cancelled.status}`);

  // --- the same dialogs in the light theme, and the settlement's own small add-items dialog ---
  await (await browser.$('header nav button[aria-label="حالت روشن"]')).click();
  await sleep(500);
  await (await u.labelled('شروع بازی روی PC 2', '')).click();
  await u.click('زمان مشخص');
  await shot('start-play-light.png');
  await u.click('کرایه بیرون (بردن به منزل)');
  await shot('start-rental-light.png');
  await u.click('انصراف');
  await u.click('فروش بوفه', '');
  await (await browser.$(`(${DIALOG}//button[.//span[normalize-space()="کیک"]])[last()]`)).click();
  await shot('counter-items-light.png');
  await u.click('ادامه و پرداخت (20,000)');
  await shot('counter-sale-light.png');
  await u.escape();
  await browser.$('//*[@role="alertdialog"]').waitForDisplayed();
  await shot('discard-confirm-light.png');
  await u.click('بستن بدون ثبت', '//*[@role="alertdialog"]');
  await u.closed('فروش بوفه');
  runCli(home, 'start_session', { input: { stationId: ps52.id, modeId: full.modeId, limitKind: 'amount', limitValue: 50000 } });
  await boardReadAfterNow(browser);
  await (await u.labelled('صورت‌حساب PS5 2', '')).click();
  await u.button('ثبت پرداخت');
  await shot('station-bill-light.png');
  await u.click('تنظیمات بازی');
  await shot('station-game-light.png');
  await u.click('لغو صورت‌حساب');
  await browser.$('//*[@role="alertdialog"]').waitForDisplayed();
  await shot('cancel-confirm-light.png');
  await u.click('انصراف', '//*[@role="alertdialog"]');
  await u.click('پایان و تسویه');
  await u.button('ثبت تسویه');
  await shot('settlement-light.png');
  await u.click('افزودن از بوفه');
  await u.button('افزودن به صورت‌حساب');
  await (await browser.$(`(${DIALOG}//button[.//span[normalize-space()="چای"]])[last()]`)).click();
  await shot('add-items-light.png');
  await u.twice(await u.button('افزودن به صورت‌حساب'));
  await u.closed('افزودن از بوفه و خدمات');
  const tea = (await billOn(browser, 'PS5 2')).items;
  check(JSON.stringify(tea.map((i) => [i.name, i.quantity])) === '[["چای",1]]', `one tea from the settlement: ${JSON.stringify(tea)}`);
  await waitFor('the quote with the tea', () =>
    browser.execute(() => [...document.querySelectorAll('[role=dialog] li')].some((li) => li.textContent.includes('چای')))
  );
  await (await u.labelled('انتخاب مشتری')).click().catch(() => {});
  await sleep(300);
  await shot('customer-picker-light.png');
  })
);

await test('a refused limit entry extends nothing; a returned rental holds its clock still', () =>
  pictureOnFailure(async () => {
    const home = freshHome('dialogs-refused');
    execFileSync(cli, ['--data-dir', home.dataDir, 'list_customers', '{}']);
    const stations = runCli(home, 'get_board', { dayStart: 0 }).stations;
    const ps51 = stations.find((s) => s.name === 'PS5 1');
    const ps41 = stations.find((s) => s.name === 'PS4 1');
    const modeId = runCli(home, 'list_station_types', {}).find((t) => t.id === ps51.stationTypeId).modes[0].id;
    const playId = runCli(home, 'start_session', {
      input: { stationId: ps51.id, modeId, limitKind: 'duration', limitValue: 5400 }
    });
    const renter = runCli(home, 'save_customer', {
      input: { id: null, code: 0, firstName: 'رضا', lastName: '', phone: '09121234567', note: '', address: 'تهران' }
    });
    const rentalId = runCli(home, 'start_rental', {
      input: { stationId: ps41.id, customerId: renter, days: 1, dailyPrice: 100000, depositAmount: 500000, depositMethod: 'cash' }
    });
    // Returned two hours late: the device came back, the bill waits for its settlement.
    sql(home, `UPDATE sessions SET started_at = started_at - 93600 WHERE id = ${rentalId}`);
    runCli(home, 'stop_session', { sessionId: rentalId });
    const browser = await drive('dialogs-refused', home.env);
    await switchToPage(browser, 'index.html');
    const u = ui(browser);
    const boardShown = () =>
      waitFor('the board', () => browser.execute(() => !!document.querySelector('[aria-label="صورت‌حساب PS5 1"]')));
    await boardShown();
    await sleep(500);
    const limit = async () => (await call(browser, 'get_session', { sessionId: playId })).limitValue;

    await (await u.labelled('صورت‌حساب PS5 1', '')).click();
    await u.click('تنظیمات بازی');
    const minutes = await u.field('کل دقیقه');
    check((await minutes.getValue()) === '90', `the field holds the bill's 90 minutes: ${await minutes.getValue()}`);
    await u.type(minutes, '1.5');
    await waitFor('the refused minutes', () => browser.execute(() => document.body.textContent.includes('ممیز و جداکننده پذیرفته نیست')));
    const plus15 = await u.button('+15′');
    const save = await u.button('ذخیره تغییرات');
    check(!(await plus15.isEnabled()) && !(await save.isEnabled()), 'the extension and the save stay enabled with 1.5 typed');
    await shot('station-game-refused-dark.png');
    await browser.execute((e) => e.click(), plus15);
    await sleep(1000);
    check((await limit()) === 5400, `a click on +15′ with 1.5 typed changed the limit to ${await limit()}`);

    await u.type(minutes, '100');
    await waitFor('the extension enabled', () => plus15.isEnabled());
    await u.twice(plus15);
    await u.toast('زمان بازی تمدید شد');
    check((await limit()) === 6900, `100 minutes and +15′ make 115 minutes: ${await limit()}`);
    // The same in the light theme, from a fresh page.
    const reopen = async () => {
      await browser.refresh();
      await boardShown();
      await sleep(500);
    };
    await browser.execute(() => localStorage.setItem('tally-hub-theme-v5', 'light'));
    await reopen();
    await (await u.labelled('صورت‌حساب PS5 1', '')).click();
    await u.click('تنظیمات بازی');
    await u.type(await u.field('کل دقیقه'), '1.5');
    await waitFor('the refused minutes', () => browser.execute(() => document.body.textContent.includes('ممیز و جداکننده پذیرفته نیست')));
    await shot('station-game-refused-light.png');
    await reopen();

    // The returned rental's figure is the lateness at the return, whatever the clock says now.
    await (await u.labelled('صورت‌حساب PS4 1', '')).click();
    const lateness = () =>
      browser.execute(() => {
        const label = [...document.querySelectorAll('[role=dialog] div')].find((d) => d.textContent.trim() === 'تأخیر');
        // the signed clock sits in a direction isolate; the visible text is compared
        return label?.nextElementSibling?.textContent.replace(/[\u2066-\u2069]/g, '').trim() ?? null;
      });
    const first = await waitFor('the lateness figure', lateness);
    await sleep(2500);
    const later = await lateness();
    check(first === later, `the returned rental's clock went on: ${first} then ${later}`);
    check(/^-2:0\d:\d\d$/.test(first), `two hours late at the return: ${first}`);
    await shot('station-rental-returned-light.png');

    // Settled from its deposit: an entry above the deposit shows as the deposit itself.
    for (const theme of ['light', 'dark']) {
      if (theme === 'dark') {
        await browser.execute(() => localStorage.setItem('tally-hub-theme-v5', 'dark'));
        await reopen();
        await (await u.labelled('صورت‌حساب PS4 1', '')).click();
      }
      await u.click('تحویل گرفتن و تسویه');
      await u.button('ثبت تسویه');
      const withdrawal = await browser.$('#deposit-use');
      await withdrawal.waitForDisplayed();
      await u.type(withdrawal, '900000');
      const shownWithdrawal = await withdrawal.getValue();
      check(shownWithdrawal === '500,000', `900 000 entered against a deposit of 500 000 shows ${shownWithdrawal}`);
      const back = await browser.execute(() => [...document.querySelectorAll('[role=dialog]')].pop().textContent.includes('برگشت به مشتری: 0'));
      check(back, 'the whole deposit is taken, nothing goes back');
      await shot(`settlement-deposit-${theme}.png`);
    }
  })
);

await test('an amount extension is off while the typed total is refused; over a duration limit it sets an amount limit and says so', () =>
  pictureOnFailure(async () => {
    const home = freshHome('dialogs-amount-extension');
    runCli(home, 'list_customers', {});
    const ps51 = runCli(home, 'get_board', { dayStart: 0 }).stations.find((s) => s.name === 'PS5 1');
    const modeId = runCli(home, 'list_station_types', {}).find((t) => t.id === ps51.stationTypeId).modes[0].id;
    const playId = runCli(home, 'start_session', {
      input: { stationId: ps51.id, modeId, limitKind: 'duration', limitValue: 3600 }
    });
    const browser = await openMain('dialogs-amount-extension', home, '[aria-label="صورت‌حساب PS5 1"]');
    const u = ui(browser);
    const limit = async () => {
      const s = await call(browser, 'get_session', { sessionId: playId });
      return [s.limitKind, s.limitValue];
    };
    await (await u.labelled('صورت‌حساب PS5 1', '')).click();
    await u.click('تنظیمات بازی');
    await (await browser.$(`(${DIALOG}//button[@role="radio"][normalize-space()="مبلغ مشخص"])[last()]`)).click();
    const total = await u.field('کل مبلغ بازی');
    const plus = await u.button('+20,000');
    const extensionsOn = () =>
      browser.execute(() =>
        ['+20,000', '+50,000', '+100,000'].map(
          (t) => ![...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === t)?.disabled
        )
      );
    for (const [typed, sentence] of [
      ['1.5', 'ممیز و جداکننده پذیرفته نیست'],
      ['99999999999999999', 'مبلغ نمی‌تواند بیشتر از']
    ]) {
      await u.type(total, typed);
      await waitFor(`${typed} refused`, () => browser.execute((s) => document.body.textContent.includes(s), sentence));
      const on = await extensionsOn();
      check(on.every((x) => !x), `the amount extensions with ${typed} typed: enabled ${JSON.stringify(on)}`);
      await browser.execute((e) => e.click(), plus);
      await sleep(1000);
      const held = await limit();
      check(held[0] === 'duration' && held[1] === 3600, `a press with ${typed} typed changed the limit to ${JSON.stringify(held)}`);
    }
    await shotsEveryWay(browser, 'station-amount-refused');

    // Cleared, a press makes the 60-minute limit an amount limit of 20,000, as the toast says.
    await total.click();
    await browser.execute((e) => e.select(), total);
    await browser.keys('\uE003'); // Backspace
    await waitFor('the extensions enabled', async () => (await extensionsOn()).every(Boolean));
    await u.twice(plus);
    await u.toast('نوع بازی به «مبلغ مشخص» تغییر کرد؛ کل مبلغ 20,000 تومان');
    const changed = await limit();
    check(changed[0] === 'amount' && changed[1] === 20000, `the limit after one press: ${JSON.stringify(changed)}`);
    // Now on the bill's own kind (once the board has read it again), a press extends it.
    await boardReadAfterNow(browser);
    await u.click('+50,000');
    await u.toast('زمان بازی تمدید شد');
    await waitFor('70,000 in all', async () => (await limit())[1] === 70000);
  })
);

// The topmost dialog's last alert: its text, its box, and whether a person sees it there (it
// is inside the window and nothing, a scrolled-away body included, covers its middle).
function refusalBox(browser) {
  return browser.execute(() => {
    const d = [...document.querySelectorAll('[role=dialog]')].pop();
    const a = d && [...d.querySelectorAll('[role=alert]')].pop();
    if (!a || !a.textContent.trim()) return false;
    const r = a.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return {
      text: a.textContent.trim(),
      box: [r.left, r.top, r.right, r.bottom].map(Math.round),
      window: [innerWidth, innerHeight],
      seen: r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth && !!hit && a.contains(hit)
    };
  });
}

// Whether the focus is in the topmost dialog's first field.
function focusInFirstField(browser) {
  return browser.execute(() => {
    const d = [...document.querySelectorAll('[role=dialog]')].pop();
    if (!d) return false;
    const fields = 'input:not([type=hidden]), textarea, select, [data-select-trigger]';
    const first = d.querySelector('[data-autofocus]') ?? [...d.querySelectorAll(fields)].find((el) => !el.disabled);
    return !!first && document.activeElement === first;
  });
}

const SMALL = '1024x680';

await test('at the smallest window, every dialog shows its refusal where the operator looks', () =>
  pictureOnFailure(async () => {
    const home = freshHome('dialogs-small');
    const browser = await openMain('dialogs-small', home);
    await browser.setWindowSize(1024, 680);
    await waitFor('the smallest window', () => browser.execute(() => innerWidth === 1024 && innerHeight === 680));
    const u = ui(browser);
    const small = async (name) => {
      await sleep(400);
      const w = shown().find((x) => x.size === SMALL);
      return screenshot(name, w ? { x: w.x, y: w.y, width: 1024, height: 680 } : undefined);
    };
    let mode = 'dark';
    async function inView(name, expected) {
      const seen = await waitFor(
        `the refusal of ${name}`,
        async () => {
          const r = await refusalBox(browser);
          return r && r.text.includes(expected) ? r : false;
        },
        8000
      );
      check(seen.seen, `${name}: the refusal is out of view: ${JSON.stringify(seen)}`);
      await small(`small-${name}-${mode}.png`);
    }
    const go = async (route, marker) => {
      await browser.execute((r) => (location.hash = r), route);
      await waitFor(`the page ${route}`, () => browser.execute((m) => !!document.querySelector(m), marker));
      await sleep(500);
    };

    // Each dialog once in either theme; the theme is switched as the operator does.
    async function refusals() {
      // Play refused by the program: the station got a bill while the dialog was open.
      const ps51 = (await boardOf(browser)).stations.find((s) => s.name === 'PS5 1');
      const modeId = (await call(browser, 'list_station_types')).find((t) => t.id === ps51.stationTypeId).modes[0].id;
      await (await u.labelled('شروع بازی روی PS5 1', '')).click();
      await u.click('زمان مشخص');
      await u.switchOf('پرداخت قبل از بازی');
      await call(browser, 'start_session', {
        input: { stationId: ps51.id, modeId, limitKind: 'open', limitValue: null, customerId: null, note: '' }
      });
      await u.click('شروع بازی');
      await inView('start-play', 'این ایستگاه صورت‌حساب باز دارد');

      // A rental without a renter: the dialog's own refusal.
      await u.click('کرایه بیرون (بردن به منزل)');
      await u.click('تحویل دستگاه');
      await inView('start-rental', 'مشتری را انتخاب کنید');
      await u.click('انصراف');

      // Settlement with nothing paid.
      await boardReadAfterNow(browser); // the board shows the bill
      await (await browser.$('//button[normalize-space()="تسویه"]')).click();
      await u.button('ثبت تسویه');
      await waitFor('the quote', () => browser.execute(() => !document.body.textContent.includes('در حال محاسبه…')));
      await u.click('ثبت تسویه');
      await inView('settlement', 'مانده صورت‌حساب پرداخت نشده است');
      await u.click('انصراف');
      await u.closed('تسویه صورت‌حساب');
      await call(browser, 'cancel_session', { sessionId: (await billOn(browser, 'PS5 1')).id });

      // A counter sale with nothing paid.
      await u.click('فروش بوفه', '');
      await (await browser.$(`(${DIALOG}//button[.//span[normalize-space()="نوشابه"]])[last()]`)).click();
      await u.click('ادامه و پرداخت (25,000)');
      await u.click('ثبت فروش');
      await inView('counter-sale', 'مانده پرداخت نشده است');
      await u.escape();
      await u.click('بستن بدون ثبت', '//*[@role="alertdialog"]');
      await u.closed('فروش بوفه');

      // The record dialogs, each refused by the program.
      await go('/customers', '[data-page=customers]');
      await u.click('مشتری جدید', '');
      await u.type(await u.field('نام'), 'علی');
      await u.type(await u.field('ماه'), '13');
      await u.click('ذخیره');
      await inView('customer', 'ماه تولد نامعتبر است');
      await u.click('انصراف');

      await go('/buffet', '[data-page=buffet]');
      const taken = (await call(browser, 'list_products'))[0].code;
      await u.click('کالای جدید', '');
      await u.type(await u.field('نام کالا'), 'آب معدنی');
      await u.type(await u.field('کد کالا (خالی = خودکار)'), String(taken));
      await u.click('ذخیره');
      await inView('product', `کد کالای ${taken} تکراری است`);
      await u.click('انصراف');

      await go('/expenses', '[data-page=expenses]');
      await u.click('ثبت هزینه', '');
      await u.type(await browser.$('#expense-title'), 'قبض برق');
      await u.click('ذخیره');
      await inView('expense', 'مبلغ هزینه باید بیشتر از صفر باشد');
      await u.click('انصراف');
    }
    await refusals();
    await go('/', '[aria-label="شروع بازی روی PS5 1"]');
    await (await browser.$('header nav button[aria-label="حالت روشن"]')).click();
    mode = 'light';
    await refusals();
  })
);

await test('keyboard habits: focus in the first field, Enter submits once, Escape asks before dropping input', () =>
  pictureOnFailure(async () => {
    const home = freshHome('dialogs-keys');
    execFileSync(cli, ['--data-dir', home.dataDir, 'list_customers', '{}']);
    const sara = runCli(home, 'save_customer', {
      input: { id: null, code: 0, firstName: 'سارا', lastName: 'احمدی', phone: '09350000000', note: '', address: '' }
    });
    const browser = await openMain('dialogs-keys', home);
    const u = ui(browser);
    // One key at a time: keys sent in one call are pressed together.
    const typeKeys = async (text) => {
      for (const ch of text) await browser.keys(ch);
    };
    const focused = (what) => waitFor(`the focus in the first field of ${what}`, () => focusInFirstField(browser), 5000);
    const alertOpen = () => browser.execute(() => !!document.querySelector('[role=alertdialog]'));
    const go = async (route, marker) => {
      await browser.execute((r) => (location.hash = r), route);
      await waitFor(`the page ${route}`, () => browser.execute((m) => !!document.querySelector(m), marker));
      await sleep(500);
    };

    // Start: Enter in the minutes field starts the bill once, even pressed twice.
    await (await u.labelled('شروع بازی روی PS5 1', '')).click();
    await focused('the start dialog');
    await u.click('زمان مشخص');
    await u.type(await u.field('دقیقه'), '45');
    // Two presses before any reply can arrive (a real second press may land after the dialog
    // closed, on the card that had the focus before it).
    await browser.execute(() => {
      for (let i = 0; i < 2; i++) {
        document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      }
    });
    await u.toast('بازی روی PS5 1 شروع شد');
    await sleep(500);
    const bill = await billOn(browser, 'PS5 1');
    check(bill && bill.limitKind === 'duration' && bill.limitValue === 2700, `Enter started: ${JSON.stringify(bill)}`);
    check(sql(home, `SELECT COUNT(*) FROM sessions WHERE station_id = ${bill.stationId}`) === '1', 'one bill from two Enters');

    // Station dialog: Enter in the note saves; the saved form closes without asking.
    await boardReadAfterNow(browser);
    await (await u.labelled('صورت‌حساب PS5 1', '')).click();
    await focused('the station dialog');
    await u.click('تنظیمات بازی');
    await u.type(await u.field('یادداشت'), 'فیفا');
    await browser.keys('Enter');
    await u.toast('تغییرات ذخیره شد');
    await waitFor('the note stored', async () => (await call(browser, 'get_session', { sessionId: bill.id })).note === 'فیفا');
    await boardReadAfterNow(browser); // the board's next reading carries the note
    await u.escape();
    check(!(await alertOpen()), 'a saved form asks nothing');
    await u.closed('PS5 1 #1');

    // Settlement: the body comes with the quote, and the focus with it; Escape with a typed
    // payment asks, "ادامه کار" keeps it, and Enter then settles.
    await (await browser.$('//button[normalize-space()="تسویه"]')).click();
    await focused('the settlement dialog');
    // Its small items dialog holds a cart: Escape asks, and "ادامه کار" keeps it.
    await u.click('افزودن از بوفه');
    await u.button('افزودن به صورت‌حساب');
    await (await browser.$(`(${DIALOG}//button[.//span[normalize-space()="چای"]])[last()]`)).click();
    await u.escape();
    await browser.$('//*[@role="alertdialog"]').waitForDisplayed();
    await u.click('ادامه کار', '//*[@role="alertdialog"]');
    check(!(await (await u.button('افزودن به صورت‌حساب')).getAttribute('disabled')), 'the cart stays');
    await u.click('انصراف');
    await u.closed('افزودن از بوفه و خدمات');
    const due = (await call(browser, 'quote_settlement', { sessionId: bill.id })).session.totalAmount;
    await u.type(await browser.$('#pay-cash'), '1000');
    await u.escape();
    await browser.$('//*[@role="alertdialog"]').waitForDisplayed();
    await shot('discard-confirm-dark.png');
    await u.click('ادامه کار', '//*[@role="alertdialog"]');
    check((await (await browser.$('#pay-cash')).getValue()) === '1,000', 'the typed payment stays');
    await (await u.labelled('کل مبلغ با نقد')).click();
    await (await browser.$('#pay-cash')).click();
    await browser.keys('Enter');
    await u.toast('صورت‌حساب به مبلغ');
    const settled = await call(browser, 'get_session', { sessionId: bill.id });
    check(settled.status === 'settled' && settled.payments.length === 1, `settled by Enter: ${JSON.stringify(settled.payments)} of ${due}`);

    // Counter sale: the focus in the search; an untouched dialog closes at once.
    await u.click('فروش بوفه', '');
    await focused('the counter sale');
    await u.escape();
    check(!(await alertOpen()), 'an untouched dialog asks nothing');
    await u.closed('فروش بوفه');

    // Customers: a new customer's note takes Enter as a new line; Escape asks; Enter in the
    // name saves once.
    await go('/customers', '[data-page=customers]');
    await u.click('مشتری جدید', '');
    await focused('the customer dialog');
    await typeKeys('رضا');
    await (await u.field('توضیحات')).click();
    await browser.keys('Enter');
    await typeKeys('x');
    check((await (await u.field('توضیحات')).getValue()) === '\nx', 'Enter in the note is a new line');
    check((await call(browser, 'list_customers')).length === 1, 'Enter in the note saved nothing');
    await u.escape();
    await browser.$('//*[@role="alertdialog"]').waitForDisplayed();
    await u.click('ادامه کار', '//*[@role="alertdialog"]');
    await (await u.field('نام')).click();
    await browser.keys('Enter');
    await u.toast('مشتری ذخیره شد');
    await sleep(500);
    const named = (await call(browser, 'list_customers')).filter((c) => c.firstName === 'رضا');
    // The program trims the note it stores.
    check(named.length === 1 && named[0].note === 'x', `one customer from Enter: ${JSON.stringify(named)}`);

    // Wallet charge: nothing proposed, so the button is off and Enter does nothing; with an
    // amount Enter charges once.
    const row = await waitFor('the row of سارا', async () => {
      for (const tr of await browser.$$('tbody tr')) if ((await tr.getText()).includes('سارا')) return tr;
      return false;
    });
    await (await row.$('button=شارژ')).click();
    await focused('the charge dialog');
    await browser.keys('Enter');
    await sleep(500);
    check((await call(browser, 'list_customers')).find((c) => c.id === sara).balance === 0, 'Enter on a disabled charge sent nothing');
    await typeKeys('20000');
    await browser.keys('Enter');
    await u.toast('کیف پول شارژ شد');
    check((await call(browser, 'list_customers')).find((c) => c.id === sara).balance === 20000, 'charged once');

    // Buffet: a product by Enter; a purchase by Enter.
    await go('/buffet', '[data-page=buffet]');
    await u.click('کالای جدید', '');
    await focused('the product dialog');
    await typeKeys('دوغ محلی');
    await browser.keys('Enter');
    await u.toast('کالا ذخیره شد');
    const water = await waitFor('the product', async () => (await call(browser, 'list_products')).find((p) => p.name === 'دوغ محلی'));
    const waterRow = await waitFor('the row of دوغ محلی', async () => {
      for (const tr of await browser.$$('tbody tr')) if ((await tr.getText()).includes('دوغ محلی')) return tr;
      return false;
    });
    await (await waterRow.$('button=خرید')).click();
    await focused('the purchase dialog');
    await typeKeys('3');
    await browser.keys('Enter');
    await u.toast('3 عدد دوغ محلی به موجودی اضافه شد');
    check((await call(browser, 'list_products')).find((p) => p.id === water.id).stock === 3, 'bought once');

    // Expenses: the title first; Enter saves through the form's own checks.
    await go('/expenses', '[data-page=expenses]');
    await u.click('ثبت هزینه', '');
    await focused('the expense dialog');
    await typeKeys('قبض');
    await u.type(await u.field('مبلغ'), '50000');
    await browser.keys('Enter');
    await u.toast('هزینه ثبت شد');
    const expenses = await call(browser, 'list_expenses', { from: 0, to: 4102444800 });
    check(expenses.filter((e) => e.title === 'قبض').length === 1, `one expense from Enter: ${JSON.stringify(expenses)}`);
  })
);

// What the program holds now, not what a page read earlier: a renter saved once across a
// corrected retry, and a member, a tariff and a station added beside the program (by the
// command-line tool) found by the dialogs and pickers without visiting their pages.
await test('stale lists: a corrected lending retry lends to the one saved renter; changes beside the program reach the pickers', () =>
  pictureOnFailure(async () => {
    const home = freshHome('dialogs-stale');
    const browser = await openMain('dialogs-stale', home);
    const u = ui(browser);
    const go = async (route, marker) => {
      await browser.execute((r) => (location.hash = r), route);
      await waitFor(`the page ${route}`, () => browser.execute((m) => !!document.querySelector(m), marker));
      await sleep(500);
    };
    const types = await call(browser, 'list_station_types');
    const ps4 = (await boardOf(browser)).stations.find((s) => s.name === 'PS4 1');

    // --- a lending refused after its new renter was saved, retried with a corrected address ---
    await (await u.labelled('شروع بازی روی PS4 1', '')).click();
    await u.click('کرایه بیرون (بردن به منزل)');
    await u.click('مشتری جدید');
    await u.type(await u.field('نام (لازم)'), 'نیما');
    await u.type(await u.field('موبایل (لازم)'), '09125550000');
    await u.type(await u.field('آدرس منزل (لازم)'), 'تهران، پلاک 4');
    // The station gets a bill beside the program while the dialog is open.
    const taken = runCli(home, 'start_session', {
      input: { stationId: ps4.id, modeId: types.find((t) => t.id === ps4.stationTypeId).modes[0].id, limitKind: 'open', limitValue: null, customerId: null, note: '' }
    });
    await u.click('تحویل دستگاه');
    await waitFor('the refused lending', async () => (await u.alert()).includes('این ایستگاه صورت‌حساب باز دارد'));
    check((await (await u.button('مشتری ثبت‌شده')).getAttribute('aria-checked')) === 'true', 'the saved renter is now a chosen customer');
    const renter = (await call(browser, 'list_customers')).find((c) => c.phone === '09125550000');
    await u.labelled(`مشتری: نیما (${renter.code}) — تغییر`);
    await shotsEveryWay(browser, 'start-rental-retry');
    runCli(home, 'cancel_session', { sessionId: taken });
    await u.type(await u.field('آدرس منزل (لازم)'), 'تهران، پلاک 5');
    await u.click('تحویل دستگاه');
    await u.toast('PS4 1 برای 1 روز کرایه داده شد');
    const named = (await call(browser, 'list_customers')).filter((c) => c.phone === '09125550000');
    check(named.length === 1 && named[0].address === 'تهران، پلاک 5', `one renter, corrected: ${JSON.stringify(named)}`);
    const lent = await billOn(browser, 'PS4 1');
    check(lent && lent.kind === 'rental' && lent.customer.id === named[0].id, `lent to the saved renter: ${JSON.stringify(lent?.customer)}`);

    // --- a tariff changed beside the program reaches the start dialog ---
    const ps5 = types.find((t) => t.name === 'PS5');
    runCli(home, 'save_station_type', {
      input: { ...ps5, modes: ps5.modes.map((m, i) => (i === 0 ? { ...m, hourlyPrice: 99000 } : m)) }
    });
    await (await u.labelled('شروع بازی روی PS5 1', '')).click();
    await waitFor('the new tariff price', () => browser.execute(() => document.querySelector('[role=dialog]')?.textContent.includes('99,000 تومان در ساعت')));
    await u.escape();
    await u.closed('شروع بازی — PS5 1 #1');

    // --- a member added and charged beside the program, found in the buffet's counter sale ---
    await go('/buffet', '[data-page=buffet]');
    const kaveh = runCli(home, 'save_customer', {
      input: { id: null, code: 0, firstName: 'کاوه', lastName: 'نوری', phone: '09351112222', note: '', address: '' }
    });
    runCli(home, 'charge_wallet', { customerId: kaveh, amount: 25000, giftAmount: 0, method: 'cash', note: '' });
    await u.click('فروش بوفه', '');
    await (await browser.$(`(${DIALOG}//button[.//span[normalize-space()="نوشابه"]])[last()]`)).click();
    await u.click('ادامه و پرداخت (25,000)');
    await (await u.labelled('انتخاب مشتری')).click();
    const search = await browser.$('//input[@placeholder="جستجو با کد، نام یا موبایل"]');
    await search.waitForDisplayed();
    await search.setValue('کاوه');
    await waitFor('the new member in the picker', () => browser.execute(() => [...document.querySelectorAll('[role=option]')].some((o) => o.textContent.includes('کاوه'))));
    await browser.keys('Enter');
    const code = runCli(home, 'list_customers', {}).find((c) => c.id === kaveh).code;
    await u.labelled(`مشتری: کاوه نوری (${code}) — تغییر`);
    await waitFor('the charged wallet', () => browser.execute(() => document.querySelector('[role=dialog]').textContent.includes('موجودی کیف پول کاوه نوری: 25,000')));
    await (await u.labelled('کل مبلغ با کیف پول')).click();
    await u.click('ثبت فروش');
    await u.toast('فروش 25,000 تومانی ثبت شد');
    check(runCli(home, 'list_customers', {}).find((c) => c.id === kaveh).balance === 0, 'the sale paid from the new member\'s wallet');

    // --- a station added beside the program: the refused "+ ایستگاه" reads the stations again ---
    await go('/settings/stations', '[data-page=stations-settings]');
    const own = runCli(home, 'list_stations', {}).filter((s) => s.stationTypeId === ps5.id);
    const next = Math.max(...own.map((s) => s.number)) + 1;
    runCli(home, 'save_station', { input: { id: null, number: next, name: 'PS5 کنار', stationTypeId: ps5.id, rentalDailyPrice: null } });
    const add = () => u.click('ایستگاه', `//article[@data-type-card="${ps5.id}"]`);
    await add();
    await u.toast(`این نوع دستگاه ایستگاه شماره ${next} دارد`);
    await waitFor('the page to show the station added beside it', () =>
      browser.execute((id) => document.querySelector(`[data-type-card="${id}"]`).textContent.includes('PS5 کنار'), ps5.id)
    );
    await add();
    await waitFor('the station added on the second press', async () => (await call(browser, 'list_stations')).filter((s) => s.stationTypeId === ps5.id).length === own.length + 2);
  })
);

// The smaller slips, at 120 % in both themes: hour presets read number first, a week's rental
// counts days, a dialog taller than the window shows that more lies below, and a station
// dialog whose bill went shows no empty footer.
await test('slips at 120 %: presets, segmented choices by keys, a rental of days, more below the edge, no footer without a bill', () =>
  pictureOnFailure(async () => {
    const home = freshHome('dialogs-slips');
    execFileSync(cli, ['--data-dir', home.dataDir, 'list_customers', '{}']);
    const renter = runCli(home, 'save_customer', {
      input: { id: null, code: 0, firstName: 'سارا', lastName: 'احمدی', phone: '09350000000', note: '', address: 'کرج' }
    });
    const browser = await openMain('dialogs-slips', home);
    const u = ui(browser);
    const board = await boardOf(browser);
    const ps4 = board.stations.find((s) => s.name === 'PS4 1');
    const ps5 = board.stations.find((s) => s.name === 'PS5 1');
    const modeId = (await call(browser, 'list_station_types')).find((t) => t.id === ps5.stationTypeId).modes[0].id;
    runCli(home, 'start_rental', { input: { stationId: ps4.id, customerId: renter, days: 7 } });
    const moreShown = () => browser.execute(() => !!document.querySelector('[role=dialog] [data-dialog-more]'));
    const toBottom = () =>
      browser.execute(() => {
        const b = [...document.querySelectorAll('[role=dialog] [data-dialog-body]')].pop();
        b.scrollTop = b.scrollHeight;
      });
    for (const theme of ['dark', 'light']) {
      await browser.execute((t) => {
        localStorage.setItem('tally-hub-theme-v5', t);
        localStorage.setItem('tally-hub-scale', '120');
        window.__e2eBeforeReload = true;
        location.hash = '#/';
        location.reload();
      }, theme);
      await waitFor('the reloaded board', () =>
        browser.execute(() => !window.__e2eBeforeReload && !!document.querySelector('[aria-label="شروع بازی روی PS5 1"]'))
      );
      await sleep(500);

      // Hour presets: the number on the right of "ساعت", as Persian reads.
      await (await u.labelled('شروع بازی روی PS5 1', '')).click();
      await u.click('زمان مشخص');
      const numberFirst = await browser.execute(() => {
        const b = [...document.querySelectorAll('[role=dialog] button')].find((x) => x.textContent.trim() === '1 ساعت');
        const walker = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
        let t = walker.nextNode();
        while (t && !t.data.includes('ساعت')) t = walker.nextNode();
        const at = t.data.indexOf('1');
        const r = document.createRange();
        r.setStart(t, at);
        r.setEnd(t, at + 1);
        const digit = r.getBoundingClientRect();
        r.setStart(t, t.data.indexOf('ساعت'));
        r.setEnd(t, t.data.indexOf('ساعت') + 4);
        return digit.left > r.getBoundingClientRect().left;
      });
      check(numberFirst, 'the preset "1 ساعت" shows its number on the right of the word');
      await shot(`slips-start-presets-120-${theme}.png`);
      // Segmented choices: one Tab stop each, and the arrow keys move the choice.
      await browser.execute(() =>
        [...document.querySelectorAll('[role=dialog] [role=radio]')].find((b) => b.textContent.trim() === 'بازی در کلوپ').focus()
      );
      await browser.keys('Tab');
      const focusedText = () => browser.execute(() => document.activeElement.textContent.trim());
      check((await focusedText()) === 'یک نفره', `Tab goes from the kind to the chosen tariff: ${await focusedText()}`);
      await browser.keys('ArrowLeft');
      await waitFor('the next tariff chosen by the arrow key', async () =>
        (await focusedText()) === 'دو نفره' &&
        (await browser.execute(() => document.activeElement.getAttribute('aria-checked') === 'true'))
      );
      await u.escape();
      // Escape either asks first (the choice is a change) or closes: whichever comes is waited for.
      const asked = await waitFor('the question or the close', () =>
        browser.execute(() =>
          document.querySelector('[role=alertdialog]') ? 'asked' : document.querySelector('[role=dialog]') ? false : 'closed'
        )
      );
      if (asked === 'asked') await u.click('بستن بدون ثبت', '//*[@role="alertdialog"]');
      await u.closed('شروع بازی — PS5 1 #1');

      // A week's rental: days, then the clock.
      await boardReadAfterNow(browser);
      await (await u.labelled('صورت‌حساب PS4 1', '')).click();
      const clock = await waitFor('the time to the return', () =>
        browser.execute(() => {
          const label = [...document.querySelectorAll('[role=dialog] div')].find((d) => d.textContent.trim() === 'تا تحویل');
          const value = label?.nextElementSibling;
          return value && [...value.children].map((c) => c.textContent.trim()).join(' ');
        })
      );
      check(/^6 روز 23:\d\d:\d\d$/.test(clock), `a week's rental counts days: ${clock}`);
      await shot(`slips-rental-days-120-${theme}.png`);
      await u.escape();
      await u.closed('PS4 1 #1');

      // The items tab is taller than the window: its add button lies below, and the edge says so.
      const bill = runCli(home, 'start_session', {
        input: { stationId: ps5.id, modeId, limitKind: 'open', limitValue: null, customerId: null, note: '' }
      });
      await boardReadAfterNow(browser);
      await (await u.labelled('صورت‌حساب PS5 1', '')).click();
      await u.click('بوفه و خدمات');
      await (await browser.$(`(${DIALOG}//button[.//span[normalize-space()="نوشابه"]])[last()]`)).click();
      await waitFor('the sign of more below', moreShown);
      await shot(`slips-items-more-120-${theme}.png`);
      await toBottom();
      await waitFor('the sign gone at the bottom', async () => !(await moreShown()));
      await (await u.button('افزودن به صورت‌حساب')).click();
      await u.toast('اقلام به صورت‌حساب اضافه شد');

      // The bill cancelled beside the program: the dialog says so and has no footer.
      runCli(home, 'cancel_session', { sessionId: bill });
      await waitFor('the dialog without a bill', () =>
        browser.execute(() => document.querySelector('[role=dialog]')?.textContent.includes('این ایستگاه صورت‌حساب باز ندارد.'))
      );
      check(await browser.execute(() => !document.querySelector('[role=dialog] .border-t')), 'no footer without a bill');
      await shot(`slips-no-bill-120-${theme}.png`);
      await u.escape();
      await u.closed('صورت‌حساب');

      // The settlement at 120 %: the debt row below the edge is announced.
      runCli(home, 'start_session', {
        input: { stationId: ps5.id, modeId, limitKind: 'open', limitValue: null, customerId: renter, note: '' }
      });
      await boardReadAfterNow(browser);
      await (await browser.$('//button[normalize-space()="تسویه"]')).click();
      await u.button('ثبت تسویه');
      await waitFor('the quote', () => browser.execute(() => !document.body.textContent.includes('در حال محاسبه…')));
      await waitFor('the sign of more below', moreShown);
      await shot(`slips-settlement-more-120-${theme}.png`);
      await toBottom();
      await waitFor('the sign gone at the bottom', async () => !(await moreShown()));
      await u.click('انصراف');
      await u.closed('تسویه صورت‌حساب');
      await call(browser, 'cancel_session', { sessionId: (await billOn(browser, 'PS5 1')).id });
    }
  })
);

// The largest bill the program settles: every figure of the bill dialogs whole at the smallest
// and the usual window, at 100 and 120 %, and the settlement recorded as the program computes it.
await test('bill dialogs at the bound: every figure whole at 1024 × 680 and 1280 × 800, 100 and 120 %, and the largest bill settles', () =>
  pictureOnFailure(async () => {
    const home = freshHome('dialogs-bound');
    execFileSync(cli, ['--data-dir', home.dataDir, 'list_customers', '{}']);
    const price = 999_999_999_990_000;
    const gold = runCli(home, 'save_product', {
      input: { id: null, code: 0, name: 'طلا', categoryId: null, costPrice: 0, salePrice: price, stock: 10, note: '' }
    });
    const ps5 = runCli(home, 'list_stations', {}).find((s) => s.name === 'PS5 1');
    const modeId = runCli(home, 'list_station_types', {}).find((t) => t.id === ps5.stationTypeId).modes[0].id;
    const billId = runCli(home, 'start_session', {
      input: { stationId: ps5.id, modeId, limitKind: 'open', limitValue: null, customerId: null, note: '' }
    });
    runCli(home, 'add_session_items', { sessionId: billId, items: [{ kind: 'product', refId: gold, quantity: 1 }] });
    const browser = await openMain('dialogs-bound', home, '[aria-label="صورت‌حساب PS5 1"]');
    const u = ui(browser);
    const problems = [];
    // Each dialog at every size and scale; shot dark at 100 % and light at 120 %.
    async function everySize(name) {
      for (const [width, height] of [
        [1024, 680],
        [1280, 800]
      ]) {
        await browser.setWindowSize(width, height);
        await waitFor(`a ${width} × ${height} window`, () => browser.execute((w, h) => innerWidth === w && innerHeight === h, width, height));
        for (const [scale, px] of [
          [100, '16px'],
          [120, '19.2px']
        ]) {
          await browser.execute((v) => (document.documentElement.style.fontSize = v), px);
          await layoutSettled(browser);
          const where = `${name} at ${width} × ${height}, ${scale} %`;
          problems.push(...(await textsCut(browser, '[role="dialog"]', '.font-data, .bg-s2')).map((p) => `${where}: ${p}`));
          if (width === 1280) {
            const theme = scale === 100 ? 'dark' : 'light';
            await setTheme(browser, theme);
            await shot(`bound-${name}${scale === 100 ? '' : '-120'}-${theme}.png`);
          }
        }
        await browser.execute(() => (document.documentElement.style.fontSize = '16px'));
        await setTheme(browser, 'dark');
      }
    }

    await (await u.labelled('صورت‌حساب PS5 1', '')).click();
    await u.button('ثبت پرداخت');
    await everySize('station-bill');
    await u.escape();
    await u.closed('PS5 1 #1');

    await u.click('فروش بوفه', '');
    await (await browser.$(`(${DIALOG}//button[.//span[normalize-space()="طلا"]])[last()]`)).click();
    await everySize('counter-items');
    await u.click(`ادامه و پرداخت (${price.toLocaleString('en-US')})`);
    await (await u.labelled('کل مبلغ با نقد')).click();
    await everySize('counter-sale');
    await u.escape();
    await browser.$('//*[@role="alertdialog"]').waitForDisplayed();
    await u.click('بستن بدون ثبت', '//*[@role="alertdialog"]');
    await u.closed('فروش بوفه');

    await (await browser.$('//button[normalize-space()="تسویه"]')).click();
    await u.button('ثبت تسویه');
    await waitFor('the quote', () => browser.execute(() => !document.body.textContent.includes('در حال محاسبه…')));
    await u.click('افزودن از بوفه');
    await u.button('افزودن به صورت‌حساب');
    await everySize('add-items');
    await u.click('انصراف');
    await u.closed('افزودن از بوفه و خدمات');
    await (await u.labelled('کل مبلغ با نقد')).click();
    await everySize('settlement');
    check(problems.length === 0, `${problems.length} figures cut:\n    ${problems.slice(0, 30).join('\n    ')}`);

    await u.twice(await u.button('ثبت تسویه'));
    const toast = await u.toast('صورت‌حساب به مبلغ');
    const settled = await call(browser, 'get_session', { sessionId: billId });
    check(settled.status === 'settled' && number(toast) === settled.totalAmount && settled.totalAmount > price && settled.totalAmount <= 1e15,
      `the largest bill settled as the program computes it: "${toast}", ${JSON.stringify({ status: settled.status, total: settled.totalAmount })}`);
    check(JSON.stringify(settled.payments.map((p) => [p.method, p.amount])) === JSON.stringify([['cash', settled.totalAmount]]), `paid in cash once: ${JSON.stringify(settled.payments)}`);
  })
);

await test('board: a bill the program cannot compute fails its own card alone, and its station dialog cancels it', () =>
  pictureOnFailure(async () => {
    const home = freshHome('uncomputable');
    execFileSync(cli, ['--data-dir', home.dataDir, 'list_customers', '{}']);
    // Written as one from before tariffs had their bound: running since 1970 at 10^15 an hour,
    // its play has long passed 64 bits.
    const ps52 = runCli(home, 'list_stations', {}).find((s) => s.name === 'PS5 2');
    sql(home, `INSERT INTO sessions (station_id, status, limit_kind, started_at, created_at) VALUES (${ps52.id}, 'running', 'open', 0, 0)`);
    const id = Number(sql(home, 'SELECT MAX(id) FROM sessions'));
    sql(
      home,
      'INSERT INTO session_segments (session_id, station_id, station_name, mode_name, hourly_price, special_hourly_price, ' +
        `special_enabled, special_start_minute, special_end_minute, started_at) VALUES (${id}, ${ps52.id}, 'PS5 2', 'یک نفره', ` +
        '1000000000000000, 1000000000000000, 0, 0, 0, 0)'
    );
    const browser = await openMain('uncomputable', home);
    const u = ui(browser);
    const board = await boardOf(browser);
    const failed = board.stations.find((s) => s.id === ps52.id);
    check(failed.session === null && failed.sessionError?.sessionId === id, `the failure on its station: ${JSON.stringify(failed)}`);
    check(failed.sessionError.message.includes(`شماره ${id}`) && failed.sessionError.message.includes('«PS5 2»'), `the sentence names the bill: ${failed.sessionError.message}`);
    const cards = () =>
      browser.execute(() =>
        [...document.querySelectorAll('article[data-station]')].map((el) => ({
          id: Number(el.dataset.station),
          opener: el.querySelector(':scope > button')?.getAttribute('aria-label'),
          error: el.querySelector('[data-session-error]')?.textContent.trim() ?? null
        }))
      );
    const onScreen = await cards();
    check(onScreen.length === board.stations.length, `every station has its card: ${onScreen.length} of ${board.stations.length}`);
    for (const card of onScreen) {
      const expected = card.id === ps52.id ? failed.sessionError.message : null;
      check(card.error === expected, `card ${card.id} shows ${card.error}`);
      if (card.id !== ps52.id) check(card.opener?.startsWith('شروع بازی روی'), `card ${card.id} opens a start: ${card.opener}`);
    }
    check(!(await browser.execute(() => document.body.textContent.includes('تلاش دوباره'))), 'the board shows no failure of its own');
    await shotsEveryWay(browser, 'uncomputable-board');

    await (await u.labelled('صورت‌حساب PS5 2', '')).click();
    const inDialog = await browser.$(`${DIALOG}//*[@data-session-error]`);
    await inDialog.waitForDisplayed();
    check((await inDialog.getText()) === failed.sessionError.message, 'the dialog says what the card says');
    await shotsEveryWay(browser, 'uncomputable-dialog');
    await u.click('لغو صورت‌حساب');
    await browser.$('//*[@role="alertdialog"]').waitForDisplayed();
    await u.click('لغو صورت‌حساب', '//*[@role="alertdialog"]');
    await u.toast('صورت‌حساب لغو شد');
    check(sql(home, `SELECT status FROM sessions WHERE id = ${id}`) === 'cancelled', 'the bill is cancelled');
    await waitFor('PS5 2 free again', async () => (await cards()).find((c) => c.id === ps52.id)?.opener === 'شروع بازی روی PS5 2');
  })
);

if (import.meta.url === pathToFileURL(process.argv[1]).href) process.exit(summary());
