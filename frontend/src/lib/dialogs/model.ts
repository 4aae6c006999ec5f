// The station dialog's form and what its save, extension and transfer send.
import { formatNumber } from '$lib/format';
import type { LimitKind } from '$lib/sale/start';
import type {
  BillRecord,
  LiveStationRecord,
  StationTypeRecord,
  TariffModeRecord
} from '$lib/sale/types';

export interface DetailsForm {
  customerId: number | null;
  note: string;
  limitKind: LimitKind;
  totalMinutes: number | null;
  totalAmount: number;
}

/** The form as the bill first shows it. */
export function detailsForm(bill: BillRecord): DetailsForm {
  const kind = (
    ['open', 'duration', 'amount'].includes(bill.limitKind) ? bill.limitKind : 'open'
  ) as LimitKind;
  return {
    customerId: bill.customer?.id ?? null,
    note: bill.note,
    limitKind: kind,
    totalMinutes:
      kind === 'duration' && bill.limitValue != null ? Math.round(bill.limitValue / 60) : 60,
    totalAmount: kind === 'amount' && bill.limitValue != null ? bill.limitValue : 0
  };
}

export interface Extension {
  minutes?: number;
  amount?: number;
}

/**
 * A save, or an extension on top of what the fields hold: the new totals go back into the
 * fields and the details are what `update_session_details` sends.
 */
export function extendDetails(form: DetailsForm, ext: Extension = {}) {
  const totalMinutes = (form.totalMinutes ?? 0) + (ext.minutes ?? 0);
  const totalAmount = form.totalAmount + (ext.amount ?? 0);
  const limitValue =
    form.limitKind === 'duration'
      ? totalMinutes * 60
      : form.limitKind === 'amount'
        ? totalAmount
        : null;
  return {
    totals: { totalMinutes, totalAmount },
    details: {
      customerId: form.customerId,
      note: form.note,
      limitKind: form.limitKind,
      limitValue
    }
  };
}

/**
 * What an extension's toast says. On the bill's own kind of limit it extends the play; on
 * another kind (the choice switched to an amount over a duration limit, say) the press sets a
 * new limit of that kind, and the toast names it rather than claiming an extension.
 */
export function extensionToast(
  bill: BillRecord,
  details: { limitKind: LimitKind; limitValue: number | null }
): string {
  if (details.limitKind === detailsForm(bill).limitKind) return 'زمان بازی تمدید شد';
  const value = details.limitValue ?? 0;
  return details.limitKind === 'amount'
    ? `نوع بازی به «مبلغ مشخص» تغییر کرد؛ کل مبلغ ${formatNumber(value)} تومان`
    : `نوع بازی به «زمان مشخص» تغییر کرد؛ کل زمان ${formatNumber(value / 60)} دقیقه`;
}

/**
 * The limit field holds no number the program can take (a refused or empty minutes entry, an
 * amount past what a whole number holds): a save or an extension would store a wrong limit.
 */
export function limitEntryRefused(form: DetailsForm): boolean {
  if (form.limitKind === 'duration') return form.totalMinutes == null;
  if (form.limitKind === 'amount') return !Number.isSafeInteger(form.totalAmount);
  return false;
}

/** Whether the form holds a change the bill does not have yet (closing it then asks first). */
export function detailsChanged(form: DetailsForm, bill: BillRecord): boolean {
  const { details } = extendDetails(form);
  const kind = detailsForm(bill).limitKind;
  return (
    details.customerId !== (bill.customer?.id ?? null) ||
    details.note.trim() !== (bill.note ?? '').trim() ||
    details.limitKind !== kind ||
    (kind !== 'open' && details.limitValue !== bill.limitValue)
  );
}

export const MINUTE_EXTENSIONS = [15, 30, 60];
export const AMOUNT_EXTENSIONS = [20000, 50000, 100000];

export function freeStations(stations: LiveStationRecord[]) {
  // A bill the program could not compute still holds its station.
  return stations.filter((s) => s.session == null && s.sessionError == null);
}

export function stationLabel(s: { number: number; name: string }): string {
  return `#${s.number} ${s.name}`;
}

export function modesOf(types: StationTypeRecord[], typeId: number | null | undefined) {
  return (types.find((t) => t.id === typeId)?.modes ?? []).filter(
    (m): m is TariffModeRecord & { id: number } => m.id != null
  );
}

/** Keeps the chosen tariff if the target has it, else the same name as the bill's, else the first. */
export function transferMode(
  modes: (TariffModeRecord & { id: number })[],
  chosen: number | null,
  currentName: string
): number | null {
  if (chosen != null && modes.some((m) => m.id === chosen)) return chosen;
  return (modes.find((m) => m.name === currentName) ?? modes[0])?.id ?? null;
}

/**
 * The side figure of the header: time to due or lateness, remaining time, or play time. A
 * returned rental stays where it was at the return, as its board card does: it is charged by
 * `stoppedAt`.
 */
export function headerClock(
  bill: {
    kind: string;
    status?: string;
    stoppedAt?: number | null;
    rental: { dueAt: number } | null;
    liveRemaining: number | null;
    livePlaySeconds: number;
  },
  clock: number
): { label: string; seconds: number; late: boolean } {
  if (bill.kind === 'rental' && bill.rental) {
    const end = bill.status === 'stopped' && bill.stoppedAt != null ? bill.stoppedAt : clock;
    const d = bill.rental.dueAt - end;
    return d >= 0
      ? { label: 'تا تحویل', seconds: d, late: false }
      : { label: 'تأخیر', seconds: -d, late: true };
  }
  if (bill.liveRemaining != null) {
    return {
      label: 'زمان باقی‌مانده',
      seconds: Math.abs(bill.liveRemaining),
      late: bill.liveRemaining < 0
    };
  }
  return { label: 'مدت بازی', seconds: bill.livePlaySeconds, late: false };
}
