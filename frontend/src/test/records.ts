import type { SaleRow } from '$lib/commands/types';

/** One settled bill as `get_finance_rows` lists it: an hour's play worth 100 toman, nothing else. */
export const saleRow = (settledAt: number, over: Partial<SaleRow> = {}): SaleRow => ({
  settledAt,
  isCounter: false,
  playSeconds: 3600,
  playAmount: 100,
  productsAmount: 0,
  productsCost: 0,
  servicesAmount: 0,
  rentalAmount: 0,
  discountAmount: 0,
  roundingAmount: 0,
  totalAmount: 100,
  debtAmount: 0,
  ...over
});
