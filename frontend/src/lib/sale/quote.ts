// What the settlement dialog derives from the program's quote: the play base once overtime is
// waived or kept, the bill's subtotal and the discount hints of the customer's level and birth
// month (always on the play base, so a discount applies to play only).
import { discountHint, type DiscountHint } from './model';

export interface QuoteBill {
  kind: string;
  limitKind: string;
  limitValue: number | null;
  playSeconds: number;
  playAmount: number;
  overtimeAmount: number;
  productsAmount: number;
  servicesAmount: number;
  rentalAmount: number;
  paidAmount: number;
  rental: { depositAmount: number } | null;
}

export interface QuoteLike {
  session: QuoteBill;
  levelName: string | null;
  levelDiscountPercent: number;
  birthMonth: number | null;
  birthdayDiscountPercent: number;
  roundingStep: number;
  roundingMode: string;
}

export interface SettlementFigures {
  overtime: number;
  playBase: number;
  overtimeSeconds: number;
  subtotal: number;
}

export function settlementFigures(bill: QuoteBill, waiveOvertime: boolean): SettlementFigures {
  const overtime = bill.overtimeAmount;
  const playBase = bill.playAmount - (waiveOvertime ? overtime : 0);
  const overtimeSeconds =
    bill.limitKind === 'duration' && bill.limitValue != null
      ? Math.max(0, bill.playSeconds - bill.limitValue)
      : 0;
  const subtotal = playBase + bill.productsAmount + bill.servicesAmount + bill.rentalAmount;
  return { overtime, playBase, overtimeSeconds, subtotal };
}

/**
 * Hints of the customer on the bill; `jalaliMonth` is the computer's current Persian month.
 * A hint worth nothing (a rental has no play to discount) is not offered.
 */
export function discountHints(
  quote: QuoteLike,
  playBase: number,
  jalaliMonth: number
): DiscountHint[] {
  const hints: DiscountHint[] = [];
  const level = quote.levelDiscountPercent;
  if (level > 0) {
    hints.push({
      label: `سطح ${quote.levelName ?? ''} ${level}٪`,
      amount: discountHint(playBase, level)
    });
  }
  const birthday = quote.birthdayDiscountPercent;
  if (quote.birthMonth != null && quote.birthMonth === jalaliMonth && birthday > 0) {
    hints.push({ label: `ماه تولد ${birthday}٪`, amount: discountHint(playBase, birthday) });
  }
  return hints.filter((h) => h.amount > 0);
}
