// Fields that refuse what they hold (a figure beyond what the program takes) tell the form
// around them, so its primary button stays off until the entry is corrected: the refused
// text is never turned into a number that would then be sent.
import { getContext, onDestroy, setContext } from 'svelte';

const KEY = Symbol('field-refusals');

export class FieldRefusals {
  #refused = $state(new Set<symbol>());

  /** Whether any field of the form holds a refused entry. */
  get any(): boolean {
    return this.#refused.size > 0;
  }

  set(field: symbol, refused: boolean) {
    if (refused === this.#refused.has(field)) return;
    const next = new Set(this.#refused);
    if (refused) next.add(field);
    else next.delete(field);
    this.#refused = next;
  }
}

/** Called by a form (a dialog, a settings card) while it is created. */
export function provideRefusals(): FieldRefusals {
  return setContext(KEY, new FieldRefusals());
}

/** Whether the enclosing form has a refused field; false outside any form. */
export function formRefused(): () => boolean {
  const refusals = getContext<FieldRefusals | undefined>(KEY);
  return () => refusals?.any ?? false;
}

/** A field's part: report whether it refuses its entry; withdrawn when the field goes. */
export function reportRefusal(): (refused: boolean) => void {
  const refusals = getContext<FieldRefusals | undefined>(KEY);
  const me = Symbol('field');
  onDestroy(() => refusals?.set(me, false));
  return (refused) => refusals?.set(me, refused);
}
