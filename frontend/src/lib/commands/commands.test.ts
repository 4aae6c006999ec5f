import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { Product } from './types';

import { fakeBridge } from '../../test/bridge';

type Handler = (cmd: string, args: object) => unknown;

let handler: Handler;
let calls: [string, object][];
let changes: number;

beforeEach(() => {
  calls = [];
  changes = 0;
  handler = () => null;
  fakeBridge({
    // No data version: every reload fetches its list (the version has its own test).
    get_data_version: () => null,
    '*': (args: object, cmd: string) => {
      calls.push([cmd, args]);
      return handler(cmd, args);
    }
  });
  window.addEventListener('game-data-changed', () => changes++);
  vi.resetModules();
});

describe('command wrappers', () => {
  it('a changing wrapper announces the change only after success', async () => {
    const c = await import('./index');
    handler = () => 42;
    let seenBeforeResolve = -1;
    await c.saveProduct({ name: 'چای' } as Product).then(() => (seenBeforeResolve = changes));
    expect(seenBeforeResolve).toBe(1);
    expect(calls).toEqual([['save_product', { input: { name: 'چای' } }]]);

    handler = () => {
      throw 'نام محصول را وارد کنید';
    };
    await expect(c.saveProduct({} as Product)).rejects.toBe('نام محصول را وارد کنید');
    expect(changes).toBe(1);
  });

  it('reading wrappers and quote_settlement announce nothing', async () => {
    const c = await import('./index');
    handler = () => ({ total: 1 });
    await c.quoteSettlement(7);
    await c.listProducts();
    await c.getBoard(100);
    await c.setBackupDestination('/tmp');
    expect(changes).toBe(0);
  });

  it('the changing list is exactly the data-changing commands', async () => {
    const c = (await import('./index')) as unknown as Record<string, (...a: unknown[]) => unknown>;
    const changing = [
      'saveStationType',
      'deleteStationType',
      'saveStation',
      'deleteStation',
      'saveService',
      'deleteService',
      'saveCustomerLevels',
      'setGameSettings',
      'startSession',
      'startRental',
      'pauseSession',
      'resumeSession',
      'stopSession',
      'changeSessionMode',
      'transferSession',
      'updateSessionDetails',
      'addSessionItems',
      'removeSessionItem',
      'addSessionPayment',
      'removeSessionPayment',
      'settleSession',
      'cancelSession',
      'counterSale',
      'saveProductCategory',
      'deleteProductCategory',
      'saveProduct',
      'deleteProduct',
      'restockProduct',
      'adjustProductStock',
      'saveCustomer',
      'deleteCustomer',
      'chargeWallet',
      'saveExpense',
      'dismissExpenseReminder',
      'addMonthlyExpenses',
      'deleteExpense',
      'resetDatabase'
    ];
    const quiet = [
      'getBoard',
      'quoteSettlement',
      'listSessionHistory',
      'listStationTypes',
      'listStations',
      'listServices',
      'listProductCategories',
      'listProducts',
      'listCustomers',
      'getDataVersion',
      'listCustomerLevels',
      'listWalletTransactions',
      'listExpenses',
      'listExpenseReminders',
      'getFinanceRows',
      'getReportDetails',
      'getGameSettings',
      'setClubName',
      'getSettingsPasswordStatus',
      'verifySettingsPassword',
      'setSettingsPassword',
      'readCustomBackground',
      'setCustomBackground',
      'getBackupSetting',
      'setBackupDestination',
      'listBackupHistory',
      'restoreBackup',
      'openFileDirectory',
      'openBrowserUrl',
      'getSession',
      'getStationUsage',
      'runBackupNow',
      'clearCustomBackground',
      'setWindowTitle'
    ];
    for (const name of changing) {
      const before = changes;
      await c[name](1, { note: '' }, 1);
      expect(changes, name).toBe(before + 1);
    }
    for (const name of quiet) {
      await c[name](1, 1);
      expect(changes, name).toBe(changing.length);
    }
  });

  it('sends exactly the argument keys, with their defaults', async () => {
    const c = await import('./index');
    await c.listSessionHistory(10, 20);
    await c.restockProduct(3, 5, 1000);
    await c.adjustProductStock(3, 9);
    await c.chargeWallet(4, 500, 50, 'cash');
    await c.deleteExpense(8);
    await c.updateSessionDetails(2, { customerId: null, note: 'x', limitKind: 'open' });
    await c.setSettingsPassword('', '123456');
    await c.getSession(5);
    await c.getStationUsage(10, 20);
    await c.setWindowTitle('الف');
    expect(calls).toEqual([
      ['list_session_history', { from: 10, to: 20, customerId: null, stationId: null }],
      ['restock_product', { productId: 3, quantity: 5, unitCost: 1000, note: '' }],
      ['adjust_product_stock', { productId: 3, stock: 9, note: '' }],
      ['charge_wallet', { customerId: 4, amount: 500, giftAmount: 50, method: 'cash', note: '' }],
      ['delete_expense', { id: 8, following: false }],
      [
        'update_session_details',
        { sessionId: 2, customerId: null, note: 'x', limitKind: 'open', limitValue: undefined }
      ],
      ['set_settings_password', { currentPassword: null, newPassword: '123456' }],
      ['get_session', { sessionId: 5 }],
      ['get_station_usage', { from: 10, to: 20 }],
      ['set_window_title', { title: 'الف' }]
    ]);
  });

  it('getClubData shares one request, drops a failure, and is cleared by a name change', async () => {
    const c = await import('./index');
    handler = (cmd) => {
      if (cmd === 'get_club_data') throw 'خطا';
      return 'x';
    };
    await expect(c.getClubData()).rejects.toBe('خطا');
    handler = (cmd) => (cmd === 'get_club_data' ? { clubName: 'الف' } : 'الف');
    const a = c.getClubData();
    expect(c.getClubData()).toBe(a);
    expect(await a).toEqual({ clubName: 'الف' });
    expect(c.getClubData({ refresh: true })).not.toBe(a);
    const b = c.getClubData();
    await c.setClubName('الف');
    expect(c.getClubData()).not.toBe(b);
    expect(calls.filter(([cmd]) => cmd === 'get_club_data')).toHaveLength(4);
  });

  it('outside the desktop shell a call fails and isDesktopShell is false', async () => {
    vi.stubGlobal('window', new EventTarget());
    const c = await import('./index');
    expect(c.isDesktopShell()).toBe(false);
    await expect(c.listProducts()).rejects.toBeTypeOf('string');
  });
});

