// The start dialog's figures and its checks before any call.

export type LimitKind = 'open' | 'duration' | 'amount';

/** Minutes an amount buys at an hourly price; null when there is nothing to show. */
export function amountEstimateMinutes(amount: number, hourlyPrice: number): number | null {
  if (hourlyPrice <= 0) return null;
  const minutes = Math.floor((amount * 60) / hourlyPrice);
  return minutes > 0 ? minutes : null;
}

export interface PrepayInputs {
  kind: 'play' | 'rental';
  limitKind: LimitKind;
  hourlyPrice: number;
  minutes: number;
  amount: number;
  rentalTotal: number;
}

/** The prepayment written into the field whenever one of its inputs changes. */
export function prepaySuggestion(p: PrepayInputs): number {
  if (p.kind === 'rental') return p.rentalTotal;
  if (p.limitKind === 'duration') return Math.round((p.hourlyPrice * p.minutes) / 60);
  if (p.limitKind === 'amount') return p.amount;
  return 0;
}

/** The limit sent with a play bill: seconds, toman, or none. */
export function limitValueOf(kind: LimitKind, minutes: number, amount: number): number | null {
  if (kind === 'duration') return minutes * 60;
  if (kind === 'amount') return amount;
  return null;
}

/** Preset label: under an hour the minutes and a prime, else hours and "ساعت". */
export function minutePresetLabel(minutes: number): string {
  return minutes < 60 ? `${minutes}′` : `${minutes / 60} ساعت`;
}

export const MINUTE_PRESETS = [30, 60, 90, 120, 180];
export const DAY_PRESETS = [
  { days: 1, label: '1 روز' },
  { days: 2, label: '2 روز' },
  { days: 3, label: '3 روز' },
  { days: 7, label: 'یک هفته' }
];

export const NO_TARIFF = 'برای این نوع ایستگاه تعرفه‌ای تعریف نشده است.';
export const NO_MINUTES = 'مدت بازی را وارد کنید.';
export const NO_AMOUNT = 'مبلغ بازی را وارد کنید.';
export const WALLET_NEEDS_CUSTOMER = 'برای پرداخت از کیف پول، مشتری را انتخاب کنید.';

export interface PlayForm {
  modeId: number | null;
  limitKind: LimitKind;
  minutes: number | null;
  amount: number;
  prepay: boolean;
  prepayMethod: string;
  customerId: number | null;
}

/** Why a play bill cannot be started as filled in, or null. */
export function playRefusal(f: PlayForm): string | null {
  if (f.modeId == null) return NO_TARIFF;
  const value = limitValueOf(f.limitKind, f.minutes ?? 0, f.amount);
  if (f.limitKind === 'duration' && !value) return NO_MINUTES;
  if (f.limitKind === 'amount' && !value) return NO_AMOUNT;
  if (f.prepay && f.prepayMethod === 'wallet' && f.customerId == null) return WALLET_NEEDS_CUSTOMER;
  return null;
}

export const RENTER_MISSING =
  'دستگاه از کلوپ بیرون می‌رود؛ مشتری را انتخاب کنید یا مشتری جدید ثبت کنید.';
export const RENTER_NAME_PHONE = 'نام و موبایل کرایه‌گیرنده را وارد کنید.';
export const RENTER_ADDRESS = 'آدرس منزل کرایه‌گیرنده را وارد کنید.';
export const RENTAL_DAYS = 'مدت کرایه را بین 1 تا 60 روز وارد کنید.';
export const RENTAL_NO_PRICE =
  'کرایه بیرون‌بر این دستگاه در تنظیمات › ایستگاه‌ها و تعرفه‌ها تعیین نشده است.';

export interface RentalForm {
  renterMode: 'existing' | 'new';
  customerId: number | null;
  firstName: string;
  phone: string;
  /** The new renter's address, or the field of the chosen customer. */
  address: string;
  days: number | null;
  dailyPrice: number;
  prepay: boolean;
  prepayMethod: string;
}

export function rentalRefusal(f: RentalForm): string | null {
  if (f.renterMode === 'existing' && f.customerId == null) return RENTER_MISSING;
  if (f.renterMode === 'new' && (f.firstName.trim() === '' || f.phone.trim() === '')) {
    return RENTER_NAME_PHONE;
  }
  if (f.address.trim() === '') return RENTER_ADDRESS;
  const days = Math.max(0, f.days ?? 0);
  if (days < 1 || days > 60) return RENTAL_DAYS;
  if (f.dailyPrice <= 0) return RENTAL_NO_PRICE;
  return null;
}

/** What identifies a new renter as typed: the same entries are the same person. */
export function renterKey(f: {
  firstName: string;
  lastName: string;
  phone: string;
  newAddress: string;
}): string {
  return JSON.stringify([
    f.firstName.trim(),
    f.lastName.trim(),
    f.phone.trim(),
    f.newAddress.trim()
  ]);
}

/** Everything the start dialog's form holds. */
export interface StartForm {
  kind: 'play' | 'rental';
  customerId: number | null;
  modeId: number | null;
  limitKind: LimitKind;
  minutes: number | null;
  amount: number;
  note: string;
  prepay: boolean;
  prepayMethod: 'cash' | 'card' | 'wallet';
  prepayAmount: number;
  renterMode: 'existing' | 'new';
  firstName: string;
  lastName: string;
  phone: string;
  newAddress: string;
  /** The address field shown for a chosen customer. */
  address: string;
  days: number | null;
  depositAmount: number;
  depositMethod: 'cash' | 'card';
  depositNote: string;
}

/**
 * Whether the start form holds a choice closing would drop (typing the dialog sees itself):
 * another kind, limit, tariff, customer, renter mode, days, method or prepayment switch than
 * the form opened with. What the form writes by itself (the suggested prepayment, the chosen
 * customer's address) is no choice.
 */
export function startHeld(
  form: StartForm,
  opened: { prepay: boolean; firstModeId: number | null }
): boolean {
  return (
    form.kind !== 'play' ||
    form.limitKind !== 'open' ||
    (opened.firstModeId !== null && form.modeId !== opened.firstModeId) ||
    form.customerId !== null ||
    form.renterMode !== 'existing' ||
    form.days !== 1 ||
    form.prepay !== opened.prepay ||
    form.prepayMethod !== 'cash' ||
    form.depositMethod !== 'cash'
  );
}

export function startForm(prepayByDefault: boolean): StartForm {
  return {
    kind: 'play',
    customerId: null,
    modeId: null,
    limitKind: 'open',
    minutes: 60,
    amount: 0,
    note: '',
    prepay: prepayByDefault,
    prepayMethod: 'cash',
    prepayAmount: 0,
    renterMode: 'existing',
    firstName: '',
    lastName: '',
    phone: '',
    newAddress: '',
    address: '',
    days: 1,
    depositAmount: 0,
    depositMethod: 'cash',
    depositNote: ''
  };
}
