// End-to-end cases of the front end's frame in the real program: the start-up signal, the
// header, the titles, the page-wide keyboard, menu and digit behaviour, and the themes.
// Run by run.mjs, which prints the closing line.
import { execFileSync } from 'node:child_process';
import { Key } from 'webdriverio';
import {
  HEADER_SHOWN,
  check,
  cli,
  DEFAULT_NAME,
  drive,
  freshHome,
  invoke,
  MAIN_SIZE,
  screenshot,
  shown,
  sleep,
  switchToPage,
  test,
  waitFor
} from './harness.mjs';

const LIGHT_BG = 'rgb(251, 248, 248)'; // #fbf8f8
const DARK_BG = 'rgb(17, 10, 12)'; // #110a0c
const HEADER_HEIGHT = 64;

function runCli(home, command, args) {
  return execFileSync(cli, ['--data-dir', home.dataDir, command, JSON.stringify(args)], { encoding: 'utf8' });
}

// Records from the page come back with their keys in any order.
const sameRecord = (a, b) =>
  Object.keys(a).length === Object.keys(b).length && Object.keys(b).every((k) => a[k] === b[k]);

const mainWindow = () => shown().find((w) => w.size === MAIN_SIZE);

// Starts the program and waits for main, revealed alone under `title`, with its header drawn.
async function openMain(name, home, title = DEFAULT_NAME) {
  const browser = await drive(name, home.env);
  await waitFor(`main shown alone as "${title}"`, () => {
    const w = shown();
    return w.length === 1 && w[0].size === MAIN_SIZE && w[0].title === title;
  });
  await switchToPage(browser, 'index.html', HEADER_SHOWN);
  return browser;
}

// Loads the served start page once more into a frame over main and looks at it as the
// framework's boot script is reached: what the page shows at that instant (the cached title and
// theme already painted, nothing of the framework run yet). A page inside a frame gets no bridge
// from the shell; with `bridge` the frame's calls go through main's real bridge and are recorded.
// The content-security policy runs no script of the test's inside the page, so the frame is
// watched from main: the write stops at the boot script, which waits for the style sheets.
async function bootInFrame(browser, { bridge }) {
  const started = await browser.executeAsync((withBridge, done) => {
    fetch('/index.html')
      .then((r) => r.text())
      .then(
        (html) => {
          const boot = /<body>\s*<div style="display: contents">\s*<script>/;
          if (!boot.test(html)) return done('the start page has no boot container');
          document.getElementById('e2e-frame')?.remove();
          const frame = document.createElement('iframe');
          frame.id = 'e2e-frame';
          frame.style.cssText = 'position: fixed; inset: 0; width: 100%; height: 100%; border: 0; z-index: 100';
          document.body.append(frame);
          const doc = frame.contentDocument;
          doc.open();
          const w = frame.contentWindow;
          if (withBridge) {
            w.__calls = [];
            w.__TALLYHUB__ = { invoke: (c, a) => (w.__calls.push([c, a]), window.__TALLYHUB__.invoke(c, a)) };
          }
          doc.write(html);
          const root = doc.documentElement;
          w.__atBoot = {
            title: doc.title,
            className: root.className,
            background: w.getComputedStyle(root).backgroundColor,
            scheme: root.style.colorScheme,
            themeColor: doc.querySelector('meta[name="theme-color"]').getAttribute('content')
          };
          const early = !doc.querySelector('header');
          doc.close();
          done(early ? '' : 'the framework ran before the page was looked at');
        },
        (e) => done(String(e))
      );
  }, bridge);
  check(started === '', `the frame: ${started}`);
  return waitFor('the framed page to mount', () =>
    browser.execute(() => {
      const w = document.getElementById('e2e-frame').contentWindow;
      return w.document.querySelector('header nav') && { atBoot: w.__atBoot, calls: w.__calls };
    })
  );
}

const removeFrame = (browser) => browser.execute(() => document.getElementById('e2e-frame')?.remove());

// ---------------------------------------------------------------------------------------------

