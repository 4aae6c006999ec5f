import { describe, expect, it } from 'vitest';
import type { Expense } from '$lib/commands/types';
import { jalaliParts } from '$lib/jalali';
import {
  calendar,
  categorySplit,
  categorySuggestions,
  dateText,
  defaultDate,
  monthLength,
  monthTotal,
  seriesDates,
  seriesLine,
  seriesOptions
} from './model';

// Local dates; the test run pins TZ to Asia/Tehran.
const d = (y: number, m: number, day: number, h = 0, min = 0) => new Date(y, m - 1, day, h, min);
const jalali = (unix: number) => {
  const date = new Date(unix * 1000);
  const p = jalaliParts(date);
  return `${p.year}/${p.month}/${p.day} ${date.getHours()}:${date.getMinutes()}`;
};
const exp = (amount: number, category: string): Expense => ({
  id: 1,
  title: 't',
  category,
  amount,
  spentAt: 0,
  note: '',
  seriesId: null,
  remind: false,
  reminderDismissedAt: null
});

describe('series dates', () => {
  it.each([
    [
      '31 Farvardin 1404, a year ahead: 31, 30, and 29 in the short Esfand',
      d(2025, 4, 20, 12),
      11,
      [
        '1404/1/31',
        '1404/2/31',
        '1404/3/31',
        '1404/4/31',
        '1404/5/31',
        '1404/6/31',
        '1404/7/30',
        '1404/8/30',
        '1404/9/30',
        '1404/10/30',
        '1404/11/30',
        '1404/12/29'
      ]
    ],
    [
      '30 Bahman 1403 into the leap Esfand and back to a long month',
      d(2025, 2, 18, 12),
      2,
      ['1403/11/30', '1403/12/30', '1404/1/30']
    ],
    [
      '31 Shahrivar 1403 then 30 Mehr, 31 returns later',
      d(2024, 9, 21, 12),
      1,
      ['1403/6/31', '1403/7/30']
    ],
    ['one month ahead from the 1st', d(2024, 3, 20, 12), 1, ['1403/1/1', '1403/2/1']]
  ])('%s', (_, chosen, k, days) => {
    expect(seriesDates(chosen, k).map(jalali)).toEqual(days.map((x) => `${x} 12:0`));
  });

  it('after a 29-day Esfand the series returns to its day', () => {
    expect(seriesDates(d(2024, 1, 20, 12), 3).map(jalali)).toEqual(
      ['1402/10/30', '1402/11/30', '1402/12/29', '1403/1/30'].map((x) => `${x} 12:0`)
    );
  });

  it('labels the months ahead and sums the series', () => {
    const chosen = d(2025, 4, 20, 12);
    const options = seriesOptions(chosen);
    expect(options).toHaveLength(36);
    expect(options[0]).toEqual({ value: 1, label: 'اردیبهشت 1404' });
    expect(options[10]).toEqual({ value: 11, label: 'اسفند 1404' });
    expect(options[35]).toEqual({ value: 36, label: 'فروردین 1407' });
    expect(seriesLine(chosen, 11, 1_500_000)).toBe(
      '12 ماه، روز 31 هر ماه (در ماه‌های کوتاه‌تر، روز آخر ماه) — جمع 18,000,000 تومان. هر ماه جدا ثبت می‌شود و در گزارش همان ماه می‌آید.'
    );
  });
});

describe('the viewed month', () => {
  it.each([
    [d(2024, 3, 20), 31],
    [d(2024, 9, 22), 30],
    [d(2024, 2, 20), 29],
    [d(2025, 2, 19), 30]
  ])('month starting %s has %s days', (start, days) => expect(monthLength(start)).toBe(days));

  it.each([
    ['today inside the month', d(2024, 9, 22), d(2024, 10, 5, 9, 30), d(2024, 10, 5, 12)],
    ['today in a later month', d(2024, 9, 22), d(2024, 11, 1, 8), d(2024, 9, 22, 12)],
    ['today at the next month start', d(2024, 9, 22), d(2024, 10, 22), d(2024, 9, 22, 12)],
    ['today at the month start', d(2024, 9, 22), d(2024, 9, 22), d(2024, 9, 22, 12)]
  ])('a new expense defaults to %s', (_, month, now, out) =>
    expect(defaultDate(month, now)).toEqual(out)
  );

  it('splits by category, empty as سایر, largest first with ties in order', () => {
    expect(
      categorySplit([
        exp(100, 'اجاره'),
        exp(300, ''),
        exp(100, 'قبوض'),
        exp(100, 'اجاره'),
        exp(200, 'قبوض')
      ])
    ).toEqual([
      { category: 'سایر', sum: 300n, percent: 37.5 },
      { category: 'قبوض', sum: 300n, percent: 37.5 },
      { category: 'اجاره', sum: 200n, percent: 25 }
    ]);
    expect(categorySplit([])).toEqual([]);
  });

  it('sums a month past 2^53 exactly, in total and by category', () => {
    // Ten expenses at the bound and a small one: in floating point the small one is lost.
    const list = [...Array.from({ length: 10 }, () => exp(1e15 - 1, 'اجاره')), exp(1, 'اجاره')];
    expect(monthTotal(list)).toBe(9_999_999_999_999_991n);
    expect(categorySplit(list)).toEqual([
      { category: 'اجاره', sum: 9_999_999_999_999_991n, percent: 100 }
    ]);
  });

  it('suggests the month’s categories first, then the usual ones, each once', () => {
    expect(
      categorySuggestions([exp(1, 'تعمیرات'), exp(1, ''), exp(1, 'آب'), exp(1, 'تعمیرات')])
    ).toEqual(['تعمیرات', 'آب', 'اجاره', 'قبوض', 'حقوق', 'خرید تجهیزات']);
  });
});

describe('date picker', () => {
  it.each([
    ['Farvardin 1403 opens on a Wednesday', d(2024, 3, 20), 4, 31],
    ['Mehr 1403 on a Sunday', d(2024, 9, 22), 1, 30],
    ['Dey 1403 on a Saturday', d(2024, 12, 21), 0, 30],
    ['Farvardin 1404 on a Friday', d(2025, 3, 21), 6, 31],
    ['Esfand 1402 on a Tuesday', d(2024, 2, 20), 3, 29]
  ])('%s', (_, start, blanks, days) => {
    const c = calendar(start);
    expect(c.blanks).toBe(blanks);
    expect(c.days).toHaveLength(days);
    expect(c.days[days - 1].date).toEqual(
      new Date(start.getFullYear(), start.getMonth(), start.getDate() + days - 1)
    );
  });

  it('writes the chosen day with its weekday', () => {
    expect(dateText(d(2024, 3, 20, 12))).toBe('چهارشنبه، 1 فروردین 1403');
    expect(dateText(d(2025, 3, 20, 12))).toBe('پنجشنبه، 30 اسفند 1403');
  });
});
