// Persian-calendar helpers. Every field comes from formatToParts with Latin digits:
// the whole-string forms of the Persian calendar differ between browser engines.

const LOCALE = 'fa-IR-u-ca-persian-nu-latn';

const dateParts = new Intl.DateTimeFormat(LOCALE, {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit'
});
const dateTimeParts = new Intl.DateTimeFormat(LOCALE, {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23'
});
const monthName = new Intl.DateTimeFormat('fa-IR-u-ca-persian', { month: 'long' });

export interface JalaliParts {
  year: number;
  month: number;
  day: number;
}

type PartType = Intl.DateTimeFormatPartTypes;

function partsOf(format: Intl.DateTimeFormat, date: Date): Map<PartType, string> {
  const map = new Map<PartType, string>();
  for (const p of format.formatToParts(date)) if (!map.has(p.type)) map.set(p.type, p.value);
  return map;
}

// Some engines wrap fields in direction marks; keep the digits only.
const digitsOf = (text: string | undefined) => (text ?? '').replace(/[^0-9]/g, '');

function numberPart(parts: Map<PartType, string>, type: PartType): number {
  const d = digitsOf(parts.get(type));
  return d === '' ? 0 : Number(d);
}

function twoDigits(parts: Map<PartType, string>, type: PartType): string {
  return digitsOf(parts.get(type)).padStart(2, '0');
}

export function jalaliParts(date: Date): JalaliParts {
  const parts = partsOf(dateParts, date);
  return {
    year: numberPart(parts, 'year'),
    month: numberPart(parts, 'month'),
    day: numberPart(parts, 'day')
  };
}

function jalaliDateText(parts: Map<PartType, string>): string {
  return `${numberPart(parts, 'year')}/${twoDigits(parts, 'month')}/${twoDigits(parts, 'day')}`;
}

/** year/MM/DD HH:MM of a Unix time in the Persian calendar. */
export function formatJalaliDateTime(unixSeconds: number): string {
  const parts = partsOf(dateTimeParts, new Date(unixSeconds * 1000));
  return `${jalaliDateText(parts)} ${twoDigits(parts, 'hour')}:${twoDigits(parts, 'minute')}`;
}

/** year/MM/DD of a Unix time in the Persian calendar. */
export function formatJalaliDate(unixSeconds: number): string {
  return jalaliDateText(partsOf(dateParts, new Date(unixSeconds * 1000)));
}

export function startOfDay(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}

/** Local midnight k calendar days later (the Date constructor carries across months and DST). */
export function addDays(date: Date, k: number): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + k);
}

export function jalaliMonthStart(date: Date): Date {
  return addDays(startOfDay(date), 1 - jalaliParts(date).day);
}

/**
 * First day of the Persian month k months away. A month has at most 31 days, so 32 days
 * after a first day lies in the next month and the day before it in the previous one.
 */
export function addJalaliMonths(date: Date, k: number): Date {
  let it = jalaliMonthStart(date);
  for (let i = 0; i < Math.abs(k); i++) {
    it = jalaliMonthStart(addDays(it, k > 0 ? 32 : -1));
  }
  return it;
}

export function jalaliYearStart(date: Date): Date {
  return addJalaliMonths(jalaliMonthStart(date), 1 - jalaliParts(date).month);
}

export function jalaliMonthName(date: Date): string {
  return monthName.formatToParts(date).find((p) => p.type === 'month')?.value ?? '';
}

export const JALALI_MONTH_NAMES = [
  'فروردین',
  'اردیبهشت',
  'خرداد',
  'تیر',
  'مرداد',
  'شهریور',
  'مهر',
  'آبان',
  'آذر',
  'دی',
  'بهمن',
  'اسفند'
] as const;

const DAY_MS = 86400000;

/** Local midnight of the first day of a Jalali month (month 1..12). */
function jalaliMonthFirst(year: number, month: number): Date {
  // Nowruz falls on 20 or 21 March; the 25th always lies in Farvardin of that year.
  const inFarvardin = new Date(year + 621, 2, 25);
  return addJalaliMonths(jalaliYearStart(inFarvardin), month - 1);
}

/** Days in a Jalali month; calendar days, so a DST change inside it does not matter. */
export function jalaliMonthLength(year: number, month: number): number {
  const first = jalaliMonthFirst(year, month);
  return Math.round((addJalaliMonths(first, 1).getTime() - first.getTime()) / DAY_MS);
}

/** Local midnight of a Jalali date, or null when the date does not exist. */
export function fromJalali(year: number, month: number, day: number): Date | null {
  if (![year, month, day].every(Number.isInteger)) return null;
  if (year < 1 || month < 1 || month > 12 || day < 1) return null;
  if (day > jalaliMonthLength(year, month)) return null;
  return addDays(jalaliMonthFirst(year, month), day - 1);
}