await test('a named venue with three due reminders: titles follow the name, app-ready once, the header reaches every route', async () => {
  const home = freshHome('frame-venue');
  const name = 'گیم‌نت آزمون';
  runCli(home, 'set_club_name', { name });
  const now = Math.floor(Date.now() / 1000);
  for (const title of ['اجاره', 'برق', 'اینترنت'])
    runCli(home, 'save_expense', { input: { title, amount: 1000, spentAt: now, remind: true } });
  const browser = await openMain('frame-venue', home, name);

  // The document title and the cache of the start pages carry the name from the database.
  await waitFor('the venue name in the page', () =>
    browser.execute((n) => document.title === n && localStorage.getItem('tally-hub-name') === n, name)
  );

  // One load of the page: app-ready exactly once, next to the other start-up calls.
  {
    await bootInFrame(browser, { bridge: true });
    await waitFor('the framed page to fetch the venue name', () =>
      browser.execute((n) => document.getElementById('e2e-frame').contentWindow.document.title === n, name)
    );
    // Each list is asked for once its own version read is answered: they are waited for.
    const startUp = [
      'set_window_title',
      'get_club_data',
      'plugin:updater|check',
      'list_expense_reminders',
      'list_customers',
      'list_products',
      'list_product_categories',
      'list_services',
      'list_station_types'
    ];
    await waitFor('the start-up calls', () =>
      browser.execute(
        (wanted) => {
          const calls = new Set(document.getElementById('e2e-frame').contentWindow.__calls.map(([c]) => c));
          return wanted.every((c) => calls.has(c));
        },
        startUp
      )
    ).catch(() => {});
    await sleep(500); // room for a second signal, should one follow
    const all = await browser.execute(() => document.getElementById('e2e-frame').contentWindow.__calls);
    const emits = all.filter(([c]) => c === 'plugin:event|emit');
    // The theme goes to the shell too (it paints the next splash window in it).
    check(
      JSON.stringify(emits.filter(([, a]) => a.event !== 'theme')) ===
        JSON.stringify([['plugin:event|emit', { event: 'app-ready', payload: null }]]) &&
        JSON.stringify(emits.filter(([, a]) => a.event === 'theme')) ===
          JSON.stringify([['plugin:event|emit', { event: 'theme', payload: 'dark' }]]),
      `emitted: ${JSON.stringify(emits)}`
    );
    const names = new Set(all.map(([c]) => c));
    for (const c of startUp)
      check(names.has(c), `no ${c} at start-up: ${JSON.stringify([...names])}`);
    await removeFrame(browser);
  }

  // From here on main's own page records every app-ready it sends (the bridge serialises the
  // arguments of each call).
  await browser.execute(() => {
    const stringify = JSON.stringify;
    window.__e2eEmits = 0;
    JSON.stringify = function (value, ...rest) {
      if (value && typeof value === 'object' && value.event === 'app-ready') window.__e2eEmits++;
      return stringify.call(this, value, ...rest);
    };
  });

  // The badge of the expenses entry counts the due reminders.
  const expensesLabel = await waitFor('the reminder badge', () =>
    browser.execute(() => {
      const a = document.querySelector('header nav a[href="#/expenses"]');
      return (
        a &&
        a.querySelector('span') && { label: a.getAttribute('aria-label'), badge: a.querySelector('span').textContent }
      );
    })
  );
  check(
    expensesLabel.label === 'هزینه‌ها (3 یادآوری)' && expensesLabel.badge === '3',
    `badge: ${JSON.stringify(expensesLabel)}`
  );

  // Each entry navigates, titles the section and is the only one marked current.
  const current = () =>
    browser.execute(() => ({
      hash: location.hash,
      title: document.querySelector('header h1').textContent.trim(),
      marked: [...document.querySelectorAll('header nav a[aria-current="page"]')].map((a) => a.getAttribute('href')),
      settingsMarked: [...document.querySelectorAll('nav[aria-label="بخش‌های تنظیمات"] a[aria-current="page"]')].map(
        (a) => a.getAttribute('href')
      )
    }));
  const routes = [
    ['#/buffet', 'بوفه'],
    ['#/customers', 'مشتریان'],
    ['#/reports', 'گزارش‌ها'],
    ['#/expenses', 'هزینه‌ها'],
    ['#/', 'ایستگاه‌ها'],
    ['#/settings', 'تنظیمات']
  ];
  for (const [href, title] of routes) {
    await browser.$(`header nav a[href="${href}"]`).click();
    const at = await waitFor(`${href} shown`, async () => {
      const c = await current();
      return c.hash === href && c.title === title ? c : false;
    });
    check(JSON.stringify(at.marked) === JSON.stringify([href]), `${href} marks ${JSON.stringify(at.marked)}`);
  }
  // The settings bar: its own entries, the settings entry of the header staying current and
  // keeping the settings page shown.
  for (const href of ['#/settings/stations', '#/settings/game']) {
    await browser.$(`nav[aria-label="بخش‌های تنظیمات"] a[href="${href}"]`).click();
    const at = await waitFor(`${href} shown`, async () => {
      const c = await current();
      return c.hash === href ? c : false;
    });
    check(
      at.title === 'تنظیمات' &&
        JSON.stringify(at.marked) === JSON.stringify(['#/settings']) &&
        JSON.stringify(at.settingsMarked) === JSON.stringify([href]),
      `${href}: ${JSON.stringify(at)}`
    );
  }
  await browser.$('header nav a[href="#/settings"]').click();
  await sleep(300);
  const kept = await current();
  check(kept.hash === '#/settings/game', `the settings entry left the settings page shown: ${kept.hash}`);

  // No route sent app-ready again; the recorder does see one when the page sends it.
  check((await browser.execute(() => window.__e2eEmits)) === 0, 'app-ready sent again while navigating');
  check(!(await invoke(browser, 'plugin:event|emit', { event: 'app-ready' })).failure, 'emit');
  check((await browser.execute(() => window.__e2eEmits)) === 1, 'the recorder missed an emission');

  // A name stored through the page: the next load shows the cached name first, then the stored one.
  const renamed = 'باشگاه دوم';
  check(!(await invoke(browser, 'set_club_name', { name: renamed })).failure, 'set_club_name');
  await browser.refresh();
  await waitFor('the new name in the page and the cache', () =>
    browser.execute((n) => document.title === n && localStorage.getItem('tally-hub-name') === n, renamed)
  );
  await waitFor('main titled with the new name', () => mainWindow()?.title === renamed);
});

