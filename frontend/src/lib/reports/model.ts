// What the reports page derives from the raw rows: buckets of days and months, their sums,
// shares and changes, the busiest hours and the groupings of the usage tabs.
import type { Expense } from '$lib/commands/types';
import { formatNumber } from '$lib/format';
import { monthTotal } from '$lib/expenses/model';
import { addDays, addJalaliMonths, jalaliMonthName, jalaliParts } from '$lib/jalali';
import type { FinanceRows, PlaySpan, ReportItem, StationUsage } from '$lib/commands/types';

/**
 * A period's sums. Each amount is below 2^53 but a month or a year of them is not, so amounts
 * are summed as bigint; counts and seconds stay numbers (they cannot reach 2^53).
 */
export interface PeriodTotals {
  bills: number;
  counterBills: number;
  /** Bills with a station and no play time (rentals): no part of the average play. */
  rentalBills: number;
  playSeconds: number;
  play: bigint;
  products: bigint;
  productsCost: bigint;
  services: bigint;
  rental: bigint;
  discount: bigint;
  rounding: bigint;
  sales: bigint;
  debt: bigint;
  paidCash: bigint;
  paidCard: bigint;
  paidWallet: bigint;
  walletChargeCash: bigint;
  walletChargeCard: bigint;
  walletGift: bigint;
  expenses: bigint;
  netProfit: bigint;
  received: bigint;
}

export interface Bucket {
  start: number;
  end: number;
  label: string;
}

const COUNTED = ['bills', 'counterBills', 'rentalBills', 'playSeconds'] as const;
const AMOUNTS = [
  'play',
  'products',
  'productsCost',
  'services',
  'rental',
  'discount',
  'rounding',
  'sales',
  'debt',
  'paidCash',
  'paidCard',
  'paidWallet',
  'walletChargeCash',
  'walletChargeCard',
  'walletGift',
  'expenses'
] as const;

export function emptyTotals(): PeriodTotals {
  const t = { netProfit: 0n, received: 0n } as PeriodTotals;
  for (const k of COUNTED) t[k] = 0;
  for (const k of AMOUNTS) t[k] = 0n;
  return t;
}

function derive(t: PeriodTotals): PeriodTotals {
  t.netProfit = t.sales - t.productsCost - t.expenses;
  t.received = t.paidCash + t.paidCard + t.walletChargeCash + t.walletChargeCard;
  return t;
}

const unix = (d: Date) => Math.floor(d.getTime() / 1000);

/** Index of the bucket holding the instant, or -1 outside them all (buckets ascending). */
export function bucketIndex(buckets: Bucket[], at: number): number {
  let lo = 0;
  let hi = buckets.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (at < buckets[mid].start) hi = mid - 1;
    else if (at >= buckets[mid].end) lo = mid + 1;
    else return mid;
  }
  return -1;
}

export function addRows(rows: FinanceRows, buckets: Bucket[]): PeriodTotals[] {
  const out = buckets.map(emptyTotals);
  const at = (ts: number) => out[bucketIndex(buckets, ts)] as PeriodTotals | undefined;
  for (const s of rows.sales) {
    const t = at(s.settledAt);
    if (!t) continue;
    t.bills += 1;
    if (s.isCounter) t.counterBills += 1;
    else if (s.playSeconds === 0) t.rentalBills += 1;
    t.playSeconds += s.playSeconds;
    t.play += BigInt(s.playAmount);
    t.products += BigInt(s.productsAmount);
    t.productsCost += BigInt(s.productsCost);
    t.services += BigInt(s.servicesAmount);
    t.rental += BigInt(s.rentalAmount);
    t.discount += BigInt(s.discountAmount);
    t.rounding += BigInt(s.roundingAmount);
    t.sales += BigInt(s.totalAmount);
    t.debt += BigInt(s.debtAmount);
  }
  for (const p of rows.payments) {
    const t = at(p.at);
    if (!t) continue;
    if (p.kind === 'cash') t.paidCash += BigInt(p.amount);
    else if (p.kind === 'card') t.paidCard += BigInt(p.amount);
    else if (p.kind === 'wallet') t.paidWallet += BigInt(p.amount);
  }
  for (const w of rows.wallet) {
    const t = at(w.at);
    if (!t) continue;
    if (w.kind === 'charge' && w.method === 'cash') t.walletChargeCash += BigInt(w.amount);
    else if (w.kind === 'charge' && w.method === 'card') t.walletChargeCard += BigInt(w.amount);
    else if (w.kind === 'gift') t.walletGift += BigInt(w.amount);
  }
  const spent = out.map((): Expense[] => []);
  for (const e of rows.expenses) spent[bucketIndex(buckets, e.spentAt)]?.push(e);
  spent.forEach((list, i) => (out[i].expenses = monthTotal(list)));
  return out.map(derive);
}

export function sumTotals(list: PeriodTotals[]): PeriodTotals {
  const t = emptyTotals();
  for (const b of list) {
    for (const k of COUNTED) t[k] += b[k];
    for (const k of AMOUNTS) t[k] += b[k];
  }
  return derive(t);
}

