import { describe, expect, it } from 'vitest';
import { saleRow } from '../../test/records';
import { formatNumber } from '$lib/format';
import {
  addRows,
  alignDays,
  averagePlay,
  averageSale,
  bucketIndex,
  busiest,
  busyTimes,
  change,
  dayBucket,
  dayBuckets,
  elapsedSeconds,
  emptyTotals,
  expenseCategories,
  monthBuckets,
  pickMonth,
  productCategories,
  share,
  stationTotals,
  stationTypeGroups,
  sumTotals,
  type PeriodTotals
} from './model';
import type { Expense, FinanceRows, ItemKind, StationUsage } from '$lib/commands/types';

// Local dates; the test run pins TZ to Asia/Tehran (+03:30, so local hours fall at :30 UTC).
const d = (y: number, m: number, day: number, h = 0, min = 0, s = 0) =>
  new Date(y, m - 1, day, h, min, s);
const t = (y: number, m: number, day: number, h = 0, min = 0, s = 0) =>
  d(y, m, day, h, min, s).getTime() / 1000;

const sale = saleRow;
const expense = (spentAt: number, amount: number, category = ''): Expense => ({
  id: 1,
  title: 'x',
  category,
  amount,
  spentAt,
  note: '',
  seriesId: null,
  remind: false,
  reminderDismissedAt: null
});
const rows = (over: Partial<FinanceRows>): FinanceRows => ({
  sales: [],
  payments: [],
  wallet: [],
  expenses: [],
  ...over
});
const totals = (over: Partial<PeriodTotals>): PeriodTotals => ({ ...emptyTotals(), ...over });

