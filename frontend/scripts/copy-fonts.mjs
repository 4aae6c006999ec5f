// Copies the font files we ship from their npm packages into static/fonts, so the
// build output carries them as plain files (the app serves no remote fonts).
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const modules = join(root, 'node_modules');
const out = join(root, 'static', 'fonts');

const vazirmatn = ['ExtraLight', 'Light', 'Regular', 'Medium', 'Bold', 'Black'];
const files = [
  ...vazirmatn.map((w) => [
    `vazirmatn/fonts/webfonts/Vazirmatn-${w}.woff2`,
    `vazirmatn/Vazirmatn-${w}.woff2`
  ]),
  ...[400, 500, 600, 700].map((w) => [
    `@fontsource/inter/files/inter-latin-${w}-normal.woff2`,
    `inter/inter-latin-${w}-normal.woff2`
  ]),
  [
    '@fontsource/electrolize/files/electrolize-latin-400-normal.woff2',
    'electrolize/electrolize-latin-400-normal.woff2'
  ],
  ['vazirmatn/OFL.txt', 'vazirmatn/OFL.txt'],
  ['@fontsource/inter/LICENSE', 'inter/LICENSE'],
  ['@fontsource/electrolize/LICENSE', 'electrolize/LICENSE']
];

for (const [from, to] of files) {
  const target = join(out, to);
  const source = join(modules, from);
  // An unchanged copy keeps its time stamp, so the build's inputs stay unchanged too.
  if (existsSync(target) && readFileSync(target).equals(readFileSync(source))) continue;
  mkdirSync(dirname(target), { recursive: true });
  copyFileSync(source, target);
}
