import { describe, expect, it } from 'vitest';
import type { Customer } from '$lib/commands';
import {
  addEntry,
  cartSum,
  catalogEntries,
  changeLine,
  entryBlocked,
  searchEntries,
  tilesPerLine,
  type CatalogEntry
} from './cart';
import { countLine, pickerRows } from './customers';
import {
  amountEstimateMinutes,
  minutePresetLabel,
  playRefusal,
  prepaySuggestion,
  rentalRefusal,
  NO_AMOUNT,
  NO_MINUTES,
  NO_TARIFF,
  RENTAL_DAYS,
  RENTAL_NO_PRICE,
  RENTER_ADDRESS,
  RENTER_MISSING,
  RENTER_NAME_PHONE,
  WALLET_NEEDS_CUSTOMER,
  type PlayForm,
  type RentalForm
} from './start';

const product = (id: number, stock: number, categoryId = 1) => ({
  id,
  code: id,
  name: `کالا ${id}`,
  categoryId,
  costPrice: 0,
  salePrice: 1000 * id,
  stock,
  note: '',
  soldQuantity: 0,
  profit: 0
});
const service = { id: 7, name: 'دسته اضافه', price: 20000 };

describe('item picker', () => {
  it('a product with stock 2 fills up after two taps; a service never does', () => {
    const [p] = catalogEntries([product(1, 2)], [], 'all');
    let cart = addEntry(addEntry([], p), p);
    expect(cart).toEqual([
      { kind: 'product', refId: 1, name: 'کالا 1', unitPrice: 1000, quantity: 2 }
    ]);
    expect(entryBlocked(cart, p)).toBe('full');
    expect(addEntry(cart, p)).toBe(cart);
    expect(changeLine(cart, 0, 1, 2)).toBe(cart);
    cart = changeLine(cart, 0, -1, 2);
    expect(cart[0].quantity).toBe(1);
    expect(changeLine(cart, 0, -1, 2)).toEqual([]);
    const [s] = catalogEntries([], [service], 'services');
    let many: typeof cart = [];
    for (let i = 0; i < 50; i++) many = addEntry(many, s);
    expect(many).toHaveLength(1);
    expect(cartSum(many)).toBe(50 * 20000);
  });

  it.each([
    { stock: 0, blocked: 'out' },
    { stock: -3, blocked: 'out' },
    { stock: 5, blocked: null }
  ])('stock $stock is $blocked', ({ stock, blocked }) => {
    const entry: CatalogEntry = { kind: 'product', refId: 1, name: 'x', code: 1, price: 1, stock };
    expect(entryBlocked([], entry)).toBe(blocked);
    if (blocked) expect(addEntry([], entry)).toEqual([]);
  });

  it.each([
    { category: 'all' as const, names: ['کالا 1', 'کالا 2', 'دسته اضافه'] },
    { category: 2, names: ['کالا 2'] },
    { category: 'services' as const, names: ['دسته اضافه'] }
  ])('category $category', ({ category, names }) => {
    const entries = catalogEntries([product(1, 1, 1), product(2, 1, 2)], [service], category);
    expect(entries.map((e) => e.name)).toEqual(names);
  });

  it.each([
    { query: ' دسته ', names: ['دسته اضافه'] },
    { query: '12', names: ['کالا 12'] },
    { query: '1', names: ['کالا 1', 'کالا 12'] }
  ])('search "$query" matches a name part or the exact code', ({ query, names }) => {
    const entries = catalogEntries([product(1, 1), product(12, 1)], [service], 'all');
    expect(searchEntries(entries, query).map((e) => e.name)).toEqual(names);
  });
});

describe('item picker lines', () => {
  // 8.5rem tiles 0.5rem apart: n tiles need 9n − 0.5 rem.
  it.each([
    [0, 16, 1],
    [100, 16, 1],
    [280, 16, 2],
    [279, 16, 1],
    [568, 16, 4],
    [567, 16, 3],
    [568, 20, 3],
    [700, 20, 3],
    [710, 20, 4]
  ])('width %d at a %dpx rem holds %d', (width, rem, n) =>
    expect(tilesPerLine(width, rem)).toBe(n)
  );
});

const customer = (code: number, lastVisitAt: number | null, first = 'علی'): Customer =>
  ({
    id: code,
    code,
    firstName: first,
    lastName: '',
    phone: `0912${code}`,
    lastVisitAt
  }) as Customer;

