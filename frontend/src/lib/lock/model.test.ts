import { describe, expect, it } from 'vitest';
import { afterNavigation, codeDigits, hasPasswordOf, lockView, sectionLabel } from './model';

describe('section lock', () => {
  it.each([
    ['/buffet', 'بوفه'],
    ['/customers', 'مشتریان'],
    ['/reports', 'گزارش‌ها'],
    ['/expenses', 'هزینه‌ها'],
    ['/settings', 'تنظیمات'],
    ['/settings/game', 'تنظیمات'],
    ['/settings/stations', 'تنظیمات'],
    ['/unknown', 'این بخش']
  ])('%s is labelled %s', (path, label) => expect(sectionLabel(path)).toBe(label));

  it.each([
    // [to, from, effect]
    ['/', null, 'lock-and-check'],
    ['/', '/reports', 'lock'],
    ['/buffet', null, 'lock-and-check'],
    ['/reports', '/', 'lock-and-check'],
    ['/expenses', '/reports', 'keep'],
    ['/settings/game', '/settings', 'keep'],
    ['/settings', '/customers', 'keep']
  ] as const)('to %s from %s: %s', (to, from, effect) =>
    expect(afterNavigation(to, from)).toBe(effect)
  );

  it.each([
    // [path, checking, pinRequired, unlocked, view]
    ['/buffet', true, null, false, 'checking'],
    ['/buffet', true, true, true, 'checking'],
    ['/', true, null, false, 'page'],
    ['/buffet', false, true, false, 'lock'],
    ['/', false, true, false, 'page'],
    ['/buffet', false, true, true, 'page'],
    ['/buffet', false, false, true, 'page'],
    ['/buffet', false, null, false, 'page']
  ] as const)('%s checking=%s required=%s unlocked=%s shows %s', (p, c, r, u, view) =>
    expect(lockView(p, c, r, u)).toBe(view)
  );

  it.each([
    [{ hasPassword: true }, true],
    [{ hasPassword: false }, false],
    [{ has_password: true }, true],
    [{}, false],
    [null, false]
  ])('status %j reads as %s', (reply, has) => expect(hasPasswordOf(reply)).toBe(has));

  it.each([
    ['12a34', '1234'],
    ['1234567', '123456'],
    ['۱۲۳', ''], // the page turns these into ASCII before the cell sees them
    [' 12 3', '123']
  ])('the cells keep %j as %j', (typed, kept) => expect(codeDigits(typed)).toBe(kept));
});
