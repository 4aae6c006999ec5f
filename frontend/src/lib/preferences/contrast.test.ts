// Text on coloured buttons stays readable (WCAG contrast of at least 4.5 : 1) for every preset
// accent in both themes: the accent's own text colour on the primary colour, and the
// destructive buttons' text on the theme's destructive colour.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { ACCENT_PRESETS } from '$lib/settings/model';
import { accentProperties, type ThemeMode } from './model';

type Rgb = [number, number, number];

/** An "H S% L%" triple as the document's style writes it. */
function tripleToRgb(triple: string): Rgb {
  const [h, s, l] = triple.replace(/%/g, '').trim().split(/\s+/).map(Number);
  const sat = s / 100;
  const light = l / 100;
  const a = sat * Math.min(light, 1 - light);
  const f = (n: number) => {
    const k = (n + h / 30) % 12;
    return light - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
  };
  return [f(0), f(8), f(4)];
}

function luminance([r, g, b]: Rgb): number {
  const lin = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function contrast(a: string, b: string): number {
  const [x, y] = [luminance(tripleToRgb(a)), luminance(tripleToRgb(b))];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

/** The theme tokens of the style sheet, by theme. */
function themeTokens(): Record<ThemeMode, Record<string, string>> {
  const css = readFileSync(new URL('../../app.css', import.meta.url), 'utf8');
  const block = (selector: RegExp) => {
    const body = css.match(selector)?.[1] ?? '';
    return Object.fromEntries(
      [...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()])
    );
  };
  return {
    dark: block(/:root,\s*\.dark\s*\{([^}]*)\}/),
    light: block(/\n\.light\s*\{([^}]*)\}/)
  };
}

const THEMES: ThemeMode[] = ['dark', 'light'];
const cases = THEMES.flatMap((theme) =>
  ACCENT_PRESETS.map((p) => ({ theme, name: p.name, accent: p.value }))
);

describe('text contrast on coloured buttons', () => {
  it('reads the sample colours the way the contrast rule does', () => {
    expect(contrast('0 0% 100%', '0 0% 0%')).toBeCloseTo(21, 5);
    expect(contrast('0 0% 100%', '0 0% 100%')).toBe(1);
  });

  it.each(cases)('primary: $name in the $theme theme', ({ theme, accent }) => {
    const p = accentProperties(accent, theme);
    expect(contrast(p['--primary'], p['--primary-foreground'])).toBeGreaterThanOrEqual(4.5);
  });

  it.each(THEMES)('destructive in the %s theme', (theme) => {
    const tokens = themeTokens()[theme];
    const down = tokens['--down'] ?? themeTokens().dark['--down'];
    expect(contrast(down, tokens['--on-down'] ?? '')).toBeGreaterThanOrEqual(4.5);
  });
});
