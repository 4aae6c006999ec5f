// End-to-end cases of the real program. The windows are looked at two ways: through
// WebKitWebDriver (the pages) and through the X server (what a person sees: which windows are
// mapped, their titles, a screenshot). The front end's cases are in frontend.mjs; this file
// runs them after its own and prints the one closing line.
//
// usage: node run.mjs PROGRAM CLI OUT_DIR   (inside Xvfb and a session bus; see ./run)
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  HEADER_SHOWN,
  check,
  cleanups,
  cli,
  DEFAULT_NAME,
  describe,
  drive,
  exited,
  freshHome,
  invoke,
  MAIN_SIZE,
  processTree,
  program,
  pssMiB,
  screenshot,
  shown,
  sleep,
  SPLASH_SIZE,
  stop,
  summary,
  switchToPage,
  test,
  waitFor
} from './harness.mjs';
import { CASE_FILES } from './files.mjs';

// One case file alone while iterating: TALLYHUB_E2E_FILE=records.mjs tests/e2e/run BUILD_DIR
// (TALLYHUB_E2E_ONLY=board is the same as TALLYHUB_E2E_FILE=board.mjs; TALLYHUB_E2E_ONLY=run
// runs this file's own cases alone).
const onlyFile =
  process.env.TALLYHUB_E2E_FILE ||
  (process.env.TALLYHUB_E2E_ONLY ? `${process.env.TALLYHUB_E2E_ONLY}.mjs` : '');
const ownCasesOnly = onlyFile === 'run.mjs';
if (onlyFile && !ownCasesOnly) {
  await import(`./${onlyFile}`);
  process.exit(summary());
}

// ---------------------------------------------------------------------------------------------

await test('first start creates the data folder and database; app-ready reveals main and closes the splash', async () => {
  const home = freshHome('first-start');
  const browser = await drive('first-start', home.env);
  await waitFor('tallyhub.db and backups', () =>
    fs.existsSync(path.join(home.dataDir, 'tallyhub.db')) && fs.statSync(path.join(home.dataDir, 'backups')).isDirectory()
  );
  const windows = await waitFor('main shown alone', () => {
    const w = shown();
    return w.length === 1 && w[0].size === MAIN_SIZE && w[0].title === DEFAULT_NAME ? w : false;
  });
  console.log(`  shown: ${describe(windows)}`);
  await switchToPage(browser, 'index.html');
  check((await browser.getWindowHandles()).length === 1, 'the splash page is still open');

  // One round trip through the bridge to the router and back.
  const settings = await invoke(browser, 'get_game_settings');
  check(settings.value && settings.value.roundingMode === 'up', `get_game_settings: ${JSON.stringify(settings)}`);
  const unknown = await invoke(browser, 'no_such_command');
  check(unknown.failure === 'فرمان no_such_command یافت نشد', `unknown command: ${JSON.stringify(unknown)}`);
  const badArgs = await invoke(browser, 'set_window_title', {});
  check(typeof badArgs.failure === 'string' && badArgs.failure.includes('title'), `missing argument: ${JSON.stringify(badArgs)}`);
  const version = await invoke(browser, 'plugin:app|version');
  check(typeof version.value === 'string' && /^\d+\.\d+\.\d+$/.test(version.value), `version: ${JSON.stringify(version)}`);
  const updater = await invoke(browser, 'plugin:updater|check', { timeout: 30000 });
  check(typeof updater.failure === 'string', `updater check should fail clearly: ${JSON.stringify(updater)}`);

  // Raw bytes come back as an ArrayBuffer: none stored yet, then the picture just stored.
  const picture = fileURLToPath(new URL('../../config/icons/tallyhub-128.png', import.meta.url));
  const bytesOf = () =>
    browser.executeAsync((done) => {
      window.__TALLYHUB__.invoke('read_custom_background', {}).then(
        (v) => done({ buffer: v instanceof ArrayBuffer, size: v && v.byteLength }),
        (e) => done({ failure: String(e) })
      );
    });
  const none = await bytesOf();
  check(none.buffer && none.size === 0, `no background: ${JSON.stringify(none)}`);
  const stored = await invoke(browser, 'set_custom_background', { path: picture });
  check(!stored.failure, `set_custom_background: ${JSON.stringify(stored)}`);
  const some = await bytesOf();
  check(some.buffer && some.size === fs.statSync(picture).size, `background bytes: ${JSON.stringify(some)}`);

  // The page's own title command, then a page reload: app-ready retitles main again.
  check((await invoke(browser, 'set_window_title', { title: 'e2e title' })).value === null, 'set_window_title');
  await waitFor('main titled by the page', () => shown().some((w) => w.title === 'e2e title'));
  await browser.refresh();
  await waitFor('main retitled on the next app-ready', () => shown().some((w) => w.title === DEFAULT_NAME));

  // Navigation away from the application is refused.
  await browser.execute(() => {
    window.location.href = 'https://example.org/';
  });
  await sleep(1000);
  check((await browser.getUrl()).startsWith('tallyhub://app/'), `navigated away to ${await browser.getUrl()}`);

  await sleep(1500); // let the board paint before the picture
  screenshot('main.png');

  // The open dialog is the native file chooser over main, with the page's title and filter.
  const title = 'انتخاب فایل پشتیبان';
  await browser.execute((t) => {
    window.__TALLYHUB__.invoke('plugin:dialog|open', {
      options: { directory: false, multiple: false, title: t, filters: [{ name: 'Database', extensions: ['db'] }] }
    });
  }, title);
  await waitFor('the file chooser', () => shown().some((w) => w.title === title));
  screenshot('dialog.png');
});

