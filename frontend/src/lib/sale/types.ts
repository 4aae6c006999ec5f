// The records the sale widgets and bill dialogs read: the shared record interfaces, and the
// board's live additions to a bill.
import type {
  Bill,
  BoardStation,
  Product,
  ProductCategory,
  Service,
  SettlementQuote,
  StationType,
  TariffMode
} from '$lib/commands';

export type { BillCustomer, BillItem, BillPayment, BillRental, BillSegment } from '$lib/commands';

export type BillRecord = Bill;
export type QuoteRecord = SettlementQuote;
export type BoardStationRecord = BoardStation;
export type StationTypeRecord = StationType;
export type TariffModeRecord = TariffMode;
export type ProductRecord = Product;
export type CategoryRecord = ProductCategory;
export type ServiceRecord = Service;

/** A bill as the board shows it: the program's figures plus the time since they were taken. */
export interface LiveBill extends Bill {
  livePlaySeconds: number;
  livePlayAmount: number;
  liveRemaining: number | null;
  liveTotal: number;
  alarm: 'none' | 'ok' | 'warning' | 'expired';
  alarmKey?: string;
}

export interface LiveStationRecord extends BoardStation {
  live: LiveBill | null;
}
