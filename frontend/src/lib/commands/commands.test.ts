import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

type Handler = (cmd: string, args: object) => unknown;

let handler: Handler;
let calls: [string, object][];
let changes: number;

function installBridge() {
  const win = new EventTarget() as EventTarget & { __TALLYHUB__?: unknown };
  win.__TALLYHUB__ = {
    invoke: (cmd: string, args: object) => {
      calls.push([cmd, args]);
      try {
        return Promise.resolve(handler(cmd, args));
      } catch (e) {
        return Promise.reject(e);
      }
    }
  };
  win.addEventListener('game-data-changed', () => changes++);
  vi.stubGlobal('window', win);
}

beforeEach(() => {
  calls = [];
  changes = 0;
  handler = () => null;
  installBridge();
  vi.resetModules();
});

afterEach(() => vi.unstubAllGlobals());

describe('command wrappers', () => {
  it('a changing wrapper announces the change only after success', async () => {
    const c = await import('./index');
    handler = () => 42;
    let seenBeforeResolve = -1;
    await c.saveProduct({ name: 'چای' }).then(() => (seenBeforeResolve = changes));
    expect(seenBeforeResolve).toBe(1);
    expect(calls).toEqual([['save_product', { input: { name: 'چای' } }]]);

    handler = () => {
      throw 'نام محصول را وارد کنید';
    };
    await expect(c.saveProduct({})).rejects.toBe('نام محصول را وارد کنید');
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
      'deleteExpense'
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
      'openBrowserUrl'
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
      ['set_settings_password', { currentPassword: null, newPassword: '123456' }]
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
    expect(calls).toHaveLength(5);
    version = 1;
    window.dispatchEvent(new Event('game-data-changed'));
    const again = cat.reloadCatalogs();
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
