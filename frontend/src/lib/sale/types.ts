// The records the sale widgets and bill dialogs read, key for key as the program writes them.

export interface BillCustomer {
  id: number;
  code: number;
  name: string;
  balance: number;
}

export interface BillSegment {
  id: number;
  stationId: number;
  stationName: string;
  tariffModeId: number | null;
  modeName: string;
  hourlyPrice: number;
  specialHourlyPrice: number;
  startedAt: number;
  endedAt: number | null;
}

export interface BillItem {
  id: number;
  kind: 'product' | 'service';
  productId: number | null;
  serviceId: number | null;
  name: string;
  unitPrice: number;
  quantity: number;
  createdAt: number;
}

export interface BillPayment {
  id: number;
  method: string;
  amount: number;
  createdAt: number;
}

export interface BillRental {
  days: number;
  dailyPrice: number;
  dueAt: number;
  chargedDays: number;
  lateSeconds: number;
  depositAmount: number;
  depositMethod: string | null;
  depositNote: string;
  depositApplied: number;
}

export interface BillRecord {
  id: number;
  kind: string;
  stationId: number | null;
  customer: BillCustomer | null;
  status: string;
  limitKind: string;
  limitValue: number | null;
  note: string;
  startedAt: number;
  stoppedAt: number | null;
  settledAt: number | null;
  modeId: number | null;
  modeName: string;
  playSeconds: number;
  playAmount: number;
  currentRate: number;
  remainingSeconds: number | null;
  overtimeAmount: number;
  productsAmount: number;
  servicesAmount: number;
  rentalAmount: number;
  discountAmount: number;
  roundingAmount: number;
  totalAmount: number;
  debtAmount: number;
  paidAmount: number;
  rental: BillRental | null;
  segments: BillSegment[];
  items: BillItem[];
  payments: BillPayment[];
  computedAt: number;
}

export interface QuoteRecord {
  session: BillRecord;
  levelName: string | null;
  levelDiscountPercent: number;
  birthMonth: number | null;
  birthdayDiscountPercent: number;
  roundingStep: number;
  roundingMode: string;
}

/** A bill as the board shows it: the program's figures plus the time since they were taken. */
export interface LiveBill extends BillRecord {
  livePlaySeconds: number;
  livePlayAmount: number;
  liveRemaining: number | null;
  liveTotal: number;
  alarm: 'none' | 'ok' | 'warning' | 'expired';
  alarmKey?: string;
}

export interface BoardStationRecord {
  id: number;
  number: number;
  name: string;
  stationTypeId: number;
  typeName: string;
  icon: string;
  rentalDailyPrice: number;
  session: BillRecord | null;
}

export interface LiveStationRecord extends BoardStationRecord {
  live: LiveBill | null;
}

export interface TariffModeRecord {
  id: number | null;
  name: string;
  hourlyPrice: number;
  specialHourlyPrice: number;
}

export interface StationTypeRecord {
  id: number | null;
  name: string;
  icon: string;
  specialEnabled: boolean;
  specialStartMinute: number;
  specialEndMinute: number;
  modes: TariffModeRecord[];
  rentalDailyPrice: number;
  stationCount: number;
}

export interface ProductRecord {
  id: number | null;
  code: number;
  name: string;
  categoryId: number | null;
  costPrice: number;
  salePrice: number;
  stock: number;
  note: string;
}

export interface CategoryRecord {
  id: number | null;
  name: string;
}

export interface ServiceRecord {
  id: number | null;
  name: string;
  price: number;
}
