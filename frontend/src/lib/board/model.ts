// The board's live figures and card looks, derived from the last board reply and the
// board clock. The back end's figures hold at `computedAt`; the client only adds the time
// that has run since then, so every card moves each second without a call.
import type { Bill, BoardStation } from './types';
import { formatClock, formatNumber, minusFigure, spanParts } from '$lib/format';
import { jalaliMonthName, jalaliParts } from '$lib/jalali';

export type AlarmState = 'none' | 'ok' | 'warning' | 'expired';

export interface LiveBill extends Bill {
  livePlaySeconds: number;
  livePlayAmount: number;
  liveRemaining: number | null;
  liveTotal: number;
  alarm: AlarmState;
  alarmKey: string;
}

export interface LiveStation extends BoardStation {
  live: LiveBill | null;
}

export function alarmKeyOf(bill: Pick<Bill, 'id' | 'limitKind' | 'limitValue'>): string {
  return `${bill.id}:${bill.limitKind}:${bill.limitValue ?? ''}`;
}

export function alarmOf(remaining: number | null, warningMinutes: number): AlarmState {
  if (remaining === null) return 'none';
  if (remaining <= 0) return 'expired';
  if (remaining <= warningMinutes * 60) return 'warning';
  return 'ok';
}

/**
 * The bill at board time `clock`: only a running bill moves. It moves by whole seconds: the
 * timers show whole seconds, and the amount beside a timer is the one for the very second it
 * shows, not for the part of the next one the clock has already run into.
 */
export function liveBill(bill: Bill, clock: number, warningMinutes: number): LiveBill {
  const r = bill.status === 'running' ? Math.max(0, Math.floor(clock - bill.computedAt)) : 0;
  const livePlayAmount = playAmountAt(bill, r);
  const liveRemaining = bill.remainingSeconds === null ? null : bill.remainingSeconds - r;
  return {
    ...bill,
    livePlaySeconds: bill.playSeconds + r,
    livePlayAmount,
    liveRemaining,
    liveTotal: livePlayAmount + bill.productsAmount + bill.servicesAmount + bill.rentalAmount,
    alarm: alarmOf(liveRemaining, warningMinutes),
    alarmKey: alarmKeyOf(bill)
  };
}

// The back end prices every second of play and rounds the sum once, halves up.
const roundHours = (sum: bigint) => Number((sum + 1800n) / 3600n);

/**
 * The play amount `r` seconds after the reply, whole toman, as the back end would answer for
 * that second: the price of every second summed, then rounded once. Where every segment is priced
 * alike in and out of its special hours the sum is exact from the segments; otherwise only the
 * reply's amount is known, and the rate adds to it rounded once.
 */
export function playAmountAt(
  bill: Pick<Bill, 'playAmount' | 'currentRate' | 'segments' | 'computedAt'>,
  r: number
): number {
  if (r <= 0) return bill.playAmount;
  const flat =
    bill.segments.length > 0 && bill.segments.every((s) => s.hourlyPrice === s.specialHourlyPrice);
  if (flat) {
    let sum = 0n;
    for (const s of bill.segments) {
      const end = s.endedAt ?? bill.computedAt + r;
      if (end > s.startedAt) sum += BigInt(s.hourlyPrice) * BigInt(end - s.startedAt);
    }
    // A reply that the segments do not add up to (a stored figure) is taken as it stands.
    const running = bill.segments.some((s) => s.endedAt === null);
    if (running && sum - BigInt(bill.currentRate) * BigInt(r) >= 0n) {
      const atReply = roundHours(sum - BigInt(bill.currentRate) * BigInt(r));
      if (atReply === bill.playAmount) return roundHours(sum);
    }
  }
  return bill.playAmount + roundHours(BigInt(bill.currentRate) * BigInt(r));
}

export function liveStationsOf(
  stations: readonly BoardStation[],
  clock: number,
  warningMinutes: number
): LiveStation[] {
  return stations.map((s) => ({
    ...s,
    live: s.session ? liveBill(s.session, clock, warningMinutes) : null
  }));
}

/** Stations whose alarm rings: expired, running and not cut by the operator. */
export function ringingOf(
  stations: readonly LiveStation[],
  acknowledged: ReadonlySet<string>
): LiveStation[] {
  return stations.filter(
    (s) =>
      s.live !== null &&
      s.live.alarm === 'expired' &&
      s.live.status === 'running' &&
      !acknowledged.has(s.live.alarmKey)
  );
}

