// Every record exchanged with the program, key for key as its writer or reader in the back end
// has it (a check compares the key lists, so the two sides cannot drift). Money is whole toman,
// times are Unix seconds, durations seconds.

export type SessionStatus = 'running' | 'paused' | 'stopped' | 'settled' | 'cancelled';
export type LimitKind = 'open' | 'duration' | 'amount';
export type BillKind = 'play' | 'rental';
export type ItemKind = 'product' | 'service';
export type PaymentMethod = 'cash' | 'card' | 'wallet';
/** A deposit or a wallet charge is taken in cash or by card, never from the wallet. */
export type CashOrCard = 'cash' | 'card';
export type WalletKind = 'charge' | 'gift' | 'payment' | 'debt' | 'refund';

// --- bills ---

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
  kind: ItemKind;
  productId: number | null;
  serviceId: number | null;
  name: string;
  unitPrice: number;
  quantity: number;
  createdAt: number;
}

export interface BillPayment {
  id: number;
  method: PaymentMethod;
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
  depositMethod: CashOrCard | null;
  depositNote: string;
  depositApplied: number;
}

export interface Bill {
  id: number;
  kind: BillKind;
  stationId: number | null;
  customer: BillCustomer | null;
  status: SessionStatus;
  limitKind: LimitKind;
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

export interface BoardStation {
  id: number;
  number: number;
  name: string;
  stationTypeId: number;
  typeName: string;
  icon: string;
  rentalDailyPrice: number;
  session: Bill | null;
  /** The open bill the program could not compute; `session` is then null. */
  sessionError: BoardSessionError | null;
}

export interface BoardSessionError {
  sessionId: number;
  /** Names the bill and its station and says what to do. */
  message: string;
}

export interface Board {
  stations: BoardStation[];
  todayTotal: number;
  todayCount: number;
  now: number;
}

export interface SettlementQuote {
  session: Bill;
  levelName: string | null;
  levelDiscountPercent: number;
  birthMonth: number | null;
  birthdayDiscountPercent: number;
  roundingStep: number;
  roundingMode: string;
}

export interface SessionHistoryRow {
  id: number;
  kind: string;
  stationId: number | null;
  stationNames: string;
  modeNames: string;
  customerId: number | null;
  customerName: string | null;
  status: SessionStatus;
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

// --- what the bill commands take ---

export interface StartInput {
  stationId: number;
  modeId: number;
  limitKind: LimitKind;
  limitValue?: number | null;
  customerId?: number | null;
  note?: string;
}

export interface RentalInput {
  stationId: number;
  customerId: number;
  days: number;
  note?: string;
  depositAmount?: number;
  depositMethod?: CashOrCard | null;
  depositNote?: string;
  /** null or absent: the station's (or its type's) daily price. */
  dailyPrice?: number | null;
}

export interface ItemInput {
  kind: ItemKind;
  /** The product's or the service's id. */
  refId: number;
  quantity: number;
}

export interface PaymentInput {
  method: PaymentMethod;
  amount: number;
}

export interface SettleInput {
  payments: PaymentInput[];
  discountAmount: number;
  applyRounding: boolean;
  leaveDebt: boolean;
  depositApplied?: number;
  waiveOvertime?: boolean;
}

export interface CounterSaleInput {
  customerId?: number | null;
  note?: string;
  items: ItemInput[];
  settle: SettleInput;
}

// --- venue records (one shape for the list and the save) ---

export interface TariffMode {
  id: number | null;
  name: string;
  hourlyPrice: number;
  specialHourlyPrice: number;
}

export interface StationType {
  id: number | null;
  name: string;
  icon: string;
  specialEnabled: boolean;
  specialStartMinute: number;
  specialEndMinute: number;
  modes: TariffMode[];
  rentalDailyPrice: number;
  /** Written by the list; ignored on save. */
  stationCount: number;
}

export interface Station {
  id: number | null;
  number: number;
  name: string;
  stationTypeId: number;
  /** null: the station type's daily price. */
  rentalDailyPrice: number | null;
}

export interface ProductCategory {
  id: number | null;
  name: string;
}

export interface Product {
  id: number | null;
  code: number;
  name: string;
  categoryId: number | null;
  costPrice: number;
  salePrice: number;
  stock: number;
  note: string;
  /** Figures of the list; ignored on save. */
  soldQuantity: number;
  profit: number;
}

export interface Service {
  id: number | null;
  name: string;
  price: number;
}

export interface Customer {
  id: number | null;
  code: number;
  firstName: string;
  lastName: string;
  phone: string;
  birthYear: number | null;
  birthMonth: number | null;
  birthDay: number | null;
  note: string;
  address: string;
  /** Figures of the list; ignored on save. */
  balance: number;
  playedSeconds: number;
  sessionsCount: number;
  lastVisitAt: number | null;
  levelName: string | null;
  levelDiscountPercent: number;
}

export interface CustomerLevel {
  /** Ignored on save: the whole list is replaced. */
  id: number | null;
  name: string;
  minHours: number;
  discountPercent: number;
}

export interface WalletTransaction {
  id: number;
  /** Signed: a charge adds, a payment takes away. */
  amount: number;
  kind: WalletKind;
  method: CashOrCard | null;
  sessionId: number | null;
  note: string;
  createdAt: number;
}

// --- back office ---

export interface Expense {
  id: number | null;
  title: string;
  category: string;
  amount: number;
  spentAt: number;
  note: string;
  seriesId: number | null;
  remind: boolean;
  reminderDismissedAt: number | null;
}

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
  kind: ItemKind;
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
  /** Distinct bills over all stations: a bill moved between stations is one bill. */
  stationBills: number;
  activeStations: number;
  spans: PlaySpan[];
  walletCredit: number;
  debtors: Debtor[];
}

export interface StationUsageTotal {
  stationId: number;
  stationName: string;
  seconds: number;
  sessions: number;
}

// --- settings and backups ---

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

export interface ClubData {
  clubName: string;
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

export interface BackupHistoryEntry {
  id: number;
  destination: string;
  createdAt: number;
  success: boolean;
  message: string;
}
