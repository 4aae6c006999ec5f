// @vitest-environment jsdom
// The code cells as an operator corrects them: a selected code is replaced as a whole.
import { describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { render } from '../../test/render';
import PinInput from './PinInput.svelte';

describe('code cells', () => {
  it('keep a select-all for the next key, and collapse to the end otherwise', () => {
    const { target } = render(PinInput, { value: '123456', label: 'رمز' });
    const field = target.querySelector('input')!;
    const key = (k: string, init: KeyboardEventInit = {}) => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, ...init }));
      flushSync();
    };
    field.focus();
    flushSync();
    // A key with the caret inside the code: the caret goes to the end, where digits are added.
    field.setSelectionRange(2, 2);
    key('Backspace');
    expect([field.selectionStart, field.selectionEnd]).toEqual([6, 6]);
    // Ctrl+A, then Backspace: the whole code stays selected for the key to replace it.
    key('a', { ctrlKey: true });
    field.setSelectionRange(0, 6);
    field.dispatchEvent(new Event('select'));
    flushSync();
    expect(target.querySelectorAll('.bg-primary\\/25')).toHaveLength(6);
    key('Backspace');
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 6]);
  });
});
