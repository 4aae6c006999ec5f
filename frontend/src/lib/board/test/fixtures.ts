// Small board records for the tests: a running play bill unless the overrides say otherwise.
import type { Bill, BillRental, BoardStation } from '../types';

export function bill(over: Partial<Bill> = {}): Bill {
  return {
    id: 1,
    kind: 'play',
    stationId: 1,
    customer: null,
    status: 'running',
    limitKind: 'open',
    limitValue: null,
    note: '',
    startedAt: 0,
    stoppedAt: null,
    settledAt: null,
    modeId: 1,
    modeName: 'عادی',
    playSeconds: 0,
    playAmount: 0,
    currentRate: 0,
    remainingSeconds: null,
    overtimeAmount: 0,
    productsAmount: 0,
    servicesAmount: 0,
    rentalAmount: 0,
    discountAmount: 0,
    roundingAmount: 0,
    totalAmount: 0,
    debtAmount: 0,
    paidAmount: 0,
    rental: null,
    segments: [],
    items: [],
    payments: [],
    computedAt: 1000,
    ...over
  };
}

export function rental(r: Partial<BillRental> = {}, over: Partial<Bill> = {}): Bill {
  return bill({
    kind: 'rental',
    modeName: '',
    rental: {
      days: 1,
      dailyPrice: 100000,
      dueAt: 1000,
      chargedDays: 1,
      lateSeconds: 0,
      depositAmount: 0,
      depositMethod: null,
      depositNote: '',
      depositApplied: 0,
      ...r
    },
    rentalAmount: 100000,
    ...over
  });
}

export function station(session: Bill | null, over: Partial<BoardStation> = {}): BoardStation {
  return {
    id: session?.stationId ?? 1,
    number: 1,
    name: 'PS5 1',
    stationTypeId: 1,
    typeName: 'PS5',
    icon: 'gamepad',
    rentalDailyPrice: 0,
    session,
    sessionError: null,
    ...over
  };
}
