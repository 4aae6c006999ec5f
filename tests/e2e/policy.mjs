// The pages' content-security policy in the real program: a page cannot reach an outside
// address (here a loopback server of this file that would answer anything), while every page,
// font, voice clip and wallpaper of the program still loads. What the engine refuses it reports
// on the console, which the harness reads for every case of the run (expectPolicyRefusals).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import {
  HEADER_SHOWN,
  check,
  cleanups,
  drive,
  expectPolicyRefusals,
  freshHome,
  MAIN_SIZE,
  program,
  screenshot,
  shown,
  switchToPage,
  test,
  waitFor
} from './harness.mjs';

// Answers every request with a picture and lets any page read it, as an outside server could.
async function outsideServer() {
  const requests = [];
  const pixel = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
    'base64'
  );
  const server = http.createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    res.writeHead(200, { 'content-type': 'image/png', 'access-control-allow-origin': '*' });
    res.end(pixel);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  cleanups.push(() => new Promise((resolve) => server.close(resolve)));
  return { origin: `http://127.0.0.1:${server.address().port}`, requests };
}

// A fetch that posts the venue's data and a picture from the outside server: what each came to.
async function reachOut(browser, origin) {
  await browser.execute((o) => {
    window.__e2eOut = {};
    fetch(`${o}/collect`, { method: 'POST', body: 'bills' }).then(
      (r) => (window.__e2eOut.fetch = `answered ${r.status}`),
      () => (window.__e2eOut.fetch = 'refused')
    );
    const img = document.createElement('img');
    img.onload = () => (window.__e2eOut.img = 'loaded');
    img.onerror = () => (window.__e2eOut.img = 'refused');
    img.src = `${o}/picture.png`;
    document.body.append(img);
  }, origin);
  return waitFor('the outcome of both', () =>
    browser.execute(() => (window.__e2eOut.fetch && window.__e2eOut.img ? window.__e2eOut : null))
  );
}

await test('no page reaches an outside address, while every page, font, clip and wallpaper loads', async () => {
  const outside = await outsideServer();
  // Both refusals name the outside server; nothing else may be refused.
  expectPolicyRefusals(new RegExp(outside.origin.replace(/[.:/]/g, '\\$&')));
  const home = freshHome('policy');
  {
    // The splash stays up (app-ready unheard), so its page can be asked too.
    const browser = await drive('policy-splash', {
      ...home.env,
      TALLYHUB_E2E_IGNORE_APP_READY: '1',
      TALLYHUB_SPLASH_FALLBACK_MS: '600000'
    });
    await switchToPage(browser, 'splashscreen.html', {
      what: 'the splash page loaded',
      probe: (b) => b.execute(() => document.readyState === 'complete')
    });
    const out = await reachOut(browser, outside.origin);
    check(out.fetch === 'refused' && out.img === 'refused', `splash: ${JSON.stringify(out)}`);
    while (cleanups.length > 1) await cleanups.pop()(); // the outside server stays
  }
  const browser = await drive('policy', home.env);
  await waitFor('main shown', () => shown().some((w) => w.size === MAIN_SIZE));
  await switchToPage(browser, 'index.html', HEADER_SHOWN);
  const out = await reachOut(browser, outside.origin);
  check(out.fetch === 'refused' && out.img === 'refused', `main: ${JSON.stringify(out)}`);
  check(outside.requests.length === 0, `the outside server was reached: ${JSON.stringify(outside.requests)}`);

  // Every route draws its page under the policy.
  for (const [route, title] of [
    ['/', 'ایستگاه‌ها'],
    ['/buffet', 'بوفه'],
    ['/customers', 'مشتریان'],
    ['/reports', 'گزارش‌ها'],
    ['/expenses', 'هزینه‌ها'],
    ['/settings', 'تنظیمات'],
    ['/settings/game', 'تنظیمات'],
    ['/settings/stations', 'تنظیمات']
  ]) {
    await browser.execute((r) => (location.hash = `#${r}`), route);
    await waitFor(`the page of ${route}`, () =>
      browser.execute(
        (t) => document.querySelector('header h1')?.textContent?.trim() === t && !!document.querySelector('main *'),
        title
      )
    );
  }

  // Every font face, voice clip and wallpaper of the program, as the pages load them: fonts by
  // the style sheet, clips by fetch and decoding, wallpapers and thumbnails as pictures.
  const files = (dir) => fs.readdirSync(dir).filter((f) => !fs.statSync(path.join(dir, f)).isDirectory());
  const build = path.join(path.dirname(program), '..', '..', 'frontend', 'build');
  const clips = ['male', 'female'].flatMap((v) => files(path.join(build, 'voice', v)).map((f) => `/voice/${v}/${f}`));
  const pictures = files(path.join(build, 'images')).flatMap((f) => [`/images/${f}`, `/images/thumbs/${f}`]);
  check(clips.length > 200 && pictures.length > 20, `files found: ${clips.length} clips, ${pictures.length} pictures`);
  const loaded = await browser.executeAsync((clipList, pictureList, done) => {
    const ctx = new OfflineAudioContext(1, 1, 44100);
    const clip = (src) =>
      fetch(src)
        .then((r) => r.arrayBuffer())
        .then((b) => ctx.decodeAudioData(b))
        .then((a) => (a.duration > 0 ? null : `${src}: silent`), (e) => `${src}: ${e}`);
    const picture = (src) =>
      new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth > 0 ? null : `${src}: empty`);
        img.onerror = () => resolve(`${src}: refused`);
        img.src = src;
      });
    const fonts = () =>
      Promise.all([...document.fonts].map((f) => f.load().then(() => null, (e) => `${f.family} ${f.weight}: ${e}`)));
    (async () => {
      const failed = [];
      for (const src of clipList) failed.push(await clip(src));
      failed.push(...(await Promise.all(pictureList.map(picture))));
      const fontFailures = await fonts();
      failed.push(...fontFailures);
      done({ failed: failed.filter(Boolean), fonts: fontFailures.length });
    })();
  }, clips, pictures);
  check(loaded.failed.length === 0, `not loaded: ${JSON.stringify(loaded.failed.slice(0, 5))}`);
  check(loaded.fonts >= 6, `font faces: ${loaded.fonts}`);
  screenshot('policy-settings.png');
});