/** The ringing banner: the prefix, then the ringing stations' names joined. */
export const RINGING_PREFIX = 'پایان زمان بازی: ';
export const RINGING_JOIN = '، ';

// --- limit ring ---

export const RING_RADIUS = 26;

/** Share of the limit still left (1 = all of it), or null when the card draws no ring. */
export function ringFraction(live: LiveBill | null): number | null {
  if (!live || live.limitValue === null || live.liveRemaining === null) return null;
  const f =
    live.limitKind === 'duration'
      ? live.liveRemaining / live.limitValue
      : 1 - live.livePlayAmount / live.limitValue;
  return Math.min(1, Math.max(0, Number.isFinite(f) ? f : 0));
}

// --- rentals ---

export interface RentalDue {
  /** Seconds to the due time; negative once late. */
  d: number;
  overdue: boolean;
}

/**
 * A rental's due time. Once the device is back (stopped) its lateness stays where it was
 * at the return: the back end charges by `stoppedAt`, so the card must not go on counting.
 */
export function rentalDue(live: LiveBill, clock: number, graceMinutes: number): RentalDue | null {
  if (!live.rental) return null;
  const end = live.status === 'stopped' && live.stoppedAt !== null ? live.stoppedAt : clock;
  const d = live.rental.dueAt - end;
  return { d, overdue: d < -graceMinutes * 60 };
}

// --- card look and badge ---

export type CardLook = 'alarm' | 'out' | 'pause' | 'stopped' | 'warn' | 'run' | 'free';

export interface CardState {
  look: CardLook;
  badge: string;
  rental: RentalDue | null;
}

export function cardState(
  station: Pick<LiveStation, 'live'>,
  clock: number,
  graceMinutes: number
): CardState {
  const live = station.live;
  if (!live) return { look: 'free', badge: 'آزاد', rental: null };
  const rental = live.kind === 'rental' ? rentalDue(live, clock, graceMinutes) : null;
  if (live.kind === 'rental') {
    // A returned rental waits for its settlement; it is no longer out nor late.
    if (live.status === 'stopped') return { look: 'stopped', badge: 'منتظر تسویه', rental };
    if (rental?.overdue) return { look: 'alarm', badge: 'دیرکرد کرایه', rental };
    return { look: 'out', badge: 'ناموجود', rental };
  }
  const expired = live.alarm === 'expired';
  const look: CardLook = expired
    ? 'alarm'
    : live.status === 'paused'
      ? 'pause'
      : live.status === 'stopped'
        ? 'stopped'
        : live.alarm === 'warning'
          ? 'warn'
          : 'run';
  const badge =
    expired && live.status === 'running'
      ? 'پایان زمان'
      : live.status === 'running'
        ? 'در حال بازی'
        : live.status === 'paused'
          ? 'متوقف'
          : 'منتظر تسویه';
  return { look, badge, rental: null };
}

/** What a card shows that moves with the clock, worked out in one go each second. */
export interface CardTick {
  live: LiveBill | null;
  look: CardLook;
  badge: string;
  /** A play card's large figure: the time left against a limit, else the time played. */
  figure: string;
  /** Whether the figure counts down to a limit. */
  counting: boolean;
  total: string;
  ring: number | null;
  /** A rental's due line; once it is back, only a lateness at its return stays. */
  due: ReturnType<typeof rentalDueLine> | null;
  rentalTotal: string;
  /** Whether its limit is over while it runs (its alarm rings unless it was cut). */
  expired: boolean;
}

export function cardTick(
  station: Pick<BoardStation, 'session' | 'sessionError'>,
  clock: number,
  warningMinutes: number,
  graceMinutes: number
): CardTick {
  const session = station.session;
  const live = session ? liveBill(session, clock, warningMinutes) : null;
  // A bill the program could not compute holds the station: the card shows its sentence.
  const state = station.sessionError
    ? { look: 'alarm' as const, badge: 'محاسبه نشد', rental: null }
    : cardState({ live }, clock, graceMinutes);
  const rental = live?.kind === 'rental';
  const returned = rental && rentalReturned(live!);
  const remaining = live?.liveRemaining ?? null;
  return {
    live,
    look: state.look,
    badge: state.badge,
    figure:
      remaining !== null ? formatRemaining(remaining) : formatClock(live?.livePlaySeconds ?? 0),
    counting: remaining !== null,
    total: formatNumber(live?.liveTotal ?? 0),
    ring: ringFraction(live),
    due: state.rental && !(returned && state.rental.d >= 0) ? rentalDueLine(state.rental) : null,
    rentalTotal: rental ? rentalTotalLine(live!) : '',
    expired: live?.alarm === 'expired' && live.status === 'running'
  };
}