describe('customer picker', () => {
  it('lists recent visitors first, then by code; finds Persian digits', () => {
    const list = [customer(103, null), customer(101, 50), customer(105, 50), customer(102, 90)];
    expect(pickerRows(list, '').rows.map((c) => c.code)).toEqual([102, 101, 105, 103]);
    expect(pickerRows(list, '۱۰۵').rows.map((c) => c.code)).toEqual([105]);
  });

  it.each([
    // 3345's phone holds 2345 and it visited last: the exact code still comes first.
    ['2345', [2345, 3345, 12345]],
    [' ۲۳۴۵ ', [2345, 3345, 12345]],
    // No exact code: the recent-visits order stands.
    ['234', [3345, 12345, 2345]],
    ['12345', [12345]]
  ])('an exact code comes first: %j', (query, codes) => {
    const recent = { ...customer(3345, 90), phone: '09352345000' };
    const list = [customer(2345, 10), customer(12345, 50), recent];
    expect(pickerRows(list, query).rows.map((c) => c.code)).toEqual(codes);
  });

  it('shows 200 of 250 and counts the rest', () => {
    const list = Array.from({ length: 250 }, (_, i) => customer(100 + i, i));
    const { rows, hidden } = pickerRows(list, '');
    expect([rows.length, hidden]).toEqual([200, 50]);
    expect(countLine(250, '')).toBe(
      '250 مشتری · مراجعه‌های اخیر اول · انتخاب با کلیک، یا با کلیدهای بالا/پایین و اینتر'
    );
    expect(countLine(3, 'ali')).toMatch(/^3 نتیجه · /);
  });
});

describe('start dialog', () => {
  it.each([
    // 90 minutes at 50000 an hour.
    {
      kind: 'play',
      limitKind: 'duration',
      hourlyPrice: 50000,
      minutes: 90,
      amount: 0,
      want: 75000
    },
    { kind: 'play', limitKind: 'duration', hourlyPrice: 45000, minutes: 1, amount: 0, want: 750 },
    {
      kind: 'play',
      limitKind: 'amount',
      hourlyPrice: 50000,
      minutes: 90,
      amount: 30000,
      want: 30000
    },
    { kind: 'play', limitKind: 'open', hourlyPrice: 50000, minutes: 90, amount: 30000, want: 0 },
    {
      kind: 'rental',
      limitKind: 'duration',
      hourlyPrice: 50000,
      minutes: 90,
      amount: 0,
      want: 2400000
    }
  ] as const)('prepayment for $kind $limitKind is $want', ({ want, ...p }) => {
    expect(prepaySuggestion({ ...p, rentalTotal: 2400000 })).toBe(want);
  });

  it.each([
    { amount: 30000, price: 50000, minutes: 36 },
    { amount: 500, price: 50000, minutes: null },
    { amount: 30000, price: 0, minutes: null }
  ])('$amount at $price an hour lasts $minutes minutes', ({ amount, price, minutes }) => {
    expect(amountEstimateMinutes(amount, price)).toBe(minutes);
  });

  it('labels the presets', () => {
    expect([30, 60, 90, 120, 180].map(minutePresetLabel)).toEqual([
      '30′',
      '1 ساعت',
      '1.5 ساعت',
      '2 ساعت',
      '3 ساعت'
    ]);
  });

  const play: PlayForm = {
    modeId: 1,
    limitKind: 'duration',
    minutes: 60,
    amount: 0,
    prepay: false,
    prepayMethod: 'cash',
    customerId: null
  };
  it.each([
    { f: {}, want: null },
    { f: { modeId: null }, want: NO_TARIFF },
    { f: { minutes: null }, want: NO_MINUTES },
    { f: { minutes: 0 }, want: NO_MINUTES },
    { f: { limitKind: 'amount', amount: 0 }, want: NO_AMOUNT },
    { f: { limitKind: 'open', minutes: null }, want: null },
    { f: { prepay: true, prepayMethod: 'wallet' }, want: WALLET_NEEDS_CUSTOMER },
    { f: { prepay: true, prepayMethod: 'wallet', customerId: 4 }, want: null }
  ] as { f: Partial<PlayForm>; want: string | null }[])('play %#', ({ f, want }) => {
    expect(playRefusal({ ...play, ...f })).toBe(want);
  });

  const rental: RentalForm = {
    renterMode: 'existing',
    customerId: 3,
    firstName: '',
    phone: '',
    address: 'تهران',
    days: 2,
    dailyPrice: 700000,
    prepay: false,
    prepayMethod: 'cash'
  };
  it.each([
    { f: {}, want: null },
    { f: { customerId: null }, want: RENTER_MISSING },
    { f: { renterMode: 'new', firstName: ' ', phone: '0912' }, want: RENTER_NAME_PHONE },
    {
      f: { renterMode: 'new', firstName: 'نیما', phone: '0912', address: '  ' },
      want: RENTER_ADDRESS
    },
    { f: { days: null }, want: RENTAL_DAYS },
    { f: { days: 61 }, want: RENTAL_DAYS },
    { f: { days: 60 }, want: null },
    { f: { dailyPrice: 0 }, want: RENTAL_NO_PRICE }
  ] as { f: Partial<RentalForm>; want: string | null }[])('rental %#', ({ f, want }) => {
    expect(rentalRefusal({ ...rental, ...f })).toBe(want);
  });
});
