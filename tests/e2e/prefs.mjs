// End-to-end cases of the display preferences, the background, the section lock and the app
// settings page in the real program. Run by run.mjs, which prints the closing line.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'webdriverio';
import {
  HEADER_SHOWN,
  layoutSettled,
  boardReached,
  check,
  cleanups,
  cli,
  DEFAULT_NAME,
  drive,
  freshHome,
  invoke,
  MAIN_SIZE,
  out,
  screenshot,
  shown,
  sleep,
  switchToPage,
  test as runTest,
  waitFor
} from './harness.mjs';

// TALLYHUB_E2E_CASE=word runs only the cases whose name holds the word.
const only = process.env.TALLYHUB_E2E_CASE;
const test = (name, body) => (!only || name.includes(only) ? runTest(name, body) : undefined);

const WRONG_CODE = 'کد عبور 6 رقمی وارد شده نادرست است';
const RESTORED = 'نسخه پشتیبان با موفقیت بازیابی شد';

const runCli = (home, command, args = {}) =>
  JSON.parse(execFileSync(cli, ['--data-dir', home.dataDir, command, JSON.stringify(args)], { encoding: 'utf8' }) || 'null');

async function openMain(name, home, title = DEFAULT_NAME) {
  const browser = await drive(name, home.env);
  await waitFor(`main shown as "${title}"`, () => shown().some((w) => w.size === MAIN_SIZE && w.title === title));
  await switchToPage(browser, 'index.html', HEADER_SHOWN);
  return browser;
}

// Ends the program the way a person does, so its local storage is written out.
async function closeProgram() {
  while (cleanups.length) await cleanups.pop()();
}

const goTo = (browser, hash) =>
  browser.execute((h) => {
    location.hash = h;
  }, hash);

const settingsShown = (browser) =>
  waitFor('the app settings page', () => browser.execute(() => !!document.getElementById('settings-general')));

// The native chooser is the shell's (shown in run.mjs); in automation mode the program takes
// its answer from the file TALLYHUB_E2E_CHOOSER names. The options the page sends are
// recorded in the page (the bridge serialises the arguments of every call).
function withChooser(home) {
  const answer = path.join(path.dirname(home.dataDir), 'chooser-answer');
  fs.writeFileSync(answer, '');
  home.env = { ...home.env, TALLYHUB_E2E_CHOOSER: answer };
  return answer;
}

const stubChooser = (browser, answer, chosen) => {
  fs.writeFileSync(answer, chosen);
  return browser.execute(() => {
    if (window.__e2eChooser) return true;
    window.__e2eChooser = [];
    const stringify = JSON.stringify;
    JSON.stringify = function (value, ...rest) {
      if (value && typeof value === 'object' && value.options && 'multiple' in value.options)
        window.__e2eChooser.push(value.options);
      return stringify.call(this, value, ...rest);
    };
    return true;
  });
};

const rootLook = (browser) =>
  browser.execute(() => {
    const root = document.documentElement;
    const style = getComputedStyle(root);
    const prop = (p) => root.style.getPropertyValue(p);
    return {
      className: root.className,
      fontSize: style.fontSize,
      primary: prop('--primary'),
      fontData: prop('--font-data'),
      stationCard: prop('--station-card'),
      s2: prop('--s2'),
      // what each picture was made from, and what is drawn (a window-sized copy where it could be made)
      pictures: [...document.querySelectorAll('[data-background-layer] .picture')].map((p) => p.dataset.pictureOf),
      drawn: [...document.querySelectorAll('[data-background-layer] .picture')].map((p) =>
        p instanceof HTMLCanvasElement ? `copy ${p.width}x${p.height}` : p.style.backgroundImage
      ),
      window: `${Math.round(innerWidth * devicePixelRatio)}x${Math.round(innerHeight * devicePixelRatio)}`,
      // every copy drawn, the header's and the settings bar's strips included: the alpha of its
      // middle pixel (a strip left empty shows the page scrolling under its bar)
      alpha: [...document.querySelectorAll('canvas.picture')].map(
        (c) => c.getContext('2d').getImageData(c.width >> 1, c.height >> 1, 1, 1).data[3]
      ),
      overlay: (() => {
        const layer = document.querySelector('[data-background-layer]')?.lastElementChild;
        return layer ? getComputedStyle(layer).opacity : null;
      })(),
      storage: Object.fromEntries(
        Object.keys(localStorage)
          .filter((k) => k.startsWith('tally-hub-'))
          .map((k) => [k, localStorage.getItem(k)])
      )
    };
  });

// One key at a time: the driver presses the keys of one call together, so "111111" would be
// a single 1.
async function typeKeys(browser, text) {
  for (const ch of text) await browser.keys(ch);
}

// The main window alone, with `selector` scrolled to the top of the page area.
async function shot(browser, name, selector) {
  await browser.execute((sel) => {
    const main = document.querySelector('[data-main-area]');
    const el = sel && document.querySelector(sel);
    main.scrollTo({ top: el ? el.getBoundingClientRect().top + main.scrollTop - 120 : 0 });
  }, selector ?? null);
  await sleep(400);
  const w = shown().find((x) => x.size === MAIN_SIZE);
  screenshot(name, { x: w.x, y: w.y, width: 1280, height: 800 });
}

const toasts = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent.trim()));

// What the page area went through from now on: each section page put into the document or
// taken out, and whether the passcode check's spinner was shown.
const watchPages = (browser) =>
  browser.execute(() => {
    const seen = (window.__pagesSeen = { added: [], removed: [], checking: false });
    const pages = (nodes) =>
      [...nodes].flatMap((n) =>
        n.nodeType !== 1 ? [] : [...(n.matches('[data-page]') ? [n] : []), ...n.querySelectorAll('[data-page]')]
      );
    new MutationObserver((records) => {
      for (const r of records) {
        seen.added.push(...pages(r.addedNodes).map((n) => n.dataset.page));
        seen.removed.push(...pages(r.removedNodes).map((n) => n.dataset.page));
      }
      if (document.querySelector('main [role=status]')?.textContent.includes('بررسی رمز ورود')) seen.checking = true;
    }).observe(document.querySelector('main'), { childList: true, subtree: true });
  });
const pagesSeen = (browser) => browser.execute(() => window.__pagesSeen);

// ---------------------------------------------------------------------------------------------

