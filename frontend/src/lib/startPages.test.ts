// The start pages' inline scripts run before the app; run them against a fake page.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

function inlineScripts(file: string): string[] {
  const html = readFileSync(new URL(file, import.meta.url), 'utf8');
  return [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
}

interface FakeElement {
  className: string;
  textContent: string;
  style: Record<string, string>;
  attrs: Record<string, string>;
  setAttribute(name: string, value: string): void;
}

function element(): FakeElement {
  return {
    className: 'dark',
    textContent: 'تالی هاب',
    style: {},
    attrs: {},
    setAttribute(name, value) {
      this.attrs[name] = value;
    }
  };
}

function runPage(file: string, storage: Record<string, string> | 'broken') {
  const root = element();
  const meta = element();
  const title = element();
  const document = {
    title: 'تالی هاب',
    documentElement: root,
    querySelector: () => meta,
    getElementById: () => title
  };
  const localStorage = {
    getItem(key: string) {
      if (storage === 'broken') throw new Error('storage unavailable');
      return storage[key] ?? null;
    }
  };
  for (const code of inlineScripts(file)) {
    new Function('document', 'localStorage', code)(document, localStorage);
  }
  return { document, root, meta, title };
}

describe('index.html pre-paint', () => {
  it.each([
    [{ 'tally-hub-name': '  گیم‌نت آرش ' }, 'گیم‌نت آرش'],
    [{ 'tally-hub-name': '   ' }, 'تالی هاب'],
    [{}, 'تالی هاب'],
    ['broken' as const, 'تالی هاب']
  ])('title from %j', (storage, title) => {
    expect(runPage('../app.html', storage).document.title).toBe(title);
  });

  it('paints the light theme only for the value light', () => {
    const light = runPage('../app.html', { 'tally-hub-theme-v5': 'light' });
    expect(light.root.className).toBe('light');
    expect(light.root.style.backgroundColor).toBe('#fbf8f8');
    expect(light.root.style.colorScheme).toBe('light');
    expect(light.meta.attrs.content).toBe('#fbf8f8');
    for (const value of ['dark', 'Light', '']) {
      const other = runPage('../app.html', { 'tally-hub-theme-v5': value });
      expect(other.root.className).toBe('dark');
      expect(other.root.style.backgroundColor).toBeUndefined();
    }
  });
});

describe('splashscreen.html', () => {
  it.each([
    [{ 'tally-hub-name': ' آرش ' }, 'آرش'],
    [{ 'tally-hub-name': '  ' }, 'تالی هاب'],
    ['broken' as const, 'تالی هاب']
  ])('title from %j', (storage, title) => {
    const page = runPage('../../static/splashscreen.html', storage);
    expect(page.title.textContent).toBe(title);
    expect(page.document.title).toBe(title);
  });

  it('follows the light theme key', () => {
    expect(
      runPage('../../static/splashscreen.html', { 'tally-hub-theme-v5': 'light' }).root.className
    ).toBe('light');
    expect(runPage('../../static/splashscreen.html', {}).root.className).toBe('dark');
  });
});
