// End-to-end cases of the display preferences, the background, the section lock and the app
// settings page in the real program. Run by run.mjs, which prints the closing line.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'webdriverio';
import {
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
  await switchToPage(browser, 'index.html');
  await waitFor('the header', () => browser.execute(() => !!document.querySelector('header nav')));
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
      pictures: [...document.querySelectorAll('[data-background-layer] .picture')].map((p) => p.style.backgroundImage),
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

// ---------------------------------------------------------------------------------------------

await test('with a passcode, leaving the board asks for it; a wrong code is refused, the right one opens every section until the board', async () => {
  const home = freshHome('prefs-lock');
  runCli(home, 'set_settings_password', { newPassword: '246810' });
  const browser = await openMain('prefs-lock', home);
  const lockHeading = () =>
    browser.execute(() => (document.getElementById('app-pin-input') ? document.querySelector('main h2')?.textContent : null));
  check((await lockHeading()) === null, 'the board is locked');

  await browser.$('header nav a[href="#/buffet"]').click();
  check((await waitFor('the lock of the buffet', lockHeading)) === 'بوفه قفل است', 'lock heading');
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
    await sleep(400);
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
  await sleep(300);
  await browser.$('header nav a[href="#/reports"]').click();
  check((await waitFor('the lock again', lockHeading)) === 'گزارش‌ها قفل است', 'locked again after the board');
});

await test('theme, accent, scale, data font, background, dim and slideshow survive a restart; the version row reads 1.0.1', async () => {
  const home = freshHome('prefs-survive');
  let browser = await openMain('prefs-survive', home);
  // A first start in a 1280 × 800 window: scale 90, the sixth preset under an 80 % veil.
  let look = await waitFor('the default background', async () => {
    const l = await rootLook(browser);
    return l.pictures.length === 1 ? l : false;
  });
  check(look.fontSize === '14.4px' && look.storage['tally-hub-scale'] === '90', `first-start scale: ${JSON.stringify(look)}`);
  check(look.pictures[0].includes('/images/nour-sorkh-3840x2160-106.jpg') && look.overlay === '0.8', `default background: ${JSON.stringify(look)}`);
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
  const page = await waitFor('the restored page', () =>
    browser.execute(() => {
      const name = document.getElementById('settings-club-name')?.value;
      const line = document.querySelector('[data-backup-line]')?.textContent ?? '';
      return name === 'گیم‌نت قبل' && line.includes('آخرین:') ? { name, line, text: document.body.textContent } : false;
    })
  );
  check(page.text.includes('بدون رمز'), 'the restored data has no passcode');
  // What the back end holds now: the backup's rows, and the restore as the newest entry.
  const customers = runCli(home, 'list_customers').map((c) => c.code);
  check(JSON.stringify(customers) === '[1]', `customers after the restore: ${customers}`);
  const newest = runCli(home, 'list_backup_history')[0];
  check(newest.destination === file && newest.message.startsWith('اطلاعات از نسخه پشتیبان بازیابی شد'), `history: ${JSON.stringify(newest)}`);
  const listed = await invoke(browser, 'list_customers');
  check(listed.value.length === 1 && listed.value[0].firstName === 'مینا', `the page's catalog: ${JSON.stringify(listed)}`);
});
