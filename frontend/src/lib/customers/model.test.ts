import { describe, expect, it } from 'vitest';
import {
  amountTone,
  balanceAfter,
  billStation,
  billStatus,
  birthText,
  canCharge,
  chargedToast,
  customerSaveInput,
  customerSummary,
  emptyTableText,
  historyPeriod,
  levelText,
  openEditForm,
  playText,
  proposedCharge,
  removalWarning,
  signedAmount,
  visibleCustomers,
  walletLine,
  type CustomerRecord
} from './model';

const customer = (code: number, patch: Partial<CustomerRecord> = {}): CustomerRecord => ({
  id: code,
  code,
  firstName: 'علی',
  lastName: `رضایی ${code}`,
  phone: `0935${code}`,
  birthYear: null,
  birthMonth: null,
  birthDay: null,
  note: '',
  address: '',
  balance: 0,
  playedSeconds: 0,
  sessionsCount: 0,
  lastVisitAt: null,
  levelName: null,
  levelDiscountPercent: 0,
  ...patch
});

// Month 9 is the page's current month.
const list = [
  customer(100, { balance: 50000, birthMonth: 9 }),
  customer(101, { balance: -25000 }),
  customer(102, { balance: -5000, birthMonth: 9, firstName: 'مریم' }),
  customer(120, { balance: 7000, birthMonth: 3 })
];

describe('summary and table', () => {
  it('sums credit and debt apart and counts this month’s birthdays over every customer', () => {
    expect(customerSummary(list, 9)).toEqual({
      count: 4,
      credit: 57000n,
      debt: 30000n,
      birthdays: 2
    });
    expect(customerSummary([], 9)).toEqual({ count: 0, credit: 0n, debt: 0n, birthdays: 0 });
  });

  it('keeps credit and debt past 2^53 exact', () => {
    // Ten balances at the bound and one small one each way: in floating point it is lost.
    const ten = (balance: number) => Array.from({ length: 10 }, (_, i) => customer(i, { balance }));
    const list = [
      ...ten(1e15 - 1),
      customer(11, { balance: 1 }),
      ...ten(-1e15),
      customer(12, { balance: -3 })
    ];
    const s = customerSummary(list, 9);
    expect([s.credit, s.debt]).toEqual([9_999_999_999_999_991n, 10_000_000_000_000_003n]);
  });

  it.each([
    ['', 'all', [100, 101, 102, 120]],
    ['', 'debtors', [101, 102]],
    ['', 'birthday', [100, 102]],
    ['مریم', 'all', [102]],
    ['مریم', 'debtors', [102]],
    ['12', 'all', [120]],
    ['120', 'birthday', []],
    ['۱۰۰', 'all', []]
  ] as const)('search %j with filter %s keeps %j', (query, filter, codes) =>
    expect(visibleCustomers(list, query, filter, 9).map((c) => c.code)).toEqual(codes)
  );

  it.each([
    [{ birthMonth: 9, birthYear: 1370, birthDay: 4 }, '1370/9/4'],
    [{ birthMonth: 12, birthYear: null, birthDay: null }, '—/12/—'],
    [{ birthMonth: null, birthYear: 1370, birthDay: 4 }, '—']
  ])('birth %j shows %j', (birth, text) => expect(birthText(customer(1, birth))).toBe(text));

  it.each([
    [{ playedSeconds: 5429, sessionsCount: 3 }, '1:30 (3 بار)'],
    [{}, '0:00 (0 بار)']
  ])('played %j shows %j', (p, text) => expect(playText(customer(1, p))).toBe(text));

  it.each([
    [{ levelName: 'طلایی', levelDiscountPercent: 10 }, 'طلایی · 10٪'],
    [{ levelName: null, levelDiscountPercent: 0 }, '—']
  ])('level %j shows %j', (l, text) => expect(levelText(customer(1, l))).toBe(text));

  it.each([
    [-1, 'text-down'],
    [0, ''],
    [1, 'text-up']
  ])('amount %i is coloured %j', (a, tone) => expect(amountTone(a)).toBe(tone));

  it.each([
    [0, 'هنوز مشتری‌ای ثبت نشده است.'],
    [3, 'مشتری‌ای با این مشخصات پیدا نشد.']
  ])('empty table with %i customers', (n, text) => expect(emptyTableText(n)).toBe(text));
});

