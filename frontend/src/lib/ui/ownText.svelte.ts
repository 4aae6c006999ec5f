import { reportRefusal } from './refusals.svelte';

/**
 * A field's own text over its bound value. A refused entry stays exactly as typed with its
 * sentence, while the value says nothing usable was entered (the form then sends nothing of it);
 * a value set from outside (a button, a reset, a loaded record) replaces the text and the
 * refusal. Made while the field's component is created.
 */
export class OwnText<T> {
  text = $state('');
  refusal = $state<string | null>(null);
  #sent: T;

  constructor(value: () => T, textOf: (v: T) => string) {
    this.#sent = value();
    this.text = textOf(this.#sent);
    const report = reportRefusal();
    $effect.pre(() => {
      const v = value();
      if (v !== this.#sent) {
        this.#sent = v;
        this.text = textOf(v);
        this.refusal = null;
      }
    });
    $effect(() => report(this.refusal !== null));
  }

  /** The value the field itself gives its form: not taken for one set from outside. */
  sent(v: T) {
    this.#sent = v;
  }
}
