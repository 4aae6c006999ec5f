// Replies of the report commands, key for key as the program writes them.
import type { Expense } from '$lib/commands/types';

export interface SaleRow {
  settledAt: number;
  isCounter: boolean;
  playSeconds: number;
  playAmount: number;
  productsAmount: number;
  productsCost: number;
  servicesAmount: number;
  rentalAmount: number;
  discountAmount: number;
  roundingAmount: number;
  totalAmount: number;
  debtAmount: number;
}

export interface MoneyMovement {
  at: number;
  kind: string;
  method: string | null;
  amount: number;
}

export interface FinanceRows {
  sales: SaleRow[];
  payments: MoneyMovement[];
  wallet: MoneyMovement[];
  expenses: Expense[];
}

export interface ReportItem {
  kind: string;
  name: string;
  category: string;
  quantity: number;
  revenue: number;
  cost: number;
}

export interface TopCustomer {
  customerId: number;
  code: number;
  name: string;
  bills: number;
  playSeconds: number;
  amount: number;
}

export interface StationUsage {
  stationId: number;
  stationName: string;
  typeName: string;
  seconds: number;
  sessions: number;
  amount: number;
}

export interface PlaySpan {
  startedAt: number;
  endedAt: number;
}

export interface Debtor {
  customerId: number;
  code: number;
  name: string;
  phone: string;
  balance: number;
}

export interface ReportDetails {
  items: ReportItem[];
  customers: TopCustomer[];
  walkInBills: number;
  walkInAmount: number;
  memberBills: number;
  memberAmount: number;
  memberCount: number;
  stations: StationUsage[];
  /** Distinct bills over all stations (a bill moved between stations is one). */
  stationBills: number;
  activeStations: number;
  spans: PlaySpan[];
  walletCredit: number;
  debtors: Debtor[];
}

export interface SessionHistoryRow {
  id: number;
  kind: string;
  stationId: number | null;
  stationNames: string;
  modeNames: string;
  customerId: number | null;
  customerName: string | null;
  status: string;
  startedAt: number;
  stoppedAt: number | null;
  settledAt: number | null;
  playSeconds: number;
  playAmount: number;
  productsAmount: number;
  servicesAmount: number;
  rentalAmount: number;
  discountAmount: number;
  roundingAmount: number;
  totalAmount: number;
  debtAmount: number;
  paidCash: number;
  paidCard: number;
  paidWallet: number;
  note: string;
}
