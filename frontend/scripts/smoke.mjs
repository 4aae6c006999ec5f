// Plain-browser smoke check of the built front end in a real WebKit engine: serves
// build/ with a stand-in for the desktop shell's bridge and drives MiniBrowser through
// WebKitWebDriver. Run under a display, e.g. `xvfb-run -a npm run smoke`.
// Screenshots of the header in both themes go to SMOKE_SHOTS (default build-smoke/).
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = join(root, 'build');
const shots = process.env.SMOKE_SHOTS ?? join(root, 'build-smoke');
const browser = process.env.SMOKE_BROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// Stand-in bridge: records every call and answers like a venue with three due reminders.
const fakeBridge = `<script>
  window.__calls = [];
  window.__errors = [];
  addEventListener('error', (e) => window.__errors.push(String(e.message)));
  addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason)));
  window.__TALLYHUB__ = {
    invoke(cmd, args) {
      window.__calls.push([cmd, args]);
      if (cmd === 'get_club_data') return Promise.resolve({ clubName: ' باشگاه آزمون ' });
      if (cmd === 'list_expense_reminders')
        return Promise.resolve([1, 2, 3].map((id) => ({ id, title: 'اجاره', amount: 10, spentAt: 0 })));
      if (cmd.startsWith('list_')) return Promise.resolve([]);
      return Promise.resolve(null);
    }
  };
</script>`;

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.png': 'image/png',
  '.woff2': 'font/woff2'
};

