// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installIntentGuard, swallows, type Press } from './intent';

describe('swallows', () => {
  const a = document.createElement('button');
  const b = document.createElement('button');
  const stepper = document.createElement('button');
  stepper.setAttribute('data-repeats', '');
  const at = (t: number, control: Element | null, intent = 'x'): Press => ({ t, control, intent });

  it.each([
    ['no press before', null, at(100, a), false],
    ['the same control, unchanged, past the double-click time', at(0, a), at(400, a), false],
    ['the same control turned into its opposite', at(0, a, 'توقف'), at(120, a, 'ادامه'), true],
    ['another control now in its place', at(0, a), at(300, b), true],
    ['the same control that does not repeat', at(0, a), at(120, a), true],
    ['a stepper pressed again', at(0, stepper), at(120, stepper), false],
    ['a stepper drawn with another intent', at(0, stepper, '2'), at(120, stepper, '1'), true]
  ])('%s', (_, last, next, expected) => expect(swallows(last, next)).toBe(expected));
});

describe('the guard in a document', () => {
  let remove: () => void;
  let presses: string[];
  let toggle: HTMLButtonElement;
  let opener: HTMLButtonElement;

  beforeEach(() => {
    document.body.innerHTML = '<button id="toggle">توقف</button><button id="opener">باز</button>';
    toggle = document.querySelector('#toggle')!;
    opener = document.querySelector('#opener')!;
    presses = [];
    // The toggle flips under the pointer at once, as a quick reply makes it.
    toggle.addEventListener('click', () => {
      presses.push(toggle.textContent!);
      toggle.textContent = toggle.textContent === 'توقف' ? 'ادامه' : 'توقف';
    });
    opener.addEventListener('click', () => presses.push('opener'));
    remove = installIntentGuard();
  });
  afterEach(() => remove());

  function pointerClick(el: Element, timeStamp: number) {
    const down = new MouseEvent('pointerdown', { bubbles: true, clientX: 5, clientY: 5 });
    Object.defineProperty(down, 'timeStamp', { value: timeStamp });
    el.dispatchEvent(down);
    el.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  }
  function key(el: Element, k: string, timeStamp: number, repeat = false) {
    const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, repeat });
    Object.defineProperty(e, 'timeStamp', { value: timeStamp });
    el.dispatchEvent(e);
    return e.defaultPrevented;
  }

  it('a double-click acts once, on the intent the first click saw', () => {
    pointerClick(toggle, 1000);
    pointerClick(toggle, 1120);
    expect(presses).toEqual(['توقف']);
    // a press after the double-click time is a new intent
    pointerClick(toggle, 1600);
    expect(presses).toEqual(['توقف', 'ادامه']);
  });

  it('a control that came into the first one’s place takes no press', () => {
    pointerClick(toggle, 1000);
    pointerClick(opener, 1300);
    expect(presses).toEqual(['توقف']);
  });

  it.each([
    ['a quick second Enter on what focus went back to', false, 1150, true],
    ['a held Enter', true, 1150, true],
    ['a second Enter after the double-click time', false, 1500, false]
  ])('%s', (_, repeat, t, swallowed) => {
    const field = document.createElement('input');
    document.body.append(field);
    expect(key(field, 'Enter', 1000)).toBe(false);
    expect(key(opener, 'Enter', t, repeat)).toBe(swallowed);
  });

  it('a key between the two presses makes the second a new intent', () => {
    key(toggle, 'Enter', 1000);
    key(toggle, 'Tab', 1050);
    expect(key(opener, 'Enter', 1100)).toBe(false);
  });

  it('focus goes to the control that took the place of a removed one', async () => {
    document.body.innerHTML = '<button id="cut">قطع زنگ</button>';
    const cut = document.querySelector<HTMLButtonElement>('#cut')!;
    cut.focus();
    const next = document.createElement('button');
    // jsdom lays nothing out: the point of the old control answers with the new one.
    document.elementFromPoint = () => next;
    cut.replaceWith(next);
    await Promise.resolve();
    expect(document.activeElement).toBe(next);
  });
});
