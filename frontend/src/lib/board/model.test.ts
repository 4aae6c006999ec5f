import { describe, expect, it } from 'vitest';
import {
  cardOpenerLabel,
  cardState,
  cardTick,
  daysUntil,
  depositLine,
  formatRemaining,
  liveBill,
  liveStationsOf,
  relativeDay,
  rentalDueLine,
  ringFraction,
  ringingOf,
  itemsNote,
  type AlarmState,
  type CardLook
} from './model';
import { bill, rental, station } from './test/fixtures';
import { freeStations } from '$lib/dialogs/model';
import { stationIcon } from '$lib/stationIcons';
import type { Bill, LimitKind, SessionStatus } from '$lib/commands';

const HOUR = 3600;

describe('live figures', () => {
  it.each<{ status: SessionStatus; clock: number; seconds: number; amount: number }>([
    // running: 10 s since computedAt at 36 000 an hour adds 100 toman
    { status: 'running', clock: 1010, seconds: 610, amount: 5100 },
    { status: 'paused', clock: 1010, seconds: 600, amount: 5000 },
    { status: 'stopped', clock: 1500, seconds: 600, amount: 5000 },
    // a board clock behind the figures never runs them backwards
    { status: 'running', clock: 990, seconds: 600, amount: 5000 },
    // 13.9 s in, the timer shows 13 s: the amount is the one for 13 s, not for 13.9
    { status: 'running', clock: 1013.9, seconds: 613, amount: 5130 }
  ])('$status at $clock', ({ status, clock, seconds, amount }) => {
    const live = liveBill(
      bill({
        status,
        playSeconds: 600,
        playAmount: 5000,
        currentRate: 36000,
        productsAmount: 2000
      }),
      clock,
      5
    );
    expect(live.livePlaySeconds).toBe(seconds);
    expect(live.livePlayAmount).toBe(amount);
    expect(live.liveTotal).toBe(amount + 2000);
  });

  // The amount beside a timer is the back end's for that very second: the price of every second
  // summed and rounded once, not the reply's rounded amount with the rest rounded again.
  const segment = (startedAt: number, endedAt: number | null, price: number, special = price) => ({
    id: startedAt,
    stationId: 1,
    stationName: 'میز 1',
    tariffModeId: 1,
    modeName: 'عادی',
    hourlyPrice: price,
    specialHourlyPrice: special,
    startedAt,
    endedAt
  });
  const round = (sum: number) => Math.floor((sum + 1800) / 3600);
  it.each<{
    name: string;
    segments: ReturnType<typeof segment>[];
    seconds: number;
    amount: number;
  }>([
    // replied at 1:33:13, shown at 1:33:19: 100 001 × 5 599 / 3 600 is 155 529.2, not 155 530
    {
      name: 'one segment',
      segments: [segment(-4593, null, 100_001)],
      seconds: 5599,
      amount: 155_529
    },
    {
      name: 'a closed segment before the running one',
      segments: [segment(-4593, -593, 100_001), segment(-593, null, 100_002)],
      seconds: 5599,
      amount: round(100_001 * 4000 + 100_002 * 1599)
    },
    // priced otherwise in its special hours: only the reply's amount is known
    {
      name: 'a special price',
      segments: [segment(-4593, null, 100_001, 50_000)],
      seconds: 5599,
      amount: 155_363 + 167
    }
  ])('the amount at the second shown: $name', ({ segments, seconds, amount }) => {
    const playSeconds = 5593;
    const atReply = round(
      segments.reduce((s, g) => s + g.hourlyPrice * ((g.endedAt ?? 1000) - g.startedAt), 0)
    );
    const live = liveBill(
      bill({
        status: 'running',
        playSeconds,
        playAmount: atReply,
        currentRate: segments.at(-1)!.hourlyPrice,
        segments
      }),
      1000 + (seconds - playSeconds) + 0.7,
      5
    );
    expect(live.livePlaySeconds).toBe(seconds);
    expect(live.livePlayAmount).toBe(amount);
  });

  it.each<[number | null, number, AlarmState, number | null]>([
    [30, 0, 'warning', 30],
    [300, 0, 'warning', 300],
    [301, 0, 'ok', 301],
    [0, 0, 'expired', 0],
    [null, 0, 'none', null],
    // remaining time falls with the clock while running
    [305, 10, 'warning', 295],
    [5, 10, 'expired', -5]
  ])('remaining %s, %s s later: %s', (remainingSeconds, elapsed, alarm, liveRemaining) => {
    const live = liveBill(bill({ remainingSeconds }), 1000 + elapsed, 5);
    expect(live.alarm).toBe(alarm);
    expect(live.liveRemaining).toBe(liveRemaining);
  });

  it.each<[{ id: number; limitKind: LimitKind; limitValue: number | null }, string]>([
    [{ id: 7, limitKind: 'duration', limitValue: 3600 }, '7:duration:3600'],
    [{ id: 7, limitKind: 'amount', limitValue: 20000 }, '7:amount:20000'],
    [{ id: 9, limitKind: 'open', limitValue: null }, '9:open:']
  ])('alarm key of %o', (over, key) => {
    expect(liveBill(bill(over), 1000, 5).alarmKey).toBe(key);
  });

  it('a rental adds its charge to the total and never has an alarm', () => {
    const live = liveBill(rental({}, { productsAmount: 3000 }), 5000, 5);
    expect([live.liveTotal, live.alarm]).toEqual([103000, 'none']);
  });
});