await test('with a passcode, leaving the board asks for it; a wrong code is refused, the right one opens every section until the board', async () => {
  const home = freshHome('prefs-lock');
  runCli(home, 'set_settings_password', { newPassword: '246810' });
  const browser = await openMain('prefs-lock', home);
  const lockHeading = () =>
    browser.execute(() => (document.getElementById('app-pin-input') ? document.querySelector('main h2')?.textContent : null));
  check((await lockHeading()) === null, 'the board is locked');

  // A locked section's page is never built, not even for the moment before the lock shows.
  await waitFor('the start settled', () => browser.execute(() => window.__TALLYHUB_IN_FLIGHT__ === 0), 20000);
  await watchPages(browser);
  await browser.$('header nav a[href="#/buffet"]').click();
  check((await waitFor('the lock of the buffet', lockHeading)) === 'بوفه قفل است', 'lock heading');
  await sleep(300);
  const locked = await pagesSeen(browser);
  check(locked.added.length === 0 && !locked.checking, `behind the lock: ${JSON.stringify(locked)}`);
  // The code cells have the focus at once: typing goes straight in.
  await waitFor('the focus in the code cells', () => browser.execute(() => document.activeElement?.id === 'app-pin-input'), 5000);
  await typeKeys(browser, '1357۹1'); // a Persian digit becomes ASCII; the sixth digit submits
  const alert = await waitFor('the refusal', () => browser.execute(() => document.querySelector('main [role=alert]')?.textContent));
  check(alert === WRONG_CODE, `refusal: ${alert}`);
  const kept = await browser.execute(() => document.getElementById('app-pin-input').value);
  check(kept === '135791', `the cells keep the code: ${kept}`);
  await shot(browser, 'prefs-lock-dark.png');
  // The header stays usable on a locked section.
  await browser.$('header nav button[aria-label="حالت روشن"]').click();
  await shot(browser, 'prefs-lock-light.png');
  await browser.$('#app-pin-input').click();

  for (let i = 0; i < 6; i++) await browser.keys(Key.Backspace);
  // A click on the first cell of "123": the next digit still goes last.
  await typeKeys(browser, '123');
  const first = await browser.execute(() => {
    const r = document.getElementById('app-pin-input').parentElement.querySelector('[aria-hidden] > span').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  });
  await browser.action('pointer').move({ x: first.x, y: first.y, origin: 'viewport' }).down().up().perform();
  await typeKeys(browser, '9');
  const grown = await browser.execute(() => document.getElementById('app-pin-input').value);
  check(grown === '1239', `a digit after a click on the first cell: ${grown}`);
  for (let i = 0; i < 4; i++) await browser.keys(Key.Backspace);
  await typeKeys(browser, '246810');
  await waitFor('the buffet unlocked', async () => (await lockHeading()) === null);
  for (const href of ['#/customers', '#/settings']) {
    await browser.$(`header nav a[href="${href}"]`).click();
    // The section is there, or its lock: either is read once the address has moved.
    await waitFor(`${href} opened`, () =>
      browser.execute(
        (h) => location.hash === h && !!(document.getElementById('app-pin-input') || document.querySelector('[data-page], #settings-general')),
        href
      )
    );
    check((await lockHeading()) === null, `${href} asked again`);
  }
  // Enter in a code field of the settings page changes the passcode, as its button does.
  await waitFor('the passcode fields', () => browser.execute(() => !!document.getElementById('settings-password-current')));
  await browser.$('#settings-password-current').click();
  await typeKeys(browser, '246810');
  await browser.$('#settings-password-pin').click();
  await typeKeys(browser, '13579');
  await browser.keys(Key.Enter); // five digits: the button is off, so Enter sends nothing
  await sleep(500);
  check(runCli(home, 'verify_settings_password', { password: '246810' }) === true, 'five digits were stored');
  await typeKeys(browser, '0');
  await browser.keys(Key.Enter);
  await waitFor('the new passcode stored', () => runCli(home, 'verify_settings_password', { password: '135790' }) === true, 5000);
  await browser.$('header nav a[href="#/"]').click();
  // The sections lock again once the board is reached.
  await boardReached(browser);
  await watchPages(browser);
  await browser.$('header nav a[href="#/reports"]').click();
  check((await waitFor('the lock again', lockHeading)) === 'گزارش‌ها قفل است', 'locked again after the board');
  const again = await pagesSeen(browser);
  check(again.added.length === 0 && !again.checking, `behind the lock again: ${JSON.stringify(again)}`);
});

await test('with no passcode, a section opened from the board is built once, with no check shown on the way', async () => {
  const home = freshHome('prefs-open');
  const browser = await openMain('prefs-open', home);
  await waitFor('the start settled', () => browser.execute(() => window.__TALLYHUB_IN_FLIGHT__ === 0), 20000);
  for (const page of ['customers', 'buffet']) {
    await watchPages(browser);
    await browser.$(`header nav a[href="#/${page}"]`).click();
    await waitFor(`the ${page} page`, () => browser.execute((p) => !!document.querySelector(`[data-page=${p}]`), page));
    await sleep(500);
    const seen = await pagesSeen(browser);
    check(
      JSON.stringify(seen.added) === JSON.stringify([page]) && seen.removed.length === 0 && !seen.checking,
      `the ${page} page on its first opening: ${JSON.stringify(seen)}`
    );
    await goTo(browser, '#/');
    await waitFor('the board', () => browser.execute(() => !document.querySelector('[data-page]')));
  }
});

await test('theme, accent, scale, data font, background, dim and slideshow survive a restart; the version row reads 1.0.1', async () => {
  const home = freshHome('prefs-survive');
  let browser = await openMain('prefs-survive', home);
  // A first start in a 1280 × 800 window: scale 90, the sixth preset under an 80 % veil.
  // The tint is sampled from the thumbnail, apart from the picture's preparation.
  let look = await waitFor('the default background', async () => {
    const l = await rootLook(browser);
    return l.pictures.length === 1 && l.stationCard !== '' ? l : false;
  });
  check(look.fontSize === '14.4px' && look.storage['tally-hub-scale'] === '90', `first-start scale: ${JSON.stringify(look)}`);
  check(look.pictures[0].includes('/images/nour-sorkh-3840x2160-106.jpg') && look.overlay === '0.8', `default background: ${JSON.stringify(look)}`);
  check(look.drawn[0] === `copy ${look.window}`, `the preset is drawn from its file, not a window-sized copy: ${look.drawn[0]}`);
  check(look.alpha.length >= 2 && look.alpha.every((a) => a === 255), `a copy of the picture left empty: ${look.alpha}`);
  check(/has-background/.test(look.className) && look.stationCard !== '', `tint: ${JSON.stringify(look)}`);

  await goTo(browser, '#/settings');
  await settingsShown(browser);
  const version = await waitFor('the version', () =>
    browser.execute(() => {
      const v = document.querySelector('[data-version]')?.textContent;
      return v && v !== '—' ? v : false;
    })
  );
  check(version === 'v1.0.1', `version row: ${version}`);
  await browser.$('button=بررسی به‌روزرسانی').click();
  const notice = await waitFor('the update check', () => browser.execute(() => document.querySelector('[data-update-notice]')?.textContent.trim()));
  console.log(`  update check: ${notice}`);
  await shot(browser, 'prefs-settings-dark.png');

  await browser.$('header nav button[aria-label="حالت روشن"]').click();
  await browser.$('label[title="آبی"]').click();
  await browser.$('input[data-font="electrolize"]').parentElement().click();
  await browser.$(`input[data-background="kavir-shab-3840x2160-102.jpg"]`).parentElement().click();
  const setRange = (id, value) =>
    browser.execute(
      (i, v) => {
        const r = document.getElementById(i);
        r.value = String(v);
        r.dispatchEvent(new Event('input', { bubbles: true }));
      },
      id,
      value
    );
  await setRange('settings-scale', 110);
  await waitFor('the dim slider', () => browser.execute(() => !!document.getElementById('settings-dim')));
  await setRange('settings-dim', 40);
  await browser.$('#settings-slideshow').parentElement().click();
  look = await waitFor('the choices applied', async () => {
    const l = await rootLook(browser);
    return l.storage['tally-hub-background-slideshow'] === 'on' ? l : false;
  });
  const expected = {
    'tally-hub-theme-v5': 'light',
    'tally-hub-accent-v3': '#3498db',
    'tally-hub-scale': '110',
    'tally-hub-data-font': 'electrolize',
    'tally-hub-background-v3': 'image:kavir-shab-3840x2160-102.jpg',
    'tally-hub-background-dim-v3': '40',
    'tally-hub-background-slideshow': 'on'
  };
  for (const [k, v] of Object.entries(expected)) check(look.storage[k] === v, `${k}: ${look.storage[k]}`);
  await sleep(3500); // the slideshow's picture has faded in
  await shot(browser, 'prefs-settings-light.png');
  await shot(browser, 'prefs-appearance-light.png', '#settings-appearance');
  await closeProgram();

  browser = await openMain('prefs-survive-2', home);
  look = await waitFor('the kept look', async () => {
    const l = await rootLook(browser);
    return l.pictures.length === 1 ? l : false;
  });
  for (const [k, v] of Object.entries(expected)) check(look.storage[k] === v, `after restart ${k}: ${look.storage[k]}`);
  check(/\blight\b/.test(look.className), `theme: ${look.className}`);
  check(look.primary === '204 70% 53%' && look.fontSize === '17.6px' && look.fontData === '"Electrolize"', `look: ${JSON.stringify(look)}`);
  check(look.overlay === '0.4', `dim: ${look.overlay}`);
  // The slideshow shows the preset of this local hour, not the chosen one.
  const hour = Math.floor((Date.now() - new Date().getTimezoneOffset() * 60000) / 3600000);
  const order = [
    'alborz-sahar', 'kavir-shab', 'khazar-moj', 'jangal-meh', 'shahr-neon', 'nour-sorkh',
    'kahkeshan', 'golestan-kashi', 'zagros-barf', 'shafagh', 'baran', 'marjan'
  ];
  check(look.pictures[0].includes(`/images/${order[hour % 12]}-`), `slideshow picture at hour ${hour}: ${look.pictures[0]}`);
  await goTo(browser, '#/settings');
  await settingsShown(browser);
  const controls = await browser.execute(() => ({
    slideshow: document.getElementById('settings-slideshow').checked,
    dim: document.getElementById('settings-dim').value,
    scale: document.getElementById('settings-scale').value,
    font: document.querySelector('input[data-font="electrolize"]').checked,
    preset: document.querySelector('input[data-background="kavir-shab-3840x2160-102.jpg"]').checked,
    accent: document.querySelector('input[name="accent"][value="#3498db"]').checked
  }));
  check(Object.values(controls).every((v) => v === true || v === '40' || v === '110'), `controls: ${JSON.stringify(controls)}`);
});

