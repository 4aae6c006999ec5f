// The board reply as the program writes it (only what the board and its dialogs read).
export interface BillCustomer {
  id: number;
  code: number;
  name: string;
  balance: number;
}

export interface BillItem {
  id: number;
  kind: string;
  productId: number | null;
  serviceId: number | null;
  name: string;
  unitPrice: number;
  quantity: number;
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

export interface Bill {
  id: number;
  kind: string;
  stationId: number | null;
  customer: BillCustomer | null;
  status: string;
  limitKind: string;
  limitValue: number | null;
  stoppedAt: number | null;
  modeName: string;
  playSeconds: number;
  playAmount: number;
  currentRate: number;
  remainingSeconds: number | null;
  productsAmount: number;
  servicesAmount: number;
  rentalAmount: number;
  rental: BillRental | null;
  items: BillItem[];
  computedAt: number;
}

export interface BoardStation {
  id: number;
  number: number;
  name: string;
  stationTypeId: number;
  typeName: string;
  icon: string;
  rentalDailyPrice: number;
  session: Bill | null;
}

export interface Board {
  stations: BoardStation[];
  todayTotal: number;
  todayCount: number;
  now: number;
}

export type { GameSettings } from '$lib/commands';
