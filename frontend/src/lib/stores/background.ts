import { writable } from 'svelte/store';

/** The address of the picture shown behind the pages, or null when none is. */
export const backgroundSrc = writable<string | null>(null);

/**
 * The outcome of the latest read of the operator's own picture: the `customBackgroundVersion` it
 * was read for and its address once it is drawn; null with the failure when the file could not
 * be read or is empty (`unread`) or could not be drawn (`undrawable`).
 */
export const customBackgroundRead = writable<{
  version: number;
  url: string | null;
  failure: 'unread' | 'undrawable' | null;
} | null>(null);
