// Number, duration and time formatters and the readers of typed numbers and times.
// Times are Unix seconds; local time is the computer's.

import { normalizeDigits } from './digits';

const grouping = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
const timeOfDay = new Intl.DateTimeFormat('en-GB', {
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23'
});

const pad2 = (n: number) => String(n).padStart(2, '0');

/** Whole number (halves toward +∞) with en-US grouping: 1,250,000; a bigint exactly. */
export function formatNumber(value: number | bigint): string {
  if (typeof value === 'bigint') return grouping.format(value);
  const n = Number.isFinite(value) ? Math.round(value) : 0;
  return grouping.format(n === 0 ? 0 : n);
}

/**
 * A signed figure as every page writes it, painted or laid out: the sign right before the digits
 * and the run isolated left to right (U+2066 … U+2069), so the Persian text around it can move
 * neither the sign nor the digits ("-200,000", never "200,000-"). `plus` writes "+" before a
 * figure above zero; a figure without a sign is left bare.
 */
export function signedFigure(figure: number | bigint | string, { plus = false } = {}): string {
  let text: string;
  if (typeof figure === 'string') text = figure;
  else {
    text = formatNumber(figure);
    if (plus && (typeof figure === 'bigint' ? figure > 0n : Math.round(figure) > 0))
      text = `+${text}`;
  }
  return /^[-+]/.test(text) ? `\u2066${text}\u2069` : text;
}

/** A figure written with a minus sign when `negative`, as `signedFigure` writes it. */
export const minusFigure = (digits: string, negative: boolean) =>
  signedFigure(negative ? `-${digits}` : digits);

/** A figure's marks of direction taken out, where a run is laid out by hand (a painted clock). */
export const withoutIsolates = (text: string) => text.replace(/[\u2066-\u2069]/g, '');

