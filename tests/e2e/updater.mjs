// End-to-end cases of the self-update in the real program: a copy of the program is pointed at
// a loopback HTTPS server of this file (its own test authority, trusted through the TLS
// library's usual variable) that offers a package signed with a throwaway minisign key. The
// package is a small script in the program's place, so the restart shows that the new file runs.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import zlib from 'node:zlib';
import {
  check,
  cleanups,
  drive,
  freshHome,
  MAIN_SIZE,
  out,
  program,
  screenshot,
  shown,
  sleep,
  switchToPage,
  test as runTest,
  waitFor
} from './harness.mjs';

const only = process.env.TALLYHUB_E2E_CASE;
const test = (name, body) => (!only || name.includes(only) ? runTest(name, body) : undefined);

const OFFERED = 'نسخه جدید در دسترس است';
const INSTALL = 'نصب به‌روزرسانی';
// The page's sentences for the two refusals of a package's signature.
const OTHER_KEY =
  'به‌روزرسانی نصب نشد: بسته با کلید دیگری امضا شده است و از سازنده این برنامه نیست. برنامه تغییری نکرد؛ تلاش دوباره کمکی نمی‌کند.';
const DAMAGED =
  'به‌روزرسانی نصب نشد: بسته دریافت‌شده خراب است یا دست‌کاری شده و با امضای خودش نمی‌خواند. برنامه تغییری نکرد؛ کمی بعد دوباره تلاش کنید.';
// An offer of 1.0.2 whose package is signed as another (older) release.
const NOT_THIS_RELEASE =
  'به‌روزرسانی نصب نشد: بسته‌ای که سرور فرستاد برای نسخه‌ای که پیشنهاد داد امضا نشده است. برنامه تغییری نکرد؛ تلاش دوباره کمکی نمی‌کند.';

function authority(dir) {
  const p = (f) => path.join(dir, f);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  const openssl = (...args) => execFileSync('openssl', args, { stdio: 'ignore' });
  openssl('req', '-x509', ...ec, '-keyout', p('ca.key'), '-out', p('ca.pem'), '-days', '2', '-subj', '/CN=e2e test authority',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign');
  openssl('req', ...ec, '-keyout', p('server.key'), '-out', p('server.csr'), '-subj', '/CN=localhost');
  fs.writeFileSync(p('ext.cnf'), 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  openssl('x509', '-req', '-in', p('server.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'), '-CAcreateserial', '-days', '2',
    '-out', p('server.pem'), '-extfile', p('ext.cnf'));
  return { ca: p('ca.pem'), cert: fs.readFileSync(p('server.pem')), key: fs.readFileSync(p('server.key')) };
}

// A minisign key pair in minisign's file formats; signatures in the prehashed ("ED") form.
function minisignKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const id = crypto.randomBytes(8);
  const pk = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const hex = Buffer.from(id).reverse().toString('hex').toUpperCase();
  const b64 = (b) => Buffer.from(b).toString('base64');
  return {
    settings: b64(`untrusted comment: minisign public key ${hex}\n${b64(Buffer.concat([Buffer.from('Ed'), id, pk]))}\n`),
    // The trusted comment names the release, as the README's release steps sign it.
    sign(file, version, fileName) {
      const digest = crypto.createHash('blake2b512').update(file).digest();
      const sig = crypto.sign(null, digest, privateKey);
      const trusted = `timestamp:1765000000\tversion:${version}\tfile:${fileName}`;
      const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey);
      return b64(
        'untrusted comment: signature from minisign secret key\n' +
          `${b64(Buffer.concat([Buffer.from('ED'), id, sig]))}\ntrusted comment: ${trusted}\n${b64(global)}\n`
      );
    }
  };
}

