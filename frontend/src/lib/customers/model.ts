// The customers page's rules: summary cards, the filtered table and its cells, the edit
// form's record, the wallet-charge proposal and the history's lines.
import type { Customer, SessionHistoryRow, WalletTransaction } from '$lib/commands';
import {
  formatHoursMinutes,
  formatNumber,
  parseWholeNumber,
  persianList,
  signedFigure
} from '$lib/format';
import { PAYMENT_METHOD_LABELS, WALLET_KIND_LABELS } from '$lib/labels';
import { customerSearch } from '$lib/stores/catalog';

export { customerSearch };

export type CustomerRecord = Customer;
export type WalletRow = WalletTransaction;
export type HistoryRow = Pick<
  SessionHistoryRow,
  'id' | 'stationNames' | 'status' | 'startedAt' | 'playSeconds' | 'totalAmount' | 'debtAmount'
>;

export type CustomerFilter = 'all' | 'debtors' | 'birthday';

export const FILTERS: { value: CustomerFilter; label: string }[] = [
  { value: 'all', label: 'همه' },
  { value: 'debtors', label: 'بدهکاران' },
  { value: 'birthday', label: 'تولد این ماه' }
];

// Credit and debt of many customers run past 2^53: they are summed exactly.
export interface Summary {
  count: number;
  credit: bigint;
  debt: bigint;
  birthdays: number;
}

export function customerSummary(list: CustomerRecord[], month: number): Summary {
  let credit = 0n;
  let debt = 0n;
  let birthdays = 0;
  for (const c of list) {
    const b = BigInt(c.balance ?? 0);
    if (b > 0n) credit += b;
    else debt -= b;
    if (c.birthMonth === month) birthdays++;
  }
  return { count: list.length, credit, debt, birthdays };
}

/** The table's rows of the search's matches: all, the debtors, or this month's birthdays. */
export function filterCustomers<C extends CustomerRecord>(
  found: C[],
  filter: CustomerFilter,
  month: number
): C[] {
  if (filter === 'debtors') return found.filter((c) => (c.balance ?? 0) < 0);
  if (filter === 'birthday') return found.filter((c) => c.birthMonth === month);
  return found;
}

export function visibleCustomers<C extends CustomerRecord>(
  list: C[],
  query: string,
  filter: CustomerFilter,
  month: number
): C[] {
  return filterCustomers(customerSearch(list)(query), filter, month);
}

export const emptyTableText = (total: number) =>
  total > 0 ? 'مشتری‌ای با این مشخصات پیدا نشد.' : 'هنوز مشتری‌ای ثبت نشده است.';

export const fullName = (c: Pick<CustomerRecord, 'firstName' | 'lastName'>) =>
  `${c.firstName ?? ''} ${c.lastName ?? ''}`.trim();

export function birthText(c: CustomerRecord): string {
  if (c.birthMonth == null) return '—';
  const part = (v: number | null | undefined) => (v == null ? '—' : String(v));
  return `${part(c.birthYear)}/${c.birthMonth}/${part(c.birthDay)}`;
}

export const playText = (c: CustomerRecord) =>
  `${formatHoursMinutes(c.playedSeconds ?? 0)} (${c.sessionsCount ?? 0} بار)`;

export const levelText = (c: CustomerRecord) =>
  c.levelName ? `${c.levelName} · ${c.levelDiscountPercent ?? 0}٪` : '—';

/** Colour class of a signed amount: red below zero, green above. */
export const amountTone = (amount: number) =>
  amount < 0 ? 'text-down' : amount > 0 ? 'text-up' : '';

// --- edit form ---

export interface EditForm {
  record: Customer;
  codeText: string;
  yearText: string;
  monthText: string;
  dayText: string;
}

/** The figures of the list go too; the program ignores them on save. */
export const newCustomer = (): Customer => ({
  id: null,
  code: 0,
  firstName: '',
  lastName: '',
  phone: '',
  birthYear: null,
  birthMonth: null,
  birthDay: null,
  note: '',
  address: '',
  balance: 0,
  playedSeconds: 0,
  sessionsCount: 0,
  lastVisitAt: null,
  levelName: null,
  levelDiscountPercent: 0
});

const partText = (v: number | null | undefined) => (v ? String(v) : '');

export function openEditForm(c: CustomerRecord | null): EditForm {
  const record = c ? { ...c } : newCustomer();
  return {
    record,
    codeText: partText(record.code),
    yearText: partText(record.birthYear),
    monthText: partText(record.birthMonth),
    dayText: partText(record.birthDay)
  };
}

/** Empty code asks the program for the next one; a birth part of 0 is none. */
export function customerSaveInput(f: EditForm): CustomerRecord {
  const part = (t: string) => parseWholeNumber(t) || null;
  return {
    ...f.record,
    code: parseWholeNumber(f.codeText),
    birthYear: part(f.yearText),
    birthMonth: part(f.monthText),
    birthDay: part(f.dayText)
  };
}

// --- wallet charge ---

export type PaymentMethod = 'cash' | 'card';

export const METHODS: { value: PaymentMethod; label: string }[] = [
  { value: 'cash', label: PAYMENT_METHOD_LABELS.cash },
  { value: 'card', label: PAYMENT_METHOD_LABELS.card }
];

/** A debt is proposed for payment; credit proposes nothing. */
export const proposedCharge = (balance: number) => Math.max(0, -balance);

export const canCharge = (amount: number, gift: number) => amount + gift > 0;

export const balanceAfter = (balance: number, amount: number, gift: number) =>
  balance + amount + gift;

export const chargedToast = (balance: number) =>
  `کیف پول شارژ شد؛ موجودی جدید ${formatNumber(balance)} تومان`;

// --- removal ---

/**
 * What the removal's confirmation says of a wallet that is not settled: the program keeps such
 * a customer, and the debt or credit would otherwise go unmentioned until the refusal.
 */
export function removalWarning(balance: number): string | undefined {
  if (balance === 0) return undefined;
  const amount = `${formatNumber(Math.abs(balance))} تومان`;
  return balance < 0
    ? `این مشتری ${amount} بدهی دارد؛ پیش از حذف، حسابش را تسویه کنید.`
    : `این مشتری ${amount} موجودی در کیف پول دارد؛ پیش از حذف، حسابش را تسویه کنید.`;
}

// --- history ---

/** Every bill up to a day past now, so one opened a moment ago is not cut by the clock. */
export const historyPeriod = (nowMs: number) => ({
  from: 0,
  to: Math.floor(nowMs / 1000) + 86400
});

export function billStatus(row: { status: string; debtAmount: number }): string {
  if (row.status === 'cancelled') return 'لغو';
  if (row.debtAmount > 0) return `بدهی ${formatNumber(row.debtAmount)}`;
  return 'تسویه';
}

export const billStation = (row: Pick<HistoryRow, 'stationNames'>) =>
  row.stationNames === '' ? 'فروش بوفه' : persianList(row.stationNames);

export function walletLine(row: { kind: string; method: string | null; note: string }): string {
  let text = WALLET_KIND_LABELS[row.kind] ?? row.kind;
  if (row.method) text += ` (${PAYMENT_METHOD_LABELS[row.method] ?? row.method})`;
  if (row.note) text += ` — ${row.note}`;
  return text;
}

export const signedAmount = (amount: number) => signedFigure(amount, { plus: true });