// The splash's checks and the fallback's timing run in two starts: a busy machine may take longer
// than any short fallback delay to load the splash page, and the fallback then closes it.
await test('the splash shows a venue name with quotes and backslashes, holds no grant and shares local storage', async () => {
  const home = freshHome('splash');
  const name = 'Bar "Q" \\ 7';
  execFileSync(cli, ['--data-dir', home.dataDir, 'set_club_name', JSON.stringify({ name })]);
  // Without app-ready and with a fallback beyond the test's life, the splash stays up throughout.
  const browser = await drive('splash', {
    ...home.env,
    TALLYHUB_E2E_IGNORE_APP_READY: '1',
    TALLYHUB_SPLASH_FALLBACK_MS: '600000'
  });
  await switchToPage(browser, 'splashscreen.html');
  const splashTitle = await waitFor('the venue name in the splash page', async () => {
    const t = await browser.execute(() => {
      const el = document.getElementById('splash-title') || document.querySelector('.title');
      return { text: el ? el.textContent : null, title: document.title };
    });
    return t.text === name && t.title === name ? t : false;
  });
  console.log(`  splash page: ${JSON.stringify(splashTitle)}`);
  const early = shown();
  check(early.length === 1 && early[0].size === SPLASH_SIZE, `only the splash should be shown: ${describe(early)}`);
  screenshot('splash.png');

  // The splash holds no grant, and reaches none of the program's own commands either: it uses
  // none, and from there one could rename the venue or empty the database.
  for (const [cmd, args] of [
    ['plugin:event|emit', { event: 'app-ready' }],
    ['set_club_name', { name: 'from the splash' }],
    ['reset_database', {}],
    ['get_club_data', {}]
  ]) {
    const refused = await invoke(browser, cmd, args);
    check(refused.failure === `فرمان «${cmd}» در این پنجره مجاز نیست`, `splash ${cmd}: ${JSON.stringify(refused)}`);
  }
  const kept = JSON.parse(execFileSync(cli, ['--data-dir', home.dataDir, 'get_club_data', '{}'], { encoding: 'utf8' }));
  check(kept.clubName === name, `the venue name after the splash's calls: ${JSON.stringify(kept)}`);
  // Both pages share one origin and its local storage; the main page's commands still pass.
  await browser.execute(() => localStorage.setItem('tally-hub-e2e-origin', 'shared'));
  await switchToPage(browser, 'index.html');
  const stored = await browser.execute(() => localStorage.getItem('tally-hub-e2e-origin'));
  check(stored === 'shared', `local storage not shared: ${stored}`);
  const fromMain = await invoke(browser, 'get_club_data', {});
  check(fromMain.value?.clubName === name, `main's get_club_data: ${JSON.stringify(fromMain)}`);
});