await test('a custom picture chosen through the file chooser shows with its tint; presets cross-fade (figures)', async () => {
  const home = freshHome('prefs-custom');
  const picture = path.join(out, 'prefs-custom', 'our picture.png');
  // rgb(32, 96, 192): hue 216, saturation 71, held at 32 on the dark surfaces.
  execFileSync('convert', ['-size', '640x360', 'xc:#2060c0', '-fill', '#3070d0', '-draw', 'circle 320,180 320,60', picture]);
  const answer = withChooser(home);
  const browser = await openMain('prefs-custom', home);
  await goTo(browser, '#/settings');
  await settingsShown(browser);
  await stubChooser(browser, answer, picture);
  await browser.$('input[data-background="custom"]').parentElement().click();
  const look = await waitFor('the custom picture', async () => {
    const l = await rootLook(browser);
    return l.pictures.length === 1 && l.pictures[0].includes('blob:') && l.s2 ? l : false;
  });
  // The 640 × 360 file is drawn as a copy of the window's size.
  check(look.drawn[0] === `copy ${look.window}`, `the custom picture drawn as ${look.drawn[0]}, the window is ${look.window}`);
  const chooser = await browser.execute(() => window.__e2eChooser);
  const asked = chooser.length === 1 ? chooser[0] : {};
  check(
    asked.multiple === false &&
      asked.directory === false &&
      asked.title === 'تصویر پس‌زمینه را انتخاب کنید' &&
      JSON.stringify(asked.filters) === JSON.stringify([{ name: 'تصویر', extensions: ['jpg', 'jpeg', 'png', 'webp'] }]),
    `chooser options: ${JSON.stringify(chooser)}`
  );
  check(look.stationCard === '216 32% 13%' && look.s2 === '216 32% 11.5%', `tint: ${JSON.stringify(look)}`);
  check(look.storage['tally-hub-background-v3'] === 'custom', 'choice');
  check(fs.existsSync(path.join(home.dataDir, 'backgrounds', 'custom.png')), 'the picture was not copied in');
  check((await toasts(browser)).includes('تصویر پس‌زمینه تنظیم شد'), `toasts: ${await toasts(browser)}`);
  await shot(browser, 'prefs-custom-dark.png', '#settings-appearance > :last-child');
  await browser.$('header nav button[aria-label="حالت روشن"]').click();
  const light = await waitFor('the light tint', async () => {
    const l = await rootLook(browser);
    return l.stationCard === '216 45% 94%' ? l : false;
  });
  check(light.s2 === '216 45% 91.5%', `light tint: ${JSON.stringify(light)}`);
  await shot(browser, 'prefs-custom-light.png', '#settings-appearance > :last-child');

  // Figures: the frames of one cross-fade between two presets and the tint samples' cost.
  // Frames are counted first with nothing moving, then over the fade (3 s) and its decode.
  const figures = await browser.executeAsync((done) => {
    const frames = (ms) =>
      new Promise((resolve) => {
        const gaps = [];
        let last = performance.now();
        const started = last;
        const step = (t) => {
          gaps.push(t - last);
          last = t;
          if (t - started < ms) requestAnimationFrame(step);
          else {
            const sorted = [...gaps].sort((x, y) => x - y);
            resolve({
              frames: gaps.length,
              meanMs: gaps.reduce((x, y) => x + y, 0) / gaps.length,
              p95Ms: sorted[Math.floor(sorted.length * 0.95)],
              maxMs: sorted[sorted.length - 1],
              over25Ms: gaps.filter((g) => g > 25).length
            });
          }
        };
        requestAnimationFrame(step);
      });
    (async () => {
      const idle = await frames(2000);
      performance.clearMeasures('tallyhub-tint-sample');
      const fading = frames(3500);
      document.querySelector('input[data-background="khazar-moj-3840x2160-103.jpg"]').parentElement.click();
      const fade = await fading;
      done({ idle, fade, tint: performance.getEntriesByName('tallyhub-tint-sample').map((m) => m.duration) });
    })();
  });
  const f = (n) => n.toFixed(1);
  const line = (m) => `${m.frames} frames, mean ${f(m.meanMs)} ms, p95 ${f(m.p95Ms)} ms, max ${f(m.maxMs)} ms, ${m.over25Ms} over 25 ms`;
  console.log(`  frames at rest (2 s): ${line(figures.idle)}`);
  console.log(`  frames of a cross-fade (3.5 s): ${line(figures.fade)}`);
  console.log(`  tint sample: ${figures.tint.map(f).join(', ')} ms`);
  fs.writeFileSync(path.join(out, 'prefs-figures.json'), JSON.stringify(figures, null, 2));
});

await test('a backup restored from the page brings back its data everywhere and says so after the reload', async () => {
  const home = freshHome('prefs-restore');
  runCli(home, 'set_club_name', { name: 'گیم‌نت قبل' });
  runCli(home, 'save_customer', { input: { code: 1, firstName: 'مینا', lastName: 'قدیمی', phone: '0912' } });
  const answer = withChooser(home);
  const browser = await openMain('prefs-restore', home, 'گیم‌نت قبل');
  const backup = await invoke(browser, 'run_backup_now');
  check(backup.value && backup.value.success, `backup: ${JSON.stringify(backup)}`);
  const file = backup.value.destination;
  // Changes after the backup, which the restore must undo.
  runCli(home, 'set_club_name', { name: 'گیم‌نت بعد' });
  runCli(home, 'save_customer', { input: { code: 2, firstName: 'رضا', lastName: 'تازه', phone: '0935' } });
  runCli(home, 'set_settings_password', { newPassword: '111111' });
  await browser.refresh();
  await waitFor('the new name', () => shown().some((w) => w.size === MAIN_SIZE && w.title === 'گیم‌نت بعد'));

  await goTo(browser, '#/settings');
  await waitFor('the lock', () => browser.execute(() => !!document.getElementById('app-pin-input')));
  await browser.$('#app-pin-input').click();
  await typeKeys(browser, '111111');
  await settingsShown(browser);
  await waitFor('the backup line', () => browser.execute(() => document.querySelector('[data-backup-line]')?.textContent.includes('آخرین:')));
  const badge = await browser.execute(() => document.querySelector('[data-backup-line]').previousElementSibling.textContent.trim());
  check(badge.includes('فعال'), `badge after a fresh backup: ${badge}`);
  await shot(browser, 'prefs-backups-dark.png', '#settings-backup');
  await browser.$('header nav button[aria-label="حالت روشن"]').click();
  await shot(browser, 'prefs-backups-light.png', '#settings-backup');

  await stubChooser(browser, answer, file);
  await browser.execute(() => (window.__e2eBeforeRestore = true));
  await browser.$('button=انتخاب فایل و بازیابی').click();
  await waitFor('the confirm dialog', () => browser.execute(() => !!document.querySelector('[role=alertdialog], [role=dialog]')));
  const confirm = await browser.execute(() => document.querySelector('[role=alertdialog], [role=dialog]').textContent);
  check(confirm.includes('تمام اطلاعات فعلی با نسخه پشتیبان انتخابی جایگزین می‌شود'), `confirm: ${confirm}`);
  // Leave the section while the restore runs: its outcome still shows.
  await browser.$('button=بازیابی').click();
  await browser.execute(() => (location.hash = '#/'));
  const after = await waitFor('the reloaded page with the notice', () =>
    browser.execute((text) => {
      const toast = [...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes(text));
      const state = { reloaded: !window.__e2eBeforeRestore, toast, title: document.title };
      window.__e2eLast = state;
      return state.reloaded && toast && document.querySelector('header nav') ? state : false;
    }, RESTORED),
    30000
  ).catch(async (e) => {
    throw new Error(`${e.message}; the page: ${JSON.stringify(await browser.execute(() => window.__e2eLast))}`);
  });
  check(after.title === 'گیم‌نت قبل', `title after the restore: ${JSON.stringify(after)}`);
  await waitFor('the window title', () => shown().some((w) => w.size === MAIN_SIZE && w.title === 'گیم‌نت قبل'));
  // The restored passcode state holds: the backup had none, so the settings open freely.
  await goTo(browser, '#/settings');
  await settingsShown(browser);
  // The passcode's state is a read of its own, answered after the backup line's: it is waited
  // for too (its badge, or the fault of its read).
  const page = await waitFor('the restored page', () =>
    browser.execute(() => {
      const name = document.getElementById('settings-club-name')?.value;
      const line = document.querySelector('[data-backup-line]')?.textContent ?? '';
      const general = document.getElementById('settings-general')?.textContent ?? '';
      const passcode = ['بدون رمز', 'فعال', 'وضعیت رمز ورود خوانده نشد'].find((t) => general.includes(t));
      return name === 'گیم‌نت قبل' && line.includes('آخرین:') && passcode ? { name, line, passcode } : false;
    })
  );
  check(page.passcode === 'بدون رمز', `the restored data has no passcode: ${page.passcode}`);
  // What the back end holds now: the backup's rows, and the restore as the newest entry.
  const customers = runCli(home, 'list_customers').map((c) => c.code);
  check(JSON.stringify(customers) === '[1]', `customers after the restore: ${customers}`);
  const newest = runCli(home, 'list_backup_history')[0];
  check(newest.destination === file && newest.message.startsWith('اطلاعات از نسخه پشتیبان بازیابی شد'), `history: ${JSON.stringify(newest)}`);
  const listed = await invoke(browser, 'list_customers');
  check(listed.value.length === 1 && listed.value[0].firstName === 'مینا', `the page's catalog: ${JSON.stringify(listed)}`);
});

