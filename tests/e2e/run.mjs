// End-to-end cases of the real program. The windows are looked at two ways: through
// WebKitWebDriver (the pages) and through the X server (what a person sees: which windows are
// mapped, their titles, a screenshot).
//
// usage: node run.mjs PROGRAM CLI OUT_DIR   (inside Xvfb and a session bus; see ./run)
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { remote } from 'webdriverio';

const [program, cli, out] = process.argv.slice(2);
const DEFAULT_NAME = 'تالی هاب';
const MAIN_SIZE = '1280x800';
const SPLASH_SIZE = '420x300';

let passed = 0;
let failed = 0;
const cleanups = [];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// Polls until `probe` gives a truthy value; every wait of the run is bounded.
async function waitFor(what, probe, timeoutMs = 20000, stepMs = 100) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(stepMs);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

async function test(name, body) {
  const started = Date.now();
  try {
    await body();
    passed++;
    console.log(`ok - ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    failed++;
    console.log(`not ok - ${name}\n  ${(e && e.stack) || e}`);
  } finally {
    while (cleanups.length) {
      try {
        await cleanups.pop()();
      } catch (e) {
        console.log(`  cleanup: ${e.message}`);
      }
    }
  }
}

// The program's top-level X windows: id, title, size and whether mapped.
function x11Windows() {
  const text = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  const rows = [];
  for (const line of text.split('\n')) {
    const m = line.match(/^\s+(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \("tallyhub" "Tallyhub"\)\s+(\d+x\d+)/);
    if (!m) continue;
    let info = '';
    try {
      info = execFileSync('xwininfo', ['-id', m[1]], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      continue; // gone meanwhile
    }
    rows.push({ id: m[1], title: m[2] ?? '', size: m[3], mapped: /Map State: IsViewable/.test(info) });
  }
  return rows;
}
const shown = () => x11Windows().filter((w) => w.mapped);
const describe = (windows) => JSON.stringify(windows.map((w) => `${w.size} "${w.title}"`));

function screenshot(name) {
  const file = path.join(out, name);
  execFileSync('import', ['-window', 'root', file]);
  console.log(`  screenshot: ${file}`);
  return file;
}

// A data folder of its own for one case.
function freshHome(name) {
  const root = path.join(out, name);
  fs.rmSync(root, { recursive: true, force: true });
  for (const d of ['data', 'home', 'cache']) fs.mkdirSync(path.join(root, d), { recursive: true });
  return {
    env: {
      XDG_DATA_HOME: path.join(root, 'data'),
      HOME: path.join(root, 'home'),
      XDG_CACHE_HOME: path.join(root, 'cache')
    },
    dataDir: path.join(root, 'data', 'com.tallyhub.app')
  };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

function exited(child, timeoutMs) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), timeoutMs);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve(true);
    });
  });
}

// Ends a child we started: politely, then for good.
async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  if (!(await exited(child, 5000))) {
    child.kill('SIGKILL');
    await exited(child, 5000);
  }
}

function childrenOf(pid) {
  const kids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) kids.push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  return kids;
}

function processTree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...childrenOf(all[i]));
  return all;
}

// Proportional memory of the program and its web processes, in MiB.
function pssMiB(pid) {
  let kib = 0;
  for (const p of processTree(pid)) {
    try {
      const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) kib += Number(m[1]);
    } catch {
      // ended meanwhile
    }
  }
  return (kib / 1024).toFixed(0);
}

// Starts the program in automation mode under WebKitWebDriver and opens a session on it.
async function drive(name, env) {
  const port = await freePort();
  const log = fs.openSync(path.join(out, `${name}-driver.log`), 'w');
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: ['ignore', log, log]
  });
  cleanups.push(async () => {
    // The program is the driver's child; end it by its id if the session did not.
    const kids = childrenOf(driver.pid);
    await stop(driver);
    for (const pid of kids) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
  });
  await waitFor('WebKitWebDriver to listen', () => portOpen(port), 10000);
  const browser = await remote({
    hostname: '127.0.0.1',
    port,
    path: '/',
    logLevel: 'error',
    connectionRetryCount: 0,
    connectionRetryTimeout: 30000,
    capabilities: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } }
  });
  cleanups.push(async () => {
    await Promise.race([browser.deleteSession().catch(() => {}), sleep(5000)]);
  });
  return browser;
}

// Calls a command through the page's bridge: {value} or {failure} (a reply object with an
// "error" key would read as the driver's own error). The call is started by one
// script and its outcome collected by later ones, so the driver never sees the page's promise.
async function invoke(browser, cmd, args = {}) {
  const key = await browser.execute(
    (c, a) => {
      const k = `r${Math.random()}`;
      window.__e2e = window.__e2e || {};
      if (!window.__TALLYHUB__) {
        window.__e2e[k] = { failure: 'no bridge' };
        return k;
      }
      window.__TALLYHUB__.invoke(c, a).then(
        (value) => (window.__e2e[k] = { value: value === undefined ? null : value }),
        (error) => (window.__e2e[k] = { failure: typeof error === 'string' ? error : `not a string: ${String(error)}` })
      );
      return k;
    },
    cmd,
    args
  );
  return waitFor(`the reply to ${cmd}`, () => browser.execute((k) => window.__e2e && window.__e2e[k], key), 10000, 50);
}

async function switchToPage(browser, page) {
  return waitFor(`a window showing ${page}`, async () => {
    for (const handle of await browser.getWindowHandles()) {
      await browser.switchToWindow(handle);
      if ((await browser.getUrl()).includes(page)) return handle;
    }
    return false;
  });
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

await test('the splash shows a venue name with quotes and backslashes; the fallback reveals main without app-ready', async () => {
  const home = freshHome('fallback');
  const name = 'Bar "Q" \\ 7';
  execFileSync(cli, ['--data-dir', home.dataDir, 'set_club_name', JSON.stringify({ name })]);
  const started = Date.now();
  const browser = await drive('fallback', {
    ...home.env,
    TALLYHUB_E2E_IGNORE_APP_READY: '1',
    TALLYHUB_SPLASH_FALLBACK_MS: '8000'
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

  // The splash holds no grant; both pages share one origin and its local storage.
  const refused = await invoke(browser, 'plugin:event|emit', { event: 'app-ready' });
  check(refused.failure === 'Command plugin:event|emit not allowed by ACL', `splash emit: ${JSON.stringify(refused)}`);
  await browser.execute(() => localStorage.setItem('tally-hub-e2e-origin', 'shared'));
  await switchToPage(browser, 'index.html');
  const stored = await browser.execute(() => localStorage.getItem('tally-hub-e2e-origin'));
  check(stored === 'shared', `local storage not shared: ${stored}`);

  const windows = await waitFor(
    'the fallback to reveal main',
    () => {
      const w = shown();
      return w.length === 1 && w[0].size === MAIN_SIZE ? w : false;
    },
    20000
  );
  const elapsed = Date.now() - started;
  check(elapsed >= 7000, `revealed after ${elapsed} ms, before the fallback delay`);
  check(windows[0].title === name, `main should keep the setup title: ${describe(windows)}`);
  console.log(`  revealed by the fallback after ${elapsed} ms: ${describe(windows)}`);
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

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
