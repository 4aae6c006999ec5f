// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { render, type } from '../../test/render';
import SuggestInput from './SuggestInput.svelte';
import { nextSuggestion, suggestionsFor } from './suggest';

const ALL = ['قبوض', 'تعمیرات', 'اجاره', 'Internet'];

describe('suggestions of a free-text field', () => {
  it.each([
    ['', ALL],
    ['  ', ALL],
    ['تع', ['تعمیرات']],
    ['ر', ['تعمیرات', 'اجاره', 'Internet'].filter((s) => s.includes('ر'))],
    ['inter', ['Internet']],
    ['قبوض', []],
    ['برق', []]
  ])('typed %j offers %j', (typed, offered) => expect(suggestionsFor(ALL, typed)).toEqual(offered));

  it.each([
    [-1, 3, true, 0],
    [-1, 3, false, 2],
    [2, 3, true, 0],
    [0, 3, false, 2],
    [1, 0, true, -1]
  ])('from %i of %i, down %s: %i', (active, count, down, next) =>
    expect(nextSuggestion(active, count, down)).toBe(next)
  );

  it('lists them in the page under the field; the arrows and Enter take one, Escape closes the list alone', () => {
    const { target } = render(SuggestInput, { id: 'cat', suggestions: ALL });
    const input = target.querySelector('input')!;
    const list = () => target.querySelector('[role=listbox]');
    const key = (k: string) => {
      const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
      input.dispatchEvent(e);
      flushSync();
      return e;
    };
    expect(list()).toBeNull();
    type(input, 'ت');
    expect(
      [...list()!.querySelectorAll('[role=option]')].map((o) => o.textContent?.trim())
    ).toEqual(['تعمیرات']);
    expect(input.getAttribute('aria-expanded')).toBe('true');
    key('ArrowDown');
    expect(input.getAttribute('aria-activedescendant')).toBe('cat-suggestion-0');
    expect(key('Enter').defaultPrevented).toBe(true);
    expect(input.value).toBe('تعمیرات');
    expect(list()).toBeNull();
    type(input, '');
    expect(list()!.querySelectorAll('[role=option]')).toHaveLength(4);
    let escaped = false;
    target.addEventListener('keydown', () => (escaped = true));
    key('Escape');
    expect(list()).toBeNull();
    expect(escaped).toBe(false);
    // With the list closed, Escape goes on to whatever holds the field (a dialog closes).
    key('Escape');
    expect(escaped).toBe(true);
  });
});