/** A running duration: H:MM:SS from an hour on, else MM:SS. */
export function formatClock(seconds: number): string {
  const t = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const s = t % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${pad2(m)}:${pad2(s)}`;
}

/**
 * A duration that may run to days (a rental's time to its return, or its delay): from a day
 * on, the days and then H:MM:SS of the rest ("2 روز 3:04:05"), else as `formatClock`.
 */
export function formatSpan(seconds: number): string {
  const { days, clock } = spanParts(seconds);
  return days ? `${days} روز ${clock}` : clock;
}

/** The two parts of `formatSpan`: whole days (0 under a day) and the clock of the rest. */
export function spanParts(seconds: number): { days: number; clock: string } {
  const t = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const days = Math.floor(t / 86400);
  if (days === 0) return { days, clock: formatClock(t) };
  const rest = t % 86400;
  const h = Math.floor(rest / 3600);
  return { days, clock: `${h}:${pad2(Math.floor((rest % 3600) / 60))}:${pad2(rest % 60)}` };
}

/** Hours and minutes of a duration, minutes rounded: 5400 gives 1:30. */
export function formatHoursMinutes(seconds: number): string {
  const m = Math.max(0, Math.round((Number.isFinite(seconds) ? seconds : 0) / 60));
  return `${Math.floor(m / 60)}:${pad2(m % 60)}`;
}

/** Local HH:MM of a Unix time. */
export function formatTimeOfDay(unixSeconds: number): string {
  const parts = timeOfDay.formatToParts(new Date(unixSeconds * 1000));
  const get = (type: string) => parts.find((p) => p.type === type)?.value ?? '00';
  return `${get('hour')}:${get('minute')}`;
}

/** A minute of the day (any integer, wrapped into one day) as HH:MM. */
export function formatMinuteOfDay(minute: number): string {
  const t = ((Math.round(minute) % 1440) + 1440) % 1440;
  return `${pad2(Math.floor(t / 60))}:${pad2(t % 60)}`;
}

/** H:MM or HH:MM to a minute of the day; null for anything else or an impossible time. */
export function parseMinuteOfDay(text: string): number | null {
  const m = /^([0-9]{1,2}):([0-9]{2})$/.exec(String(text ?? '').trim());
  if (!m) return null;
  const hour = Number(m[1]);
  const minute = Number(m[2]);
  if (hour > 23 || minute > 59) return null;
  return hour * 60 + minute;
}

/**
 * The whole number a field holds. Texts keep only their ASCII digits, so signs,
 * decimal points and grouping commas vanish ("2,50" is 250, "1.2" is 12).
 */
export function parseWholeNumber(value: number | string | null | undefined): number {
  if (typeof value === 'number') return Number.isFinite(value) ? Math.round(value) : 0;
  const digits = String(value ?? '').replace(/[^0-9]/g, '');
  return digits === '' ? 0 : Number(digits);
}

/** Unix seconds of the local midnight that starts the given date's day. */
export function localMidnight(date: Date = new Date()): number {
  const d = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  return Math.floor(d.getTime() / 1000);
}

export const WHOLE_NUMBER_REFUSED = 'فقط عدد صحیح وارد کنید؛ ممیز و جداکننده پذیرفته نیست';

/** The largest amount, price, cost or quantity the program takes, either side of zero. */
export const AMOUNT_LIMIT = 1_000_000_000_000_000;
/** The largest customer or product code the program takes. */
export const CODE_LIMIT = 1_000_000_000_000;

/** A run of ASCII digits grouped in threes as formatNumber groups them, read as text only. */
export function groupDigits(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

/**
 * Whether a run of ASCII digits spells more than `limit`. Read from the text itself, so a
 * figure beyond what a page's number holds exactly is never rounded before it is judged.
 */
export function digitsAbove(digits: string, limit: number): boolean {
  const d = digits.replace(/^0+/, '');
  const l = String(limit);
  return d.length !== l.length ? d.length > l.length : d > l;
}

/** Said beside an amount field holding more than the program takes. */
export const amountTooLarge = (suffix = 'تومان') =>
  `مبلغ نمی‌تواند بیشتر از ${formatNumber(AMOUNT_LIMIT)}${suffix ? ` ${suffix}` : ''} باشد`;

export type WholeNumberReading = { value: number | null; error: string | null };

/**
 * A typed whole number read strictly: unlike parseWholeNumber nothing is dropped, so a
 * decimal point or a separator is refused rather than silently turning 1.5 into 15.
 * Empty text is no value. A minus where min is 0 or more is refused as "{name} cannot be
 * negative". Out of [min, max] the value is refused with the bound named; without
 * bounds the program's own (±AMOUNT_LIMIT) hold. The bounds are judged on the digits before
 * they become a number, so what is refused is what was typed.
 */
export function readWholeNumber(
  text: string,
  { min, max, name = 'عدد' }: { min?: number; max?: number; name?: string } = {}
): WholeNumberReading {
  const t = normalizeDigits(String(text ?? '')).trim();
  if (t === '') return { value: null, error: null };
  const negativeAllowed = min === undefined || min < 0;
  if (!/^-?[0-9]+$/.test(t)) return { value: null, error: WHOLE_NUMBER_REFUSED };
  // A minus where none is taken is named as such, not as a stray separator.
  if (!negativeAllowed && t.startsWith('-')) {
    return { value: null, error: `${name} نمی‌تواند منفی باشد` };
  }
  const upper = Math.min(max ?? AMOUNT_LIMIT, AMOUNT_LIMIT);
  const lower = Math.max(min ?? -AMOUNT_LIMIT, -AMOUNT_LIMIT);
  const above = `عدد نباید بیشتر از ${formatNumber(upper)} باشد`;
  const below = `عدد نباید کمتر از ${formatNumber(lower)} باشد`;
  const negative = t.startsWith('-');
  // Beyond the program's bound the digits are refused as they stand; within it (below 2^53)
  // the number is exactly the digits.
  if (digitsAbove(negative ? t.slice(1) : t, AMOUNT_LIMIT)) {
    return { value: null, error: negative ? below : above };
  }
  const value = Number(t);
  if (value < lower) return { value: null, error: below };
  if (value > upper) return { value: null, error: above };
  return { value: value === 0 ? 0 : value, error: null };
}

/**
 * Names the program lists with the database's separator (a bare ","), joined as Persian text
 * joins them: "بیلیارد,میز 2" reads "بیلیارد، میز 2".
 */
export const persianList = (joined: string): string =>
  joined
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '')
    .join('، ');
