// The display preferences as plain data: how each stored text is read, the colours the
// accent and the background tint give, and the rules of the background slideshow. No
// document or storage access here; stores.ts applies these.

export const KEYS = {
  theme: 'tally-hub-theme-v5',
  accent: 'tally-hub-accent-v3',
  scale: 'tally-hub-scale',
  dataFont: 'tally-hub-data-font',
  clubName: 'tally-hub-name',
  background: 'tally-hub-background-v3',
  dim: 'tally-hub-background-dim-v3',
  slideshow: 'tally-hub-background-slideshow'
} as const;

export type ThemeMode = 'dark' | 'light';
export type DataFont = 'inter' | 'electrolize';

export const DEFAULT_ACCENT = '#C8081C';
const DEFAULT_ACCENT_ON_DARK = '#FF4D5E';
const DEFAULT_ACTIONS = ['23.1 100% 55.1%', '353.6 85.4% 48%', '327.7 83% 42.9%'] as const;
const TEXT_ON_LIGHT = '225 15.4% 5.1%';
const TEXT_ON_DARK = '0 0% 100%';
const DARK_REFERENCE: Rgb = [11 / 255, 12 / 255, 15 / 255];

/** The preset wallpapers; the order is the slideshow's and the tiles'. */
export const WALLPAPERS = [
  'alborz-sahar-3840x2160-101.jpg',
  'kavir-shab-3840x2160-102.jpg',
  'khazar-moj-3840x2160-103.jpg',
  'jangal-meh-3840x2160-104.jpg',
  'shahr-neon-3840x2160-105.jpg',
  'nour-sorkh-3840x2160-106.jpg',
  'kahkeshan-3840x2160-107.jpg',
  'golestan-kashi-3840x2160-108.jpg',
  'zagros-barf-3840x2160-109.jpg',
  'shafagh-3840x2160-110.jpg',
  'baran-3840x2160-111.jpg',
  'marjan-3840x2160-112.jpg'
] as const;

export const DEFAULT_BACKGROUND = 'image:' + WALLPAPERS[5];
export const wallpaperUrl = (file: string) => '/images/' + file;
export const thumbnailUrl = (file: string) => '/images/thumbs/' + file;

// --- reading stored texts (null: no key) ---

export function readTheme(stored: string | null): ThemeMode {
  return stored === 'light' ? 'light' : 'dark';
}

const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;

/** The stored colour unchanged; no key, or a text that is no "#RRGGBB" colour, is the default. */
export function readAccent(stored: string | null): string {
  return stored !== null && HEX_COLOUR.test(stored) ? stored : DEFAULT_ACCENT;
}

/** Number() of a stored text; blank reads as 0 (as the number field writes it). */
function storedNumber(stored: string): number {
  return stored.trim() === '' ? 0 : Number(stored);
}

/** The first-start scale follows the window: small windows start at 90 %. */
export function defaultScale(innerWidth: number, innerHeight: number): number {
  return innerHeight <= 800 || innerWidth <= 1366 ? 90 : 100;
}

export function readScale(stored: string | null, innerWidth: number, innerHeight: number): number {
  if (stored === null) return defaultScale(innerWidth, innerHeight);
  const n = storedNumber(stored);
  return Number.isFinite(n) && n >= 80 && n <= 120 ? n : 100;
}

export function readDataFont(stored: string | null): DataFont {
  return stored === 'electrolize' ? 'electrolize' : 'inter';
}

export function readBackground(stored: string | null): string {
  if (stored === null) return DEFAULT_BACKGROUND;
  return stored === 'custom' || stored.startsWith('image:') ? stored : '';
}

export function readDim(stored: string | null): number {
  if (stored === null) return 80;
  const n = storedNumber(stored);
  return Number.isFinite(n) && n >= 0 && n <= 95 ? n : 80;
}

export function readSlideshow(stored: string | null): boolean {
  return stored === 'on';
}

// --- colours ---

type Rgb = [number, number, number];

export interface Hsl {
  h: number;
  s: number;
  l: number;
}

