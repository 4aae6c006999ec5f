// End-to-end cases of lists that cannot be read, in the real program: a table of the database
// is taken away beside the program (renamed with sqlite3, as a damaged file would lose it), so
// the program's own command fails with its own sentence. Each page then shows that sentence,
// the same the command-line tool gives, with a retry in place of the list, never an empty
// venue; the retry after the table is back draws the list, and a failure after a reading keeps
// the rows last read.
// Run by run.mjs, which prints the closing line.
import { execFileSync, spawnSync } from 'node:child_process';
import path from 'node:path';
import {
  HEADER_SHOWN,
  check,
  cli,
  DEFAULT_NAME,
  drive,
  freshHome,
  MAIN_SIZE,
  screenshot,
  shown,
  sleep,
  switchToPage,
  test,
  waitFor,
  setTheme
} from './harness.mjs';

const mainWindow = () => shown().find((w) => w.size === MAIN_SIZE);

function runCli(home, command, args = {}) {
  const text = execFileSync(cli, ['--data-dir', home.dataDir, command, JSON.stringify(args)], { encoding: 'utf8' });
  return JSON.parse(text);
}

/** The command-line tool's sentence for a command that fails. */
function cliFailure(home, command, args = {}) {
  const r = spawnSync(cli, ['--data-dir', home.dataDir, command, JSON.stringify(args)], { encoding: 'utf8' });
  check(r.status === 1, `${command} should fail beside the page: ${r.status} ${r.stdout}`);
  return r.stderr.trim();
}

// Takes a table away and gives it back (renaming it, its references follow).
function sql(home, statement) {
  execFileSync('sqlite3', ['-cmd', '.timeout 20000', path.join(home.dataDir, 'tallyhub.db'), statement]);
}
const hide = (home, table) => sql(home, `ALTER TABLE ${table} RENAME TO ${table}_gone`);
const restore = (home, table) => sql(home, `ALTER TABLE ${table}_gone RENAME TO ${table}`);

async function openMain(name, home) {
  const browser = await drive(name, home.env);
  await waitFor('main shown', () => shown().some((w) => w.size === MAIN_SIZE && w.title === DEFAULT_NAME), 45000);
  await switchToPage(browser, 'index.html', HEADER_SHOWN);
  return browser;
}

async function go(browser, route, marker) {
  await browser.execute((r) => (location.hash = r), route);
  await waitFor(`the page ${route}`, () => browser.execute((m) => !!document.querySelector(m), marker));
}

/** What the failure in `scope` shows: its sentence and whether it keeps rows, or null. */
const failureIn = (browser, scope = 'main') =>
  browser.execute((s) => {
    const f = document.querySelector(`${s} [data-list-failure]`);
    return f
      ? {
          message: f.querySelector('[data-list-failure-message]').textContent.trim(),
          heading: f.querySelector('.font-bold').textContent.trim(),
          retry: [...f.querySelectorAll('button')].some((b) => b.textContent.trim() === 'تلاش دوباره')
        }
      : null;
  }, scope);

const textOf = (browser, selector = 'main') =>
  browser.execute((s) => document.querySelector(s)?.innerText ?? '', selector);

async function retry(browser, scope = 'main') {
  await browser.execute((s) => {
    const b = [...document.querySelectorAll(`${s} [data-list-failure] button`)].find(
      (x) => x.textContent.trim() === 'تلاش دوباره'
    );
    b.click();
  }, scope);
  await waitFor('the failure to go', async () => (await failureIn(browser, scope)) === null);
}


async function shots(browser, name) {
  await browser.execute(() =>
    [...document.querySelectorAll('[data-list-failure]')].at(-1)?.scrollIntoView({ block: 'center' })
  );
  const w = mainWindow();
  const crop = { x: w.x, y: w.y, width: 1280, height: 800 };
  await sleep(300);
  screenshot(`failures-${name}-dark.png`, crop);
  await setTheme(browser, 'light');
  await sleep(300);
  screenshot(`failures-${name}-light.png`, crop);
  await setTheme(browser, 'dark');
}

/** Waits for the failure in `scope` and checks it against the program's own sentence. */
async function expectFailure(browser, sentence, { scope = 'main', kept = false } = {}) {
  const f = await waitFor('the list failure', () => failureIn(browser, scope));
  check(f.message === sentence, `the page shows the program's sentence: ${f.message} / ${sentence}`);
  check(f.retry, 'a retry beside it');
  if (kept !== null) check(f.heading.includes('تازه') === kept, `kept rows said: ${f.heading}`);
  return f;
  check(!/[A-Za-z]{3,}[^)]*$/.test(sentence.replace(/\([^)]*\)/g, '')), `Persian outside the brackets: ${sentence}`);
}