await test('without app-ready the fallback reveals main after its delay, with the setup title', async () => {
  const home = freshHome('fallback');
  const name = 'Bar "Q" \\ 7';
  execFileSync(cli, ['--data-dir', home.dataDir, 'set_club_name', JSON.stringify({ name })]);
  const started = Date.now();
  await drive('fallback', {
    ...home.env,
    TALLYHUB_E2E_IGNORE_APP_READY: '1',
    TALLYHUB_SPLASH_FALLBACK_MS: '8000'
  });
  const windows = await waitFor(
    'the fallback to reveal main',
    () => {
      const w = shown();
      return w.length === 1 && w[0].size === MAIN_SIZE ? w : false;
    },
    120000
  );
  const elapsed = Date.now() - started;
  check(elapsed >= 7000, `revealed after ${elapsed} ms, before the fallback delay`);
  // The page, loading behind the splash, names the window too; its reading of the venue may still
  // be on its way when the fallback reveals main.
  const titled = await waitFor('main titled with the venue', () => {
    const w = shown();
    return w.length === 1 && w[0].title === name ? w : false;
  }).catch(() => shown());
  check(titled.length === 1 && titled[0].title === name, `main should keep the setup title: ${describe(titled)}`);
  console.log(`  revealed by the fallback after ${elapsed} ms: ${describe(windows)}, then ${describe(titled)}`);
});

