// The customer picker's list: recent visitors first, searched by code, name or phone.
import type { Customer } from '$lib/commands';
import { normalizeDigits } from '$lib/digits';
import { customerLabel, customerSearch } from '$lib/stores/catalog';
import type { BillCustomer } from './types';

export const PICKER_LIMIT = 200;

export function orderCustomers<T extends Customer>(list: T[]): T[] {
  return [...list].sort((a, b) => (b.lastVisitAt ?? 0) - (a.lastVisitAt ?? 0) || a.code - b.code);
}

/**
 * The picker's search over one list: ordered and given its search keys once per load. A member
 * whose code is exactly the query comes first, so a code typed and Enter choose that member,
 * not a recent visitor whose phone holds the same digits.
 */
export function pickerSearch<T extends Customer>(list: T[]) {
  const search = customerSearch(orderCustomers(list));
  return (query: string) => {
    const q = normalizeDigits(query).trim();
    const found = search(q);
    const exact = found.findIndex((c) => String(c.code) === q);
    const matches =
      exact <= 0 ? found : [found[exact], ...found.slice(0, exact), ...found.slice(exact + 1)];
    return {
      rows: matches.length > PICKER_LIMIT ? matches.slice(0, PICKER_LIMIT) : matches,
      hidden: Math.max(0, matches.length - PICKER_LIMIT)
    };
  };
}

export function pickerRows<T extends Customer>(list: T[], query: string) {
  return pickerSearch(list)(query);
}

export function countLine(matches: number, query: string): string {
  const what = query.trim() !== '' ? 'نتیجه' : 'مشتری · مراجعه‌های اخیر اول';
  return `${matches} ${what} · انتخاب با کلیک، یا با کلیدهای بالا/پایین و اینتر`;
}

/** What the payment panel needs of a customer, shaped like a bill's own customer. */
export function customerSummary(c: Customer | undefined | null): BillCustomer | null {
  if (!c || c.id == null) return null;
  return {
    id: c.id,
    code: c.code,
    name: `${c.firstName ?? ''} ${c.lastName ?? ''}`.trim(),
    balance: c.balance ?? 0
  };
}

export { customerLabel };
