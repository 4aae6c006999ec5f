// The expenses page's derivations: the viewed Jalali month, its totals and category split, the
// dialog's default date, the dates of a monthly series and the calendar of the date picker.
import type { Expense } from '$lib/commands/types';
import { formatNumber } from '$lib/format';
import {
  addDays,
  addJalaliMonths,
  jalaliMonthName,
  jalaliMonthStart,
  jalaliParts,
  startOfDay
} from '$lib/jalali';

export const unix = (d: Date) => Math.floor(d.getTime() / 1000);

/** Local noon of the date's day: the page stores every expense there. */
export function noonOf(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 12);
}

/** Days of the Jalali month starting at the given local midnight. */
export function monthLength(monthStart: Date): number {
  return Math.round((addJalaliMonths(monthStart, 1).getTime() - monthStart.getTime()) / 86_400_000);
}

export function monthLabel(d: Date): string {
  return `${jalaliMonthName(d)} ${jalaliParts(d).year}`;
}

// A month of bound-sized expenses sums past 2^53: sums are kept exact.
export function monthTotal(list: Expense[]): bigint {
  return list.reduce((s, e) => s + BigInt(e.amount), 0n);
}

export interface CategoryShare {
  category: string;
  sum: bigint;
  /** Width of its bar, 0 to 100. */
  percent: number;
}

/** Sums by category (empty is "سایر"), largest first; ties keep the order first met. */
export function categorySplit(list: Expense[]): CategoryShare[] {
  const by = new Map<string, bigint>();
  for (const e of list) {
    const c = e.category || 'سایر';
    by.set(c, (by.get(c) ?? 0n) + BigInt(e.amount));
  }
  const total = monthTotal(list);
  return [...by.entries()]
    .map(([category, sum]) => ({
      category,
      sum,
      percent: total > 0n ? (Number(sum) / Number(total)) * 100 : 0
    }))
    .sort((a, b) => (b.sum > a.sum ? 1 : b.sum < a.sum ? -1 : 0));
}

export const DEFAULT_CATEGORIES = ['اجاره', 'قبوض', 'حقوق', 'تعمیرات', 'خرید تجهیزات'];

/** The month's own categories in first-met order, then the usual ones, each once. */
export function categorySuggestions(list: Expense[]): string[] {
  const seen = new Set<string>();
  for (const e of list) if (e.category) seen.add(e.category);
  for (const c of DEFAULT_CATEGORIES) seen.add(c);
  return [...seen];
}

/** A new expense's date: today when today is in the viewed month, else the month's first day. */
export function defaultDate(viewedMonth: Date, now: Date): Date {
  const next = addJalaliMonths(viewedMonth, 1);
  return now >= viewedMonth && now < next ? noonOf(now) : noonOf(viewedMonth);
}

/**
 * The k + 1 dates of a monthly series from the chosen day: the same Jalali day each month, the
 * last day of a month too short for it.
 */
export function seriesDates(chosen: Date, k: number): number[] {
  const m0 = jalaliMonthStart(chosen);
  const day = jalaliParts(chosen).day;
  return Array.from({ length: k + 1 }, (_, i) => {
    const m = addJalaliMonths(m0, i);
    return unix(noonOf(addDays(m, Math.min(day, monthLength(m)) - 1)));
  });
}

export function seriesLine(chosen: Date, k: number, amount: number): string {
  return [
    k + 1,
    'ماه، روز',
    jalaliParts(chosen).day,
    'هر ماه',
    '(در ماه‌های کوتاه‌تر، روز آخر ماه) — جمع',
    formatNumber(amount * (k + 1)),
    'تومان.',
    'هر ماه جدا ثبت می‌شود و در گزارش همان ماه می‌آید.'
  ].join(' ');
}

/** The 36 choices of the series' last month: k months after the chosen date's month. */
export function seriesOptions(chosen: Date): { value: number; label: string }[] {
  const m0 = jalaliMonthStart(chosen);
  return Array.from({ length: 36 }, (_, i) => ({
    value: i + 1,
    label: monthLabel(addJalaliMonths(m0, i + 1))
  }));
}

export function emptyExpense(): Expense {
  return {
    id: null,
    title: '',
    category: '',
    amount: 0,
    spentAt: 0,
    note: '',
    seriesId: null,
    remind: false,
    reminderDismissedAt: null
  };
}

// ---- date picker ----------------------------------------------------------------------------

const weekday = new Intl.DateTimeFormat('fa-IR', { weekday: 'long' });

/** "{weekday}، {day} {month} {year}" of the date. */
export function dateText(d: Date): string {
  const p = jalaliParts(d);
  return `${weekday.format(d)}، ${p.day} ${jalaliMonthName(d)} ${p.year}`;
}

export const WEEK_HEADS = ['ش', 'ی', 'د', 'س', 'چ', 'پ', 'ج'];

export interface CalendarDay {
  day: number;
  date: Date;
}

/** The month's grid: blank cells before its first day (Saturday first), then its days. */
export function calendar(monthStart: Date): { blanks: number; days: CalendarDay[] } {
  const blanks = (monthStart.getDay() + 1) % 7;
  const days = Array.from({ length: monthLength(monthStart) }, (_, i) => ({
    day: i + 1,
    date: addDays(monthStart, i)
  }));
  return { blanks, days };
}

export const sameDay = (a: Date, b: Date) => startOfDay(a).getTime() === startOfDay(b).getTime();