describe('catalog stores', () => {
  it('a change during a reload triggers one more reload after it', async () => {
    const pending: (() => void)[] = [];
    let version = 0;
    handler = (cmd) =>
      new Promise((resolve) => {
        const v = version;
        pending.push(() => resolve(cmd === 'list_products' ? [{ id: v }] : []));
      });
    const cat = await import('$lib/stores/catalog');
    const first = cat.startCatalogStores();
    await vi.waitFor(() => expect(calls).toHaveLength(5));
    version = 1;
    window.dispatchEvent(new Event('game-data-changed'));
    const again = cat.reloadCatalogs();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls).toHaveLength(5); // waits for the flight
    pending.splice(0).forEach((r) => r());
    await first;
    await vi.waitFor(() => expect(calls).toHaveLength(10));
    pending.splice(0).forEach((r) => r());
    await again;
    expect(get(cat.products)).toEqual([{ id: 1 }]);
  });

  it('a failed list keeps its store and ends the reload', async () => {
    const cat = await import('$lib/stores/catalog');
    handler = (cmd) => (cmd === 'list_services' ? [{ id: 1 }] : []);
    await cat.reloadCatalogs();
    handler = (cmd) => {
      if (cmd === 'list_services') throw 'خطا';
      return [{ id: 2 }];
    };
    await cat.reloadCatalogs();
    expect(get(cat.services)).toEqual([{ id: 1 }]);
    expect(get(cat.customers)).toEqual([{ id: 2 }]);
  });
});

