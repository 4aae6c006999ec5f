import { describe, expect, it } from 'vitest';
import { arrowStep, isSwallowedKey, sliderStep, tabStep } from './keys';
import { createAbortScope, isAbortError } from './navigation';

describe('swallowed keys', () => {
  const key = (key: string, code: string, ctrlKey = false, shiftKey = false) => ({
    key,
    code,
    ctrlKey,
    shiftKey
  });
  it.each([
    [key('F12', 'F12'), true],
    [key('I', 'KeyI', true, true), true],
    [key('J', 'KeyJ', true, true), true],
    [key('C', 'KeyC', true, true), true],
    [key('ه', 'KeyI', true, true), true], // Persian layout
    [key('i', 'KeyI', true), false],
    [key('c', 'KeyC', true), false],
    [key('I', 'KeyI', false, true), false],
    [key('K', 'KeyK', true, true), false]
  ])('%j → %s', (e, swallowed) => expect(isSwallowedKey(e)).toBe(swallowed));
});

describe('abort scope', () => {
  it('passes results through until it ends, then rejects with AbortError', async () => {
    const scope = createAbortScope();
    expect(await scope.wrap(Promise.resolve(5))).toBe(5);
    const failed = scope.wrap(Promise.reject('خطا'));
    await expect(failed).rejects.toBe('خطا');

    let finish!: (v: number) => void;
    const late = scope.wrap(new Promise<number>((r) => (finish = r)));
    scope.end();
    finish(1);
    const err = await late.catch((e) => e);
    expect(isAbortError(err)).toBe(true);
    expect(isAbortError('خطا')).toBe(false);
    await expect(scope.wrap(Promise.resolve(1))).rejects.toSatisfy(isAbortError);
  });
});

describe('arrow keys in a right-to-left tab list', () => {
  it.each([
    ['ArrowLeft', 0, 1],
    ['ArrowLeft', 5, 0],
    ['ArrowRight', 3, 2],
    ['ArrowRight', 0, 5],
    ['Home', 4, 0],
    ['End', 1, 5],
    ['ArrowDown', 2, null],
    ['Enter', 2, null]
  ])('%s from tab %i of six goes to %s', (key, from, to) => expect(tabStep(key, from, 6)).toBe(to));
});

// Every grid and slider moves the way its key points: → to the right, ← to the left.
describe('arrow keys in a grid and on a slider', () => {
  // the picture grid: 14 tiles in rows of five, right to left (tile 0 at the top right)
  it.each<[string, number, number | null]>([
    ['ArrowRight', 1, 0],
    ['ArrowLeft', 1, 2],
    ['ArrowLeft', 4, 5],
    ['ArrowDown', 2, 7],
    ['ArrowDown', 12, 12],
    ['ArrowUp', 7, 2],
    ['ArrowUp', 3, 3],
    ['End', 0, 13],
    ['Enter', 0, null]
  ])('%s from tile %i of a right-to-left grid goes to %s', (key, from, to) =>
    expect(arrowStep(key, from, 14, { columns: 5 })).toBe(to)
  );

  it.each<[string, boolean, number | null]>([
    ['ArrowLeft', false, 0],
    ['ArrowRight', false, 2],
    ['ArrowDown', true, 2],
    ['ArrowUp', true, 0],
    ['ArrowUp', false, null]
  ])('%s in a left-to-right row (up and down stepping: %s) goes to %s', (key, rowKeys, to) =>
    expect(arrowStep(key, 1, 3, { rtl: false, rowKeys })).toBe(to)
  );

  // A right-to-left slider has its least value at the right: ← raises it, → lowers it.
  it.each<[string, boolean, number | null]>([
    ['ArrowLeft', true, 1],
    ['ArrowRight', true, -1],
    ['ArrowLeft', false, -1],
    ['ArrowRight', false, 1],
    ['ArrowUp', true, 1],
    ['ArrowDown', true, -1],
    ['Home', true, null]
  ])('%s on a slider (right to left: %s) moves the value by %s', (key, rtl, step) =>
    expect(sliderStep(key, rtl)).toBe(step)
  );
});