await test('in the real page: typed Persian digits become ASCII, developer keys and stray menus are swallowed', async () => {
  const home = freshHome('frame-input');
  const browser = await openMain('frame-input', home);
  await browser.execute(() => {
    const place = (el, top) => {
      el.style.cssText = `position: fixed; top: ${top}px; left: 40px; width: 240px; height: 40px; z-index: 30`;
      document.body.append(el);
      return el;
    };
    place(document.createElement('input'), 120).id = 'e2e-input';
    place(document.createElement('textarea'), 180).id = 'e2e-area';
    const plain = place(document.createElement('div'), 240);
    plain.id = 'e2e-plain';
    plain.textContent = 'plain';
    const trigger = place(document.createElement('div'), 300);
    trigger.id = 'e2e-trigger';
    trigger.setAttribute('data-context-menu-trigger', '');
    trigger.innerHTML = '<span id="e2e-inside">inside</span>';
    window.__e2eKeys = [];
    window.__e2eMenus = [];
    // Seen after the page's own handlers; the native menu itself stays shut.
    window.addEventListener('keydown', (e) => {
      if (!['Control', 'Shift'].includes(e.key)) window.__e2eKeys.push(e.defaultPrevented);
    });
    window.addEventListener('contextmenu', (e) => {
      window.__e2eMenus.push(e.defaultPrevented);
      e.preventDefault();
    });
  });

  // Typed through the driver's keyboard, as a person types.
  const typed = [
    ['#e2e-input', '۱۲۳', '123'],
    ['#e2e-area', 'میز ٤٥', 'میز 45']
  ];
  for (const [field, text, expected] of typed) {
    await browser.$(field).click();
    await browser.keys(text);
    const value = await browser.execute((f) => document.querySelector(f).value, field);
    check(value === expected, `${text} typed into ${field} left ${JSON.stringify(value)}`);
  }

  await browser.$('#e2e-plain').click();
  const chords = [
    ['Ctrl+Shift+I', [Key.Ctrl, Key.Shift, 'i'], true],
    ['Ctrl+Shift+J', [Key.Ctrl, Key.Shift, 'j'], true],
    ['Ctrl+Shift+C', [Key.Ctrl, Key.Shift, 'c'], true],
    ['F12', [Key.F12], true],
    ['Ctrl+I', [Key.Ctrl, 'i'], false]
  ];
  for (const [label, keys, swallowed] of chords) {
    await browser.execute(() => (window.__e2eKeys = []));
    let chord = browser.action('key');
    for (const k of keys) chord = chord.down(k);
    for (const k of [...keys].reverse()) chord = chord.up(k);
    await chord.perform();
    const seen = await waitFor(
      `${label} to arrive`,
      () => browser.execute(() => window.__e2eKeys.length && window.__e2eKeys),
      5000
    );
    check(JSON.stringify(seen) === JSON.stringify([swallowed]), `${label}: default prevented ${JSON.stringify(seen)}`);
  }

  for (const [target, suppressed] of [
    ['#e2e-plain', true],
    ['#e2e-inside', false]
  ]) {
    await browser.execute(() => (window.__e2eMenus = []));
    await browser
      .action('pointer')
      .move({ origin: await browser.$(target) })
      .down({ button: 2 })
      .up({ button: 2 })
      .perform();
    const seen = await waitFor(
      `a right click on ${target}`,
      () => browser.execute(() => window.__e2eMenus.length && window.__e2eMenus),
      5000
    );
    check(
      JSON.stringify(seen) === JSON.stringify([suppressed]),
      `right click on ${target}: default prevented ${JSON.stringify(seen)}`
    );
  }

  // The notification area is named in Persian (the toolkit appends its key), not in English.
  const region = await browser.execute(() => document.querySelector('section[aria-live]')?.getAttribute('aria-label'));
  check(region === 'اعلان‌ها، با کلید alt+T', `the notification area's name: ${JSON.stringify(region)}`);
});