// The colours of the splash window as the X server shows it, most frequent first.
async function splashColours(name) {
  const w = await waitFor('the splash window', () => shown().find((x) => x.size === SPLASH_SIZE));
  const [width, height] = SPLASH_SIZE.split('x').map(Number);
  const file = screenshot(name, { x: w.x, y: w.y, width, height });
  const text = execFileSync('convert', [file, '-format', '%c', 'histogram:info:-'], { encoding: 'utf8' });
  return text
    .split('\n')
    .map((l) => l.match(/^\s*(\d+):.*(#[0-9A-F]{6})/i))
    .filter(Boolean)
    .map((m) => ({ share: Number(m[1]) / (width * height), colour: m[2].toUpperCase() }))
    .sort((a, b) => b.share - a.share);
}

await test("the splash window wears its page's background until the page paints, in the main page's last theme", async () => {
  const home = freshHome('splash-paint');
  // The splash page is held back, so its window shows only what it has before the first paint.
  const held = { ...home.env, TALLYHUB_E2E_HOLD_SPLASH_MS: '8000', TALLYHUB_E2E_IGNORE_APP_READY: '1' };
  let browser = await drive('splash-paint-1', held);
  let colours = await splashColours('splash-before-paint-dark.png');
  check(colours[0].colour === '#110A0C' && colours[0].share > 0.99, `before the first paint: ${JSON.stringify(colours.slice(0, 3))}`);

  // The main page (hidden, since app-ready goes unheard) turns light and tells the shell.
  await switchToPage(browser, 'index.html', HEADER_SHOWN);
  await browser.execute(() => document.querySelector('header nav button[aria-label="حالت روشن"]').click());
  const themeFile = path.join(home.dataDir, 'page-theme');
  await waitFor('the theme kept for the next start', () => fs.existsSync(themeFile) && fs.readFileSync(themeFile, 'utf8').trim() === 'light');
  while (cleanups.length) await cleanups.pop()();

  browser = await drive('splash-paint-2', held);
  colours = await splashColours('splash-before-paint-light.png');
  check(colours[0].colour === '#FBF8F8' && colours[0].share > 0.99, `light, before the first paint: ${JSON.stringify(colours.slice(0, 3))}`);
  // Once painted, the page itself shows the same colour behind its logo and title.
  await switchToPage(browser, 'splashscreen.html', {
    what: 'the splash page',
    probe: (b) => b.execute(() => !!document.getElementById('splash-title'))
  });
  await sleep(500);
  colours = await splashColours('splash-painted-light.png');
  check(colours[0].colour === '#FBF8F8', `painted: ${JSON.stringify(colours.slice(0, 3))}`);
});

// The theme file lies in the user's data folder: what is found in its place is read without
// blocking, following a link or reading past a few bytes, ignored (the windows start dark) and
// replaced by a file of the shell's own.
for (const [what, place] of [
  ['a link to the database', (file, dataDir) => fs.symlinkSync(path.join(dataDir, 'tallyhub.db'), file)],
  ['a large file', (file) => fs.writeFileSync(file, 'light\n' + 'x'.repeat(1 << 20))],
  ['a FIFO', (file) => execFileSync('mkfifo', [file])]
]) {
  await test(`${what} in place of the theme file neither stops start-up nor is written through`, async () => {
    const home = freshHome(`page-theme-${what.split(' ').pop()}`);
    const name = 'گیم‌نت نمونه';
    execFileSync(cli, ['--data-dir', home.dataDir, 'set_club_name', JSON.stringify({ name })]);
    const themeFile = path.join(home.dataDir, 'page-theme');
    place(themeFile, home.dataDir);
    const ours = (text) => fs.lstatSync(themeFile).isFile() && fs.readFileSync(themeFile, 'utf8') === text;
    // The splash page is held back, so its window shows the theme the shell read (see above).
    const browser = await drive(`page-theme-${what.split(' ').pop()}`, {
      ...home.env,
      TALLYHUB_E2E_HOLD_SPLASH_MS: '8000',
      TALLYHUB_E2E_IGNORE_APP_READY: '1'
    });
    const colours = await splashColours(`page-theme-${what.split(' ').pop()}.png`);
    check(colours[0].colour === '#110A0C' && colours[0].share > 0.99, `before the first paint: ${JSON.stringify(colours.slice(0, 3))}`);
    const kept = () => (fs.lstatSync(themeFile).isFile() ? JSON.stringify(fs.readFileSync(themeFile, 'utf8').slice(0, 20)) : 'not a file');
    check(ours('dark\n'), `after start-up the theme file is ${kept()}`);
    // The main page (hidden, since app-ready goes unheard) turns light and tells the shell.
    await switchToPage(browser, 'index.html', {
      what: 'the header',
      probe: (b) => b.execute(() => !!document.querySelector('header nav button[aria-label="حالت روشن"]'))
    });
    await browser.execute(() => document.querySelector('header nav button[aria-label="حالت روشن"]').click());
    await waitFor('the light theme kept in a file of its own', () => ours('light\n'));
    const db = fs.readFileSync(path.join(home.dataDir, 'tallyhub.db'));
    check(db.subarray(0, 16).toString('latin1') === 'SQLite format 3\0', 'the database file was written through the link');
    const club = JSON.parse(execFileSync(cli, ['--data-dir', home.dataDir, 'get_club_data', '{}'], { encoding: 'utf8' }));
    check(club.clubName === name, `the database after the theme change: ${JSON.stringify(club)}`);
  });
}


// The colours of the main window as the X server shows it, most frequent first.
function mainColours(name) {
  const w = shown().find((x) => x.size === MAIN_SIZE);
  const [width, height] = MAIN_SIZE.split('x').map(Number);
  const file = screenshot(name, { x: w.x, y: w.y, width, height });
  const text = execFileSync('convert', [file, '-format', '%c', 'histogram:info:-'], { encoding: 'utf8' });
  return text
    .split('\n')
    .map((l) => l.match(/^\s*(\d+):.*(#[0-9A-F]{6})/i))
    .filter(Boolean)
    .map((m) => ({ share: Number(m[1]) / (width * height), colour: m[2].toUpperCase() }))
    .sort((a, b) => b.share - a.share);
}

await test("the main window wears its page's background before the page has painted, in both themes", async () => {
  for (const theme of ['dark', 'light']) {
    const home = freshHome(`main-paint-${theme}`);
    if (theme === 'light') {
      fs.mkdirSync(home.dataDir, { recursive: true });
      fs.writeFileSync(path.join(home.dataDir, 'page-theme'), 'light\n');
    }
    // The main page is held back and its app-ready goes unheard: the fallback reveals a window
    // whose page has not painted yet, as every start shows it for a moment.
    await drive(`main-paint-${theme}`, {
      ...home.env,
      TALLYHUB_E2E_HOLD_MAIN_MS: '600000',
      TALLYHUB_E2E_IGNORE_APP_READY: '1',
      TALLYHUB_SPLASH_FALLBACK_MS: '3000'
    });
    await waitFor('main revealed', () => shown().some((w) => w.size === MAIN_SIZE), 60000);
    // A window mapped may not be drawn yet: it is read once one colour fills it.
    const colours = await waitFor('main drawn', () => {
      const c = mainColours(`main-before-paint-${theme}.png`);
      return c[0].share > 0.99 && c[0].colour !== '#000000' ? c : false;
    }).catch(() => mainColours(`main-before-paint-${theme}.png`));
    const want = theme === 'light' ? '#FBF8F8' : '#110A0C';
    check(colours[0].colour === want && colours[0].share > 0.99, `${theme}, before the first paint: ${JSON.stringify(colours.slice(0, 3))}`);
    while (cleanups.length) await cleanups.pop()();
  }
});

await test('a venue name of 200 characters keeps the splash whole: its logo, title and spinner inside the window, in both themes', async () => {
  const name = 'گیم‌نت '.repeat(29).slice(0, 200);
  for (const theme of ['dark', 'light']) {
    const home = freshHome(`splash-long-${theme}`);
    execFileSync(cli, ['--data-dir', home.dataDir, 'set_club_name', JSON.stringify({ name })]);
    const browser = await drive(`splash-long-${theme}`, { ...home.env, TALLYHUB_E2E_IGNORE_APP_READY: '1', TALLYHUB_SPLASH_FALLBACK_MS: '600000' });
    await switchToPage(browser, 'index.html');
    await browser.execute((t, n) => {
      localStorage.setItem('tally-hub-theme-v5', t);
      localStorage.setItem('tally-hub-name', n);
    }, theme, name);
    await switchToPage(browser, 'splashscreen.html');
    await browser.refresh();
    const boxes = await waitFor('the splash with the long name', () =>
      browser.execute((n) => {
        const title = document.getElementById('splash-title');
        if (title?.textContent !== n) return false;
        const box = (el) => {
          const r = el.getBoundingClientRect();
          return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
        };
        return {
          height: innerHeight,
          width: innerWidth,
          logo: box(document.querySelector('.logo')),
          title: box(title),
          spinner: box(document.querySelector('.spinner'))
        };
      }, name)
    );
    const inside = (b) => b.top >= 0 && b.bottom <= boxes.height && b.left >= 0 && b.right <= boxes.width;
    check(inside(boxes.logo) && inside(boxes.title) && inside(boxes.spinner), `${theme}: the splash with a long name: ${JSON.stringify(boxes)}`);
    const w = await waitFor('the splash window', () => shown().find((x) => x.size === SPLASH_SIZE));
    screenshot(`splash-long-name-${theme}.png`, { x: w.x, y: w.y, width: 420, height: 300 });
    while (cleanups.length) await cleanups.pop()();
  }
});

await test('local storage written by main is read by the splash page at the next start', async () => {
  const home = freshHome('storage');
  {
    const browser = await drive('storage-1', home.env);
    await switchToPage(browser, 'index.html');
    await browser.execute(() => localStorage.setItem('tally-hub-e2e-kept', 'from the last run'));
    // End this run the way a person does, so the storage is written out.
    while (cleanups.length) await cleanups.pop()();
  }
  const browser = await drive('storage-2', { ...home.env, TALLYHUB_E2E_IGNORE_APP_READY: '1' });
  await switchToPage(browser, 'splashscreen.html');
  const kept = await browser.execute(() => localStorage.getItem('tally-hub-e2e-kept'));
  check(kept === 'from the last run', `the splash page read ${JSON.stringify(kept)}`);
});

await test('a second start focuses the running window and opens no other', async () => {
  const home = freshHome('single-instance');
  const env = { ...process.env, ...home.env };
  const started = Date.now();
  const first = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'ignore'] });
  cleanups.push(() => stop(first));
  await waitFor('main shown', () => shown().some((w) => w.size === MAIN_SIZE && w.title === DEFAULT_NAME), 30000, 25);
  console.log(`  start to main shown: ${Date.now() - started} ms`);
  await sleep(3000);
  console.log(`  memory of the process tree (PSS): ${pssMiB(first.pid)} MiB in ${processTree(first.pid).length} processes`);

  const second = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'ignore'] });
  cleanups.push(() => stop(second));
  check(await exited(second, 15000), 'the second start did not end');
  check(second.exitCode === 0, `the second start ended with ${second.exitCode}`);
  await sleep(1000);
  const windows = shown();
  check(windows.length === 1 && windows[0].size === MAIN_SIZE, `one main window expected: ${describe(windows)}`);
  check(first.exitCode === null, 'the running instance ended');
});

await test('a data folder that cannot be created stops start-up with status 101 and reveals nothing', async () => {
  const home = freshHome('blocked');
  fs.writeFileSync(home.dataDir, 'a file where the data folder belongs');
  const child = spawn(program, [], { env: { ...process.env, ...home.env }, stdio: ['ignore', 'ignore', 'pipe'] });
  cleanups.push(() => stop(child));
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  check(await exited(child, 20000), 'the program did not stop');
  check(child.exitCode === 101, `exit status ${child.exitCode}`);
  check(
    stderr.includes('خطا در اجرای برنامه تالی هاب: ساخت پوشه داده‌های برنامه ناموفق بود: '),
    `standard error: ${stderr}`
  );
  check(!shown().some((w) => w.size === MAIN_SIZE), 'main was revealed');
});

if (ownCasesOnly) process.exit(summary());

// The other files, one after another (./run has them side by side, see lanes.mjs).
for (const file of CASE_FILES) if (file !== 'run.mjs') await import(`./${file}`);

process.exit(summary());
