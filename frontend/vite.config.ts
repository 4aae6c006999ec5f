import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  // Workers are modules, like the page's own scripts.
  worker: { format: 'es' },
  // Component tests mount the browser build of Svelte.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // Calendar and midnight helpers depend on the local zone; pin it so results are stable.
    env: { TZ: 'Asia/Tehran' }
  }
});
