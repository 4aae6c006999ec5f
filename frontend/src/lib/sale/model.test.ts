import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  depositToCover,
  depositWithdrawal,
  discountHint,
  fillRest,
  largestHint,
  paymentInputs,
  paymentRefusal,
  roundingAdjustment,
  settlementTotals,
  SALE_OVERPAID,
  SALE_UNPAID,
  walletOverdraws,
  type PayMethod,
  type Payments
} from './model';
import { amountEstimateMinutes, prepaySuggestion } from './start';
import { discountHints, settlementFigures, type QuoteLike } from './quote';

// The table the program's settlement test reads too.
const table = JSON.parse(
  readFileSync(new URL('../../../../tests/cases/settlement_cases.json', import.meta.url), 'utf8')
);

interface SharedCase {
  name: string;
  today?: { jalaliMonth: number };
  quote: { session: object };
  entry: {
    discount?: number;
    applyRounding?: boolean;
    waiveOvertime?: boolean;
    payments?: Partial<Payments>;
    leaveDebt?: boolean;
    deposit?: number | 'rest';
    /** "کل مبلغ" pressed on this method last. */
    fill?: PayMethod;
  };
  expect: {
    hints?: { label: string; amount: number }[];
    overtimeSeconds?: number;
    subtotal: number;
    discount: number;
    rounding: number;
    total: number;
    paid: number;
    remaining: number;
    depositApplied?: number;
    depositReturned?: number;
    filled?: number;
    refusal: string | null;
  };
}

const quoteOf = (c: SharedCase): QuoteLike => ({
  ...table.quoteDefaults,
  ...c.quote,
  session: { ...table.quoteDefaults.session, ...c.quote.session }
});

describe('settlement arithmetic over the shared table', () => {
  it.each(table.rounding as { amount: number; step: number; mode: string; adjustment: number }[])(
    'roundingAdjustment($amount, $step, $mode) = $adjustment',
    ({ amount, step, mode, adjustment }) => {
      expect(roundingAdjustment(amount, step, mode)).toBe(adjustment);
    }
  );

  it.each(table.start as { hourlyPrice: number; minutes: number; prepay: number }[])(
    '$minutes minutes at $hourlyPrice an hour: prepayment $prepay',
    ({ hourlyPrice, minutes, prepay }) => {
      const p = { kind: 'play', limitKind: 'duration', amount: 0, rentalTotal: 0 } as const;
      expect(prepaySuggestion({ ...p, hourlyPrice, minutes })).toBe(prepay);
    }
  );

  it.each(table.estimate as { hourlyPrice: number; amount: number; minutes: number | null }[])(
    '$amount at $hourlyPrice an hour: about $minutes minutes',
    ({ hourlyPrice, amount, minutes }) => {
      expect(amountEstimateMinutes(amount, hourlyPrice)).toBe(minutes);
    }
  );

  it.each(table.settlement as SharedCase[])('$name', (c) => {
    const quote = quoteOf(c);
    const e = c.entry;
    const payments: Payments = { cash: 0, card: 0, wallet: 0, ...e.payments };
    const fig = settlementFigures(quote.session, e.waiveOvertime ?? false);
    const hints = discountHints(quote, fig.playBase, c.today?.jalaliMonth ?? 0);
    expect(hints).toEqual(c.expect.hints ?? []);
    if (c.expect.overtimeSeconds !== undefined)
      expect(fig.overtimeSeconds).toBe(c.expect.overtimeSeconds);
    const totalsWith = (alreadyPaid: number) =>
      settlementTotals(
        fig.subtotal,
        e.discount ?? 0,
        e.applyRounding ?? true,
        quote.roundingStep,
        quote.roundingMode,
        alreadyPaid,
        payments
      );
    const paidAmount = quote.session.paidAmount;
    const deposit = quote.session.rental?.depositAmount ?? 0;
    const withdrawal =
      e.deposit === 'rest'
        ? depositToCover(totalsWith(0).total, paidAmount, payments, deposit)
        : depositWithdrawal(e.deposit ?? 0, deposit);
    if (e.fill) {
      payments[e.fill] = fillRest(e.fill, totalsWith(0).total, paidAmount + withdrawal, payments);
      expect(payments[e.fill]).toBe(c.expect.filled);
    }
    const totals = totalsWith(paidAmount + withdrawal);
    const { subtotal, discount, rounding, total, paid, remaining } = c.expect;
    expect(totals).toEqual({ subtotal, discount, rounding, total, paid, remaining });
    expect(withdrawal).toBe(c.expect.depositApplied ?? 0);
    if (c.expect.depositReturned !== undefined)
      expect(deposit - withdrawal).toBe(c.expect.depositReturned);
    expect(paymentRefusal(totals, e.leaveDebt ?? false, 'settle')).toBe(c.expect.refusal);
  });
});

