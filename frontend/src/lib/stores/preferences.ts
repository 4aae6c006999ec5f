// Per-computer display preferences kept in local storage: the theme and the cached
// venue name (with its loaders). Both start pages read the same keys before this runs.
import { writable } from 'svelte/store';
import {
  getClubData,
  isDesktopShell,
  setClubName,
  setWindowTitle,
  type ClubData
} from '$lib/commands';
import { DEFAULT_CLUB_NAME } from '$lib/labels';

export const THEME_KEY = 'tally-hub-theme-v5';
export const CLUB_NAME_KEY = 'tally-hub-name';

export type ThemeMode = 'dark' | 'light';

const hasDocument = typeof document !== 'undefined';

function readKey(key: string): string | null {
  return typeof localStorage === 'undefined' ? null : localStorage.getItem(key);
}

function writeKey(key: string, value: string): void {
  if (typeof localStorage !== 'undefined') localStorage.setItem(key, value);
}

export function readThemeMode(stored: string | null): ThemeMode {
  return stored === 'light' ? 'light' : 'dark';
}

/** The cached venue name, trimmed; blank or missing gives the default. */
export function cachedClubName(): string {
  return (readKey(CLUB_NAME_KEY) ?? '').trim() || DEFAULT_CLUB_NAME;
}

export const themeMode = writable<ThemeMode>(readThemeMode(readKey(THEME_KEY)));
export const clubName = writable<string>(hasDocument ? cachedClubName() : DEFAULT_CLUB_NAME);

function applyTheme(mode: ThemeMode): void {
  const root = document.documentElement;
  root.classList.toggle('light', mode === 'light');
  root.classList.toggle('dark', mode === 'dark');
  root.style.colorScheme = mode;
  // The start page painted a background colour before the style sheet arrived.
  root.style.removeProperty('background-color');
  root.style.removeProperty('background');
}

if (hasDocument) {
  themeMode.subscribe((mode) => {
    applyTheme(mode);
    writeKey(THEME_KEY, mode);
  });
}

export function toggleTheme(): void {
  themeMode.update((m) => (m === 'dark' ? 'light' : 'dark'));
}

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
  writeKey(CLUB_NAME_KEY, name);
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
  writeKey(CLUB_NAME_KEY, name);
  setClubTitle(name);
  return name;
}