describe('buckets', () => {
  it.each([
    ['Farvardin 1403', d(2024, 3, 20), 31, t(2024, 4, 20)],
    ['Mehr 1403', d(2024, 9, 22), 30, t(2024, 10, 22)],
    ['Esfand 1402', d(2024, 2, 20), 29, t(2024, 3, 20)],
    ['Esfand 1403 (leap)', d(2025, 2, 19), 30, t(2025, 3, 21)]
  ])('days of %s', (_, start, days, end) => {
    const b = dayBuckets(start);
    expect(b).toHaveLength(days);
    expect(b[0]).toEqual({
      start: start.getTime() / 1000,
      end: start.getTime() / 1000 + 86400,
      label: '1'
    });
    expect(b[days - 1].label).toBe(String(days));
    expect(b[days - 1].end).toBe(end);
  });

  it('months of 1403 run from 1 Farvardin to 1 Farvardin 1404 with their names', () => {
    const b = monthBuckets(d(2024, 3, 20));
    expect(b.map((x) => x.label)).toEqual([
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
    ]);
    expect(b[6]).toMatchObject({ start: t(2024, 9, 22), end: t(2024, 10, 22) });
    expect(b[11]).toMatchObject({ start: t(2025, 2, 19), end: t(2025, 3, 21) });
    b.slice(1).forEach((x, i) => expect(x.start).toBe(b[i].end));
  });

  it.each([
    ['the start', t(2024, 3, 20), 0],
    ['the last second of day 1', t(2024, 3, 20, 23, 59, 59), 0],
    ['the next midnight', t(2024, 3, 21), 1],
    ['the last second of the month', t(2024, 4, 20) - 1, 30],
    ['the end', t(2024, 4, 20), -1],
    ['before', t(2024, 3, 20) - 1, -1]
  ])('an instant at %s', (_, at, index) =>
    expect(bucketIndex(dayBuckets(d(2024, 3, 20)), at)).toBe(index)
  );

  it('sums a day: what each row adds, wallet payments once, received only cash and card', () => {
    const day = d(2024, 7, 28);
    const [b] = addRows(
      rows({
        sales: [
          sale(t(2024, 7, 28, 23, 59, 59), {
            productsAmount: 50,
            productsCost: 20,
            discountAmount: 10,
            roundingAmount: 5,
            totalAmount: 145,
            debtAmount: 45
          }),
          sale(t(2024, 7, 29), { totalAmount: 999 }),
          sale(t(2024, 7, 28, 10), {
            isCounter: true,
            playSeconds: 0,
            playAmount: 0,
            productsAmount: 30,
            totalAmount: 30
          }),
          sale(t(2024, 7, 28, 11), {
            playSeconds: 0,
            playAmount: 0,
            rentalAmount: 70,
            totalAmount: 70
          })
        ],
        payments: [
          { at: t(2024, 7, 28, 12), kind: 'cash', method: 'cash', amount: 60 },
          { at: t(2024, 7, 28, 12), kind: 'card', method: 'card', amount: 40 },
          { at: t(2024, 7, 28, 12), kind: 'wallet', method: 'wallet', amount: 25 }
        ],
        wallet: [
          { at: t(2024, 7, 28, 13), kind: 'charge', method: 'cash', amount: 500 },
          { at: t(2024, 7, 28, 13), kind: 'charge', method: 'card', amount: 300 },
          { at: t(2024, 7, 28, 13), kind: 'gift', method: null, amount: 50 },
          { at: t(2024, 7, 28, 13), kind: 'payment', method: null, amount: -25 },
          { at: t(2024, 7, 28, 13), kind: 'debt', method: null, amount: -45 }
        ],
        expenses: [expense(t(2024, 7, 28, 12), 80), expense(t(2024, 7, 27, 12), 1000)]
      }),
      dayBucket(day)
    );
    expect(b).toEqual(
      totals({
        bills: 3,
        counterBills: 1,
        rentalBills: 1,
        playSeconds: 3600,
        play: 100n,
        products: 80n,
        productsCost: 20n,
        rental: 70n,
        discount: 10n,
        rounding: 5n,
        sales: 245n,
        debt: 45n,
        paidCash: 60n,
        paidCard: 40n,
        paidWallet: 25n,
        walletChargeCash: 500n,
        walletChargeCard: 300n,
        walletGift: 50n,
        expenses: 80n,
        netProfit: 245n - 20n - 80n,
        received: 60n + 40n + 500n + 300n
      })
    );
  });

  // Past 2^53 a number cannot hold every whole toman: the expenses page shows the exact sum, so
  // the reports do too (in floating point 4 × 2 251 799 813 685 249 + 1 came out …996).
  it('expenses past 2^53 are summed exactly, and the net profit with them', () => {
    const big = 2_251_799_813_685_249;
    const day = d(2024, 7, 28);
    const spent = rows({
      expenses: [...Array(4).fill(expense(t(2024, 7, 28, 9), big)), expense(t(2024, 7, 28, 10), 1)]
    });
    const [sum] = addRows(spent, dayBucket(day));
    expect(sum.expenses).toBe(9_007_199_254_740_997n);
    expect(sum.netProfit).toBe(-9_007_199_254_740_997n);
    expect(sumTotals([sum, sum]).expenses).toBe(18_014_398_509_481_994n);
    expect(expenseCategories(spent.expenses)[0].amount).toBe(9_007_199_254_740_997n);
  });

  // Each amount is below 2^53 (the back end bounds it at 10^15); eleven of them are not, and in
  // floating point eleven of 999 999 999 999 999 came out …988.
  describe('sums past 2^53 are exact', () => {
    const big = 999_999_999_999_999;
    const eleven = '10,999,999,999,999,989';
    const at = t(2024, 7, 28, 12);
    const day = rows({
      sales: Array.from({ length: 11 }, () =>
        sale(at, { playAmount: big, productsAmount: big, totalAmount: big, debtAmount: big })
      ),
      payments: Array.from({ length: 11 }, () => ({
        at,
        kind: 'card' as const,
        method: 'card',
        amount: big
      })),
      wallet: Array.from({ length: 11 }, () => ({
        at,
        kind: 'gift' as const,
        method: null,
        amount: big
      }))
    });
    const [sum] = addRows(day, dayBucket(d(2024, 7, 28)));
    const station = (typeName: string) => ({
      stationId: 1,
      stationName: 'S',
      typeName,
      seconds: 60,
      sessions: 1,
      amount: big
    });
    const stations = Array.from({ length: 11 }, () => station('PS5'));
    const product = { kind: 'product' as const, name: 'n', category: 'c', quantity: 1 };
    const products = Array.from({ length: 11 }, () => ({ ...product, revenue: big, cost: big }));
    it.each([
      ['sales', () => sum.sales, eleven],
      ['play', () => sum.play, eleven],
      ['products', () => sum.products, eleven],
      ['debt', () => sum.debt, eleven],
      ['card payments', () => sum.paidCard, eleven],
      ['received', () => sum.received, eleven],
      ['wallet gifts', () => sum.walletGift, eleven],
      ['net profit', () => sum.netProfit, eleven],
      ['two days of sales', () => sumTotals([sum, sum]).sales, '21,999,999,999,999,978'],
      ['a comparison day', () => alignDays([sum], 1)[0], eleven],
      ['stations', () => stationTotals(stations).amount, eleven],
      ['a station type', () => stationTypeGroups(stations)[0].amount, eleven],
      ['a product category revenue', () => productCategories(products)[0].revenue, eleven],
      ['a product category cost', () => productCategories(products)[0].cost, eleven]
    ])('%s', (_, figure, text) => expect(formatNumber(figure())).toBe(text));
  });

  it('totals of buckets are field sums with the derived fields taken again', () => {
    const a = totals({ sales: 100n, productsCost: 10n, expenses: 5n, paidCash: 7n, bills: 1 });
    const b = totals({ sales: 50n, expenses: 200n, walletChargeCard: 3n, bills: 2 });
    expect(sumTotals([a, b])).toMatchObject({
      sales: 150n,
      bills: 3,
      netProfit: 150n - 10n - 205n,
      received: 10n
    });
  });
});

