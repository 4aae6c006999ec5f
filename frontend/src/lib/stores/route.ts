import { writable } from 'svelte/store';

/** The current hash route path; the root layout updates it after every navigation. */
export const currentRoute = writable('/');
