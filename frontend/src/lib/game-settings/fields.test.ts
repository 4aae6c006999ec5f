// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { render, type } from '../../test/render';
import DigitsHarness from './test/DigitsHarness.svelte';

describe('a bounded minutes field', () => {
  it('refuses an entry beyond a year in the field and keeps the last value accepted', () => {
    const { target } = render(DigitsHarness);
    const input = target.querySelector('input')!;
    const value = () => target.querySelector('output')!.textContent;
    input.dispatchEvent(new FocusEvent('focus'));
    type(input, '60000');
    expect(value()).toBe('60000');
    type(input, '600000');
    // Not the 5 from before the focus: the 60000 of this edit is what the autosave keeps.
    expect(value()).toBe('60000');
    expect(input.value).toBe('600000');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(target.querySelector('[role=alert]')!.textContent!.trim()).toBe(
      'عدد نباید بیشتر از 525,600 باشد'
    );
    input.dispatchEvent(new FocusEvent('blur'));
    flushSync();
    expect(input.value).toBe('60000');
    expect(target.querySelector('[role=alert]')).toBeNull();
    type(input, '525600');
    expect(value()).toBe('525600');
    expect(input.getAttribute('aria-invalid')).toBeNull();
  });
});