function serve() {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    let file = join(buildDir, path);
    if (!file.startsWith(buildDir) || !existsSync(file) || statSync(file).isDirectory()) {
      file = join(buildDir, 'index.html');
    }
    let body = readFileSync(file);
    if (file.endsWith('index.html')) {
      body = body.toString().replace('<head>', '<head>' + fakeBridge);
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const server = await serve();
  const site = `http://127.0.0.1:${server.address().port}/`;
  const port = 4444 + Math.floor(Math.random() * 1000);
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
  const wd = `http://127.0.0.1:${port}`;

  async function call(method, path, body) {
    if (process.env.SMOKE_TRACE) console.log(method, path);
    const res = await fetch(wd + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body)
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  try {
    let session;
    for (let i = 0; i < 50 && !session; i++) {
      try {
        session = await call('POST', '/session', {
          capabilities: {
            alwaysMatch: {
              'webkitgtk:browserOptions': {
                binary: browser,
                args: ['--automation', '--geometry=1280x800']
              }
            }
          }
        });
      } catch (e) {
        if (i === 49) throw e;
        await sleep(200);
      }
    }
    const s = `/session/${session.sessionId}`;
    const run = (script, ...args) => call('POST', `${s}/execute/sync`, { script, args });
    const until = async (script, what) => {
      for (let i = 0; i < 50; i++) {
        if (await run(script)) return;
        await sleep(100);
      }
      throw new Error(
        'timed out waiting for ' +
          what +
          ' at ' +
          (await run(
            "return location.href + ' | ' + document.querySelector('header h1')?.textContent + ' | ' + JSON.stringify(window.__errors)"
          ))
      );
    };
    const find = async (css) =>
      Object.values(await call('POST', `${s}/element`, { using: 'css selector', value: css }))[0];
    const shot = async (name) => {
      mkdirSync(shots, { recursive: true });
      // The driver's own screenshot stalls without compositing; grab the screen instead.
      const r = spawnSync('import', ['-window', 'root', join(shots, name)]);
      if (r.status !== 0) throw new Error('screenshot failed: ' + r.stderr);
    };

    await call('POST', `${s}/url`, { url: site });
    await until("return document.querySelector('header nav') !== null", 'the header');

    // Start-up signal, venue name and titles.
    await until("return document.title === 'باشگاه آزمون'", 'the venue name in the title');
    await sleep(500);
    const calls = await run('return window.__calls');
    const emits = calls.filter(([c]) => c === 'plugin:event|emit');
    assert.deepEqual(emits, [['plugin:event|emit', { event: 'app-ready', payload: null }]]);
    assert.ok(calls.some(([c, a]) => c === 'set_window_title' && a.title === 'باشگاه آزمون'));
    assert.equal(await run("return localStorage.getItem('tally-hub-name')"), 'باشگاه آزمون');
    for (const list of ['list_customers', 'list_products', 'list_services'])
      assert.ok(
        calls.some(([c]) => c === list),
        list
      );

    // The reminder badge on the expenses entry.
    await until(
      'return !!document.querySelector(\'a[href="#/expenses"] span\')',
      'the reminder badge'
    );
    assert.equal(
      await run(
        "return document.querySelector('a[href=\"#/expenses\"]').getAttribute('aria-label')"
      ),
      'هزینه‌ها (3 یادآوری)'
    );

    // Every header entry navigates and marks itself.
    const titles = {
      '/buffet': 'بوفه',
      '/customers': 'مشتریان',
      '/reports': 'گزارش‌ها',
      '/expenses': 'هزینه‌ها',
      '/': 'ایستگاه‌ها'
    };
    for (const [path, title] of Object.entries(titles)) {
      const link = await find(`header nav a[href="#${path}"]`);
      await call('POST', `${s}/element/${link}/click`, {});
      await until(`return location.hash === '#${path}'`, path);
      await until(
        `return document.querySelector('header h1').textContent.trim() === '${title}'`,
        title
      );
      assert.equal(
        await run(
          `return document.querySelector('header nav a[href="#${path}"]').getAttribute('aria-current')`
        ),
        'page'
      );
    }
    const settings = await find('header nav a[href="#/settings"]');
    await call('POST', `${s}/element/${settings}/click`, {});
    await until("return location.hash === '#/settings'", 'settings');
    const game = await find('nav[aria-label="بخش‌های تنظیمات"] a[href="#/settings/game"]');
    await call('POST', `${s}/element/${game}/click`, {});
    await until("return location.hash === '#/settings/game'", 'game settings');
    // The settings entry keeps the shown settings page.
    await call('POST', `${s}/element/${await find('header nav a[href="#/settings"]')}/click`, {});
    await sleep(300);
    assert.equal(await run('return location.hash'), '#/settings/game');
    assert.equal(
      await run("return document.querySelector('header h1').textContent.trim()"),
      'تنظیمات'
    );
    assert.deepEqual(
      await run(
        "return [...document.querySelectorAll('nav[aria-label=\"بخش‌های تنظیمات\"] a[aria-current=page]')].map(a => a.getAttribute('href'))"
      ),
      ['#/settings/game']
    );

    // Developer-tool keys are swallowed, ordinary shortcuts are not.
    const prevented = (init) =>
      run(
        'const e = new KeyboardEvent("keydown", Object.assign({ bubbles: true, cancelable: true }, arguments[0])); document.body.dispatchEvent(e); return e.defaultPrevented;',
        init
      );
    assert.equal(await prevented({ key: 'I', code: 'KeyI', ctrlKey: true, shiftKey: true }), true);
    assert.equal(await prevented({ key: 'J', code: 'KeyJ', ctrlKey: true, shiftKey: true }), true);
    assert.equal(await prevented({ key: 'F12', code: 'F12' }), true);
    assert.equal(await prevented({ key: 'i', code: 'KeyI', ctrlKey: true }), false);

    // The context menu only opens inside a marked trigger.
    const menu = (marked) =>
      run(
        'const el = document.createElement("div"); if (arguments[0]) el.setAttribute("data-context-menu-trigger", ""); el.innerHTML = "<span>x</span>"; document.body.append(el); const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true }); el.firstChild.dispatchEvent(e); el.remove(); return e.defaultPrevented;',
        marked
      );
    assert.equal(await menu(false), true);
    assert.equal(await menu(true), false);

    // Persian and Arabic-Indic digits typed into any field become ASCII.
    await run(
      'const i = document.createElement("input"); i.id = "smoke-input"; const t = document.createElement("textarea"); t.id = "smoke-area"; document.body.prepend(i, t);'
    );
    await call('POST', `${s}/element/${await find('#smoke-input')}/value`, { text: '۱۲۳' });
    await call('POST', `${s}/element/${await find('#smoke-area')}/value`, { text: 'میز ٤٥' });
    assert.equal(await run("return document.getElementById('smoke-input').value"), '123');
    assert.equal(await run("return document.getElementById('smoke-area').value"), 'میز 45');
    await run(
      "document.getElementById('smoke-input').remove(); document.getElementById('smoke-area').remove();"
    );

    // Both themes; the light one is painted from storage at load.
    await call('POST', `${s}/url`, { url: site + '#/' });
    await sleep(800);
    await shot('header-dark.png');
    await run("localStorage.setItem('tally-hub-theme-v5', 'light')");
    await call('POST', `${s}/refresh`, {});
    await until("return document.querySelector('header nav') !== null", 'the header again');
    assert.equal(await run('return document.documentElement.className'), 'light');
    assert.equal(
      await run('return getComputedStyle(document.body).backgroundColor'),
      'rgb(251, 248, 248)'
    );
    await sleep(800);
    await shot('header-light.png');
    // The theme switch flips back to dark and stores it.
    await call(
      'POST',
      `${s}/element/${await find('header nav button[aria-label="حالت تیره"]')}/click`,
      {}
    );
    await until("return document.documentElement.classList.contains('dark')", 'dark theme');
    assert.equal(await run("return localStorage.getItem('tally-hub-theme-v5')"), 'dark');

    await call('DELETE', s);
    console.log('smoke check passed; screenshots in', shots);
  } finally {
    driver.kill();
    server.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
