// Record shapes exchanged with the program. The pages that own each record refine
// these; the shared code only relies on the fields named here.

export type JsonRecord = Record<string, unknown>;

export interface Customer {
  id: number | null;
  code: number;
  firstName: string;
  lastName: string;
  phone: string;
  birthYear?: number | null;
  birthMonth?: number | null;
  birthDay?: number | null;
  note?: string;
  address?: string;
  balance?: number;
  playedSeconds?: number;
  sessionsCount?: number;
  lastVisitAt?: number | null;
  levelName?: string | null;
  levelDiscountPercent?: number;
}

export interface Expense extends JsonRecord {
  id: number | null;
  title: string;
  amount: number;
  spentAt: number;
}

export interface GameSettings {
  roundingStep: number;
  roundingMode: string;
  warningMinutes: number;
  alarmTone: string;
  alarmVoice: string;
  alarmRepeat: number;
  alarmVolume: number;
  birthdayDiscountPercent: number;
  prepayByDefault: boolean;
  rentalGraceMinutes: number;
}

export interface SessionDetails {
  customerId?: number | null;
  note: string;
  limitKind: string;
  limitValue?: number | null;
}

export interface PasswordStatus {
  hasPassword: boolean;
}

export interface BackupSetting {
  destination: string;
}

export interface BackupResult {
  success: boolean;
  message: string;
  destination: string;
}

export type Board = JsonRecord;
export type Bill = JsonRecord;
export type SettlementQuote = JsonRecord;
export type SessionHistoryRow = JsonRecord;
export type StationType = JsonRecord;
export type Station = JsonRecord;
export type Service = JsonRecord;
export type ProductCategory = JsonRecord;
export type Product = JsonRecord;
export type CustomerLevel = JsonRecord;
export type WalletTransaction = JsonRecord;
export type StartInput = JsonRecord;
export type RentalInput = JsonRecord;
export type ItemInput = JsonRecord;
export type PaymentInput = JsonRecord;
export type SettleInput = JsonRecord;
export type CounterSaleInput = JsonRecord;
export type FinanceRows = JsonRecord;
export type ReportDetails = JsonRecord;
export type BackupHistoryEntry = JsonRecord;