// Every size of a part of the page that follows the interface scale: text, spacing, radii,
// gaps and icons, element by element in document order (null for what is not drawn).
const sizesOf = (browser, selector) =>
  browser.execute((sel) => {
    const root = document.querySelector(sel);
    if (!root) return null;
    return [root, ...root.querySelectorAll('*')].map((el) => {
      const r = el.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) return null;
      const cs = getComputedStyle(el);
      const px = (v) => parseFloat(v) || 0;
      return {
        what: `${el.tagName.toLowerCase()}.${(el.getAttribute('class') || '').trim().split(/\s+/).slice(0, 4).join('.')} "${(el.textContent || '').trim().slice(0, 24)}"`,
        font: px(cs.fontSize),
        padX: px(cs.paddingLeft) + px(cs.paddingRight),
        padY: px(cs.paddingTop) + px(cs.paddingBottom),
        radius: px(cs.borderTopLeftRadius) > 1000 ? 0 : px(cs.borderTopLeftRadius),
        gap: cs.display.includes('flex') || cs.display.includes('grid') ? px(cs.rowGap) + px(cs.columnGap) : 0,
        icon: el.tagName.toLowerCase() === 'svg' && el.closest('[data-chart]') === null ? r.height : 0
      };
    });
  }, selector);

// Sizes at a scale against the same elements at 100 % (matched by what they are and their
// place among their likes): each is the 100 % one times the factor.
function scaledLike(base, now, factor, where) {
  check(base && now, `${where}: nothing measured`);
  const keyed = (list) => {
    const seen = new Map();
    const out = new Map();
    for (const e of list) {
      if (!e) continue;
      const n = (seen.get(e.what) ?? 0) + 1;
      seen.set(e.what, n);
      out.set(`${e.what}#${n}`, e);
    }
    return out;
  };
  const at100 = keyed(base);
  const wrong = [];
  let compared = 0;
  for (const [key, n] of keyed(now)) {
    const b = at100.get(key);
    if (!b) continue;
    for (const size of ['font', 'padX', 'padY', 'radius', 'gap', 'icon']) {
      if (b[size] === 0) continue;
      compared++;
      // Lengths are kept to 1/64 px.
      if (Math.abs(n[size] - b[size] * factor) > 0.05 + b[size] * factor * 0.005)
        wrong.push(`${b.what} ${size} ${b[size]} → ${n[size]} (want ${(b[size] * factor).toFixed(2)})`);
    }
  }
  check(compared > 50, `${where}: only ${compared} sizes compared`);
  check(wrong.length === 0, `${where} at ${factor * 100} %: ${wrong.length} sizes off the scale:\n    ${wrong.slice(0, 12).join('\n    ')}`);
}

await test('the interface scale enlarges or reduces the whole page alike: board, dialog, settings at 80, 100 and 120 %', async () => {
  const home = freshHome('prefs-scale');
  const browser = await openMain('prefs-scale', home);
  const sizes = {};
  const named = {};
  for (const theme of ['dark', 'light']) {
    for (const scale of [100, 80, 120]) {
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
      await waitFor('the reloaded board', () =>
        browser.execute(() => !window.__e2eBeforeReload && document.querySelectorAll('[data-station]').length > 0)
      );
      const rootSize = await browser.execute(() => parseFloat(getComputedStyle(document.documentElement).fontSize));
      check(Math.abs(rootSize - (16 * scale) / 100) < 0.001, `root font size at ${scale} %: ${rootSize}`);
      const tag = `${scale}-${theme}`;
      const measure = async (page, selector) => {
        const now = await sizesOf(browser, selector);
        if (theme !== 'dark') return;
        if (scale === 100) sizes[page] = now;
        else scaledLike(sizes[page], now, scale / 100, page);
      };
      await sleep(300);
      await measure('board', '[data-main-area]');
      await shot(browser, `prefs-scale-board-${tag}.png`);

      await goTo(browser, '#/expenses');
      await waitFor('the expenses page', () => browser.execute(() => !!document.querySelector('[data-category-split]')));
      await browser.$('button=ثبت هزینه').click();
      await waitFor('the expense dialog', () => browser.execute(() => !!document.querySelector('[role=dialog]')));
      await sleep(300);
      await measure('dialog', '[role=dialog]');
      await shot(browser, `prefs-scale-dialog-${tag}.png`);
      await browser.keys('Escape');

      await goTo(browser, '#/settings');
      await settingsShown(browser);
      await waitFor('the version', () => browser.execute(() => document.querySelector('[data-version]')?.textContent !== '—'));
      await measure('settings', '[data-main-area]');
      // A title, a body text and a hint of one row, and a toast.
      named[tag] = await browser.execute(() => {
        const general = document.getElementById('settings-general');
        const px = (el) => (el ? parseFloat(getComputedStyle(el).fontSize) : 0);
        return {
          title: px(general.querySelector('h2')),
          body: px(general.querySelector('span.font-medium')),
          hint: px(general.querySelector('p.text-mute'))
        };
      });
      await browser.$('button=ذخیره').click();
      const toast = await waitFor('the toast', () =>
        browser.execute(() => {
          const t = document.querySelector('[data-sonner-toast]');
          if (!t) return null;
          const cs = getComputedStyle(t);
          return { font: parseFloat(cs.fontSize), width: t.getBoundingClientRect().width, bg: cs.backgroundColor, colour: cs.color };
        })
      );
      named[tag].toast = toast;
      await shot(browser, `prefs-scale-settings-${tag}.png`);
      await shot(browser, `prefs-scale-appearance-${tag}.png`, '#settings-appearance');
    }
  }
  console.log(`  sizes: ${JSON.stringify(named)}`);
  for (const theme of ['dark', 'light'])
    for (const scale of [80, 120]) {
      const base = named[`100-${theme}`];
      const now = named[`${scale}-${theme}`];
      for (const key of ['title', 'body', 'hint'])
        check(Math.abs(now[key] - (base[key] * scale) / 100) < 0.01, `${key} at ${scale} %: ${now[key]} px, 100 %: ${base[key]} px`);
      check(Math.abs(now.toast.font - (base.toast.font * scale) / 100) < 0.01, `toast text at ${scale} %: ${now.toast.font}`);
      check(Math.abs(now.toast.width - (base.toast.width * scale) / 100) < 0.5, `toast width at ${scale} %: ${now.toast.width}`);
    }
  // The toast's panel is the theme's raised surface with its text colour, not the library's white.
  check(named['100-dark'].toast.bg !== 'rgb(255, 255, 255)' && named['100-dark'].toast.bg !== named['100-light'].toast.bg,
    `toast panels: ${named['100-dark'].toast.bg} / ${named['100-light'].toast.bg}`);
  check(named['100-dark'].toast.colour !== named['100-light'].toast.colour, 'the toast text keeps one colour in both themes');
});

