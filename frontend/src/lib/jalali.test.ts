import { describe, expect, it } from 'vitest';
import {
  addDays,
  addJalaliMonths,
  formatJalaliDate,
  formatJalaliDateTime,
  jalaliMonthName,
  jalaliMonthStart,
  jalaliParts,
  jalaliYearStart
} from './jalali';

// Local dates (the test run pins TZ to Asia/Tehran).
const d = (y: number, m: number, day: number, h = 0, min = 0) => new Date(y, m - 1, day, h, min);

describe('Persian calendar', () => {
  it.each([
    [d(2024, 3, 20), { year: 1403, month: 1, day: 1 }],
    [d(2024, 3, 19), { year: 1402, month: 12, day: 29 }],
    [d(2024, 4, 19), { year: 1403, month: 1, day: 31 }],
    [d(2025, 3, 20), { year: 1403, month: 12, day: 30 }]
  ])('jalaliParts(%s)', (date, parts) => expect(jalaliParts(date)).toEqual(parts));

  it('formats dates from their parts with two-digit fields', () => {
    const t = d(2024, 7, 28, 9, 5).getTime() / 1000;
    expect(formatJalaliDate(t)).toBe('1403/05/07');
    expect(formatJalaliDateTime(t)).toBe('1403/05/07 09:05');
    expect(formatJalaliDateTime(d(2024, 7, 28, 23, 59).getTime() / 1000)).toBe('1403/05/07 23:59');
  });

  it('month and year starts are local midnights', () => {
    expect(jalaliMonthStart(d(2024, 4, 19, 18))).toEqual(d(2024, 3, 20));
    expect(jalaliYearStart(d(2024, 8, 1, 10))).toEqual(d(2024, 3, 20));
    expect(jalaliYearStart(d(2024, 3, 19))).toEqual(d(2023, 3, 21));
  });

  it('addJalaliMonths steps from the last day of a 31-day month and across year ends', () => {
    const lastOfFarvardin = d(2024, 4, 19, 15);
    expect(addJalaliMonths(lastOfFarvardin, 1)).toEqual(d(2024, 4, 20)); // 1 Ordibehesht 1403
    expect(addJalaliMonths(lastOfFarvardin, -1)).toEqual(d(2024, 2, 20)); // 1 Esfand 1402
    expect(addJalaliMonths(lastOfFarvardin, 0)).toEqual(d(2024, 3, 20));
    // Esfand 1403 has 30 days (a leap year): +1 lands on 1 Farvardin 1404.
    expect(addJalaliMonths(d(2025, 3, 20), 1)).toEqual(d(2025, 3, 21));
    expect(addJalaliMonths(d(2024, 3, 20), 12)).toEqual(d(2025, 3, 21));
    expect(addJalaliMonths(d(2024, 3, 20), -12)).toEqual(d(2023, 3, 21));
  });

  it('addDays moves whole calendar days', () => {
    expect(addDays(d(2024, 2, 28, 13), 2)).toEqual(d(2024, 3, 1));
    expect(addDays(d(2024, 3, 1), -1)).toEqual(d(2024, 2, 29));
  });

  it('jalaliMonthName gives the Persian month name', () => {
    expect(jalaliMonthName(d(2024, 3, 21))).toBe('فروردین');
    expect(jalaliMonthName(d(2025, 3, 1))).toBe('اسفند');
  });
});
