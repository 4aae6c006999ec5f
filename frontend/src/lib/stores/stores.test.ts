import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { confirmAction, confirmRequest, resolveConfirm } from './confirm';
import { customerLabel, customerSearch, searchCustomers } from './catalog';
import type { Customer } from '$lib/commands';
import { newCustomer } from '$lib/customers/model';

const customer = (code: number, firstName: string, lastName: string, phone = ''): Customer => ({
  ...newCustomer(),
  id: code,
  code,
  firstName,
  lastName,
  phone
});

describe('customers', () => {
  const list = [
    customer(10, 'Ali', 'Rezaei', '0912'),
    customer(105, 'Sara', 'Karimi', '0935'),
    customer(7, 'Reza', 'Ahmadi', '0990100'),
    customer(210, 'مینا', 'محمدی', '0936')
  ];

  it.each([
    ['10', [10, 105, 7]],
    ['  ', [10, 105, 7, 210]],
    ['ALI REZ', [10]],
    ['reza', [10, 7]],
    ['مینا', [210]],
    ['21', [210]],
    ['2', [10, 210]],
    ['xyz', []]
  ])('searchCustomers(%j)', (q, codes) => {
    expect(searchCustomers(list, q).map((c) => c.code)).toEqual(codes);
  });

  it('a search over a loaded list reads each customer once, however many keystrokes follow', () => {
    let reads = 0;
    const counted = list.map(
      (c) =>
        new Proxy(c, {
          get(target, field) {
            if (field === 'firstName' || field === 'lastName' || field === 'phone') reads++;
            return Reflect.get(target, field);
          }
        })
    );
    const search = customerSearch(counted);
    const once = reads;
    expect(once).toBe(list.length * 3);
    for (const q of ['r', 're', 'rez', 'reza', '']) search(q);
    expect(reads).toBe(once);
    expect(search('reza').map((c) => c.code)).toEqual([10, 7]);
    expect(search('  ')).toBe(counted);
  });

  it('customerLabel trims the name and adds the code', () => {
    expect(customerLabel(customer(12, 'Ali', ''))).toBe('Ali (12)');
    expect(customerLabel(customer(12, ' Ali ', 'Rezaei'))).toBe('Ali  Rezaei (12)');
  });
});

describe('confirm', () => {
  it('a second request answers the first with false', async () => {
    const first = confirmAction('حذف شود؟');
    const second = confirmAction({ title: 'دوباره؟', destructive: false });
    expect(await first).toBe(false);
    expect(get(confirmRequest)?.title).toBe('دوباره؟');
    resolveConfirm(true);
    expect(await second).toBe(true);
    expect(get(confirmRequest)).toBeNull();
    resolveConfirm(false); // nothing pending: nothing happens
  });
});
