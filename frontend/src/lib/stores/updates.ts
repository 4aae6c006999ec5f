import { writable } from 'svelte/store';

export interface AvailableUpdate {
  version: string;
  body: string;
  updateHandle: import('$lib/commands/plugins').Update;
}

export const availableUpdate = writable<AvailableUpdate | null>(null);
export const updateChecked = writable(false);