/** One bucket for the local day starting at the given midnight. */
export function dayBucket(day: Date): Bucket[] {
  return [{ start: unix(day), end: unix(addDays(day, 1)), label: String(jalaliParts(day).day) }];
}

/** One bucket per day of the Jalali month starting at the given local midnight. */
export function dayBuckets(monthStart: Date): Bucket[] {
  const days = Math.round(
    (addJalaliMonths(monthStart, 1).getTime() - monthStart.getTime()) / 86_400_000
  );
  return Array.from({ length: days }, (_, r) => {
    const d = addDays(monthStart, r);
    return { start: unix(d), end: unix(addDays(d, 1)), label: String(jalaliParts(d).day) };
  });
}

/** Twelve buckets, one per Jalali month of the year starting at the given local midnight. */
export function monthBuckets(yearStart: Date): Bucket[] {
  return Array.from({ length: 12 }, (_, t) => {
    const m = addJalaliMonths(yearStart, t);
    return { start: unix(m), end: unix(addJalaliMonths(m, 1)), label: jalaliMonthName(m) };
  });
}

/** Month name, a blank and the Jalali year. */
export function monthLabel(d: Date): string {
  return `${jalaliMonthName(d)} ${jalaliParts(d).year}`;
}

/** a / b, to six decimals when they are bigint sums (b not 0). */
function ratio(a: number | bigint, b: number | bigint): number {
  if (typeof a === 'number' && typeof b === 'number') return a / b;
  return Number((BigInt(a) * 1_000_000n) / BigInt(b)) / 1_000_000;
}

/** Share of a in b as "{}٪", or "—" when b is not positive. */
export function share(a: number | bigint, b: number | bigint): string {
  return b <= 0 ? '—' : `${Math.round(ratio(a, b) * 100)}٪`;
}

/** Change of a against c as "+12٪" or "-5٪"; empty when c is 0. */
export function change(a: number | bigint, c: number | bigint): string {
  if (c === 0 || c === 0n) return '';
  const n =
    typeof a === 'number' && typeof c === 'number'
      ? Math.round(ratio(a - c, Math.abs(c)) * 100)
      : Math.round(ratio(BigInt(a) - BigInt(c), c < 0 ? -BigInt(c) : BigInt(c)) * 100);
  return `${n > 0 ? '+' : ''}${n}٪`;
}

/** a / b rounded as Math.round rounds (halves toward +∞), b above 0. */
function roundedQuotient(a: bigint, b: bigint): bigint {
  const n = 2n * a + b;
  const d = 2n * b;
  const q = n / d;
  return n % d !== 0n && n < 0n ? q - 1n : q;
}

export function averageSale(t: PeriodTotals): bigint {
  return t.bills > 0 ? roundedQuotient(t.sales, BigInt(t.bills)) : 0n;
}

/** Play seconds per station bill that played; counter sales and rentals are not in the divisor. */
export function averagePlay(t: PeriodTotals): number {
  const played = t.bills - t.counterBills - t.rentalBills;
  return played > 0 ? t.playSeconds / played : 0;
}

const largerFirst = (a: bigint, b: bigint) => (b > a ? 1 : b < a ? -1 : 0);

export interface CategorySum {
  category: string;
  amount: bigint;
  count: number;
}

/** Expenses grouped by trimmed category (empty is "سایر"), largest first, ties in first-met order. */
export function expenseCategories(expenses: Expense[]): CategorySum[] {
  const by = new Map<string, Expense[]>();
  for (const e of expenses) {
    const category = e.category.trim() || 'سایر';
    const list = by.get(category);
    if (list) list.push(e);
    else by.set(category, [e]);
  }
  return [...by.entries()]
    .map(([category, list]) => ({ category, amount: monthTotal(list), count: list.length }))
    .sort((a, b) => largerFirst(a.amount, b.amount));
}

/**
 * Label of the month with the greatest (or least) value among the months that sold or spent
 * something; the earlier month wins a tie; "—" when there is none.
 */
export function pickMonth(
  buckets: Bucket[],
  totals: PeriodTotals[],
  field: 'sales' | 'netProfit' | 'expenses',
  most: boolean
): string {
  let best = -1;
  totals.forEach((t, i) => {
    if (t.sales === 0n && t.expenses === 0n) return;
    if (best < 0 || (most ? t[field] > totals[best][field] : t[field] < totals[best][field]))
      best = i;
  });
  return best < 0 ? '—' : buckets[best].label;
}

/** Day i of the comparison month set against day i of the shown month; missing days are 0. */
export function alignDays(comparison: PeriodTotals[], days: number): bigint[] {
  return Array.from({ length: days }, (_, i) => comparison[i]?.sales ?? 0n);
}

// ---- usage tabs -----------------------------------------------------------------------------

/** Seconds of the period that have passed by now: the denominator of occupancy. */
export function elapsedSeconds(from: number, to: number, now: number): number {
  return Math.max(0, Math.min(now, to) - from);
}

export interface BusyTimes {
  hours: number[];
  weekdays: number[];
}