describe('shares, changes and averages', () => {
  it.each([
    [1, 3, '33٪'],
    [2, 3, '67٪'],
    [0, 5, '0٪'],
    [5, 0, '—'],
    [5, -1, '—'],
    [1n, 3n, '33٪'],
    [1n, 8n, '13٪'],
    [-1n, 8n, '-12٪'],
    [5n, 0n, '—'],
    // a tenth of a sum past 2^53 and one toman more
    [900_719_925_474_100n, 9_007_199_254_740_993n, '10٪']
  ])('share(%s, %s) = %s', (a, b, out) => expect(share(a, b)).toBe(out));

  it.each([
    [150, 100, '+50٪'],
    [50, 100, '-50٪'],
    [100, 100, '0٪'],
    [100, -50, '+300٪'],
    [100, 0, ''],
    [0, 0, ''],
    [150n, 100n, '+50٪'],
    [100n, -50n, '+300٪'],
    [5n, 0n, ''],
    [18_014_398_509_481_986n, 9_007_199_254_740_993n, '+100٪']
  ])('change(%s, %s) = %s', (a, c, out) => expect(change(a, c)).toBe(out));

  it.each([
    ['no bills', totals({}), 0, 0n],
    [
      'ten 1-hour bills and ten rentals',
      totals({ bills: 20, rentalBills: 10, playSeconds: 36000, sales: 2000n }),
      3600,
      100n
    ],
    ['counter sales only', totals({ bills: 4, counterBills: 4, sales: 10n }), 0, 3n],
    ['halves upward', totals({ bills: 2, counterBills: 2, sales: -5n }), 0, -2n],
    [
      'two station bills and a counter sale',
      totals({ bills: 3, counterBills: 1, playSeconds: 5400 }),
      2700,
      0n
    ]
  ])('averages with %s', (_, tt, play, perBill) => {
    expect(averagePlay(tt)).toBe(play);
    expect(averageSale(tt)).toBe(perBill);
  });
});

describe('comparison months', () => {
  const month = (start: Date, salesOfDay: (i: number) => number) => {
    const b = dayBuckets(start);
    return addRows(
      rows({ sales: b.map((x, i) => sale(x.start + 3600, { totalAmount: salesOfDay(i) })) }),
      b
    );
  };
  it.each([
    ['a 29-day month against 31 days', d(2024, 2, 20), 31, [27, 28, 0, 0]],
    ['a 31-day month against 30 days', d(2024, 3, 20), 30, [28, 29]],
    ['a 30-day month against 30 days', d(2024, 9, 22), 30, [28, 29]]
  ])('%s: day i against day i, missing days 0, extra days dropped', (_, start, days, tail) => {
    const aligned = alignDays(
      month(start, (i) => i),
      days
    );
    expect(aligned).toHaveLength(days);
    expect(aligned.slice(0, 3)).toEqual([0n, 1n, 2n]);
    expect(aligned.slice(-tail.length)).toEqual(tail.map(BigInt));
  });
});

describe('best and worst month', () => {
  const labels = ['a', 'b', 'c', 'd'].map((label, i) => ({ start: i, end: i + 1, label }));
  const months = (list: Partial<PeriodTotals>[]) => list.map(totals);
  it.each([
    ['an empty year', months([{}, {}, {}, {}]), ['—', '—', '—', '—']],
    [
      'a tie goes to the earlier month',
      months([{}, { sales: 5n, netProfit: 5n }, { sales: 5n, netProfit: 5n }, {}]),
      ['b', 'b', 'b', 'b']
    ],
    [
      'idle months are passed over, a month of expenses only can be the worst',
      months([
        {},
        { sales: 100n, netProfit: 80n, expenses: 20n },
        { expenses: 30n, netProfit: -30n },
        {}
      ]),
      ['b', 'b', 'c', 'c']
    ]
  ])('%s', (_, list, [most, bestProfit, worstProfit, mostSpent]) => {
    expect(pickMonth(labels, list, 'sales', true)).toBe(most);
    expect(pickMonth(labels, list, 'netProfit', true)).toBe(bestProfit);
    expect(pickMonth(labels, list, 'netProfit', false)).toBe(worstProfit);
    expect(pickMonth(labels, list, 'expenses', true)).toBe(mostSpent);
  });
});