// ---------------------------------------------------------------------------------------------

await test('failed lists: customers, buffet, the pickers, services, expenses, reports', async () => {
  const home = freshHome('failures-lists');
  const browser = await openMain('failures-lists', home);
  const sara = runCli(home, 'save_customer', {
    input: { id: null, code: 0, firstName: 'سارا', lastName: 'احمدی', phone: '09350000000', note: '', address: '' }
  });
  runCli(home, 'save_product', {
    input: { id: null, code: 0, name: 'نوشابه خانواده', categoryId: null, costPrice: 10000, salePrice: 15000, stock: 12, note: '' }
  });

  // --- customers: the list never read since the table went ---
  hide(home, 'customers');
  const customersSentence = cliFailure(home, 'list_customers');
  console.log(`  list_customers: ${customersSentence}`);
  await go(browser, '#/customers', '[data-page=customers]');
  await expectFailure(browser, customersSentence);
  let text = await textOf(browser);
  check(!text.includes('هنوز مشتری‌ای ثبت نشده است'), 'no "nothing yet" from a list that did not load');
  check(!text.includes('سارا'), 'no row');
  const counts = await browser.execute(() =>
    [...document.querySelectorAll('[data-page=customers] .font-data')].slice(0, 4).map((e) => e.textContent.trim())
  );
  check(counts.every((c) => c === '—'), `no count drawn from it: ${counts}`);
  await shots(browser, 'customers');

  // The start dialog's customer picker says the same.
  await go(browser, '#/', '[aria-label="شروع بازی روی PS5 1"]');
  await browser.execute(() => document.querySelector('[aria-label="شروع بازی روی PS5 1"]').click());
  await waitFor('the start dialog', () => browser.execute(() => !!document.querySelector('[role=dialog]')));
  await browser.execute(() => document.querySelector('[role=dialog] [aria-label="انتخاب مشتری"]').click());
  await waitFor('the picker', () =>
    browser.execute(() => !!document.querySelector('input[placeholder="جستجو با کد، نام یا موبایل"]'))
  );
  await expectFailure(browser, customersSentence, { scope: 'body' });
  check(!(await textOf(browser, 'body')).includes('هنوز مشتری‌ای ثبت نشده است'), 'the picker draws no empty venue');
  await shots(browser, 'customer-picker');
  await browser.keys('Escape');
  // The second Escape is for the start dialog, once the picker's layer has gone.
  await waitFor('the picker closed', () =>
    browser.execute(
      () =>
        !document.querySelector('input[placeholder="جستجو با کد، نام یا موبایل"]') &&
        document.querySelectorAll('[role=dialog]').length === 1
    )
  );
  await browser.keys('Escape');
  await waitFor('no dialog', () => browser.execute(() => !document.querySelector('[role=dialog]')));

  await go(browser, '#/customers', '[data-page=customers]');
  await expectFailure(browser, customersSentence);
  restore(home, 'customers');
  await retry(browser);
  await waitFor('the customer row', async () => (await textOf(browser)).includes('سارا احمدی'));
  check(sara > 0, 'the customer saved');

  // A failure after a reading keeps the rows.
  hide(home, 'customers');
  await go(browser, '#/', '[aria-label="شروع بازی روی PS5 1"]');
  await go(browser, '#/customers', '[data-page=customers]');
  await expectFailure(browser, cliFailure(home, 'list_customers'), { kept: true });
  check((await textOf(browser)).includes('سارا احمدی'), 'the rows last read stay');
  await shots(browser, 'customers-kept');
  restore(home, 'customers');
  await retry(browser);

  // --- buffet and the counter sale's item picker ---
  hide(home, 'products');
  const productsSentence = cliFailure(home, 'list_products');
  await go(browser, '#/buffet', '[data-page=buffet]');
  // The start dialog read the catalogue again: the product may be in hand, and then it stays.
  const buffet = await expectFailure(browser, productsSentence, { kept: null });
  text = await textOf(browser);
  check(!text.includes('هنوز کالایی تعریف نشده است'), 'the buffet draws no empty venue');
  check(buffet.heading.includes('تازه') === text.includes('چیپس'), `rows kept as said: ${buffet.heading}`);
  await shots(browser, 'buffet');
  await browser.execute(() =>
    [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'فروش بوفه').click()
  );
  await waitFor('the counter sale', () => browser.execute(() => !!document.querySelector('[role=dialog]')));
  await expectFailure(browser, productsSentence, { scope: '[role=dialog]', kept: null });
  check(!(await textOf(browser, '[role=dialog]')).includes('کالایی پیدا نشد'), 'the item picker draws no empty catalogue');
  await shots(browser, 'counter-sale');
  await browser.keys('Escape');
  await waitFor('no dialog', () => browser.execute(() => !document.querySelector('[role=dialog]')));
  restore(home, 'products');
  await retry(browser);
  const search = await browser.$('input[aria-label="جستجوی کالا"]');
  await search.setValue('خانواده');
  await waitFor('the product row', async () => (await textOf(browser)).includes('نوشابه خانواده'));

  // --- the services of the game settings page ---
  hide(home, 'services');
  await go(browser, '#/settings/game', '[data-page=game-settings]');
  // The venue starts with services of its own, read when the page opened: they stay.
  await expectFailure(browser, cliFailure(home, 'list_services'), { kept: true });
  check(!(await textOf(browser)).includes('خدمتی تعریف نشده است'), 'no "nothing yet" for the services');
  await shots(browser, 'services');
  restore(home, 'services');
  await retry(browser);

  // --- expenses ---
  hide(home, 'expenses');
  await go(browser, '#/expenses', '[data-page=expenses]');
  const from = 0;
  const to = 4102444800;
  await expectFailure(browser, cliFailure(home, 'list_expenses', { from, to }));
  text = await textOf(browser);
  check(!text.includes('در این ماه هزینه‌ای ثبت نشده است'), 'no "nothing yet" for the expenses');
  check(
    (await browser.execute(() => document.querySelector('[data-month-total]').textContent.trim())) === '—',
    'no month total'
  );
  await shots(browser, 'expenses');
  restore(home, 'expenses');
  await retry(browser);
  check((await textOf(browser)).includes('در این ماه هزینه‌ای ثبت نشده است'), 'the empty month, once read');

  // --- reports: the day's figures ---
  hide(home, 'expenses');
  await go(browser, '#/reports', '[data-page=reports]');
  await expectFailure(browser, cliFailure(home, 'get_finance_rows', { from, to }));
  await shots(browser, 'reports');
  restore(home, 'expenses');
  await retry(browser);
});