await test('over a background picture: station tiles at 40 %, cards at 90 %, the reports tab list opaque; check boxes in the theme', async () => {
  const home = freshHome('prefs-surfaces');
  const stations = runCli(home, 'list_stations');
  const types = runCli(home, 'list_station_types');
  const start = (s) =>
    runCli(home, 'start_session', {
      input: {
        stationId: s.id,
        modeId: types.find((t) => t.id === s.stationTypeId).modes[0].id,
        limitKind: 'open',
        limitValue: null,
        customerId: null,
        note: ''
      }
    });
  start(stations[0]);
  const paused = start(stations[1]);
  runCli(home, 'pause_session', { sessionId: paused.id ?? paused });
  const browser = await openMain('prefs-surfaces', home);
  // The colour a class gives, drawn by a probe of our own.
  const surfaces = () =>
    browser.execute(() => {
      const probe = (cls) => {
        const el = document.createElement('div');
        el.className = cls;
        document.body.appendChild(el);
        const c = getComputedStyle(el).backgroundColor;
        el.remove();
        return c;
      };
      const bg = (sel) => {
        const el = document.querySelector(sel);
        return el ? getComputedStyle(el).backgroundColor : null;
      };
      return {
        picture: document.documentElement.classList.contains('has-background'),
        run: bg('[data-station][data-look="run"]'),
        pause: bg('[data-station][data-look="pause"]'),
        tabs: bg('[role=tablist][aria-label="گزارش‌ها"]'),
        card: bg('[data-stat]'),
        opaque: probe('dialog-surface'),
        cardProbe: probe('card-surface')
      };
    });
  const alpha = (c) => (c && c.startsWith('rgba(') ? Number(c.slice(5, -1).split(',')[3]) : c ? 1 : null);
  for (const theme of ['dark', 'light']) {
    if (theme === 'light') await browser.$('header nav button[aria-label="حالت روشن"]').click();
    await goTo(browser, '#/');
    const board = await waitFor('the tiles over the picture', async () => {
      const s = await surfaces();
      return s.picture && s.run && s.pause ? s : false;
    });
    check(alpha(board.run) === 0.4 && alpha(board.pause) === 0.4, `${theme} tiles: ${JSON.stringify(board)}`);
    await shot(browser, `prefs-surfaces-board-${theme}.png`);

    await goTo(browser, '#/reports');
    const reports = await waitFor('the reports page', async () => {
      const s = await surfaces();
      return s.tabs && s.card ? s : false;
    });
    check(reports.tabs === reports.opaque && alpha(reports.tabs) === 1, `${theme} tab list: ${JSON.stringify(reports)}`);
    check(alpha(reports.card) === 0.9, `${theme} card: ${JSON.stringify(reports)}`);
    await shot(browser, `prefs-surfaces-reports-${theme}.png`);

    await goTo(browser, '#/expenses');
    await waitFor('the expenses page', () => browser.execute(() => !!document.querySelector('[data-category-split]')));
    await browser.$('button=ثبت هزینه').click();
    await waitFor('the expense dialog', () => browser.execute(() => !!document.querySelector('[role=dialog]')));
    await browser.execute(() => document.querySelector('[role=dialog] input[aria-label="تکرار ماهانه"]').click());
    const boxes = await browser.execute(() => {
      const look = (sel) => {
        const el = document.querySelector(sel);
        const cs = getComputedStyle(el);
        return { bg: cs.backgroundColor, appearance: cs.appearance || cs.webkitAppearance, size: el.getBoundingClientRect().height };
      };
      const probe = document.createElement('div');
      probe.style.backgroundColor = 'hsl(var(--primary))';
      document.body.appendChild(probe);
      const primary = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return {
        off: look('[role=dialog] input[aria-label="یادآوری"]'),
        on: look('[role=dialog] input[aria-label="تکرار ماهانه"]'),
        select: look('[role=dialog] select'),
        primary,
        scheme: getComputedStyle(document.documentElement).colorScheme
      };
    });
    check(boxes.scheme === theme, `${theme} colour scheme: ${JSON.stringify(boxes)}`);
    check(boxes.off.appearance === 'none' && boxes.on.bg === boxes.primary, `${theme} check boxes: ${JSON.stringify(boxes)}`);
    check(boxes.select.appearance === 'none', `${theme} select: ${JSON.stringify(boxes)}`);
    if (theme === 'dark') check(boxes.off.bg !== 'rgb(255, 255, 255)', `a white box in the dark theme: ${JSON.stringify(boxes)}`);
    await shot(browser, `prefs-surfaces-dialog-${theme}.png`);
    // The ticked series is a choice the dialog holds: closing it asks first.
    await browser.keys('Escape');
    await waitFor('the question before the series is dropped', () => browser.execute(() => !!document.querySelector('[role=alertdialog]')));
    await browser.execute(() => [...document.querySelectorAll('[role=alertdialog] button')].find((b) => b.textContent.trim() === 'بستن بدون ثبت').click());
    await waitFor('the expense dialog closed', () => browser.execute(() => !document.querySelector('[role=dialog],[role=alertdialog]')));
  }
});

// The passcode's hash takes a tenth to a third of a second on purpose. While it is made, the
// window's thread stays free: the page's frames follow each other as usual, and a call the
// window's thread answers itself (the program's version), sent right after the passcode call and
// again as soon as each reply comes, is answered before the passcode's reply (on the window's
// thread it waited behind the hash). Timed by the page, from the passcode call to its reply.
await test('checking and changing the passcode hold no frame of the window', async () => {
  const home = freshHome('prefs-passcode-frames');
  runCli(home, 'set_settings_password', { newPassword: '246810' });
  const browser = await openMain('prefs-passcode-frames', home);
  await waitFor('the start settled', () => browser.execute(() => window.__TALLYHUB_IN_FLIGHT__ === 0), 20000);
  const during = (command, args) =>
    browser.executeAsync((command, args, done) => {
      const frames = [];
      const answers = [];
      let replied = null;
      const frame = (t) => {
        frames.push(t);
        // one frame after the reply closes the span
        if (replied !== null && t > replied.at) {
          const gaps = frames.slice(1).map((f, i) => f - frames[i]);
          done({ reply: replied.reply, frame: Math.max(...gaps), before: answers.filter((a) => a < replied.at).length, took: replied.at - frames[0] });
          return;
        }
        requestAnimationFrame(frame);
      };
      const ping = () => {
        window.__TALLYHUB__.invoke('plugin:app|version', {}).then(() => {
          answers.push(performance.now());
          if (replied === null) ping();
        });
      };
      requestAnimationFrame((t) => {
        frames.push(t);
        window.__TALLYHUB__.invoke(command, args).then(
          (reply) => (replied = { at: performance.now(), reply: reply === undefined ? null : reply }),
          (e) => (replied = { at: performance.now(), reply: `failed: ${e}` })
        );
        ping();
        requestAnimationFrame(frame);
      });
    }, command, args);
  // A busy machine may be slow to give a frame or an answer now and then; the hash on the window's
  // thread held the answer of every call until its own reply. Each call gets three tries.
  const steps = [
    ['verify_settings_password', { password: '111111' }, false],
    ['verify_settings_password', { password: '246810' }, true],
    ['set_settings_password', { currentPassword: '246810', newPassword: '135790' }, null]
  ];
  for (const [command, args, reply] of steps) {
    const tries = [];
    for (let i = 0; i < 3; i++) {
      // a change once made is made again with the code it set
      const r = await during(command, command === 'set_settings_password' && i > 0 ? { currentPassword: '135790', newPassword: '135790' } : args);
      tries.push(r);
      check(r.reply === reply, `${command}: ${JSON.stringify(r)}`);
      if (r.frame <= 100 && r.before > 0) break;
    }
    console.log(
      `  ${command}: ${tries.map((t) => `longest frame gap ${t.frame.toFixed(0)} ms, ${t.before} answers of the window's thread in ${t.took.toFixed(0)} ms`).join('; ')}`
    );
    check(tries.some((t) => t.frame <= 100 && t.before > 0), `${command} held the window: ${JSON.stringify(tries)}`);
  }
  check(runCli(home, 'verify_settings_password', { password: '135790' }) === true, 'the changed passcode was not stored');
});

