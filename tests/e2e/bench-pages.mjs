// A measurement, not a test (run.mjs does not import it): the list pages on a small and a large
// generated venue (see bench-frames.mjs), in the real program. For each it prints the time from
// the click (or the keystroke) to the page drawn with its data, and the longest gap between
// animation frames meanwhile, for: opening the customers page, typing a name into its search
// (each keystroke) and clearing it, opening the buffet page, and opening a customer's history.
//
// usage (inside Xvfb and a session bus, like run.mjs):
//   node bench-pages.mjs PROGRAM CLI OUT_DIR VENUE_YEAR_TOOL      (BENCH_RUNS=n, default 5)
import { sleep, waitFor } from './harness.mjs';
import { patient, runSizes } from './bench-frames.mjs';

const SEARCH = 'input[placeholder="نام، کد یا موبایل"]';
const NAME = 'مشتری 12';

// Page script text: sets the customers search as a keystroke would.
const typeInto = (text) => `
  const input = document.querySelector(${JSON.stringify(SEARCH)});
  input.value = ${JSON.stringify(text)};
  input.dispatchEvent(new Event('input', { bubbles: true }));`;
// Rows drawn (a spacer standing for rows not drawn is no row).
const rows = (page) => `document.querySelectorAll('[data-page=${page}] tbody tr:not([data-spacer])').length`;
const click = (selector) => `document.querySelector(${JSON.stringify(selector)}).click();`;

async function toBoard(browser) {
  await patient(browser, 'the address', () => (location.hash = '#/'));
  await waitFor('the board', () => browser.execute(() => !document.querySelector('[data-page]')));
}

async function toCustomers(browser) {
  if (await patient(browser, 'the page', () => !!document.querySelector('[data-page=customers]'))) return;
  await patient(browser, 'the address', () => (location.hash = '#/customers'));
  await waitFor('the customers page', () => browser.execute((s) => !!document.querySelector(s), SEARCH));
}

async function setSearch(browser, text) {
  await patient(
    browser,
    'the search',
    (selector, t) => {
      const input = document.querySelector(selector);
      input.value = t;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    },
    SEARCH,
    text
  );
}

export const sections = [
  {
    name: 'customers page',
    async run(ctx) {
      const { browser, size } = ctx;
      const some = Math.min(size.customers, 10);
      await ctx.measure('open the customers page', {
        before: () => toBoard(ctx.browser),
        act: click('header a[href="#/customers"]'),
        ready: `${rows('customers')} >= ${some}`
      });

      // Each keystroke of a name drawn, then the search cleared (every row back).
      const keys = [];
      for (let i = 0; i < ctx.runs; i++) {
        await toCustomers(browser);
        await setSearch(browser, '');
        await sleep(300);
        for (let n = 1; n <= NAME.length; n++) {
          const typed = NAME.slice(0, n);
          const r = await ctx.once(
            typeInto(typed),
            `[...document.querySelectorAll('[data-page=customers] tbody tr:not([data-spacer])')].every((tr) => tr.textContent.includes(${JSON.stringify(typed.trim())}))`
          );
          keys.push(r);
          await sleep(120);
        }
        await sleep(300);
        ctx.record('clear the customers search', await ctx.once(typeInto(''), `${rows('customers')} >= ${some}`));
      }
      const worst = (list) => list.reduce((a, b) => (b.ms > a.ms ? b : a));
      // One figure per run: its slowest keystroke.
      for (let i = 0; i < ctx.runs; i++) ctx.record('type a name (slowest key)', worst(keys.slice(i * NAME.length, (i + 1) * NAME.length)));
    }
  },
  {
    name: 'buffet page',
    async run(ctx) {
      await ctx.measure('open the buffet page', {
        before: () => toBoard(ctx.browser),
        act: click('header a[href="#/buffet"]'),
        ready: `${rows('buffet')} >= ${Math.min(ctx.size.products, 10)}`
      });
    }
  },
  {
    name: 'customer history',
    async run(ctx) {
      const { browser } = ctx;
      // The member with the most visits, found by code so its row is on screen.
      const list = ctx.cli('list_customers', {});
      const top = list.reduce((a, b) => ((b.sessionsCount ?? 0) > (a.sessionsCount ?? 0) ? b : a));
      console.log(`  history of customer ${top.code}: ${top.sessionsCount} visits`);
      await ctx.measure('open a customer’s history', {
        before: async () => {
          await patient(browser, 'the dialog closed', () => document.querySelector('[role=dialog] [aria-label="بستن"]')?.click());
          await waitFor('no dialog', () => browser.execute(() => !document.querySelector('[role=dialog]')));
          await toCustomers(browser);
          await setSearch(browser, String(top.code));
          await waitFor('the customer’s row', () =>
            browser.execute(
              (code) =>
                [...document.querySelectorAll('[data-page=customers] tbody tr:not([data-spacer])')].some(
                  (tr) => tr.children[0].textContent.trim() === code
                ),
              String(top.code)
            )
          );
        },
        act: `[...[...document.querySelectorAll('[data-page=customers] tbody tr:not([data-spacer])')]
          .find((tr) => tr.children[0].textContent.trim() === ${JSON.stringify(String(top.code))})
          .querySelectorAll('button')].find((b) => b.textContent.trim() === 'سابقه').click();`,
        ready: `!!document.querySelector('[role=dialog] tbody tr:not([data-spacer])') && document.querySelector('[role=dialog] [role=tab]').textContent.includes('(')`
      });
      await browser.execute(() => document.querySelector('[role=dialog] [aria-label="بستن"]')?.click());
    }
  }
];

if (import.meta.url === `file://${process.argv[1]}`) await runSizes('bench-pages', sections);