describe('limit ring', () => {
  it.each<[string, Partial<Bill>, number, number | null]>([
    [
      'amount limit, 15 000 of 20 000 used',
      { limitKind: 'amount', limitValue: 20000, playAmount: 15000, remainingSeconds: 100 },
      1000,
      0.25
    ],
    [
      'duration limit, 900 of 3600 left',
      { limitKind: 'duration', limitValue: 3600, remainingSeconds: 900 },
      1000,
      0.25
    ],
    [
      'duration overrun',
      { limitKind: 'duration', limitValue: 3600, remainingSeconds: -60 },
      1000,
      0
    ],
    [
      'amount limit moving with the rate',
      {
        limitKind: 'amount',
        limitValue: 20000,
        playAmount: 10000,
        currentRate: 36000,
        remainingSeconds: 1000
      },
      1100,
      0.45
    ],
    ['no limit', { remainingSeconds: null }, 1000, null],
    [
      'limit without remaining time',
      { limitKind: 'amount', limitValue: 20000, remainingSeconds: null },
      1000,
      null
    ]
  ])('%s', (_, over, clock, f) => {
    const got = ringFraction(liveBill(bill(over), clock, 5));
    if (f === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(f, 10);
  });
});

describe('card look and badge', () => {
  const now = 100_000;
  it.each<[string, Bill | null, CardLook, string]>([
    ['free', null, 'free', 'آزاد'],
    ['running', bill(), 'run', 'در حال بازی'],
    ['running near its limit', bill({ remainingSeconds: 120 }), 'warn', 'در حال بازی'],
    ['running past its limit', bill({ remainingSeconds: -1 }), 'alarm', 'پایان زمان'],
    ['paused', bill({ status: 'paused' }), 'pause', 'متوقف'],
    [
      'paused after its limit ran out',
      bill({ status: 'paused', remainingSeconds: -5 }),
      'alarm',
      'متوقف'
    ],
    ['stopped', bill({ status: 'stopped' }), 'stopped', 'منتظر تسویه'],
    [
      'stopped past its limit',
      bill({ status: 'stopped', remainingSeconds: 0 }),
      'alarm',
      'منتظر تسویه'
    ],
    ['paused near its limit', bill({ status: 'paused', remainingSeconds: 60 }), 'pause', 'متوقف'],
    ['rental, due later', rental({ dueAt: now + HOUR }), 'out', 'ناموجود'],
    ['rental 59 minutes late (grace 60)', rental({ dueAt: now - 59 * 60 }), 'out', 'ناموجود'],
    ['rental exactly at the end of the grace', rental({ dueAt: now - 60 * 60 }), 'out', 'ناموجود'],
    ['rental 61 minutes late', rental({ dueAt: now - 61 * 60 }), 'alarm', 'دیرکرد کرایه'],
    // returned two days late but not settled yet: waiting, not an alarm
    [
      'rental back, waiting for settlement',
      rental({ dueAt: now - 2 * 86400 }, { status: 'stopped', stoppedAt: now - 100 }),
      'stopped',
      'منتظر تسویه'
    ]
  ])('%s', (_, session, look, badge) => {
    // figures computed at this very instant
    const [s] = liveStationsOf([station(session && { ...session, computedAt: now })], now, 5);
    const state = cardState(s, now, 60);
    expect([state.look, state.badge]).toEqual([look, badge]);
  });

  it.each<[string, { dueAt: number }, Partial<Bill>, string, string, boolean]>([
    ['59 minutes late', { dueAt: -59 * 60 }, {}, 'تأخیر', '\u2066-59:00\u2069', false],
    ['61 minutes late', { dueAt: -61 * 60 }, {}, 'تأخیر', '\u2066-1:01:00\u2069', true],
    ['due in 90 s', { dueAt: 90 }, {}, 'تا تحویل', '01:30', false],
    ['due in a week', { dueAt: 7 * 86400 - 16 }, {}, 'تا تحویل', '6 روز 23:59:44', false],
    ['two days late', { dueAt: -2 * 86400 - 5 }, {}, 'تأخیر', '\u2066-2\u2069 روز 0:00:05', true],
    ['due now', { dueAt: 0 }, {}, 'تا تحویل', '00:00', false],
    // back 10 minutes late, looked at a day later: still 10 minutes late
    [
      'returned late',
      { dueAt: -86400 },
      { status: 'stopped', stoppedAt: -86400 + 600 },
      'تأخیر',
      '\u2066-10:00\u2069',
      false
    ]
  ])('rental %s', (_, r, over, label, value, overdue) => {
    const now = 1_000_000;
    const shifted = { ...r, dueAt: now + r.dueAt };
    const stoppedAt = 'stoppedAt' in over ? now + (over.stoppedAt as number) : null;
    const [s] = liveStationsOf([station(rental(shifted, { ...over, stoppedAt }))], now, 5);
    const { rental: due } = cardState(s, now, 60);
    expect(rentalDueLine(due!)).toMatchObject({ label, value });
    expect(due!.overdue).toBe(overdue);
  });

  it('ringing: expired and running bills not cut, in board order', () => {
    const stations = liveStationsOf(
      [
        station(bill({ id: 1, remainingSeconds: -1 }), { name: 'A' }),
        station(bill({ id: 2, remainingSeconds: -1, status: 'paused' }), { name: 'B' }),
        station(bill({ id: 3, remainingSeconds: 10 }), { name: 'C' }),
        station(bill({ id: 4, remainingSeconds: 5, limitKind: 'duration', limitValue: 60 }), {
          name: 'D'
        }),
        station(bill({ id: 5, remainingSeconds: 0 }), { name: 'E' }),
        station(null, { name: 'F' })
      ],
      1005,
      5
    );
    const ringing = ringingOf(stations, new Set(['5:open:']));
    expect(ringing.map((s) => s.name)).toEqual(['A', 'D']);
    // a new limit makes a new key: the old acknowledgement no longer holds
    expect(ringingOf(stations, new Set(['4:duration:30', '5:open:'])).map((s) => s.name)).toEqual([
      'A',
      'D'
    ]);
  });
});

describe('a bill the program could not compute', () => {
  const failed = station(null, { sessionError: { sessionId: 9, message: 'صورت‌حساب شماره 9 …' } });

  it('holds its station: a red card that opens the station dialog, never a start', () => {
    const tick = cardTick(failed, 1000, 5, 60);
    expect([tick.look, tick.badge, tick.live]).toEqual(['alarm', 'محاسبه نشد', null]);
    expect(cardOpenerLabel({ ...failed, live: null })).toBe('صورت‌حساب PS5 1');
    expect(freeStations([{ ...failed, live: null }] as never)).toEqual([]);
  });
});

describe('card texts', () => {
  // A signed clock is isolated left to right: in the page's right-to-left text a bare "-01:05"
  // reads "01:05-".
  it.each([
    [59, '00:59'],
    [-65, '\u2066-01:05\u2069'],
    [3600, '1:00:00'],
    [-0.5, '\u2066-00:00\u2069']
  ])('remaining %s shows %s', (seconds, text) => {
    expect(formatRemaining(seconds)).toBe(text);
  });

  it.each([
    [[], ''],
    [[{ id: 1 }, { id: 2 }], ' · 2 قلم بوفه']
  ])('items note with %j', (items, text) => {
    expect(itemsNote(liveBill(bill({ items: items as Bill['items'] }), 1000, 5))).toBe(text);
  });

  it.each([
    [0, '', null],
    [500000, '', 'ودیعه 500,000'],
    [500000, 'کارت ملی', 'ودیعه 500,000 · کارت ملی']
  ])('deposit %s %s', (depositAmount, depositNote, text) => {
    expect(depositLine(liveBill(rental({ depositAmount, depositNote }), 0, 5))).toBe(text);
  });
});

describe('reminder due day', () => {
  // Noon of local days, so the table holds in every time zone.
  const day = (y: number, m: number, d: number, h = 12) =>
    new Date(y, m - 1, d, h).getTime() / 1000;
  it.each([
    [day(2026, 12, 17), 'فردا'],
    [day(2026, 12, 16, 23), 'امروز'],
    [day(2026, 12, 16, 0), 'امروز'],
    [day(2026, 12, 13), '3 روز پیش'],
    [day(2026, 12, 20), '4 روز دیگر'],
    // across a month and a year end
    [day(2027, 1, 1), '16 روز دیگر']
  ])('%s gives %s', (spentAt, text) => {
    expect(relativeDay(daysUntil(spentAt, new Date(2026, 11, 16, 9, 30)))).toBe(text);
  });
});

describe('station icons', () => {
  it.each([
    ['monitor', 'monitor', 'کامپیوتر'],
    ['racing', 'racing', 'شبیه‌ساز رانندگی'],
    ['', 'gamepad', 'کنسول'],
    ['Monitor', 'gamepad', 'کنسول'],
    ['toString', 'gamepad', 'کنسول'],
    [null, 'gamepad', 'کنسول']
  ])('%j draws %s', (stored, id, label) => {
    expect(stationIcon(stored)).toMatchObject({ id, label });
  });
});