// --- card texts ---

/**
 * What a card's figures say to a screen reader, as the card shows them: the time left or
 * played and the total, or a rental's due time and total. A free station says nothing more.
 */
export function cardDescription(tick: CardTick, itemsText: string): string {
  if (!tick.live) return '';
  if (tick.live.kind === 'rental') {
    const due = tick.due ? `${tick.due.label} ${tick.due.value}، ` : '';
    return `${due}${tick.rentalTotal}`;
  }
  return `${tick.counting ? 'باقی‌مانده' : 'مدت بازی'} ${tick.figure}، جمع ${tick.total}${itemsText}`;
}

/** Whether the card opens the station dialog: a bill, computed or not, holds the station. */
export const holdsBill = (station: LiveStation) => station.live !== null || !!station.sessionError;

export function cardOpenerLabel(station: LiveStation): string {
  return holdsBill(station) ? `صورت‌حساب ${station.name}` : `شروع بازی روی ${station.name}`;
}

export function cardSubtitle(station: LiveStation): string {
  const mode = station.live?.modeName || station.typeName;
  return `#${station.number} · ${mode}`;
}

/** The signed remaining time: "-01:05" once overrun. */
export function formatRemaining(seconds: number): string {
  return minusFigure(formatClock(Math.abs(seconds)), seconds < 0);
}

/** What follows the total of a play card: the number of buffet items, when there are any. */
export function itemsNote(live: LiveBill): string {
  return live.items.length > 0 ? ` · ${live.items.length} قلم بوفه` : '';
}

/** A returned rental (stopped) is back at the counter and waits only for its settlement. */
export const rentalReturned = (live: LiveBill) => live.status === 'stopped';

export function rentalHeadline(live: LiveBill): string {
  const customer = live.customer ? ` · ${live.customer.name}` : '';
  return (rentalReturned(live) ? 'کرایه' : 'کرایه بیرون') + customer;
}

/** The large line of a rental card. */
export const rentalFigure = (live: LiveBill) =>
  rentalReturned(live) ? 'تحویل گرفته شد' : 'ناموجود';

/**
 * The due line of a rental card: its label and the time, as the clock (signed once late) and,
 * from a day on, the days before it, a run of the page's own direction.
 */
export function rentalDueLine(due: RentalDue): {
  label: string;
  value: string;
  days: string;
  clock: string;
} {
  const late = due.d < 0;
  const { days, clock } = spanParts(Math.abs(due.d));
  const dayText = days ? `${minusFigure(String(days), late)} روز` : '';
  const clockText = days ? clock : minusFigure(clock, late);
  return {
    label: late ? 'تأخیر' : 'تا تحویل',
    value: days ? `${dayText} ${clock}` : clockText,
    days: dayText,
    clock: clockText
  };
}

export function rentalTotalLine(live: LiveBill): string {
  return `${live.rental?.chargedDays ?? 0} روز · جمع ${formatNumber(live.liveTotal)}`;
}

export function depositLine(live: LiveBill): string | null {
  const r = live.rental;
  if (!r || r.depositAmount <= 0) return null;
  return `ودیعه ${formatNumber(r.depositAmount)}` + (r.depositNote ? ` · ${r.depositNote}` : '');
}

export const settlementTitle = (station: Pick<BoardStation, 'name'>) => `تسویه — ${station.name}`;

// --- expense reminder banners ---

const DAY_MS = 86_400_000;

/** Whole days from today's local date to the local date of `spentAt` (DST-safe by rounding). */
export function daysUntil(spentAt: number, now: Date): number {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const at = new Date(spentAt * 1000);
  const day = new Date(at.getFullYear(), at.getMonth(), at.getDate()).getTime();
  return Math.round((day - today) / DAY_MS);
}

export function relativeDay(n: number): string {
  if (n === 1) return 'فردا';
  if (n === 0) return 'امروز';
  if (n < 0) return `${-n} روز پیش`;
  return `${n} روز دیگر`;
}

/** "فردا، 12 آذر": the relative day, then the Jalali day and month of the expense. */
export function reminderDueText(spentAt: number, now: Date): string {
  const date = new Date(spentAt * 1000);
  return `${relativeDay(daysUntil(spentAt, now))}، ${jalaliParts(date).day} ${jalaliMonthName(date)}`;
}

export function reminderText(title: string): string {
  return `یادآوری هزینه: «${title}»`;
}