// The two bars over the pages (the header, and the settings bar below it) as the page has
// them: whether their own surface is opaque, and the strip of the picture each one draws.
const barsLook = (browser) =>
  browser.execute(() =>
    [document.querySelector('header'), document.querySelector('[data-settings-bar]')].filter(Boolean).map((bar) => {
      const box = bar.getBoundingClientRect();
      const strip = bar.querySelector('canvas.picture');
      const layer = document.querySelector('[data-background-layer] canvas.picture:last-of-type');
      const own = getComputedStyle(bar).backgroundColor;
      const alpha = own === 'transparent' ? 0 : own.startsWith('rgba(') ? Number(own.slice(5, -1).split(',')[3]) : 1;
      // A row of the strip against the same row of the layer's own copy: one picture, one place.
      let same = null;
      if (strip && layer) {
        const k = layer.width / innerWidth;
        const y = Math.round((box.height / 2) * k);
        const a = strip.getContext('2d').getImageData(0, y + Math.round(k), strip.width, 1).data;
        const b = layer.getContext('2d').getImageData(Math.round(box.left * k), Math.round((box.top + box.height / 2) * k), strip.width, 1).data;
        let off = 0;
        for (let i = 0; i < a.length; i++) off += Math.abs(a[i] - b[i]);
        same = off / a.length < 3;
      }
      const cs = getComputedStyle(bar);
      return {
        alpha,
        height: box.height,
        // the strip covers the bar inside its border and a pixel above and below
        want: box.height - parseFloat(cs.borderTopWidth) - parseFloat(cs.borderBottomWidth) + 2,
        strip: strip ? { height: parseFloat(strip.style.height), alpha: strip.getContext('2d').getImageData(strip.width >> 1, strip.height >> 1, 1, 1).data[3] } : null,
        same
      };
    })
  );

// Counts the frames, from now until both bars draw their strip, in which a bar had neither its
// own surface nor its strip (the page scrolling through it).
const watchBars = (browser) =>
  browser.execute(() => {
    const seen = (window.__bars = { frames: 0, bare: 0, done: false });
    const step = () => {
      seen.frames++;
      const bars = [document.querySelector('header'), document.querySelector('[data-settings-bar]')];
      let drawn = 0;
      for (const bar of bars) {
        if (!bar) continue;
        const own = getComputedStyle(bar).backgroundColor;
        const strip = bar.querySelector('canvas.picture, div.picture');
        if (strip) drawn++;
        else if (own === 'transparent' || own === 'rgba(0, 0, 0, 0)') seen.bare++;
      }
      if (drawn === 2) seen.done = true;
      else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });

// The header's pixels on the screen, `scroll` px down the page (but for the main area's scroll
// bar, which the engine draws over its left edge while it moves).
async function headerPixels(browser, name, scroll) {
  await browser.execute((y) => document.querySelector('[data-main-area]').scrollTo({ top: y }), scroll);
  await waitFor('the scroll', () => browser.execute((y) => Math.abs(document.querySelector('[data-main-area]').scrollTop - y) < 2, scroll));
  await sleep(300);
  const w = shown().find((x) => x.size === MAIN_SIZE);
  const height = await browser.execute(() => Math.floor(document.querySelector('header').getBoundingClientRect().height) - 2);
  return screenshot(name, { x: w.x + 16, y: w.y, width: 1280 - 16, height });
}
const differing = (a, b) => {
  try {
    execFileSync('compare', ['-metric', 'AE', a, b, 'null:'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    return 0;
  } catch (e) {
    return Number(String(e.stderr).trim().split(/\s/)[0]);
  }
};

await test('the header and the settings bar carry the picture after a reload, while a picture is prepared and after a scale change', async () => {
  const home = freshHome('prefs-echo');
  const browser = await openMain('prefs-echo', home);
  const reload = (storage) =>
    browser.execute((s) => {
      for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
      window.__e2eBeforeReload = true;
      location.hash = '#/settings';
      location.reload();
    }, storage);
  const reloaded = () => waitFor('the reloaded settings', () => browser.execute(() => !window.__e2eBeforeReload && !!document.getElementById('settings-general')));

  for (const theme of ['dark', 'light']) {
    // No picture: both bars on their own surface.
    await reload({ 'tally-hub-theme-v5': theme, 'tally-hub-background-v3': '', 'tally-hub-scale': '90' });
    await reloaded();
    let bars = await barsLook(browser);
    check(bars.length === 2 && bars.every((b) => b.alpha > 0.9 && !b.strip), `${theme}, no picture: ${JSON.stringify(bars)}`);

    // A preset chosen: while it is prepared the bars keep their surface, frame by frame.
    await watchBars(browser);
    await browser.$('input[data-background="khazar-moj-3840x2160-103.jpg"]').parentElement().click();
    const seen = await waitFor('both strips drawn', () => browser.execute(() => (window.__bars.done ? window.__bars : false)));
    check(seen.bare === 0, `${theme}: a bar was see-through in ${seen.bare} of ${seen.frames} frames while the picture was prepared`);

    // A reload with the picture shown, then the page scrolled: the header's pixels are the
    // picture's strip, the same at any scroll, never the page under it.
    await reload({});
    await reloaded();
    bars = await waitFor('the strips after the reload', async () => {
      const b = await barsLook(browser);
      return b.length === 2 && b.every((x) => x.strip) ? b : false;
    }).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await barsLook(browser))}`);
    });
    check(bars.every((b) => b.alpha === 0 && b.strip.alpha === 255 && b.same && Math.abs(b.strip.height - b.want) < 0.5), `${theme}, after the reload: ${JSON.stringify(bars)}`);
    const top = await headerPixels(browser, `prefs-echo-header-top-${theme}.png`, 0);
    const down = await headerPixels(browser, `prefs-echo-header-scrolled-${theme}.png`, 600);
    // The page showing through changes whole bands of the header; a few pixels at an icon's
    // edge may be drawn a shade apart from one paint to the next.
    const off = differing(top, down);
    check(off < 100, `${theme}: ${off} pixels of the header changed with the page scrolled under it`);
    await shot(browser, `prefs-echo-scrolled-${theme}.png`, '#settings-backup');

    // The interface scale from 90 to 120 %: the strips grow with their bars.
    await browser.execute(() => document.querySelector('[data-main-area]').scrollTo({ top: 0 }));
    await browser.execute(() => {
      const r = document.getElementById('settings-scale');
      r.value = '120';
      r.dispatchEvent(new Event('input', { bubbles: true }));
    });
    bars = await waitFor('the strips at 120 %', async () => {
      const b = await barsLook(browser);
      return b[0].height > 70 && b.every((x) => x.strip && Math.abs(x.strip.height - x.want) < 0.5) ? b : false;
    }).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await barsLook(browser))}`);
    });
    check(bars.every((b) => b.same), `${theme}, at 120 %: ${JSON.stringify(bars)}`);
    await shot(browser, `prefs-echo-120-${theme}.png`, '#settings-backup');
  }
});

