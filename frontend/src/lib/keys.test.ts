import { describe, expect, it } from 'vitest';
import { isSwallowedKey, tabStep } from './keys';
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