// The update server: the manifest, then the package sent slowly enough to watch its progress.
async function updateServer(tls, manifest, pkg, served = pkg) {
  const requests = [];
  const server = https.createServer({ cert: tls.cert, key: tls.key }, async (req, res) => {
    requests.push(req.url);
    if (req.url === '/downloads/latest.json') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(manifest(server.address().port)));
    } else if (req.url === '/tallyhub.gz') {
      res.writeHead(200, { 'content-length': served.length });
      const piece = Math.ceil(served.length / 20);
      for (let at = 0; at < served.length; at += piece) {
        res.write(served.subarray(at, at + piece));
        await sleep(150);
      }
      res.end();
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  cleanups.push(() => new Promise((resolve) => server.close(resolve)));
  return { port: server.address().port, requests };
}

// A copy of the program in a folder of its own, its update server, and the settings page open.
// `signWith` signs with another key; `damage` changes one byte of the package after signing;
// `signedAs` is the version the signature names.
async function setUp(name, { signWith, damage, signedAs = '1.0.2' } = {}) {
  const home = freshHome(name);
  const root = path.join(out, name); // freshHome's folder
  const app = path.join(root, 'app');
  fs.mkdirSync(app, { recursive: true });
  const copy = path.join(app, 'tallyhub');
  fs.copyFileSync(program, copy);
  fs.chmodSync(copy, 0o755);
  const marker = path.join(root, 'restarted');
  const script = `#!/bin/sh\necho "restarted into 1.0.2 $*" > '${marker}'\n`;
  // Padded so the download takes a moment; a shell script ignores what follows its last line.
  const newProgram = Buffer.concat([Buffer.from(script + 'exit 0\n'), crypto.randomBytes(600000)]);
  const pkg = zlib.gzipSync(newProgram);
  const key = minisignKey();
  const tls = authority(root);
  const server = await updateServer(
    tls,
    (port) => ({
      version: '1.0.2',
      notes: 'بهتر شد\n<b>نه HTML</b>',
      pub_date: '2026-12-16T10:00:00Z',
      platforms: {
        'windows-x86_64': { url: 'https://localhost/none.zip', signature: 'eA==' },
        'linux-x86_64': { url: `https://localhost:${port}/tallyhub.gz`, signature: (signWith ?? key).sign(pkg, signedAs, 'tallyhub.gz') }
      }
    }),
    pkg,
    damage ? Buffer.concat([pkg.subarray(0, 1000), Buffer.from([pkg[1000] ^ 1]), pkg.subarray(1001)]) : pkg
  );
  const env = {
    ...home.env,
    CURL_CA_BUNDLE: tls.ca,
    TALLYHUB_E2E_UPDATER_ENDPOINT: `https://localhost:${server.port}/downloads/latest.json`,
    TALLYHUB_E2E_UPDATER_PUBKEY: key.settings
  };
  const browser = await drive(name, env, copy);
  await waitFor('main shown', () => shown().some((w) => w.size === MAIN_SIZE));
  await switchToPage(browser, 'index.html');
  await browser.execute(() => (location.hash = '#/settings'));
  const offer = await waitFor('the offer on the settings page', () =>
    browser.execute((offered) => {
      const row = document.getElementById('settings-general');
      const live = row && row.querySelector('[aria-live="polite"]');
      if (!live || !live.textContent.includes(offered)) return null;
      return { text: live.textContent, markup: live.querySelector('b') !== null };
    }, OFFERED)
  );
  return { browser, copy, marker, newProgram, server, offer, original: fs.readFileSync(copy) };
}

const clickInstall = (browser) =>
  browser.execute((label) => {
    const button = [...document.querySelectorAll('#settings-general button')].find((b) => b.textContent.trim() === label);
    if (button) button.click();
    return !!button;
  }, INSTALL);

await test('the settings page offers the update, shows its download and restarts into the new program', async () => {
  const { browser, copy, marker, newProgram, server, offer } = await setUp('updater-install');
  check(offer.text.includes('v1.0.2'), `offered version: ${offer.text}`);
  check(offer.text.includes('<b>نه HTML</b>') && !offer.markup, `notes as plain text: ${offer.text}`);
  screenshot('updater-offer.png');

  check(await clickInstall(browser), 'no install button');
  const seen = new Set();
  let shot = false;
  await waitFor(
    'the restart into the new program',
    async () => {
      if (fs.existsSync(marker)) return true;
      const p = await browser
        .execute(() => {
          const bar = document.querySelector('progress[aria-label="پیشرفت دانلود به‌روزرسانی"]');
          return bar ? { value: bar.value, line: bar.nextElementSibling?.textContent?.trim() } : null;
        })
        .catch(() => null);
      if (p) {
        seen.add(`${p.value}|${p.line}`);
        if (!shot && p.value > 20) {
          screenshot('updater-progress.png');
          shot = true;
        }
      }
      return false;
    },
    30000,
    100
  );
  const values = [...seen].map((s) => Number(s.split('|')[0]));
  check(values.some((v) => v > 0 && v < 100), `progress seen: ${JSON.stringify([...seen])}`);
  check(values.every((v) => v >= 0 && v <= 100), `progress out of range: ${JSON.stringify([...seen])}`);
  check([...seen].some((s) => s.endsWith('% — در حال دانلود')), `progress line: ${JSON.stringify([...seen])}`);
  check(fs.readFileSync(copy).equals(newProgram), 'the program file is not the new one');
  check((fs.statSync(copy).mode & 0o777) === 0o755, 'the new program lost its mode');
  check(fs.readdirSync(path.dirname(copy)).length === 1, `left beside it: ${fs.readdirSync(path.dirname(copy))}`);
  const ran = fs.readFileSync(marker, 'utf8');
  check(ran.startsWith('restarted into 1.0.2') && ran.includes('--automation'), `restart ran: ${ran}`);
  check(
    JSON.stringify(server.requests.filter((u) => u !== '/downloads/latest.json')) === '["/tallyhub.gz"]',
    `requests: ${JSON.stringify(server.requests)}`
  );
});

for (const [what, options, sentence] of [
  ['signed by another key', { signWith: minisignKey() }, OTHER_KEY],
  ['damaged on its way', { damage: true }, DAMAGED],
  ['signed as an older release', { signedAs: '1.0.0' }, NOT_THIS_RELEASE]
]) {
  await test(`a package ${what} is not installed and the page says why`, async () => {
    const name = `updater-refused-${options.damage ? 'damaged' : options.signedAs ? 'older' : 'key'}`;
    const { browser, copy, marker, original } = await setUp(name, options);
    check(await clickInstall(browser), 'no install button');
    const notice = await waitFor('the failure notice', () =>
      browser.execute(() => document.querySelector('[data-update-notice]')?.textContent?.trim())
    );
    check(notice === sentence, `notice: ${notice}`);
    // The update is still offered: the operator may try again without checking anew.
    const offered = await browser.execute(
      (label) => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === label && !b.disabled),
      INSTALL
    );
    check(offered, 'the install button is gone after the refusal');
    await sleep(500);
    check(!fs.existsSync(marker), 'restarted after a refused package');
    check(fs.readFileSync(copy).equals(original), 'the program file changed');
    check(fs.readdirSync(path.dirname(copy)).length === 1, `left beside it: ${fs.readdirSync(path.dirname(copy))}`);
    screenshot(`${name}.png`);
  });
}