await test('failed board: its sentence and a retry before any station is drawn', async () => {
  const home = freshHome('failures-board');
  runCli(home, 'list_stations');
  hide(home, 'stations');
  const sentence = cliFailure(home, 'get_board', { dayStart: 0 });
  const browser = await openMain('failures-board', home);
  await expectFailure(browser, sentence);
  const text = await textOf(browser);
  check(!text.includes('هنوز ایستگاهی تعریف نشده است'), 'no "no station yet" from a board that did not load');
  await shots(browser, 'board');
  restore(home, 'stations');
  await retry(browser);
  await waitFor('the stations', () => browser.execute(() => !!document.querySelector('[aria-label="شروع بازی روی PS5 1"]')));
});

await test('a save refused for a change beside the page shows the refusal and reads the list again', async () => {
  const home = freshHome('failures-save');
  const browser = await openMain('failures-save', home);
  const sara = runCli(home, 'save_customer', {
    input: { id: null, code: 0, firstName: 'سارا', lastName: 'احمدی', phone: '', note: '', address: '' }
  });
  await go(browser, '#/customers', '[data-page=customers]');
  await waitFor('the row', async () => (await textOf(browser)).includes('سارا احمدی'));
  await browser.execute(() =>
    [...document.querySelectorAll('[data-page=customers] button')].find((b) => b.textContent.trim() === 'ویرایش').click()
  );
  await waitFor('the edit dialog', () => browser.execute(() => !!document.querySelector('[role=dialog]')));
  // Meanwhile another hand gives the code 555 to a new member.
  runCli(home, 'save_customer', {
    input: { id: null, code: 555, firstName: 'نیما', lastName: 'کاظمی', phone: '', note: '', address: '' }
  });
  const refusal = cliFailure(home, 'save_customer', {
    input: { id: sara, code: 555, firstName: 'سارا', lastName: 'احمدی', phone: '', note: '', address: '' }
  });
  const id = await browser.execute(
    () => [...document.querySelectorAll('[role=dialog] label')].find((l) => l.textContent.trim() === 'کد اشتراک (خالی = خودکار)').htmlFor
  );
  const code = await browser.$(`[id="${id}"]`);
  await code.clearValue();
  await code.setValue('555');
  await browser.execute(() =>
    [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === 'ذخیره').click()
  );
  const said = await waitFor('the refusal', () =>
    browser.execute(() => document.querySelector('[data-dialog-error]')?.textContent.trim() || null)
  );
  check(said === refusal, `the program's refusal beside the button: ${said} / ${refusal}`);
  // The list behind the dialog is read again: the member added beside it is there.
  await waitFor('the list read again', async () => (await textOf(browser)).includes('نیما کاظمی'));
  check(!(await textOf(browser, 'body')).includes('مشتری ذخیره شد'), 'no success said');
  await shots(browser, 'save-refused');
});