describe('change events', () => {
  const ALL = [
    'list_customers',
    'list_expense_reminders',
    'list_product_categories',
    'list_products',
    'list_services',
    'list_station_types'
  ];
  it.each([
    ['pauseSession', [1], []],
    ['addSessionItems', [1, []], ['list_products']],
    ['settleSession', [1, {}], ['list_customers', 'list_products']],
    ['saveProduct', [{}], ['list_products']],
    ['deleteProductCategory', [1], ['list_product_categories', 'list_products']],
    ['saveStation', [{}], ['list_station_types']],
    ['saveCustomerLevels', [[]], ['list_customers']],
    ['chargeWallet', [1, 500, 0, 'cash'], ['list_customers']],
    ['saveExpense', [{}], ['list_expense_reminders']],
    ['setGameSettings', [{}], []],
    ['resetDatabase', [], ALL]
  ])('%s reloads only the lists it can change', async (name, args, reloaded) => {
    const c = (await import('./index')) as unknown as Record<string, (...a: unknown[]) => unknown>;
    const cat = await import('$lib/stores/catalog');
    const r = await import('$lib/stores/reminders');
    await cat.startCatalogStores();
    const stop = r.startExpenseReminders();
    try {
      await vi.waitFor(() => expect(calls.map(([cmd]) => cmd).sort()).toEqual(ALL));
      calls.length = 0;
      await c[name](...args);
      await new Promise((resolve) => setTimeout(resolve, 0));
      const lists = calls.map(([cmd]) => cmd).filter((cmd) => ALL.includes(cmd));
      expect(lists.sort()).toEqual(reloaded);
    } finally {
      stop();
    }
  });

  it('an event without detail reloads every list', async () => {
    const cat = await import('$lib/stores/catalog');
    await cat.startCatalogStores();
    calls.length = 0;
    window.dispatchEvent(new Event('game-data-changed'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls).toHaveLength(5);
  });
});

describe('expense reminders', () => {
  it('loads at start, treats a non-list as empty, keeps the list on failure', async () => {
    const r = await import('$lib/stores/reminders');
    vi.useFakeTimers();
    try {
      handler = () => [{ id: 1 }, { id: 2 }];
      const stop = r.startExpenseReminders();
      await vi.waitFor(() => expect(get(r.expenseReminders)).toHaveLength(2));
      const [, args] = calls[0] as [string, { until: number }];
      expect(args.until).toBe(r.reminderUntil());
      handler = () => {
        throw 'خطا';
      };
      await vi.advanceTimersByTimeAsync(r.REMINDER_POLL_MS);
      expect(get(r.expenseReminders)).toHaveLength(2);
      handler = () => null;
      window.dispatchEvent(new Event('game-data-changed'));
      await vi.waitFor(() => expect(get(r.expenseReminders)).toEqual([]));
      stop();
      const count = calls.length;
      await vi.advanceTimersByTimeAsync(3 * r.REMINDER_POLL_MS);
      expect(calls).toHaveLength(count);
    } finally {
      vi.useRealTimers();
    }
  });

  it('the window ends at the midnight two days ahead', async () => {
    const { reminderUntil } = await import('$lib/stores/reminders');
    expect(reminderUntil(new Date(2024, 5, 1, 23, 59))).toBe(new Date(2024, 5, 3).getTime() / 1000);
  });
});

describe('venue name', () => {
  function stubStorage(initial: Record<string, string>) {
    const data = { ...initial };
    vi.stubGlobal('localStorage', {
      getItem: (k: string) => data[k] ?? null,
      setItem: (k: string, v: string) => (data[k] = v)
    });
    return data;
  }

  it('loadClubData takes the trimmed reply, a blank one keeps the cache', async () => {
    const storage = stubStorage({ 'tally-hub-name': 'قدیمی' });
    const p = await import('$lib/stores/preferences');
    await p.loadClubData({ clubName: '  جدید ' });
    expect(get(p.clubName)).toBe('جدید');
    expect(storage['tally-hub-name']).toBe('جدید');
    await p.loadClubData({ clubName: '   ' });
    expect(get(p.clubName)).toBe('جدید');
  });

  it('saveClubName stores what the program answered; a refusal changes nothing', async () => {
    const storage = stubStorage({ 'tally-hub-name': 'قدیمی' });
    const p = await import('$lib/stores/preferences');
    handler = (cmd, args) => {
      if (cmd === 'set_club_name') return (args as { name: string }).name;
      return null;
    };
    expect(await p.saveClubName('   ')).toBe('تالی هاب');
    expect(calls[0]).toEqual(['set_club_name', { name: 'تالی هاب' }]);
    expect(calls).toContainEqual(['set_window_title', { title: 'تالی هاب' }]);
    handler = () => {
      throw 'ذخیره ناموفق بود';
    };
    await expect(p.saveClubName('دیگر')).rejects.toBe('ذخیره ناموفق بود');
    expect(get(p.clubName)).toBe('تالی هاب');
    expect(storage['tally-hub-name']).toBe('تالی هاب');
  });
});

describe('updates', () => {
  // The shell raises the channel's messages on the window before it answers the call.
  const raise = (id: unknown, message: object) =>
    window.dispatchEvent(
      Object.assign(new Event('tallyhub-channel'), { detail: { id, message } }) as Event
    );

  it.each([
    [
      'without a content length',
      null,
      [
        { stage: 'downloading', downloaded: 0, total: 0 },
        { stage: 'downloading', downloaded: 10, total: 0 },
        { stage: 'downloading', downloaded: 15, total: 0 },
        { stage: 'installing', downloaded: 15, total: 0 },
        { stage: 'done', downloaded: 15, total: 0 }
      ]
    ],
    [
      'with a content length',
      15,
      [
        { stage: 'downloading', downloaded: 0, total: 15 },
        { stage: 'downloading', downloaded: 10, total: 15 },
        { stage: 'downloading', downloaded: 15, total: 15 },
        { stage: 'installing', downloaded: 15, total: 15 },
        { stage: 'done', downloaded: 15, total: 15 }
      ]
    ]
  ])('install %s reports the channel, then done, then restarts', async (_, length, reports) => {
    const u = await import('./plugins');
    handler = (cmd, args) => {
      if (cmd !== 'plugin:updater|download_and_install') return null;
      const { onEvent } = args as { onEvent: number };
      raise(onEvent + 1, { event: 'Progress', data: { chunkLength: 99 } }); // another call's
      raise(onEvent, { event: 'Started', data: { contentLength: length } });
      raise(onEvent, { event: 'Progress', data: { chunkLength: 10 } });
      raise(onEvent, { event: 'Progress', data: { chunkLength: 5 } });
      raise(onEvent, { event: 'Finished' });
      return null;
    };
    const seen: unknown[] = [];
    await u.installUpdate(null, (p) => seen.push(p));
    expect(calls).toEqual([]);
    await u.installUpdate({ rid: 9, version: '1.0.2', currentVersion: '1.0.1' }, (p) =>
      seen.push(p)
    );
    expect(seen).toEqual(reports);
    expect(calls.map(([c]) => c)).toEqual([
      'plugin:updater|download_and_install',
      'plugin:process|restart'
    ]);
    expect(calls[0][1]).toMatchObject({ rid: 9 });
    // The channel is closed with the call: a late message reports nothing.
    raise((calls[0][1] as { onEvent: number }).onEvent, { event: 'Finished' });
    expect(seen).toHaveLength(reports.length);
  });

  it('a failed install does not restart', async () => {
    const u = await import('./plugins');
    handler = () => {
      throw 'signature';
    };
    await expect(u.installUpdate({ rid: 1, version: '2', currentVersion: '1' })).rejects.toBe(
      'signature'
    );
    expect(calls).toHaveLength(1);
  });
});
