// The money arithmetic of a sale or settlement as the page sees it. It must give the figures
// the program's settlement computes, so it is checked against the same case table.

export type PayMethod = 'cash' | 'card' | 'wallet';

export interface Payments {
  cash: number;
  card: number;
  wallet: number;
}

export interface PaymentInput {
  method: PayMethod;
  amount: number;
}

export interface Totals {
  subtotal: number;
  discount: number;
  rounding: number;
  total: number;
  paid: number;
  remaining: number;
}

export interface DiscountHint {
  label: string;
  amount: number;
}

export const PAY_METHODS: PayMethod[] = ['cash', 'card', 'wallet'];

/** The adjustment that rounds `amount` to a multiple of `step`: up, down or to the nearest. */
export function roundingAdjustment(amount: number, step: number, mode: string): number {
  if (step <= 0 || amount <= 0) return 0;
  const r = ((amount % step) + step) % step;
  if (r === 0) return 0;
  if (mode === 'up') return step - r;
  if (mode === 'down') return -r;
  return 2 * r >= step ? step - r : -r;
}

/** A percentage of a base, floored; the base never below 0 and the percentage within 0..100. */
export function discountHint(base: number, percent: number): number {
  return Math.floor((Math.max(0, base) * Math.min(100, Math.max(0, percent))) / 100);
}

const positive = (n: number) => Math.max(0, n);

export function settlementTotals(
  subtotal: number,
  discount: number,
  applyRounding: boolean,
  roundingStep: number,
  roundingMode: string,
  alreadyPaid: number,
  payments: Payments
): Totals {
  const clamped = Math.min(Math.max(0, discount), Math.max(0, subtotal));
  const net = subtotal - clamped;
  const rounding = applyRounding ? roundingAdjustment(net, roundingStep, roundingMode) : 0;
  const total = net + rounding;
  const paid =
    alreadyPaid + positive(payments.cash) + positive(payments.card) + positive(payments.wallet);
  return { subtotal, discount: clamped, rounding, total, paid, remaining: total - paid };
}

/** The payments to send: cash, card, wallet in that order, only those above 0. */
export function paymentInputs(payments: Payments): PaymentInput[] {
  return PAY_METHODS.filter((m) => payments[m] > 0).map((m) => ({
    method: m,
    amount: payments[m]
  }));
}

/** "کل مبلغ": the amount that makes `method` pay exactly what the other two leave. */
export function fillRest(
  method: PayMethod,
  total: number,
  alreadyPaid: number,
  payments: Payments
): number {
  const others = PAY_METHODS.filter((m) => m !== method).reduce((s, m) => s + payments[m], 0);
  return Math.max(0, total - alreadyPaid - others);
}

export const SALE_UNPAID = 'مانده پرداخت نشده است؛ مبلغ را کامل کنید یا بدهی مشتری ثبت کنید.';
export const SALE_OVERPAID = 'مبلغ دریافتی بیشتر از صورت‌حساب است.';
export const SETTLE_UNPAID =
  'مانده صورت‌حساب پرداخت نشده است؛ مبلغ را کامل کنید یا آن را بدهی مشتری ثبت کنید.';
export const SETTLE_OVERPAID =
  'مبلغ دریافتی بیشتر از صورت‌حساب است؛ باقی پول را به مشتری برگردانید و مبلغ را اصلاح کنید.';

/**
 * Why the page will not send a sale or settlement, or null. Only a rest left unpaid without
 * debt and an overpayment are caught here; everything else is the program's to refuse.
 */
export function paymentRefusal(
  totals: Totals,
  leaveDebt: boolean,
  kind: 'sale' | 'settle'
): string | null {
  if (totals.remaining > 0 && !leaveDebt) return kind === 'sale' ? SALE_UNPAID : SETTLE_UNPAID;
  if (totals.remaining < 0) return kind === 'sale' ? SALE_OVERPAID : SETTLE_OVERPAID;
  return null;
}

/** The part of a deposit taken for the bill: what was entered, within 0..deposit. */
export function depositWithdrawal(entered: number, depositAmount: number): number {
  return Math.min(Math.max(0, entered), Math.max(0, depositAmount));
}

/** "مانده از ودیعه": what the deposit must still cover after the recorded and typed payments. */
export function depositToCover(
  total: number,
  paidAmount: number,
  payments: Payments,
  depositAmount: number
): number {
  const rest = total - paidAmount - payments.cash - payments.card - payments.wallet;
  return depositWithdrawal(rest, depositAmount);
}

/** A wallet payment beyond the balance (a debt already on the wallet pays nothing by itself). */
export function walletOverdraws(wallet: number, balance: number): boolean {
  return wallet > 0 && wallet > balance;
}

/** The largest hint, the discount a settlement opens with. */
export function largestHint(hints: DiscountHint[]): number {
  return hints.reduce((m, h) => Math.max(m, h.amount), 0);
}

/** What the operator enters in the payment panel. */
export interface PaymentEntry {
  discount: number;
  applyRounding: boolean;
  cash: number;
  card: number;
  wallet: number;
  leaveDebt: boolean;
}

export const emptyEntry = (): PaymentEntry => ({
  discount: 0,
  applyRounding: true,
  cash: 0,
  card: 0,
  wallet: 0,
  leaveDebt: false
});

/**
 * Whether the payment panel holds a choice closing would drop: an amount entered (typed or put
 * by "کل مبلغ"), the debt switched on, or rounding switched off. The discount is left out: the
 * dialog itself proposes it.
 */
export const entryHeld = (e: PaymentEntry): boolean =>
  e.cash > 0 || e.card > 0 || e.wallet > 0 || e.leaveDebt || !e.applyRounding;

export interface PanelInputs {
  subtotal: number;
  roundingStep: number;
  roundingMode: string;
  alreadyPaid?: number;
}

export function panelTotals(p: PanelInputs, e: PaymentEntry): Totals {
  return settlementTotals(
    p.subtotal,
    e.discount,
    e.applyRounding,
    p.roundingStep,
    p.roundingMode,
    p.alreadyPaid ?? 0,
    e
  );
}

export function roundingModeLabel(mode: string): string {
  return mode === 'up' ? 'به بالا' : mode === 'down' ? 'به پایین' : 'نزدیک‌ترین';
}
