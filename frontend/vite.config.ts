import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // Calendar and midnight helpers depend on the local zone; pin it so results are stable.
    env: { TZ: 'Asia/Tehran' }
  }
});
