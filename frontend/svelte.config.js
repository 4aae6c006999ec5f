import { readFileSync } from 'node:fs';
import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// The program's version lives in one file at the repository root; the shell and the
// page must report the same text.
const version = readFileSync(new URL('../VERSION', import.meta.url), 'utf8').trim();

/** @type {import('@sveltejs/kit').Config} */
export default {
  preprocess: vitePreprocess(),
  kit: {
    adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', strict: true }),
    router: { type: 'hash' },
    version: { name: version },
    files: { appTemplate: 'src/app.html' }
  }
};