describe('payment panel', () => {
  it.each([
    { base: 55000, percent: 10, hint: 5500 },
    { base: -3000, percent: 10, hint: 0 },
    { base: 1999, percent: 15, hint: 299 },
    { base: 1000, percent: 150, hint: 1000 },
    { base: 1000, percent: -5, hint: 0 }
  ])('discountHint($base, $percent) = $hint', ({ base, percent, hint }) => {
    expect(discountHint(base, percent)).toBe(hint);
  });

  it.each([
    // alreadyPaid 20000, total 50000, cash 10000: card takes the 20000 left.
    {
      method: 'card',
      total: 50000,
      already: 20000,
      p: { cash: 10000, card: 0, wallet: 0 },
      want: 20000
    },
    {
      method: 'cash',
      total: 50000,
      already: 20000,
      p: { cash: 99, card: 5000, wallet: 5000 },
      want: 20000
    },
    { method: 'wallet', total: 50000, already: 60000, p: { cash: 0, card: 0, wallet: 0 }, want: 0 }
  ] as const)('"کل مبلغ" on $method gives $want', ({ method, total, already, p, want }) => {
    expect(fillRest(method, total, already, p)).toBe(want);
  });

  it('sends cash, card and wallet in that order, only amounts above 0', () => {
    expect(paymentInputs({ cash: 0, card: 300, wallet: 200 })).toEqual([
      { method: 'card', amount: 300 },
      { method: 'wallet', amount: 200 }
    ]);
    expect(paymentInputs({ cash: 5, card: -1, wallet: 0 })).toEqual([
      { method: 'cash', amount: 5 }
    ]);
  });

  it('a negative typed amount pays nothing, a negative discount is none', () => {
    expect(
      settlementTotals(1000, -50, false, 0, 'up', 0, { cash: -500, card: 0, wallet: 0 })
    ).toEqual({ subtotal: 1000, discount: 0, rounding: 0, total: 1000, paid: 0, remaining: 1000 });
  });

  it.each([
    { remaining: 1, debt: false, want: SALE_UNPAID },
    { remaining: 1, debt: true, want: null },
    { remaining: 0, debt: false, want: null },
    { remaining: -1, debt: true, want: SALE_OVERPAID }
  ])('a counter sale with $remaining left and debt $debt', ({ remaining, debt, want }) => {
    const totals = { subtotal: 0, discount: 0, rounding: 0, total: 0, paid: 0, remaining };
    expect(paymentRefusal(totals, debt, 'sale')).toBe(want);
  });

  it.each([
    { wallet: 0, balance: -5000, warn: false },
    { wallet: 0, balance: 0, warn: false },
    { wallet: 1000, balance: -5000, warn: true },
    { wallet: 6000, balance: 5000, warn: true },
    { wallet: 5000, balance: 5000, warn: false }
  ])('wallet $wallet on a balance of $balance warns: $warn', ({ wallet, balance, warn }) => {
    expect(walletOverdraws(wallet, balance)).toBe(warn);
  });

  it.each([
    // A rental has no play: its level offers nothing, so no chip of 0 is shown.
    { playBase: 0, birthMonth: null, want: [] },
    { playBase: 55000, birthMonth: null, want: [{ label: 'سطح برنزی 10٪', amount: 5500 }] },
    { playBase: 5, birthMonth: 3, want: [] },
    {
      playBase: 20000,
      birthMonth: 3,
      want: [
        { label: 'سطح برنزی 10٪', amount: 2000 },
        { label: 'ماه تولد 5٪', amount: 1000 }
      ]
    }
  ])('hints on a play base of $playBase', ({ playBase, birthMonth, want }) => {
    const quote = {
      ...table.quoteDefaults,
      levelName: 'برنزی',
      levelDiscountPercent: 10,
      birthMonth,
      birthdayDiscountPercent: 5
    };
    expect(discountHints(quote, playBase, 3)).toEqual(want);
  });

  it('opens with the largest hint', () => {
    expect(largestHint([])).toBe(0);
    expect(
      largestHint([
        { label: 'a', amount: 300 },
        { label: 'b', amount: 900 }
      ])
    ).toBe(900);
  });
});
