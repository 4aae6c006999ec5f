// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

function stubStorage(initial: Record<string, string>, broken = false) {
  const data = { ...initial };
  vi.stubGlobal('localStorage', {
    getItem: (k: string) => {
      if (broken) throw new DOMException('The operation is insecure.', 'SecurityError');
      return data[k] ?? null;
    },
    setItem: (k: string, v: string) => {
      if (broken) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      data[k] = v;
    }
  });
  return data;
}

const load = () => import('./stores');

beforeEach(() => {
  vi.resetModules();
  document.documentElement.removeAttribute('style');
  document.documentElement.className = '';
});
afterEach(() => vi.unstubAllGlobals());

describe('preference stores', () => {
  it('rewrite every stored key in normal form at load and apply the look', async () => {
    const data = stubStorage({
      'tally-hub-theme-v5': 'light',
      'tally-hub-accent-v3': 'not a colour',
      'tally-hub-scale': '150',
      'tally-hub-data-font': 'electrolize',
      'tally-hub-background-v3': '/images/x.jpg',
      'tally-hub-background-dim-v3': '96',
      'tally-hub-background-slideshow': 'yes'
    });
    await load();
    expect(data).toMatchObject({
      'tally-hub-theme-v5': 'light',
      'tally-hub-accent-v3': '#C8081C',
      'tally-hub-scale': '100',
      'tally-hub-data-font': 'electrolize',
      'tally-hub-background-v3': '',
      'tally-hub-background-dim-v3': '80',
      'tally-hub-background-slideshow': 'off'
    });
    const root = document.documentElement;
    expect(root.className).toBe('light');
    expect(root.style.fontSize).toBe('16px');
    expect(root.style.getPropertyValue('--font-data')).toBe('"Electrolize"');
    expect(root.style.getPropertyValue('--primary')).toBe('354 92% 41%');
  });

  it('follow each change: accent with the theme, scale, font and the background keys', async () => {
    const data = stubStorage({});
    const s = await load();
    const root = document.documentElement;
    s.accentColor.set('#f1c40f');
    expect(root.style.getPropertyValue('--primary-foreground')).toBe('225 15.4% 5.1%');
    s.accentColor.set('#C8081C');
    expect(root.style.getPropertyValue('--primary')).toBe('354 100% 65%');
    s.toggleTheme();
    expect(root.classList.contains('light')).toBe(true);
    expect(root.style.getPropertyValue('--primary')).toBe('354 92% 41%');
    s.interfaceScale.set(90);
    expect(root.style.fontSize).toBe('14.4px');
    s.backgroundSlideshow.set(true);
    s.backgroundDim.set(35);
    s.backgroundChoice.set('custom');
    expect(data).toMatchObject({
      'tally-hub-theme-v5': 'light',
      'tally-hub-accent-v3': '#C8081C',
      'tally-hub-scale': '90',
      'tally-hub-background-slideshow': 'on',
      'tally-hub-background-dim-v3': '35',
      'tally-hub-background-v3': 'custom'
    });
  });

  it('storage that throws gives the defaults and the page still works', async () => {
    stubStorage({ 'tally-hub-theme-v5': 'light' }, true);
    const s = await load();
    expect(get(s.themeMode)).toBe('dark');
    expect(get(s.accentColor)).toBe('#C8081C');
    expect(get(s.backgroundChoice)).toMatch(/^image:nour-sorkh/);
    expect(get(s.clubName)).toBe('تالی هاب');
    expect(() => s.toggleTheme()).not.toThrow();
    expect(document.documentElement.classList.contains('light')).toBe(true);
  });

  it('a passcode known to be absent unlocks every section', async () => {
    stubStorage({});
    const s = await load();
    expect([get(s.pinRequired), get(s.settingsUnlocked)]).toEqual([null, false]);
    s.pinRequired.set(true);
    expect(get(s.settingsUnlocked)).toBe(false);
    s.pinRequired.set(false);
    expect(get(s.settingsUnlocked)).toBe(true);
  });
});
