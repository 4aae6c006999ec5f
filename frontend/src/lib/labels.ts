// Persian labels of the vocabularies the program stores as plain words.

export const PAYMENT_METHOD_LABELS: Record<string, string> = {
  cash: 'نقد',
  card: 'کارت‌خوان',
  wallet: 'کیف پول'
};

export const WALLET_KIND_LABELS: Record<string, string> = {
  charge: 'شارژ',
  gift: 'شارژ هدیه',
  payment: 'پرداخت صورت‌حساب',
  debt: 'بدهی',
  refund: 'برگشت'
};

export const SESSION_STATUS_LABELS: Record<string, string> = {
  running: 'در حال بازی',
  paused: 'متوقف موقت',
  stopped: 'پایان‌یافته',
  settled: 'تسویه‌شده',
  cancelled: 'لغوشده'
};

export const DEFAULT_CLUB_NAME = 'تالی هاب';
