import { untrack } from 'svelte';

/**
 * Whether a dialog's own copy of a record holds a change since it opened: what `watch` reads,
 * compared with what it read when the dialog was made. The dialog sees typing by itself; this
 * also sees a switch, a choice, a preset or an added row, none of which is typed. A change
 * undone is no change. Call during the dialog's set-up, after its copy is made.
 */
export function heldChanges(watch: () => unknown): { readonly changed: boolean } {
  const read = () => JSON.stringify(watch());
  const baseline = untrack(read);
  const now = $derived(read());
  return {
    get changed() {
      return now !== baseline;
    }
  };
}