await test('the light theme paints before the framework runs; the header in both themes, without a badge', async () => {
  const home = freshHome('frame-theme');
  const browser = await openMain('frame-theme', home);
  // Without reminders the expenses entry carries no badge.
  const expenses = await browser.execute(() => {
    const a = document.querySelector('header nav a[href="#/expenses"]');
    return { label: a.getAttribute('aria-label'), badge: !!a.querySelector('span') };
  });
  check(expenses.label === 'هزینه‌ها' && !expenses.badge, `expenses entry: ${JSON.stringify(expenses)}`);

  // What the start page shows at the instant the framework starts, for stored name and theme.
  const dark = { className: 'dark', background: DARK_BG, scheme: 'dark', themeColor: '#110a0c' };
  const cases = [
    [
      { name: '  باشگاه شب  ', theme: 'light' },
      { title: 'باشگاه شب', className: 'light', background: LIGHT_BG, scheme: 'light', themeColor: '#fbf8f8' }
    ],
    [
      { name: '   ', theme: 'dark' },
      { title: DEFAULT_NAME, ...dark }
    ],
    [
      { name: null, theme: 'Light' },
      { title: DEFAULT_NAME, ...dark }
    ]
  ];
  for (const [stored, expected] of cases) {
    await browser.execute((s) => {
      for (const [key, value] of [
        ['tally-hub-name', s.name],
        ['tally-hub-theme-v5', s.theme]
      ])
        if (value === null) localStorage.removeItem(key);
        else localStorage.setItem(key, value);
    }, stored);
    const { atBoot } = await bootInFrame(browser, { bridge: false });
    await removeFrame(browser);
    check(sameRecord(atBoot, expected), `with ${JSON.stringify(stored)}: ${JSON.stringify(atBoot)}`);
  }
  await browser.execute(() => {
    localStorage.removeItem('tally-hub-name');
    localStorage.removeItem('tally-hub-theme-v5');
    // The theme's own page colour shows only without a background picture.
    localStorage.setItem('tally-hub-background-v3', '');
  });
  await browser.refresh();
  await waitFor('the header', () => browser.execute(() => !!document.querySelector('header nav')));

  const header = () => {
    const w = mainWindow();
    return { x: w.x, y: w.y, width: Number(w.size.split('x')[0]), height: HEADER_HEIGHT + 40 };
  };
  const look = () =>
    browser.execute(() => ({
      className: document.documentElement.className,
      body: getComputedStyle(document.body).backgroundColor,
      themeColor: document.querySelector('meta[name="theme-color"]').getAttribute('content'),
      stored: localStorage.getItem('tally-hub-theme-v5'),
      switchLabel: document.querySelector('header nav button').getAttribute('aria-label')
    }));
  let now = await look();
  check(
    now.className === 'dark' && now.body === DARK_BG && now.switchLabel === 'حالت روشن',
    `dark: ${JSON.stringify(now)}`
  );
  await sleep(800); // fonts and icons settle before the picture
  screenshot('header-dark.png', header());

  // The switch turns the page light and keeps the choice.
  await browser.$('header nav button[aria-label="حالت روشن"]').click();
  now = await waitFor('the light theme', async () => {
    const l = await look();
    return l.className === 'light' && l.body === LIGHT_BG ? l : false;
  });
  check(now.stored === 'light' && now.switchLabel === 'حالت تیره', `light: ${JSON.stringify(now)}`);
  await sleep(800);
  screenshot('header-light.png', header());

  // Reloaded: the colour that only the start page's own script sets shows it ran.
  await browser.refresh();
  await waitFor('the header', () => browser.execute(() => !!document.querySelector('header nav')));
  now = await look();
  check(
    now.className === 'light' && now.body === LIGHT_BG && now.themeColor === '#fbf8f8',
    `reloaded light: ${JSON.stringify(now)}`
  );

  await browser.$('header nav button[aria-label="حالت تیره"]').click();
  now = await waitFor('the dark theme', async () => {
    const l = await look();
    return l.className === 'dark' && l.body === DARK_BG ? l : false;
  });
  check(now.stored === 'dark', `dark again: ${JSON.stringify(now)}`);
});
