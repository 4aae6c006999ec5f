import { writable } from 'svelte/store';

/** The address of the picture shown behind the pages, or null when none is. */
export const backgroundSrc = writable<string | null>(null);
