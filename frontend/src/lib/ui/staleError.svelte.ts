// A submit's error speaks of what the form held when it was refused: once those inputs change,
// the sentence no longer describes the screen and goes.
import { untrack } from 'svelte';

/**
 * Runs `clear` whenever what `watch` reads changes (compared by its JSON text, so a value
 * written again unchanged keeps the error). Call it while a component initialises.
 */
export function clearOnChange(watch: () => unknown, clear: () => void): void {
  let seen: string | undefined;
  $effect(() => {
    const now = JSON.stringify(watch());
    if (seen !== undefined && now !== seen) untrack(clear);
    seen = now;
  });
}
