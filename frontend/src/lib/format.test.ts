import { describe, expect, it } from 'vitest';
import {
  minusFigure,
  signedFigure,
  withoutIsolates,
  formatClock,
  formatSpan,
  formatHoursMinutes,
  formatMinuteOfDay,
  formatNumber,
  formatTimeOfDay,
  localMidnight,
  parseMinuteOfDay,
  parseWholeNumber,
  persianList
} from './format';
import { normalizeDigits } from './digits';

describe('formatters', () => {
  it.each([
    [1250000, '1,250,000'],
    [-1500, '-1,500'],
    [2.5, '3'],
    [-2.5, '-2'],
    [-0.4, '0'],
    [0, '0'],
    [-(10n ** 30n) - 1n, '-1,000,000,000,000,000,000,000,000,000,001']
  ])('formatNumber(%s) = %s', (n, out) => expect(formatNumber(n)).toBe(out));

  it.each([
    [59, '00:59'],
    [3600, '1:00:00'],
    [-5, '00:00'],
    [3599.9, '59:59'],
    [36125, '10:02:05']
  ])('formatClock(%s) = %s', (s, out) => expect(formatClock(s)).toBe(out));

  it.each([
    [3599, '59:59'],
    [86399, '23:59:59'],
    [86400, '1 روز 0:00:00'],
    [59 * 86400 + 86384, '59 روز 23:59:44'],
    [-5, '00:00']
  ])('formatSpan(%s) = %s', (s, out) => expect(formatSpan(s)).toBe(out));

  it.each([
    [5400, '1:30'],
    [29, '0:00'],
    [30, '0:01'],
    [-100, '0:00'],
    [36000, '10:00']
  ])('formatHoursMinutes(%s) = %s', (s, out) => expect(formatHoursMinutes(s)).toBe(out));

  it.each([
    [1500, '01:00'],
    [-60, '23:00'],
    [0, '00:00'],
    [1439, '23:59'],
    [570.4, '09:30']
  ])('formatMinuteOfDay(%s) = %s', (m, out) => expect(formatMinuteOfDay(m)).toBe(out));

  it('formatTimeOfDay uses the local 24-hour clock', () => {
    // 2024-03-20 12:00 UTC is 15:30 in Tehran (no daylight saving since 2022).
    expect(formatTimeOfDay(Date.UTC(2024, 2, 20, 12, 0) / 1000)).toBe('15:30');
    expect(formatTimeOfDay(Date.UTC(2024, 2, 20, 20, 31) / 1000)).toBe('00:01');
  });

  it('localMidnight gives the start of the local day', () => {
    const noon = new Date(2024, 5, 1, 12, 34, 56);
    expect(localMidnight(noon)).toBe(new Date(2024, 5, 1).getTime() / 1000);
  });
});

describe('readers', () => {
  it.each([
    ['9:30', 570],
    ['09:30', 570],
    [' 23:59 ', 1439],
    ['0:00', 0],
    ['24:00', null],
    ['9:60', null],
    ['9:5', null],
    ['930', null],
    ['123:00', null],
    ['۹:۳۰', null],
    ['', null]
  ])('parseMinuteOfDay(%j) = %s', (t, out) => expect(parseMinuteOfDay(t)).toBe(out));

  it.each([
    ['2,50', 250],
    ['1.2', 12],
    ['', 0],
    ['abc', 0],
    ['-1,500', 1500],
    ['۱۲', 0],
    [12.5, 13],
    [Number.NaN, 0],
    [Infinity, 0]
  ])('parseWholeNumber(%j) = %s', (v, out) => expect(parseWholeNumber(v)).toBe(out));

  it('normalizeDigits maps both digit sets and leaves everything else', () => {
    expect(normalizeDigits('۱۴۰۳/۰۵/۰۷')).toBe('1403/05/07');
    expect(normalizeDigits('٤٥')).toBe('45');
    expect(normalizeDigits('۰۱۲۳۴۵۶۷۸۹٠١٢٣٤٥٦٧٨٩')).toBe('01234567890123456789');
    expect(normalizeDigits('میز ۳ - A9')).toBe('میز 3 - A9');
  });
});

describe('persianList', () => {
  it.each([
    ['بیلیارد,میز 2', 'بیلیارد، میز 2'],
    ['PS5 1,PS5 2,PS5 3', 'PS5 1، PS5 2، PS5 3'],
    ['میز 1', 'میز 1'],
    ['', '']
  ])('%j → %j', (joined, shown) => expect(persianList(joined)).toBe(shown));
});

describe('signed figures', () => {
  // One way everywhere: the sign right before the digits, the run isolated left to right, so
  // that in right-to-left text "-200,000" never reads "200,000-" and "-1 روز" never "1- روز".
  const I = (t: string) => `\u2066${t}\u2069`;
  it.each<[number | bigint | string, boolean, string]>([
    [-200000, false, I('-200,000')],
    [200000, false, '200,000'],
    [200000, true, I('+200,000')],
    [0, true, '0'],
    [-0.4, true, '0'],
    [-(2n ** 60n), false, I('-1,152,921,504,606,846,976')],
    ['-10:06', false, I('-10:06')],
    ['+12٪', false, I('+12٪')],
    ['5٪', false, '5٪']
  ])('%s (plus %s) is written %j', (figure, plus, text) =>
    expect(signedFigure(figure, { plus })).toBe(text)
  );

  it.each<[string, boolean, string]>([
    ['2:13:27', true, I('-2:13:27')],
    ['1', true, I('-1')],
    ['1', false, '1']
  ])('%s, negative %s, is written %j', (digits, negative, text) =>
    expect(minusFigure(digits, negative)).toBe(text)
  );

  it('a figure laid out by hand drops the isolates only', () =>
    expect(withoutIsolates(I('-01:05'))).toBe('-01:05'));
});