describe('busy hours and weekdays', () => {
  it.each([
    ['inside one hour', t(2024, 7, 28, 10, 10), t(2024, 7, 28, 10, 50), { 10: 2400 }, { 1: 2400 }],
    [
      'across a local full hour',
      t(2024, 7, 28, 10, 30),
      t(2024, 7, 28, 11, 15),
      { 10: 1800, 11: 900 },
      { 1: 2700 }
    ],
    [
      'Friday night into Saturday',
      t(2024, 7, 26, 23, 30),
      t(2024, 7, 27, 1, 0),
      { 23: 1800, 0: 3600 },
      { 6: 1800, 0: 3600 }
    ],
    ['an empty span', t(2024, 7, 28, 10), t(2024, 7, 28, 10), {}, {}]
  ])('%s', (_, startedAt, endedAt, hours, weekdays) => {
    const filled = (n: number, at: Record<number, number>) =>
      Array.from({ length: n }, (_, i) => at[i] ?? 0);
    const b = busyTimes([{ startedAt, endedAt }]);
    expect(b.hours).toEqual(filled(24, hours));
    expect(b.weekdays).toEqual(filled(7, weekdays));
  });

  it.each([
    [[0, 0, 0], null],
    [[0, 5, 5, 1], 1],
    [[3, 1, 4], 2]
  ])('busiest of %j is %s', (values, index) => expect(busiest(values)).toBe(index));
});

describe('usage groupings', () => {
  const st = (
    stationId: number,
    typeName: string,
    seconds: number,
    sessions: number,
    amount: number
  ): StationUsage => ({
    stationId,
    stationName: `S${stationId}`,
    typeName,
    seconds,
    sessions,
    amount
  });
  const stations = [
    st(1, 'PS5', 7200, 2, 300),
    st(2, '', 3600, 1, 100),
    st(3, 'PS5', 3600, 3, 100),
    st(4, 'PC', 60, 1, 400)
  ];

  it('station types by amount, empty type named, ties first met', () => {
    expect(stationTypeGroups(stations)).toEqual([
      { typeName: 'PS5', seconds: 10800, amount: 400n, stations: 2 },
      { typeName: 'PC', seconds: 60, amount: 400n, stations: 1 },
      { typeName: 'بدون نوع', seconds: 3600, amount: 100n, stations: 1 }
    ]);
  });

  it.each([
    ['without a distinct count', undefined, 7],
    ['a moved bill counted once', 5, 5]
  ])('station totals %s', (_, distinct, sessions) =>
    expect(stationTotals(stations, distinct)).toEqual({ seconds: 14460, sessions, amount: 900n })
  );

  it('product categories by revenue, services left out', () => {
    const item = (
      kind: ItemKind,
      category: string,
      quantity: number,
      revenue: number,
      cost: number
    ) => ({
      kind,
      name: 'n',
      category,
      quantity,
      revenue,
      cost
    });
    expect(
      productCategories([
        item('product', 'نوشیدنی', 2, 100, 60),
        item('service', '', 1, 900, 0),
        item('product', '', 1, 300, 100),
        item('product', 'نوشیدنی', 1, 200, 50)
      ])
    ).toEqual([
      { category: 'نوشیدنی', quantity: 3, revenue: 300n, cost: 110n },
      { category: 'بدون دسته', quantity: 1, revenue: 300n, cost: 100n }
    ]);
  });

  it('expense categories trimmed, empty as سایر, by amount', () => {
    expect(
      expenseCategories([
        expense(0, 10, ' قبوض '),
        expense(0, 50, ''),
        expense(0, 5, 'قبوض'),
        expense(0, 15, 'اجاره')
      ])
    ).toEqual([
      { category: 'سایر', amount: 50n, count: 1 },
      { category: 'قبوض', amount: 15n, count: 2 },
      { category: 'اجاره', amount: 15n, count: 1 }
    ]);
  });

  it.each([
    ['a period under way', 1000, 5000, 3000, 2000],
    ['a period over', 1000, 5000, 9000, 4000],
    ['a period not started', 1000, 5000, 500, 0]
  ])('elapsed part of %s', (_, from, to, now, out) =>
    expect(elapsedSeconds(from, to, now)).toBe(out)
  );
});