await test('settings slips: a stored volume of 85 stands at 85, "حذف" in the destructive colour, a Persian backup folder dropped whole, the newest entry beside its icon at 120 %, the restored line in view', async () => {
  const home = freshHome('prefs-slips');
  runCli(home, 'set_settings_password', { newPassword: '111111' });
  runCli(home, 'set_game_settings', { settings: { ...runCli(home, 'get_game_settings'), alarmVolume: 85 } });
  const folder = path.join(out, 'prefs-slips', 'پوشه‌های پشتیبان گیم‌نت مرکزی', 'نسخه‌های روزانه و ماهانه', 'TallyHub Backups');
  runCli(home, 'set_backup_destination', { destination: folder });
  const answer = withChooser(home);
  const browser = await openMain('prefs-slips', home);
  const backup = await invoke(browser, 'run_backup_now');
  check(backup.value && backup.value.success, `backup: ${JSON.stringify(backup)}`);
  await browser.execute(() => {
    localStorage.setItem('tally-hub-scale', '120');
    window.__e2eBeforeReload = true;
    location.hash = '#/settings';
    location.reload();
  });
  await waitFor('the lock', () => browser.execute(() => !window.__e2eBeforeReload && !!document.getElementById('app-pin-input')));
  await browser.$('#app-pin-input').click();
  await typeKeys(browser, '111111');
  await settingsShown(browser);
  await waitFor('the backup line', () => browser.execute(() => document.querySelector('[data-backup-line]')?.textContent.includes('آخرین:')));

  const look = () =>
    browser.execute(() => {
      const probe = document.createElement('span');
      probe.className = 'text-down';
      document.body.appendChild(probe);
      const down = getComputedStyle(probe).color;
      probe.remove();
      const remove = [...document.querySelectorAll('#settings-general button')].find((b) => b.textContent.trim() === 'حذف');
      const place = document.querySelector('[data-backup-destination]');
      const line = document.querySelector('[data-backup-line]');
      const icon = line.querySelector('svg');
      const entry = [...line.querySelectorAll('span')].find((s) => s.textContent.includes('آخرین:') && !s.querySelector('span'));
      const box = (el) => el.getBoundingClientRect();
      return {
        down,
        remove: remove ? getComputedStyle(remove).color : null,
        head: place.firstElementChild.textContent,
        tail: place.lastElementChild.textContent,
        cut: place.firstElementChild.scrollWidth > place.firstElementChild.clientWidth,
        title: place.title,
        // the icon on the line of its entry's first words
        beside: Math.abs(box(icon).top + box(icon).height / 2 - (box(entry).top + 12)) < 12,
        icon: Math.round(box(icon).top),
        entry: Math.round(box(entry).top)
      };
    });
  // The smallest window, where the line of the backups wraps at 120 %.
  await browser.setWindowSize(1024, 680);
  await waitFor('the smallest window', () => browser.execute(() => innerWidth === 1024));
  for (const theme of ['dark', 'light']) {
    if (theme === 'light') await browser.$('header nav button[aria-label="حالت روشن"]').click();
    // The button's colour moves to the theme's over its transition; the folder's head is
    // fitted to the narrower box again at the next rendering.
    const l = await waitFor(`the ${theme} colours`, async () => {
      const x = await look();
      return x.remove === x.down && !x.cut ? x : false;
    }, 3000).catch(() => look());
    check(l.remove === l.down, `${theme}: "حذف" is ${l.remove}, the destructive colour ${l.down}`);
    check(l.tail === '/TallyHub Backups' && !l.cut, `${theme}: the backup folder: ${JSON.stringify(l)}`);
    const head = path.dirname(folder);
    const shownHead = l.head.replace(/…$/, '');
    check(l.head === head || (l.head.endsWith('/…') && head.startsWith(shownHead)), `${theme}: a folder name cut: ${JSON.stringify(l)}`);
    check(l.beside, `${theme}: the newest entry wrapped away from its icon: ${JSON.stringify(l)}`);
    await browser.execute(() => document.getElementById('settings-backup').scrollIntoView({ block: 'center' }));
    await sleep(300);
    const w = shown().find((x) => x.size === '1024x680');
    screenshot(`prefs-slips-backups-120-${theme}.png`, { x: w.x, y: w.y, width: 1024, height: 680 });
  }
  await browser.setWindowSize(1280, 800);
  await waitFor('the window again', () => browser.execute(() => innerWidth === 1280));
  await shot(browser, 'prefs-slips-passcode-120-light.png', '#settings-general');

  await goTo(browser, '#/settings/game');
  const volume = await waitFor('the volume slider', () =>
    browser.execute(() => {
      // once the stored settings are in: the figure beside the slider reads 85
      const r = document.querySelector('input[aria-label="بلندی صدا"]');
      const shown = r?.parentElement.textContent.match(/\d+%/)?.[0];
      return shown === '85%' ? { value: r.value, shown } : false;
    })
  );
  check(volume.value === '85' && volume.shown === '85%', `the volume: ${JSON.stringify(volume)}, stored ${JSON.stringify(await invoke(browser, 'get_game_settings'))}`);

  // A restore started here: the reloaded page brings the backups and the restore's line into view.
  await goTo(browser, '#/settings');
  await settingsShown(browser);
  await stubChooser(browser, answer, backup.value.destination);
  await browser.execute(() => (window.__e2eBeforeRestore = true));
  await browser.execute(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'انتخاب فایل و بازیابی').click());
  await waitFor('the confirm dialog', () => browser.execute(() => !!document.querySelector('[role=alertdialog]')));
  await browser.execute(() => [...document.querySelectorAll('[role=alertdialog] button')].find((b) => b.textContent.trim() === 'بازیابی').click());
  // The restored data holds the passcode too: the reloaded settings ask for it first.
  await waitFor('the reloaded lock', () => browser.execute(() => !window.__e2eBeforeRestore && !!document.getElementById('app-pin-input')), 30000);
  await browser.$('#app-pin-input').click();
  await typeKeys(browser, '111111');
  const seen = await waitFor('the restored line in view', () =>
    browser.execute(() => {
      if (window.__e2eBeforeRestore) return false;
      const line = document.querySelector('[data-backup-line]');
      if (!line || !line.textContent.includes('آخرین:')) return false;
      const r = line.getBoundingClientRect();
      const header = document.querySelector('[data-settings-bar]').getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, below: header.bottom, height: innerHeight };
    }),
    30000
  );
  await sleep(500);
  const settled = await browser.execute(() => {
    const r = document.querySelector('[data-backup-line]').getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, below: document.querySelector('[data-settings-bar]').getBoundingClientRect().bottom, height: innerHeight };
  });
  check(settled.top >= settled.below && settled.bottom <= settled.height, `the restore's line out of view: ${JSON.stringify({ seen, settled })}`);
  const w = shown().find((x) => x.size === MAIN_SIZE);
  screenshot('prefs-slips-restored-light.png', { x: w.x, y: w.y, width: 1280, height: 800 });
});

await test('the custom picture tile chosen by keyboard: busy until the picture shows, the notice after it, the focus kept', async () => {
  const home = freshHome('prefs-custom-keys');
  // A large photo: seconds to scale for the window.
  const picture = path.join(out, 'prefs-custom-keys', 'large photo.jpg');
  execFileSync('convert', ['-size', '6000x4000', 'plasma:#2060c0-#c06020', '-quality', '85', picture]);
  const answer = withChooser(home);
  const browser = await openMain('prefs-custom-keys', home);
  await goTo(browser, '#/settings');
  await settingsShown(browser);
  await stubChooser(browser, answer, picture);
  // What happens from the key on: when the notice shows, whether the picture was in by then,
  // whether the tile was marked busy before it.
  await browser.execute(() => {
    const seen = (window.__custom = { busy: false, notice: null });
    const look = () => {
      const tile = document.querySelector('input[data-background="custom"]');
      if (tile?.getAttribute('aria-busy') === 'true' && tile.closest('label').querySelector('.animate-spin')) seen.busy = true;
      const shownNow = [...document.querySelectorAll('[data-background-layer] .picture')].some((p) => p.dataset.pictureOf?.startsWith('blob:'));
      const notice = [...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes('تصویر پس‌زمینه تنظیم شد'));
      if (notice && seen.notice === null) seen.notice = { pictureIn: shownNow, busyBefore: seen.busy };
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true });
  });
  await browser.execute(() => document.querySelector('input[data-background="custom"]').focus());
  await browser.keys(' ');
  const seen = await waitFor('the notice', () => browser.execute(() => window.__custom.notice), 60000);
  check(seen.pictureIn && seen.busyBefore, `the notice came ${seen.pictureIn ? 'after' : 'before'} the picture, busy shown: ${seen.busyBefore}`);
  await sleep(300);
  const focus = await browser.execute(() => document.activeElement?.dataset.background ?? document.activeElement?.tagName);
  check(focus === 'custom', `the focus went to ${focus}`);
  await shot(browser, 'prefs-custom-keys-dark.png', '#settings-appearance > :last-child');
  await browser.$('header nav button[aria-label="حالت روشن"]').click();
  await shot(browser, 'prefs-custom-keys-light.png', '#settings-appearance > :last-child');
});