/**
 * Play seconds by local hour of the day and by weekday (Saturday 0 … Friday 6). Each span is
 * cut at every local full hour so a piece is counted where it was played.
 */
export function busyTimes(spans: PlaySpan[]): BusyTimes {
  const hours = new Array<number>(24).fill(0);
  const weekdays = new Array<number>(7).fill(0);
  for (const s of spans) {
    let t = s.startedAt;
    while (t < s.endedAt) {
      const d = new Date(t * 1000);
      const nextHour = unix(new Date(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours() + 1));
      const end = Math.min(s.endedAt, nextHour > t ? nextHour : t + 3600);
      hours[d.getHours()] += end - t;
      weekdays[(d.getDay() + 1) % 7] += end - t;
      t = end;
    }
  }
  return { hours, weekdays };
}

/** Index of the first greatest value, or null when nothing is above 0. */
export function busiest(values: number[]): number | null {
  let best: number | null = null;
  values.forEach((v, i) => {
    if (v > 0 && (best === null || v > values[best])) best = i;
  });
  return best;
}

export const WEEKDAYS = ['شنبه', 'یکشنبه', 'دوشنبه', 'سه‌شنبه', 'چهارشنبه', 'پنجشنبه', 'جمعه'];

export const hoursOf = (seconds: number) => seconds / 3600;

export interface StationTotals {
  seconds: number;
  sessions: number;
  amount: bigint;
}

/**
 * Sums over the stations. A bill moved between stations is in each station's count, so the
 * bills of the period come from the report's own distinct count when it gives one.
 */
export function stationTotals(stations: StationUsage[], distinctBills?: number): StationTotals {
  let seconds = 0;
  let sessions = 0;
  let amount = 0n;
  for (const s of stations) {
    seconds += s.seconds;
    sessions += s.sessions;
    amount += BigInt(s.amount);
  }
  return { seconds, sessions: distinctBills ?? sessions, amount };
}

export interface TypeGroup {
  typeName: string;
  seconds: number;
  amount: bigint;
  stations: number;
}

export function stationTypeGroups(stations: StationUsage[]): TypeGroup[] {
  const by = new Map<string, TypeGroup>();
  for (const s of stations) {
    const typeName = s.typeName || 'بدون نوع';
    const g = by.get(typeName) ?? { typeName, seconds: 0, amount: 0n, stations: 0 };
    g.seconds += s.seconds;
    g.amount += BigInt(s.amount);
    g.stations += 1;
    by.set(typeName, g);
  }
  return [...by.values()].sort((a, b) => largerFirst(a.amount, b.amount));
}

export interface ProductCategory {
  category: string;
  quantity: number;
  revenue: bigint;
  cost: bigint;
}

export function productCategories(items: ReportItem[]): ProductCategory[] {
  const by = new Map<string, ProductCategory>();
  for (const i of items) {
    if (i.kind !== 'product') continue;
    const category = i.category || 'بدون دسته';
    const g = by.get(category) ?? { category, quantity: 0, revenue: 0n, cost: 0n };
    g.quantity += i.quantity;
    g.revenue += BigInt(i.revenue);
    g.cost += BigInt(i.cost);
    by.set(category, g);
  }
  return [...by.values()].sort((a, b) => largerFirst(a.revenue, b.revenue));
}

// ---- day table ------------------------------------------------------------------------------

export interface PaidParts {
  paidCash: number;
  paidCard: number;
  paidWallet: number;
  debtAmount: number;
}

export function paymentText(r: PaidParts): string {
  const parts: string[] = [];
  if (r.paidCash) parts.push(`نقد ${formatNumber(r.paidCash)}`);
  if (r.paidCard) parts.push(`کارت ${formatNumber(r.paidCard)}`);
  if (r.paidWallet) parts.push(`کیف ${formatNumber(r.paidWallet)}`);
  if (r.debtAmount) parts.push(`بدهی ${formatNumber(r.debtAmount)}`);
  return parts.length ? parts.join(' · ') : '—';
}

/** Sales lines of the income breakdown; the rental line only when there was rental. */
export function salesLines(t: PeriodTotals): [string, bigint][] {
  const lines: [string, bigint][] = [['درآمد ایستگاه‌ها', t.play]];
  if (t.rental !== 0n) lines.push(['کرایه بیرون', t.rental]);
  lines.push(
    ['فروش بوفه', t.products],
    ['خدمات ویژه', t.services],
    ['تخفیف‌ها', -t.discount],
    ['گرد کردن', t.rounding]
  );
  return lines;
}

export function receiptLines(t: PeriodTotals): [string, bigint][] {
  return [
    ['پرداخت نقد', t.paidCash],
    ['پرداخت کارت‌خوان', t.paidCard],
    ['شارژ کیف پول (نقد)', t.walletChargeCash],
    ['شارژ کیف پول (کارت)', t.walletChargeCard],
    ['استفاده از کیف پول', t.paidWallet],
    ['بدهی جدید مشتریان', t.debt],
    ['شارژ هدیه', t.walletGift]
  ];
}
