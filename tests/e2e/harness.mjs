// Helpers shared by the end-to-end case files: one runner (test, check, bounded waits), the
// program under WebKitWebDriver, and the X server's view of its windows.
//
// The program, the CLI and the output folder come from the command line of run.mjs.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { remote } from 'webdriverio';

export const [program, cli, out] = process.argv.slice(2);
export const DEFAULT_NAME = 'تالی هاب';
export const MAIN_SIZE = '1280x800';
export const SPLASH_SIZE = '420x300';

let passed = 0;
let failed = 0;
export const cleanups = [];

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

// How many times longer than on an idle machine a wait may take before it fails: a wait ends as
// soon as its state comes, so the bound costs a passing run nothing, while a busy machine (a
// developer's two cores running the whole test command) starts the program many times slower.
export const PATIENCE = Number(process.env.TALLYHUB_E2E_PATIENCE) || 5;

// Polls until `probe` gives a truthy value; every wait of the run is bounded.
export async function waitFor(what, probe, timeoutMs = 20000, stepMs = 100) {
  const end = Date.now() + timeoutMs * PATIENCE;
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
  throw new Error(
    `timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`
  );
}

// Whether every face of the page's fonts is in (or failed): none can come in later and lay a
// measured page out again. (The set's own status reads "loaded" before the idle preload starts.)
export const allFacesIn = (browser) =>
  browser.execute(() => [...document.fonts].every((f) => f.status === 'loaded' || f.status === 'error'));

// Waits until a change of size or scale has been laid out: every face in, and two frames drawn
// (the observers that fit a page to its room run in the first).
export async function layoutSettled(browser) {
  await waitFor('every face in', () => allFacesIn(browser));
  await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
}

// Waits until the board is the page shown, with a reading of the bills.
export const boardReached = (browser) =>
  waitFor('the board', () => browser.execute(() => !!document.querySelector('[data-read-at]') && !document.querySelector('[data-page]')));

// Waits until the board has read the bills after this moment: its last reading carries a program
// time past the second in which this was called, so a change made just before is in it.
export async function boardReadAfterNow(browser) {
  const since = Math.floor(Date.now() / 1000);
  await waitFor('the board to read the bills again', () =>
    browser.execute((s) => Number(document.querySelector('[data-read-at]')?.dataset.readAt) > s, since)
  );
}

// The driver logs of the running case: the program writes its pages' console there, where the
// engine reports every load and script that the content-security policy refused.
const caseLogs = [];
let expectedRefusals = null;

/** The running case provokes refusals; only those matching `pattern` are not a failure. */
export function expectPolicyRefusals(pattern) {
  expectedRefusals = pattern;
}