await test('a passcode set with Enter keeps the focus in its row; the code that opens a section puts it in the section', async () => {
  const home = freshHome('prefs-passcode-focus');
  const browser = await openMain('prefs-passcode-focus', home);
  await goTo(browser, '#/settings');
  await settingsShown(browser);
  const focused = () =>
    browser.execute(() => {
      const a = document.activeElement;
      return a?.id || (a?.hasAttribute('data-section-content') ? 'section' : a?.tagName) || null;
    });
  await browser.$('#settings-password-pin').click();
  await typeKeys(browser, '246810');
  await browser.keys(Key.Enter);
  await waitFor('the passcode stored', () => runCli(home, 'verify_settings_password', { password: '246810' }) === true);
  await waitFor('the current-code field shown', () => browser.execute(() => !!document.getElementById('settings-password-current')));
  await layoutSettled(browser);
  check((await focused()) === 'settings-password-pin', `the focus after setting the passcode: ${await focused()}`);

  // Through the lock: once the code opens the section, the focus is in it, not on the body.
  await browser.$('header nav a[href="#/"]').click();
  await boardReached(browser);
  await browser.$('header nav a[href="#/settings"]').click();
  await waitFor('the lock', () => browser.execute(() => document.activeElement?.id === 'app-pin-input'));
  await typeKeys(browser, '246810');
  await settingsShown(browser);
  await waitFor('the focus in the section', async () => (await focused()) === 'section');
  // Tab goes on into the page from there.
  await browser.keys(Key.Tab);
  const next = await browser.execute(() => !!document.activeElement?.closest('[data-section-content]'));
  check(next, `Tab after the lock left the page: ${await focused()}`);
  await shot(browser, 'prefs-passcode-set-dark.png', '#settings-general');
});

await test('a damaged picture (a valid header, a cut body) is refused, and one stored falls back to the plain background with opaque bars after a restart', async () => {
  const home = freshHome('prefs-damaged');
  const whole = path.join(out, 'prefs-damaged', 'whole.jpg');
  const damaged = path.join(out, 'prefs-damaged', 'damaged photo.jpg');
  execFileSync('convert', ['-size', '1600x900', 'plasma:#2060c0-#c06020', '-quality', '85', whole]);
  // The header and the first scan lines stand; the rest of the picture is cut off.
  fs.writeFileSync(damaged, fs.readFileSync(whole).subarray(0, 1200));
  const answer = withChooser(home);
  let browser = await openMain('prefs-damaged', home);
  await goTo(browser, '#/settings');
  await settingsShown(browser);
  const before = (await rootLook(browser)).storage['tally-hub-background-v3'];
  await stubChooser(browser, answer, damaged);
  await browser.$('input[data-background="custom"]').parentElement().click();
  const said = await waitFor('a word on the picture', async () => {
    const t = await toasts(browser);
    return t.some((x) => x.includes('تصویر')) ? t : false;
  }, 90000);
  check(said.some((x) => x.includes('قابل نمایش نیست')) && !said.some((x) => x.includes('تنظیم شد')), `a damaged picture was answered: ${said} ${JSON.stringify(await rootLook(browser))}`);
  let look = await rootLook(browser);
  check(look.storage['tally-hub-background-v3'] === before, `the choice became ${look.storage['tally-hub-background-v3']}, was ${before}`);
  check(!look.pictures.some((p) => p.startsWith('blob:')), `the damaged picture stacked: ${look.pictures}`);
  check(fs.existsSync(path.join(home.dataDir, 'backgrounds', 'custom.jpg')), 'the file was not stored');

  // The damaged file chosen before, as a stored choice: the next start shows the plain background.
  await browser.execute(() => localStorage.setItem('tally-hub-background-v3', 'custom'));
  await closeProgram();
  browser = await openMain('prefs-damaged-2', home);
  await goTo(browser, '#/settings');
  await settingsShown(browser);
  const fallen = await waitFor('the sentence on the settings page', () =>
    browser.execute(() => {
      const p = document.querySelector('[data-background-failure]');
      if (!p) return false;
      const alpha = (el) => {
        const c = getComputedStyle(el).backgroundColor.match(/[\d.]+/g)?.map(Number) ?? [];
        return c.length === 4 ? c[3] : c.length === 3 ? 1 : 0;
      };
      return {
        text: p.textContent.trim(),
        root: document.documentElement.className,
        layer: !!document.querySelector('[data-background-layer]'),
        header: alpha(document.querySelector('header')),
        bar: alpha(document.querySelector('[data-settings-bar]')),
        choice: localStorage.getItem('tally-hub-background-v3')
      };
    })
  );
  check(fallen.text.includes('قابل نمایش نیست'), `the sentence: ${fallen.text}`);
  check(!/has-background/.test(fallen.root) && !fallen.layer, `a background is still laid: ${JSON.stringify(fallen)}`);
  check(fallen.header > 0.9 && fallen.bar > 0.9, `the header or the settings bar see-through: ${JSON.stringify(fallen)}`);
  check(fallen.choice === 'custom', `the stored choice became ${fallen.choice}`);
  await shot(browser, 'prefs-damaged-dark.png', '#settings-appearance > :last-child');
  await browser.$('header nav button[aria-label="حالت روشن"]').click();
  await shot(browser, 'prefs-damaged-light.png', '#settings-appearance > :last-child');
});

await test('arrow keys move the way they point: the scale, dim and volume sliders, the picture grid and the reports tabs', async () => {
  const home = freshHome('prefs-arrows');
  const browser = await openMain('prefs-arrows', home);
  await goTo(browser, '#/settings');
  await settingsShown(browser);
  // Presses a key and waits for what `read` sees to change in `field`.
  const press = async (key, read, was, field) => {
    await browser.keys(key);
    return waitFor(`a change after ${key}`, async () => {
      const now = await read();
      return now && now[field] !== was[field] ? now : false;
    });
  };
  // The value and where the thumb stands: the share of the way from the slider's left edge.
  const sliderOf = (id) => () =>
    browser.execute((i) => {
      const el = document.getElementById(i);
      const share = (Number(el.value) - Number(el.min)) / (Number(el.max) - Number(el.min));
      return { value: Number(el.value), fromLeft: getComputedStyle(el).direction === 'rtl' ? 1 - share : share };
    }, id);
  for (const id of ['settings-scale', 'settings-dim']) {
    await browser.execute((i) => document.getElementById(i).focus(), id);
    const slider = sliderOf(id);
    const was = await slider();
    const right = await press(Key.ArrowRight, slider, was, 'value');
    check(right.fromLeft > was.fromLeft, `${id}: → moved the thumb from ${was.fromLeft} to ${right.fromLeft}`);
    const left = await press(Key.ArrowLeft, slider, right, 'value');
    check(left.fromLeft < right.fromLeft && left.value === was.value, `${id}: ← went from ${JSON.stringify(right)} to ${JSON.stringify(left)}`);
  }
  // The focused tile or tab and where it stands.
  const focused = () =>
    browser.execute(() => {
      const a = document.activeElement;
      const item = a?.dataset.background ?? (a?.getAttribute('role') === 'tab' ? a.dataset.tab : undefined);
      return item === undefined ? null : { item, x: (a.closest('label') ?? a).getBoundingClientRect().x };
    });
  // The picture grid: from the first tile (top right) ← goes to the tile on its left, → back.
  await browser.execute(() => document.querySelector('input[data-background=""]').focus());
  const first = await focused();
  const second = await press(Key.ArrowLeft, focused, first, 'item');
  check(second.x < first.x, `← went to a tile at ${second.x}, from ${first.x}`);
  const back = await press(Key.ArrowRight, focused, second, 'item');
  check(back.item === first.item, `→ went to ${back.item}`);

  // The volume on the game page.
  await goTo(browser, '#/settings/game');
  await waitFor('the volume slider', () => browser.execute(() => !!document.querySelector('input[aria-label="بلندی صدا"]')));
  await browser.execute(() => {
    const el = document.querySelector('input[aria-label="بلندی صدا"]');
    el.id = 'e2e-volume';
    el.focus();
  });
  const volumeSlider = sliderOf('e2e-volume');
  const volume = await volumeSlider();
  const louder = await press(Key.ArrowLeft, volumeSlider, volume, 'value');
  check(louder.fromLeft < volume.fromLeft && louder.value > volume.value, `volume: ← went from ${JSON.stringify(volume)} to ${JSON.stringify(louder)}`);

  // The reports tabs: ← to the tab on the left.
  await goTo(browser, '#/reports');
  await waitFor('the reports tabs', () => browser.execute(() => !!document.querySelector('[role=tab][data-tab="day"]')));
  await browser.execute(() => document.querySelector('[role=tab][aria-selected=true]').focus());
  const tab = await focused();
  const leftTab = await press(Key.ArrowLeft, focused, tab, 'item');
  check(leftTab.x < tab.x, `← went to a tab at ${leftTab.x}, from ${tab.x}`);
});
