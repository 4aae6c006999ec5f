import { describe, expect, it } from 'vitest';
import {
  detailsChanged,
  detailsForm,
  extendDetails,
  extensionToast,
  headerClock,
  limitEntryRefused,
  transferMode
} from './model';
import type { BillRecord } from '$lib/sale/types';

const bill = (limitKind: string, limitValue: number | null) =>
  ({ customer: { id: 4 }, note: 'فیفا', limitKind, limitValue }) as unknown as BillRecord;

describe('station dialog', () => {
  it.each([
    // +30′ on a 60-minute limit sends 5400 s; with the field edited to 90 first, 7200 s.
    { b: bill('duration', 3600), edit: {}, ext: { minutes: 30 }, value: 5400, minutes: 90 },
    {
      b: bill('duration', 3600),
      edit: { totalMinutes: 90 },
      ext: { minutes: 30 },
      value: 7200,
      minutes: 120
    },
    { b: bill('amount', 50000), edit: {}, ext: { amount: 20000 }, value: 70000, minutes: 60 },
    { b: bill('open', null), edit: {}, ext: {}, value: null, minutes: 60 },
    {
      b: bill('duration', 3600),
      edit: { limitKind: 'open' },
      ext: { minutes: 15 },
      value: null,
      minutes: 75
    }
  ] as const)(
    'limit $b.limitKind $b.limitValue, extension $ext',
    ({ b, edit, ext, value, minutes }) => {
      const form = { ...detailsForm(b), ...edit };
      const { totals, details } = extendDetails(form, ext);
      expect(details).toEqual({
        customerId: 4,
        note: 'فیفا',
        limitKind: form.limitKind,
        limitValue: value
      });
      expect(totals.totalMinutes).toBe(minutes);
    }
  );

  it.each([
    { b: bill('duration', 3600), kind: 'duration', value: 4500, toast: 'زمان بازی تمدید شد' },
    { b: bill('amount', 50000), kind: 'amount', value: 70000, toast: 'زمان بازی تمدید شد' },
    // The choice switched over a 60-minute limit: the press sets a limit of the other kind.
    {
      b: bill('duration', 3600),
      kind: 'amount',
      value: 20000,
      toast: 'نوع بازی به «مبلغ مشخص» تغییر کرد؛ کل مبلغ 20,000 تومان'
    },
    {
      b: bill('open', null),
      kind: 'duration',
      value: 4500,
      toast: 'نوع بازی به «زمان مشخص» تغییر کرد؛ کل زمان 75 دقیقه'
    }
  ] as const)(
    'an extension to $kind $value on $b.limitKind says $toast',
    ({ b, kind, value, toast }) => {
      expect(extensionToast(b, { limitKind: kind, limitValue: value })).toBe(toast);
    }
  );

  it.each([
    { edit: { limitKind: 'duration', totalMinutes: null }, refused: true },
    { edit: { limitKind: 'duration', totalMinutes: 0 }, refused: false },
    { edit: { limitKind: 'amount', totalAmount: 1e20 }, refused: true },
    { edit: { limitKind: 'amount', totalAmount: 0 }, refused: false },
    // The minutes field is not shown for another limit kind, so what it held does not count.
    { edit: { limitKind: 'amount', totalMinutes: null, totalAmount: 50000 }, refused: false },
    { edit: { limitKind: 'open', totalMinutes: null }, refused: false }
  ] as const)('limit entry $edit refused: $refused', ({ edit, refused }) => {
    expect(limitEntryRefused({ ...detailsForm(bill('duration', 3600)), ...edit })).toBe(refused);
  });

  it.each([
    { b: bill('duration', 3600), edit: {}, changed: false },
    // The program trims the note it stores.
    { b: bill('duration', 3600), edit: { note: ' فیفا ' }, changed: false },
    { b: bill('duration', 3600), edit: { note: 'پس' }, changed: true },
    { b: bill('duration', 3600), edit: { totalMinutes: 90 }, changed: true },
    { b: bill('duration', 3600), edit: { totalMinutes: null }, changed: true },
    { b: bill('duration', 3600), edit: { customerId: null }, changed: true },
    { b: bill('duration', 3600), edit: { limitKind: 'open' }, changed: true },
    // Open play: the minutes field's 60 is no limit, so it is no change.
    { b: bill('open', null), edit: { totalMinutes: 45 }, changed: false },
    { b: bill('amount', 50000), edit: { totalAmount: 70000 }, changed: true }
  ] as const)('detailsChanged with $edit on $b.limitKind', ({ b, edit, changed }) => {
    expect(detailsChanged({ ...detailsForm(b), ...edit }, b)).toBe(changed);
  });

  const modes = [
    { id: 1, name: 'یک نفره', hourlyPrice: 1, specialHourlyPrice: 1 },
    { id: 2, name: 'دو نفره', hourlyPrice: 2, specialHourlyPrice: 2 }
  ];
  it.each([
    { chosen: 2, current: 'یک نفره', want: 2 },
    { chosen: 9, current: 'دو نفره', want: 2 },
    { chosen: null, current: 'ساعتی', want: 1 }
  ])('transfer tariff: chosen $chosen, bill on $current', ({ chosen, current, want }) => {
    expect(transferMode(modes, chosen, current)).toBe(want);
    expect(transferMode([], chosen, current)).toBe(null);
  });

  it.each([
    {
      b: { kind: 'rental', rental: { dueAt: 1000 } },
      clock: 400,
      want: { label: 'تا تحویل', seconds: 600, late: false }
    },
    {
      b: { kind: 'rental', rental: { dueAt: 1000 } },
      clock: 1300,
      want: { label: 'تأخیر', seconds: 300, late: true }
    },
    // Returned: the figure stays where it was at the return, whatever the clock says.
    {
      b: { kind: 'rental', status: 'stopped', stoppedAt: 1300, rental: { dueAt: 1000 } },
      clock: 9000,
      want: { label: 'تأخیر', seconds: 300, late: true }
    },
    {
      b: { kind: 'rental', status: 'stopped', stoppedAt: 700, rental: { dueAt: 1000 } },
      clock: 9000,
      want: { label: 'تا تحویل', seconds: 300, late: false }
    },
    {
      b: { kind: 'play', rental: null, liveRemaining: -20 },
      clock: 0,
      want: { label: 'زمان باقی‌مانده', seconds: 20, late: true }
    },
    {
      b: { kind: 'play', rental: null, liveRemaining: null, livePlaySeconds: 75 },
      clock: 0,
      want: { label: 'مدت بازی', seconds: 75, late: false }
    }
  ])('header figure %#', ({ b, clock, want }) => {
    expect(headerClock({ liveRemaining: null, livePlaySeconds: 0, ...b }, clock)).toEqual(want);
  });
});