// The policy's refusals on the console of the case's programs that were not expected.
function unexpectedRefusals() {
  const lines = caseLogs.flatMap((file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n') : []));
  return lines.filter((l) => /Content Security Policy|Refused to /.test(l) && !(expectedRefusals && expectedRefusals.test(l)));
}

// TALLYHUB_E2E_CASE=word runs only the cases whose name holds that word.
export async function test(name, body) {
  if (process.env.TALLYHUB_E2E_CASE && !name.includes(process.env.TALLYHUB_E2E_CASE)) return;
  const started = Date.now();
  let failure = null;
  try {
    await body();
  } catch (e) {
    failure = (e && e.stack) || e;
  } finally {
    while (cleanups.length) {
      try {
        await cleanups.pop()();
      } catch (e) {
        console.log(`  cleanup: ${e.message}`);
      }
    }
  }
  // Read once the programs have ended, so their console is all written out.
  const refused = unexpectedRefusals();
  if (!failure && refused.length) failure = `the content-security policy refused:\n  ${refused.slice(0, 5).join('\n  ')}`;
  caseLogs.length = 0;
  expectedRefusals = null;
  if (failure) {
    failed++;
    console.log(`not ok - ${name}\n  ${failure}`);
  } else {
    passed++;
    console.log(`ok - ${name} (${Date.now() - started} ms)`);
  }
}

// The program's top-level X windows: id, title, size, position on the screen and whether mapped.
export function x11Windows() {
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
    const at = (axis) => Number((info.match(new RegExp(`Absolute upper-left ${axis}:\\s+(-?\\d+)`)) || [])[1]);
    rows.push({
      id: m[1],
      title: m[2] ?? '',
      size: m[3],
      x: at('X'),
      y: at('Y'),
      mapped: /Map State: IsViewable/.test(info)
    });
  }
  return rows;
}
export const shown = () => x11Windows().filter((w) => w.mapped);

// The close button of a window manager (the run has none) for one window: once ready,
// press() asks the window to close at once and resolves when the message has gone.
export async function closeButton(windowId) {
  const child = spawn('python3', [path.join(path.dirname(fileURLToPath(import.meta.url)), 'close_window.py'), windowId], {
    stdio: ['pipe', 'pipe', 'inherit']
  });
  cleanups.push(() => stop(child));
  await new Promise((resolve, reject) => {
    child.stdout.once('data', resolve);
    child.once('exit', (code) => reject(new Error(`close_window.py ended with ${code}`)));
  });
  return {
    press() {
      child.stdin.end('\n');
      return exited(child, 5000);
    }
  };
}
export const describe = (windows) => JSON.stringify(windows.map((w) => `${w.size} "${w.title}"`));

// What the X server shows (the driver's own screenshot hangs with compositing off); `crop` is
// {x, y, width, height} on the screen.
export function screenshot(name, crop) {
  const file = path.join(out, name);
  const cut = crop ? ['-crop', `${crop.width}x${crop.height}+${crop.x}+${crop.y}`, '+repage'] : [];
  execFileSync('import', ['-window', 'root', ...cut, file]);
  console.log(`  screenshot: ${file}`);
  return file;
}

// A data folder of its own for one case.
export function freshHome(name) {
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

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

export function exited(child, timeoutMs) {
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
export async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  if (!(await exited(child, 5000))) {
    child.kill('SIGKILL');
    await exited(child, 5000);
  }
}

export function childrenOf(pid) {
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

export function processTree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...childrenOf(all[i]));
  return all;
}

// Proportional memory of the program and its web processes, in MiB.
export function pssMiB(pid) {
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
// `binary` is the program to start (a copy, for a case that replaces it).
//
// Under a heavy load WebKitWebDriver now and then drops a new session before the program's page
// is reached ("session deleted because of page crash or hang" while the program runs on). The
// returned handle therefore stands for the current session: switchToPage, which every case calls
// to reach its first page, starts the program once more in the same home when that happens, and
// says so in the run's output.
export async function drive(name, env, binary = program) {
  const launch = { name, env, binary, restarts: 0, current: null, ends: [] };
  launch.current = await startSession(launch);
  return new Proxy(launch, {
    get(target, key) {
      if (key === LAUNCH) return target;
      const value = target.current[key];
      return typeof value === 'function' ? value.bind(target.current) : value;
    }
  });
}
const LAUNCH = Symbol('launch');

async function startSession(launch) {
  const { name, env, binary } = launch;
  const port = await freePort();
  const logFile = path.join(out, `${name}-driver.log`);
  caseLogs.push(logFile);
  const log = fs.openSync(logFile, 'w');
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: ['ignore', log, log]
  });
  const endProgram = async () => {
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
  };
  cleanups.push(endProgram);
  launch.driverPid = driver.pid;
  await waitFor('WebKitWebDriver to listen', () => portOpen(port), 10000);
  const browser = await remote({
    hostname: '127.0.0.1',
    port,
    path: '/',
    logLevel: 'error',
    connectionRetryCount: 0,
    connectionRetryTimeout: 30000 * PATIENCE,
    capabilities: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } }
  });
  const endSession = async () => {
    await Promise.race([browser.deleteSession().catch(() => {}), sleep(5000)]);
  };
  cleanups.push(endSession);
  launch.ends = [endSession, endProgram];
  // A script that waits for the page (decoding every clip, say) has the same patience.
  await browser.setTimeout({ script: 30000 * PATIENCE });
  return browser;
}

const sessionLost = (e) => /invalid session id|crash or hang/.test(String(e && e.message));

