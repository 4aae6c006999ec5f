import { describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { confirmAction, confirmRequest, resolveConfirm } from './confirm';
import {
  customerLabel,
  customers,
  customerSearch,
  reloadCatalogs,
  sameData,
  searchCustomers,
  services,
  servicesState,
  startCatalogStores
} from './catalog';
import { saveCustomer } from '$lib/commands';
import { GAME_DATA_CHANGED } from '$lib/commands/invoke';
import { fakeBridge } from '../../test/bridge';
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

describe('catalogue reloads', () => {
  it('compares replies by value', () => {
    const cases: [unknown, unknown, boolean][] = [
      [{ a: 1, b: [1, { c: 'x' }] }, { b: [1, { c: 'x' }], a: 1 }, true],
      [{ a: 1, b: [1, { c: 'x' }] }, { a: 1, b: [1, { c: 'y' }] }, false],
      [{ a: 1 }, { a: 1, b: null }, false],
      [{ a: null }, { a: {} }, false],
      [[1, 2], { 0: 1, 1: 2 }, false],
      [[1, 2], [1, 2, 3], false],
      [{ a: 1 }, { a: '1' }, false],
      [[], [], true]
    ];
    for (const [a, b, same] of cases) expect([a, b, sameData(a, b)]).toEqual([a, b, same]);
  });

  it('hands the pages a new list only when the reply differs from the one they have', async () => {
    const list = [customer(1, 'Ali', 'Rezaei'), customer(2, 'Sara', 'Karimi')];
    let reply = list;
    // Every reply is new text, parsed anew, as the shell's are.
    const bridge = fakeBridge({ list_customers: () => structuredClone(reply) });
    const seen: Customer[][] = [];
    const stop = customers.subscribe((l) => seen.push(l));
    await reloadCatalogs(['customers']);
    await reloadCatalogs(['customers']);
    await reloadCatalogs(['customers']);
    expect(bridge.callsOf('list_customers')).toHaveLength(3);
    expect(seen.map((l) => l.length)).toEqual([0, 2]);
    reply = [list[0], { ...list[1], balance: 5000 }];
    await reloadCatalogs(['customers']);
    expect(seen.map((l) => l.length)).toEqual([0, 2, 2]);
    expect(seen[2][1].balance).toBe(5000);
    stop();
  });

  it('fetches a list again only once the data has moved since it was read', async () => {
    let version: string | null = 'a';
    let reply = [customer(1, 'Ali', 'Rezaei')];
    const bridge = fakeBridge({
      get_data_version: () => {
        if (version === null) throw 'خواندن نسخه داده‌ها ناموفق بود';
        return version;
      },
      list_customers: () => structuredClone(reply)
    });
    const stop = customers.subscribe(() => {});
    await reloadCatalogs(['customers']);
    await reloadCatalogs(['customers']); // a page opening again: nothing moved
    expect(bridge.callsOf('list_customers')).toHaveLength(1);
    // a change beside the program (the command-line tool)
    version = 'b';
    reply = [customer(1, 'Ali', 'Rezaei'), customer(2, 'Sara', 'Karimi')];
    await reloadCatalogs(['customers']);
    expect(bridge.callsOf('list_customers')).toHaveLength(2);
    expect(get(customers).map((c) => c.code)).toEqual([1, 2]);
    // a version that cannot be read fetches the list as before
    version = null;
    await reloadCatalogs(['customers']);
    await reloadCatalogs(['customers']);
    expect(bridge.callsOf('list_customers')).toHaveLength(4);
    stop();
  });

  it('a failed list says why and whether it was ever read; its last rows stay', async () => {
    let version = 'a';
    let failure: string | null = 'خواندن خدمات ناموفق بود: فایل پایگاه داده آسیب دیده است';
    const rows = [{ id: 1, name: 'دسته اضافه', price: 20000 }];
    fakeBridge({
      get_data_version: () => version,
      list_services: () => {
        if (failure) throw failure;
        return structuredClone(rows);
      }
    });
    await reloadCatalogs(['services']);
    expect(get(servicesState)).toEqual({ loaded: false, error: failure });
    expect(get(services)).toEqual([]);
    failure = null;
    await reloadCatalogs(['services']); // the retry
    expect(get(servicesState)).toEqual({ loaded: true, error: '' });
    expect(get(services)).toHaveLength(1);
    version = 'b';
    failure = 'خواندن خدمات ناموفق بود: خطای خواندن یا نوشتن دیسک (disk I/O error)';
    await reloadCatalogs(['services']);
    expect(get(servicesState)).toEqual({ loaded: true, error: failure });
    expect(get(services)).toHaveLength(1);
  });

  it('a refused change reads its lists again where the data moved, and announces no change', async () => {
    let version = 'a';
    let reply = [customer(100, 'Ali', 'Rezaei')];
    const bridge = fakeBridge({
      '*': [],
      get_data_version: () => version,
      list_customers: () => structuredClone(reply),
      save_customer: () => {
        throw 'کد اشتراک 101 تکراری است';
      }
    });
    await startCatalogStores();
    const reads = () => bridge.callsOf('list_customers').length;
    const before = reads();
    let changes = 0;
    const count = () => changes++;
    window.addEventListener(GAME_DATA_CHANGED, count);
    const checks = () => bridge.callsOf('get_data_version').length;
    // Nothing moved: the refusal costs a version check and no list.
    const checked = checks();
    await expect(saveCustomer({ ...customer(101, 'Sara', 'Karimi'), id: null })).rejects.toBe(
      'کد اشتراک 101 تکراری است'
    );
    await vi.waitFor(() => expect(checks()).toBeGreaterThan(checked));
    expect(reads()).toBe(before);
    // A member added beside the program took the code: the refusal brings it in.
    version = 'b';
    reply = [customer(100, 'Ali', 'Rezaei'), customer(101, 'Nima', 'Ahmadi')];
    await expect(saveCustomer({ ...customer(101, 'Sara', 'Karimi'), id: null })).rejects.toBe(
      'کد اشتراک 101 تکراری است'
    );
    await vi.waitFor(() => expect(reads()).toBe(before + 1));
    expect(get(customers).map((c) => c.code)).toEqual([100, 101]);
    expect(changes).toBe(0);
    window.removeEventListener(GAME_DATA_CHANGED, count);
  });
});
