// What the dialog cases share: the program's own figures through the command-line tool and
// the bridge, and the dialogs driven as a person drives them (buttons by their text, fields by
// their label).
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { PATIENCE, check, cli, drive, invoke, MAIN_SIZE, screenshot, shown, sleep, switchToPage, waitFor } from './harness.mjs';

export function runCli(home, command, args) {
  return JSON.parse(execFileSync(cli, ['--data-dir', home.dataDir, command, JSON.stringify(args)], { encoding: 'utf8' }));
}

export const sql = (home, query) =>
  execFileSync('sqlite3', [path.join(home.dataDir, 'tallyhub.db'), query], { encoding: 'utf8' }).trim();

// The whole main window, as a person sees it.
export async function shot(name) {
  await sleep(400); // the last click's redraw
  const w = shown().find((x) => x.size === MAIN_SIZE);
  return screenshot(name, w ? { x: w.x, y: w.y, width: 1280, height: 800 } : undefined);
}

export const DIALOG = '//*[@role="dialog" or @role="alertdialog"]';

export function ui(browser) {
  const q = (xpath) => browser.$(xpath);
  const shown = async (xpath, what = xpath) => {
    const el = q(xpath);
    await el.waitForDisplayed({ timeout: 10000 * PATIENCE, timeoutMsg: `not shown: ${what}` });
    return el;
  };
  const api = {
    // A button of the topmost dialog (or of the page) by its text.
    button: (text, scope = DIALOG) => shown(`(${scope}//button[normalize-space()="${text}"])[last()]`, text),
    labelled: (label, scope = DIALOG) => shown(`(${scope}//*[@aria-label="${label}"])[last()]`, label),
    async field(label) {
      const l = await shown(`(${DIALOG}//label[normalize-space()="${label}"])[last()]`, label);
      return q(`//*[@id="${await l.getAttribute('for')}"]`);
    },
    async click(text, scope) {
      await (await api.button(text, scope)).click();
    },
    // Two clicks before any reply can arrive.
    async twice(el) {
      await browser.execute((e) => {
        e.click();
        e.click();
      }, el);
    },
    async type(el, text) {
      await el.click();
      await browser.execute((e) => e.select?.(), el);
      await el.setValue(text);
    },
    async switchOf(text) {
      await (await shown(`(${DIALOG}//label[contains(., "${text}")]//button[@role="switch"])[last()]`, text)).click();
    },
    async dialogTitle() {
      return (await q(`(${DIALOG}//h2)[last()]`)).getText();
    },
    async closed(title) {
      await waitFor(`"${title}" to close`, async () => !(await q(`${DIALOG}//h2[normalize-space()="${title}"]`).isExisting()));
    },
    async escape() {
      await browser.keys('Escape');
      await sleep(300);
    },
    async toast(prefix) {
      return waitFor(`a toast "${prefix}…"`, () =>
        browser.execute(
          (p) => [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent.trim()).find((t) => t.startsWith(p)),
          prefix
        )
      );
    },
    async alert() {
      return browser.execute(() => [...document.querySelectorAll('[role=dialog] [role=alert]')].map((e) => e.textContent.trim()).join(' | '));
    }
  };
  return api;
}

export async function call(browser, cmd, args = {}) {
  const r = await invoke(browser, cmd, args);
  check(!('failure' in r), `${cmd}: ${r.failure}`);
  return r.value;
}

export const boardOf = (browser) => call(browser, 'get_board', { dayStart: 0 });
export async function billOn(browser, name) {
  const b = await boardOf(browser);
  return b.stations.find((s) => s.name === name)?.session ?? null;
}
export const number = (text) => Number(String(text).replace(/[^0-9-]/g, ''));

export async function pictureOnFailure(body) {
  try {
    await body();
  } catch (e) {
    await shot('dialogs-failure.png');
    throw e;
  }
}

export async function openMain(name, home, marker = '[aria-label="شروع بازی روی PS5 1"]') {
  const browser = await drive(name, home.env);
  await switchToPage(browser, 'index.html', { what: 'the board', probe: () => browser.execute((m) => !!document.querySelector(m), marker) });
  await sleep(500);
  return browser;
}