// Ends a session the driver dropped, with its program, and starts the program again.
async function restartSession(launch, e) {
  const kids = launch.driverPid ? processTree(launch.driverPid).slice(1) : [];
  console.log(
    `  note: the driver dropped the session of ${launch.name} before its first page was ready (${String(e.message).split('\n')[0]}; the program's processes then: ${kids.length}); it is started again`
  );
  for (const end of launch.ends) {
    const at = cleanups.indexOf(end);
    if (at >= 0) cleanups.splice(at, 1);
    await end();
  }
  launch.restarts++;
  launch.current = await startSession(launch);
}

// Calls a command through the page's bridge: {value} or {failure} (a reply object with an
// "error" key would read as the driver's own error). The call is started by one
// script and its outcome collected by later ones, so the driver never sees the page's promise.
export async function invoke(browser, cmd, args = {}) {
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

// The header's theme switch, pressed if the page is in the other theme, and the theme waited for.
export async function setTheme(browser, theme) {
  const label = theme === 'light' ? 'حالت روشن' : 'حالت تیره';
  await browser.execute((l) => document.querySelector(`header nav button[aria-label="${l}"]`)?.click(), label);
  await waitFor(`the ${theme} theme`, () => browser.execute((t) => document.documentElement.className.includes(t), theme));
}

// Text that is cut or reaches past its box, for every box matching `boxes` inside `root`: each
// run of text against its box (glyph boxes) and against any box of its own that clips it. Text
// inside a table that scrolls sideways is seen whole by scrolling, and charts draw their own labels.
export const textsCut = (browser, root, boxes) =>
  browser.execute(
    (rootSelector, boxSelector) => {
      const bad = [];
      for (const panel of document.querySelectorAll(rootSelector))
        for (const card of panel.querySelectorAll(boxSelector)) {
          const box = card.getBoundingClientRect();
          const walker = document.createTreeWalker(card, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const text = node.textContent.trim();
            const el = node.parentElement;
            if (!text || el.closest('svg, .overflow-x-auto')) continue;
            const range = document.createRange();
            range.selectNodeContents(node);
            for (const r of range.getClientRects()) {
              if (r.width > 0 && (r.left < box.left - 0.5 || r.right > box.right + 0.5))
                bad.push(`"${text}" reaches past its box (${Math.round(r.left)}–${Math.round(r.right)} of ${Math.round(box.left)}–${Math.round(box.right)})`);
            }
            for (let e = el; e && e !== card.parentElement; e = e.parentElement) {
              const cs = getComputedStyle(e);
              if (cs.overflowX !== 'visible' && e.scrollWidth > e.clientWidth + 1) {
                bad.push(`"${text}" cut by its box (${e.scrollWidth} in ${e.clientWidth})`);
                break;
              }
            }
          }
        }
      return bad;
    },
    root,
    boxes
  );

// The first showing of a page that needs only the program's header, for `switchToPage`.
export const HEADER_SHOWN = { what: 'the header', probe: (browser) => browser.execute(() => !!document.querySelector('header nav')) };

// Switches to the program's window showing `page`; with `ready` ({what, probe}), waits too until
// probe(browser) holds there. A session the driver drops meanwhile starts the program again.
export async function switchToPage(browser, page, ready = null) {
  const launch = browser[LAUNCH];
  for (;;) {
    let lost = null;
    const guarded = (probe) => async () => {
      try {
        return await probe();
      } catch (e) {
        if (launch && sessionLost(e)) return (lost = e);
        throw e;
      }
    };
    const handle = await waitFor(
      `a window showing ${page}`,
      guarded(async () => {
        for (const h of await browser.getWindowHandles()) {
          await browser.switchToWindow(h);
          if ((await browser.getUrl()).includes(page)) return h;
        }
        return false;
      })
    );
    if (!lost && ready) await waitFor(ready.what, guarded(() => ready.probe(browser)));
    if (!lost) return handle;
    if (launch.restarts >= 2) throw lost;
    await restartSession(launch, lost);
  }
}

/** Prints the one closing line of the run and gives the exit status. */
export function summary() {
  console.log(`${passed} passed, ${failed} failed`);
  return failed ? 1 : 0;
}