export function hexToRgb(hex: string): Rgb {
  const n = parseInt(hex.slice(1, 7), 16);
  return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
}

/**
 * Hue, saturation and lightness as whole numbers. When two channels share the maximum,
 * `tiesRedFirst` false lets the later of red, green, blue decide (the accent rule), true
 * the earlier (the tint rule).
 */
export function rgbToHsl([r, g, b]: Rgb, tiesRedFirst = false): Hsl {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  let h = 0;
  let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    const red = () => (g - b) / d + (g < b ? 6 : 0);
    const green = () => (b - r) / d + 2;
    const blue = () => (r - g) / d + 4;
    if (tiesRedFirst) h = max === r ? red() : max === g ? green() : blue();
    else h = max === b ? blue() : max === g ? green() : red();
    h /= 6;
  }
  return { h: Math.round(h * 360), s: Math.round(s * 100), l: Math.round(l * 100) };
}

export const hslText = ({ h, s, l }: Hsl) => `${h} ${s}% ${l}%`;

function luminance([r, g, b]: Rgb): number {
  const lin = (c: number) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

/** Dark text when it contrasts at least as well as white does. */
export function textOn(rgb: Rgb): string {
  const y = luminance(rgb);
  const withWhite = 1.05 / (y + 0.05);
  const withDark = (y + 0.05) / (luminance(DARK_REFERENCE) + 0.05);
  return withDark >= withWhite ? TEXT_ON_LIGHT : TEXT_ON_DARK;
}

export const isDefaultAccent = (accent: string) => accent.toUpperCase() === DEFAULT_ACCENT;

/** The root properties the accent sets in a theme. */
export function accentProperties(accent: string, theme: ThemeMode): Record<string, string> {
  const isDefault = isDefaultAccent(accent);
  const shown = isDefault && theme === 'dark' ? DEFAULT_ACCENT_ON_DARK : accent;
  const rgb = hexToRgb(shown);
  const hsl = rgbToHsl(rgb);
  const triple = hslText(hsl);
  const text = textOn(rgb);
  const props: Record<string, string> = {
    '--primary': triple,
    '--accent': triple,
    '--ring': triple,
    '--primary-foreground': text,
    '--accent-foreground': text
  };
  if (isDefault) {
    props['--action-1'] = DEFAULT_ACTIONS[0];
    props['--action-2'] = DEFAULT_ACTIONS[1];
    props['--action-3'] = DEFAULT_ACTIONS[2];
    props['--on-action'] = TEXT_ON_DARK;
  } else {
    props['--action-1'] = hslText({ ...hsl, l: Math.min(97, hsl.l + 9) });
    props['--action-2'] = triple;
    props['--action-3'] = hslText({ ...hsl, l: Math.max(6, hsl.l - 7) });
    props['--on-action'] = text;
  }
  return props;
}

export const rootFontSize = (scale: number) => `${(scale / 100) * 16}px`;
export const dataFontFamily = (font: DataFont) =>
  font === 'electrolize' ? '"Electrolize"' : '"Inter"';

// --- background ---

export interface Tint {
  h: number;
  s: number;
}

/** Hue and saturation of an average colour (channels 0 to 255). */
export function tintOf(r: number, g: number, b: number): Tint {
  const { h, s } = rgbToHsl([r / 255, g / 255, b / 255], true);
  return { h, s };
}

/** Average of RGBA pixel data, alpha ignored. */
export function averageRgb(data: ArrayLike<number>): [number, number, number] {
  let r = 0;
  let g = 0;
  let b = 0;
  const n = Math.floor(data.length / 4);
  for (let i = 0; i < n * 4; i += 4) {
    r += data[i];
    g += data[i + 1];
    b += data[i + 2];
  }
  return n ? [r / n, g / n, b / n] : [0, 0, 0];
}

export const SURFACE_PROPERTIES = ['--station-card', '--field', '--s2', '--s3', '--s4'] as const;
const SURFACE_LIGHTNESS: Record<ThemeMode, number[]> = {
  dark: [13, 9, 11.5, 16, 19.5],
  light: [94, 98, 91.5, 88.5, 84.5]
};

/** The tinted surfaces, or null: with no tint the theme's own values apply. */
export function surfaceProperties(
  tint: Tint | null,
  theme: ThemeMode
): Record<string, string> | null {
  if (!tint) return null;
  const s = Math.min(tint.s, theme === 'dark' ? 32 : 45);
  const props: Record<string, string> = {};
  SURFACE_PROPERTIES.forEach(
    (p, i) => (props[p] = `${tint.h} ${s}% ${SURFACE_LIGHTNESS[theme][i]}%`)
  );
  return props;
}

/** Whole local hours since 1970; `offsetMinutes` as Date#getTimezoneOffset (west positive). */
export function hourIndex(nowMs: number, offsetMinutes: number): number {
  return Math.floor((nowMs - offsetMinutes * 60000) / 3600000);
}

/** Milliseconds until 200 ms after the next local full hour. */
export function msUntilNextHour(nowMs: number, offsetMinutes: number): number {
  const local = nowMs - offsetMinutes * 60000;
  return (hourIndex(nowMs, offsetMinutes) + 1) * 3600000 - local + 200;
}

export function slideshowFile(index: number): string {
  return WALLPAPERS[((index % WALLPAPERS.length) + WALLPAPERS.length) % WALLPAPERS.length];
}

export interface BackgroundInputs {
  choice: string;
  slideshowFile: string | null;
  customUrl: string | null;
}

/** The address of the picture to show, or null for none. */
export function shownAddress({
  choice,
  slideshowFile,
  customUrl
}: BackgroundInputs): string | null {
  if (slideshowFile) return wallpaperUrl(slideshowFile);
  if (choice.startsWith('image:')) return wallpaperUrl(choice.slice(6));
  if (choice === 'custom') return customUrl;
  return null;
}

/** What the tint is sampled from: a preset's thumbnail, never its full picture. */
export function tintSource(inputs: BackgroundInputs): string | null {
  if (inputs.slideshowFile) return thumbnailUrl(inputs.slideshowFile);
  if (inputs.choice.startsWith('image:')) {
    const file = inputs.choice.slice(6);
    if ((WALLPAPERS as readonly string[]).includes(file)) return thumbnailUrl(file);
  }
  return shownAddress(inputs);
}

/** The presets' names as the operator reads them, word for word the words of their files. */
const WALLPAPER_CAPTIONS: Readonly<Record<string, string>> = {
  'alborz-sahar-3840x2160-101.jpg': 'البرز سحر',
  'kavir-shab-3840x2160-102.jpg': 'کویر شب',
  'khazar-moj-3840x2160-103.jpg': 'خزر موج',
  'jangal-meh-3840x2160-104.jpg': 'جنگل مه',
  'shahr-neon-3840x2160-105.jpg': 'شهر نئون',
  'nour-sorkh-3840x2160-106.jpg': 'نور سرخ',
  'kahkeshan-3840x2160-107.jpg': 'کهکشان',
  'golestan-kashi-3840x2160-108.jpg': 'گلستان کاشی',
  'zagros-barf-3840x2160-109.jpg': 'زاگرس برف',
  'shafagh-3840x2160-110.jpg': 'شفق',
  'baran-3840x2160-111.jpg': 'باران',
  'marjan-3840x2160-112.jpg': 'مرجان'
};

/**
 * A preset's caption: its Persian name; a file without one is named from its file name
 * ("night-sky-3840x2160-7.jpg" → "Night Sky").
 */
export function wallpaperCaption(file: string): string {
  const named = Object.hasOwn(WALLPAPER_CAPTIONS, file) ? WALLPAPER_CAPTIONS[file] : undefined;
  if (named) return named;
  return file
    .replace(/\.\w+$/, '')
    .replace(/-\d+x\d+(?:-\d+)?$/, '')
    .replace(/[-_]+/g, ' ')
    .trim()
    .replace(/(^|\s)(\S)/g, (_, space: string, c: string) => space + c.toUpperCase());
}