describe('edit form', () => {
  it('a new customer starts empty and sends code 0 for an automatic code', () => {
    const f = openEditForm(null);
    expect([f.codeText, f.yearText, f.monthText, f.dayText]).toEqual(['', '', '', '']);
    f.record.firstName = 'سارا';
    expect(customerSaveInput(f)).toEqual({
      id: null,
      code: 0,
      firstName: 'سارا',
      lastName: '',
      phone: '',
      birthYear: null,
      birthMonth: null,
      birthDay: null,
      note: '',
      address: '',
      balance: 0,
      playedSeconds: 0,
      sessionsCount: 0,
      lastVisitAt: null,
      levelName: null,
      levelDiscountPercent: 0
    });
  });

  it.each([
    ['cleared code asks for the next one', { codeText: '' }, { code: 0 }],
    ['month 0 goes as none', { monthText: '0' }, { birthMonth: null }],
    ['month 13 goes as typed for the program to refuse', { monthText: '13' }, { birthMonth: 13 }],
    [
      'Persian digits read as none',
      { yearText: '۱۳۷۰', dayText: '۵' },
      { birthYear: null, birthDay: null }
    ]
  ])('%s', (_, texts, sent) => {
    const f = {
      ...openEditForm(customer(104, { birthYear: 1370, birthMonth: 9, birthDay: 4, balance: -3 })),
      ...texts
    };
    expect(customerSaveInput(f)).toMatchObject({ id: 104, balance: -3, ...sent });
  });

  it('an edited customer opens as a copy with its parts as text', () => {
    const c = customer(104, { birthYear: 1370, birthMonth: 9, birthDay: 4 });
    const f = openEditForm(c);
    f.record.firstName = 'x';
    expect(c.firstName).toBe('علی');
    expect([f.codeText, f.yearText, f.monthText, f.dayText]).toEqual(['104', '1370', '9', '4']);
  });
});

describe('wallet charge', () => {
  it.each([
    [-25000, 25000],
    [0, 0],
    [12000, 0]
  ])('balance %i proposes %i', (balance, amount) => expect(proposedCharge(balance)).toBe(amount));

  it.each([
    [0, 0, false],
    [0, 5000, true],
    [20000, 0, true]
  ])('amount %i and gift %i can be charged: %s', (a, g, ok) => expect(canCharge(a, g)).toBe(ok));

  it('shows the balance after and the new balance in the toast', () => {
    expect(balanceAfter(-25000, 25000, 5000)).toBe(5000);
    expect(chargedToast(1250000)).toBe('کیف پول شارژ شد؛ موجودی جدید 1,250,000 تومان');
  });
});

describe('history', () => {
  it('asks from the beginning to one day past now', () =>
    expect(historyPeriod(1_700_000_000_999)).toEqual({ from: 0, to: 1_700_086_400 }));

  it.each([
    [{ status: 'cancelled', debtAmount: 5000 }, 'لغو'],
    [{ status: 'settled', debtAmount: 12500 }, 'بدهی 12,500'],
    [{ status: 'settled', debtAmount: 0 }, 'تسویه']
  ])('bill %j is %j', (row, text) => expect(billStatus(row)).toBe(text));

  it.each([
    ['', 'فروش بوفه'],
    ['PS5 1,PS5 2', 'PS5 1، PS5 2'],
    ['بیلیارد,میز 2', 'بیلیارد، میز 2']
  ])('station names %j show %j', (names, text) =>
    expect(billStation({ stationNames: names })).toBe(text)
  );

  it.each([
    [{ kind: 'charge', method: 'card', note: '' }, 'شارژ (کارت‌خوان)'],
    [{ kind: 'gift', method: null, note: 'تولد' }, 'شارژ هدیه — تولد'],
    [{ kind: 'payment', method: null, note: '' }, 'پرداخت صورت‌حساب'],
    [{ kind: 'debt', method: null, note: '' }, 'بدهی']
  ])('wallet row %j reads %j', (row, text) => expect(walletLine(row)).toBe(text));

  it.each([
    [5000, '\u2066+5,000\u2069'],
    [-12000, '\u2066-12,000\u2069'],
    [0, '0']
  ])('amount %i is written %j', (a, text) => expect(signedAmount(a)).toBe(text));
});

describe('removal', () => {
  it.each([
    [0, undefined],
    [-25000, 'این مشتری 25,000 تومان بدهی دارد؛ پیش از حذف، حسابش را تسویه کنید.'],
    [1250000, 'این مشتری 1,250,000 تومان موجودی در کیف پول دارد؛ پیش از حذف، حسابش را تسویه کنید.']
  ])('a balance of %i warns %s', (balance, text) => expect(removalWarning(balance)).toBe(text));
});
