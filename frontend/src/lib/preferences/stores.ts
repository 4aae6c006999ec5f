// The display preferences as stores: read once at start with their defaults, applied to the
// document on every change and written back in normal form (so a stored scale of 150 is
// rewritten as "100" at once). Also the venue-name store with its loaders and the two
// stores of the section lock, which live as long as the page and are never stored.
import { get, writable, type Writable } from 'svelte/store';
import {
  getClubData,
  isDesktopShell,
  setClubName,
  setWindowTitle,
  type ClubData
} from '$lib/commands';
import { emitEvent } from '$lib/commands/plugins';
import { DEFAULT_CLUB_NAME } from '$lib/labels';
import { backgroundSrc } from '$lib/stores/background';
import {
  accentProperties,
  dataFontFamily,
  KEYS,
  readAccent,
  readBackground,
  readDataFont,
  readDim,
  readScale,
  readSlideshow,
  readTheme,
  rootFontSize,
  type DataFont,
  type ThemeMode
} from './model';

export { backgroundSrc };
export type { DataFont, ThemeMode };

const hasDocument = typeof document !== 'undefined';

// Storage that cannot be used (blocked, full, or throwing at every access) must not leave a
// blank window: reads fall back to the defaults and failed writes are dropped.
export function readKey(key: string): string | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    if (typeof localStorage !== 'undefined') localStorage.setItem(key, value);
  } catch {
    // the preference stays in effect for this page
  }
}

const windowSize = () =>
  typeof window === 'undefined' ? [1920, 1080] : [window.innerWidth, window.innerHeight];

export const themeMode = writable<ThemeMode>(readTheme(readKey(KEYS.theme)));
export const accentColor = writable<string>(readAccent(readKey(KEYS.accent)));
export const interfaceScale = writable<number>(
  readScale(readKey(KEYS.scale), windowSize()[0], windowSize()[1])
);
export const dataFont = writable<DataFont>(readDataFont(readKey(KEYS.dataFont)));
export const backgroundChoice = writable<string>(readBackground(readKey(KEYS.background)));
export const backgroundDim = writable<number>(readDim(readKey(KEYS.dim)));
export const backgroundSlideshow = writable<boolean>(readSlideshow(readKey(KEYS.slideshow)));

/** Raised after every new custom picture so the background reads it again. */
export const customBackgroundVersion = writable(0);

/** null until the first status check of this page load. */
export const pinRequired = writable<boolean | null>(null);
export const settingsUnlocked = writable(false);
pinRequired.subscribe((required) => {
  if (required === false) settingsUnlocked.set(true);
});

/** The cached venue name, trimmed; blank or missing gives the default. */
export function cachedClubName(): string {
  return (readKey(KEYS.clubName) ?? '').trim() || DEFAULT_CLUB_NAME;
}
export const clubName = writable<string>(cachedClubName());

// --- applying to the document ---

const root = () => document.documentElement;

function applyTheme(mode: ThemeMode): void {
  const el = root();
  el.classList.toggle('light', mode === 'light');
  el.classList.toggle('dark', mode === 'dark');
  el.style.colorScheme = mode;
  // The start page painted a background colour before the style sheet arrived.
  el.style.removeProperty('background-color');
  el.style.removeProperty('background');
}

function applyAccent(accent: string, mode: ThemeMode): void {
  for (const [name, value] of Object.entries(accentProperties(accent, mode)))
    root().style.setProperty(name, value);
}

function persist<T>(store: Writable<T>, key: string, text: (v: T) => string = String) {
  store.subscribe((v) => writeKey(key, text(v)));
}

persist(themeMode, KEYS.theme);
persist(accentColor, KEYS.accent);
persist(interfaceScale, KEYS.scale);
persist(dataFont, KEYS.dataFont);
persist(backgroundChoice, KEYS.background);
persist(backgroundDim, KEYS.dim);
persist(backgroundSlideshow, KEYS.slideshow, (on) => (on ? 'on' : 'off'));

if (hasDocument) {
  themeMode.subscribe((mode) => {
    applyTheme(mode);
    applyAccent(get(accentColor), mode);
    // The shell paints the splash window of the next start in this theme until its page shows.
    if (isDesktopShell()) emitEvent('theme', mode).catch(() => {});
  });
  accentColor.subscribe((accent) => applyAccent(accent, get(themeMode)));
  interfaceScale.subscribe((scale) => (root().style.fontSize = rootFontSize(scale)));
  dataFont.subscribe((font) => root().style.setProperty('--font-data', dataFontFamily(font)));
}

export function toggleTheme(): void {
  themeMode.update((m) => (m === 'dark' ? 'light' : 'dark'));
}

// --- venue name ---

/** Puts the venue name into the document title and the window title (failures ignored). */
export function setClubTitle(name: string): void {
  const title = (name ?? '').trim() || cachedClubName();
  if (hasDocument) document.title = title;
  if (isDesktopShell()) setWindowTitle(title).catch(() => {});
}

/** Refreshes the venue name from the program; outside the desktop shell nothing happens. */
export async function loadClubData(data?: ClubData): Promise<void> {
  if (!isDesktopShell()) return;
  const reply = data ?? (await getClubData());
  const name = (reply?.clubName ?? '').trim() || cachedClubName();
  clubName.set(name);
  writeKey(KEYS.clubName, name);
}

/**
 * Stores a new venue name. The cache is written only after the program accepted the
 * name, so a refused save leaves neither the store nor the start pages' title changed.
 */
export async function saveClubName(newName: string): Promise<string> {
  const sent = (newName ?? '').trim() || DEFAULT_CLUB_NAME;
  const stored = await setClubName(sent);
  const name = (typeof stored === 'string' && stored) || sent;
  clubName.set(name);
  writeKey(KEYS.clubName, name);
  setClubTitle(name);
  return name;
}
