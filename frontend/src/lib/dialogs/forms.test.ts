// @vitest-environment jsdom
// The bill dialogs as an operator drives them: what stays typed, what is rewritten, and when a
// refusal goes.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import { buttonNamed, click, fieldLabelled, render, settle, type } from '../../test/render';
import { confirmRequest, resolveConfirm } from '$lib/stores/confirm';
import { fakeBridge } from '../../test/bridge';
import { customers, products, stationTypes } from '$lib/stores/catalog';
import { NO_AMOUNT, RENTER_MISSING } from '$lib/sale/start';
import { SALE_OVERPAID, SETTLE_OVERPAID } from '$lib/sale/model';
import CounterSaleDialog from '$lib/sale/CounterSaleDialog.svelte';
import { newCustomer } from '$lib/customers/model';
import { bill, rental } from '$lib/board/test/fixtures';
import type { Bill } from '$lib/commands';
import StartDialog from './StartDialog.svelte';
import SettlementDialog from './SettlementDialog.svelte';

vi.mock('$lib/stores/notify', () => ({ notify: { error: vi.fn(), success: vi.fn() } }));

const field = fieldLabelled;
const labelled = (label: string) => document.querySelector(`[aria-label="${label}"]`);

const alertText = () => document.querySelector('[role=alert]')?.textContent?.trim() ?? '';
const text = () => document.body.textContent ?? '';

const station = {
  id: 2,
  number: 1,
  name: 'PS5 1',
  stationTypeId: 1,
  typeName: 'PS5',
  icon: 'gamepad',
  rentalDailyPrice: 700000,
  session: null,
  sessionError: null
};

function twoTariffsAtOnePrice() {
  stationTypes.set([
    {
      id: 1,
      name: 'PS5',
      icon: 'gamepad',
      specialEnabled: false,
      specialStartMinute: 0,
      specialEndMinute: 0,
      modes: [
        { id: 3, name: 'یک نفره', hourlyPrice: 50000, specialHourlyPrice: 50000 },
        { id: 4, name: 'دو نفره', hourlyPrice: 50000, specialHourlyPrice: 50000 }
      ],
      rentalDailyPrice: 0,
      stationCount: 1
    }
  ]);
}

afterEach(() => {
  customers.set([]);
  products.set([]);
  stationTypes.set([]);
});

describe('start dialog', () => {
  it.each([
    { what: 'untouched', change: () => {}, asks: false },
    { what: 'with a duration chosen', change: () => click(buttonNamed('زمان مشخص')), asks: true },
    { what: 'with the other tariff', change: () => click(buttonNamed('دو نفره')), asks: true },
    {
      what: 'with the prepayment switched on',
      change: () => click(document.querySelector('[role=switch]')),
      asks: true
    }
  ])('Escape on a start dialog $what', async (c) => {
    twoTariffsAtOnePrice();
    fakeBridge({ '*': [] });
    const onclose = vi.fn();
    render(StartDialog, { open: true, station, prepayByDefault: false, onclose });
    await settle();
    c.change();
    await settle();
    (document.activeElement ?? document.body).dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    );
    await settle();
    expect(get(confirmRequest)?.confirmLabel).toBe(c.asks ? 'بستن بدون ثبت' : undefined);
    expect(onclose).toHaveBeenCalledTimes(c.asks ? 0 : 1);
    resolveConfirm(false);
  });

  it('another tariff at the same price still replaces a typed prepayment', () => {
    twoTariffsAtOnePrice();
    fakeBridge();
    render(StartDialog, { open: true, station, prepayByDefault: true });
    click(buttonNamed('زمان مشخص'));
    click(buttonNamed('1.5 ساعت'));
    type(field('مبلغ پیش‌پرداخت'), '10000');
    expect(field('مبلغ پیش‌پرداخت').value).toBe('10,000');
    click(buttonNamed('دو نفره'));
    expect(field('مبلغ پیش‌پرداخت').value).toBe('75,000');
  });

  it('a new renter is saved once across failed lendings; the retry lends to that customer and saves a corrected address on it', async () => {
    let tries = 0;
    const bridge = fakeBridge({
      save_customer: 77,
      start_rental: () => {
        if (++tries < 3) throw 'این ایستگاه صورت‌حساب باز دارد';
        return 90;
      }
    });
    render(StartDialog, { open: true, station, prepayByDefault: false });
    click(buttonNamed('کرایه بیرون (بردن به منزل)'));
    click(buttonNamed('مشتری جدید'));
    type(field('نام (لازم)'), 'نیما');
    type(field('موبایل (لازم)'), '09120000000');
    type(field('آدرس منزل (لازم)'), 'تهران، پلاک 4');
    click(buttonNamed('تحویل دستگاه'));
    await settle();
    expect(alertText()).toBe('این ایستگاه صورت‌حساب باز دارد');
    // The saved renter is now the chosen customer, with the address it was saved with.
    expect(buttonNamed('مشتری ثبت‌شده').getAttribute('aria-checked')).toBe('true');
    expect(field('آدرس منزل (لازم)').value).toBe('تهران، پلاک 4');

    type(field('آدرس منزل (لازم)'), 'تهران، پلاک 5');
    click(buttonNamed('تحویل دستگاه'));
    await settle();
    // Back to "new" with the entries as first typed: still the same person.
    click(buttonNamed('مشتری جدید'));
    expect(field('نام (لازم)').value).toBe('نیما');
    click(buttonNamed('تحویل دستگاه'));
    await settle();
    const saves = bridge
      .callsOf('save_customer')
      .map((c) => c.input as { id: number | null; address: string });
    expect(saves.map((c) => [c.id, c.address])).toEqual([
      [null, 'تهران، پلاک 4'],
      [77, 'تهران، پلاک 5']
    ]);
    expect(
      bridge.callsOf('start_rental').map((c) => (c.input as { customerId: number }).customerId)
    ).toEqual([77, 77, 77]);
  });

  it('a refusal goes once the field it names changes', async () => {
    twoTariffsAtOnePrice();
    const mina = {
      ...newCustomer(),
      id: 9,
      code: 104,
      firstName: 'مینا',
      lastName: 'کاظمی',
      phone: '0935',
      address: 'کرج'
    };
    customers.set([mina]);
    // the picker reads the members again as it opens
    const bridge = fakeBridge({ '*': [], get_data_version: '1', list_customers: [mina] });
    render(StartDialog, { open: true, station, prepayByDefault: false });
    await settle();
    click(buttonNamed('مبلغ مشخص'));
    click(buttonNamed('شروع بازی'));
    expect(alertText()).toBe(NO_AMOUNT);
    type(field('مبلغ بازی'), '30000');
    expect(alertText()).toBe('');

    click(buttonNamed('کرایه بیرون (بردن به منزل)'));
    click(buttonNamed('تحویل دستگاه'));
    expect(alertText()).toBe(RENTER_MISSING);
    click(document.querySelector('[aria-label="انتخاب مشتری"]'));
    await settle();
    click(
      [...document.querySelectorAll('[role=option]')].find((o) => o.textContent?.includes('104'))
    );
    expect(alertText()).toBe('');
    expect(bridge.changes()).toEqual([]);
  });
});

// A play bill of 60 minutes played for 70, at 60000 an hour: 10000 of overtime, level 10 %.
function overtimeQuote(over: Partial<Bill> = {}) {
  return {
    session: bill({
      status: 'stopped',
      limitKind: 'duration',
      limitValue: 3600,
      playSeconds: 4200,
      playAmount: 70000,
      overtimeAmount: 10000,
      customer: { id: 5, code: 101, name: 'سارا', balance: 0 },
      ...over
    }),
    levelName: 'برنزی',
    levelDiscountPercent: 10,
    birthMonth: null,
    birthdayDiscountPercent: 0,
    roundingStep: 0,
    roundingMode: 'up'
  };
}

const item = (id: number, name: string, price: number) => ({
  id,
  kind: 'product' as const,
  productId: id,
  serviceId: null,
  name,
  unitPrice: price,
  quantity: 1,
  createdAt: 0
});

describe('settlement dialog', () => {
  it.each([
    { what: 'untouched', change: () => {}, asks: false },
    {
      what: 'with the cash put in by "کل مبلغ"',
      change: () => click(labelled('کل مبلغ با نقد')),
      asks: true
    },
    {
      what: 'with rounding switched off',
      change: () => click(labelled('گرد کردن مبلغ')),
      asks: true
    }
  ])('Escape on a settlement $what', async (c) => {
    fakeBridge({
      stop_session: null,
      quote_settlement: () => ({ ...overtimeQuote(), roundingStep: 1000 })
    });
    const onclose = vi.fn();
    render(SettlementDialog, { open: true, sessionId: 1, onclose });
    await settle();
    c.change();
    await settle();
    (document.activeElement ?? document.body).dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    );
    await settle();
    expect(get(confirmRequest)?.confirmLabel).toBe(c.asks ? 'بستن بدون ثبت' : undefined);
    expect(onclose).toHaveBeenCalledTimes(c.asks ? 0 : 1);
    resolveConfirm(false);
  });

  it('with overtime, a new quote sets the discount again to the largest hint', async () => {
    let quote = overtimeQuote({ items: [item(8, 'نوشابه', 20000)], productsAmount: 20000 });
    fakeBridge({
      stop_session: null,
      quote_settlement: () => quote,
      remove_session_item: () => {
        quote = overtimeQuote();
        return null;
      }
    });
    render(SettlementDialog, { open: true, sessionId: 1 });
    await settle();
    expect(field('تخفیف').value).toBe('7,000');
    type(field('تخفیف'), '1000');
    click(document.querySelector('[aria-label="حذف نوشابه"]'));
    await settle();
    expect(field('تخفیف').value).toBe('7,000');
  });

  it('a rental offers no discount of 0; its withdrawal field shows no more than the deposit', async () => {
    const quote = {
      ...overtimeQuote(),
      session: rental(
        { depositAmount: 500000, depositMethod: 'cash' },
        { status: 'stopped', customer: { id: 5, code: 101, name: 'سارا', balance: 0 } }
      )
    };
    fakeBridge({ stop_session: null, quote_settlement: quote });
    render(SettlementDialog, { open: true, sessionId: 1 });
    await settle();
    expect(text()).toContain('برداشت برای صورت‌حساب');
    expect(text()).not.toContain('سطح برنزی');
    const withdrawal = document.getElementById('deposit-use') as HTMLInputElement;
    type(withdrawal, '600000');
    expect(withdrawal.value).toBe('500,000');
    expect(text()).toContain('برگشت به مشتری: 0');
  });

  it('an overpayment refusal goes once the amount is corrected, though 5000 is still due', async () => {
    const bridge = fakeBridge({
      stop_session: null,
      quote_settlement: overtimeQuote({ overtimeAmount: 0, playAmount: 50000 })
    });
    render(SettlementDialog, { open: true, sessionId: 1 });
    await settle();
    type(field('تخفیف'), '0');
    type(document.getElementById('pay-cash') as HTMLInputElement, '60000');
    click(buttonNamed('ثبت تسویه'));
    expect(alertText()).toBe(SETTLE_OVERPAID);
    type(document.getElementById('pay-cash') as HTMLInputElement, '45000');
    expect(alertText()).toBe('');
    expect(bridge.callsOf('settle_session')).toEqual([]);
  });
  it('a settlement the program refuses puts back the customer it took off the bill', async () => {
    customers.set([{ ...newCustomer(), id: 5, code: 101, firstName: 'سارا' }]);
    const bridge = fakeBridge({
      stop_session: null,
      quote_settlement: overtimeQuote({
        overtimeAmount: 0,
        customer: { id: 5, code: 101, name: 'سارا', balance: 0 }
      }),
      update_session_details: null,
      settle_session: () => {
        throw 'صورت‌حساب تغییر کرده است';
      }
    });
    render(SettlementDialog, { open: true, sessionId: 1 });
    await settle();
    click(document.querySelector('[aria-label="حذف مشتری"]'));
    click(document.querySelector('[aria-label="کل مبلغ با نقد"]'));
    click(buttonNamed('ثبت تسویه'));
    await settle();
    expect(alertText()).toBe('صورت‌حساب تغییر کرده است');
    expect(bridge.callsOf('update_session_details').map((c) => c.customerId)).toEqual([null, 5]);
  });
});

describe('payment panel', () => {
  it('removing the customer takes the wallet payment off', async () => {
    customers.set([{ ...newCustomer(), id: 5, code: 101, firstName: 'سارا' }]);
    fakeBridge({
      stop_session: null,
      quote_settlement: overtimeQuote({ customer: { id: 5, code: 101, name: 'سارا', balance: 0 } })
    });
    render(SettlementDialog, { open: true, sessionId: 1 });
    await settle();
    type(document.getElementById('pay-wallet') as HTMLInputElement, '1000');
    click(document.querySelector('[aria-label="حذف مشتری"]'));
    expect((document.getElementById('pay-wallet') as HTMLInputElement).value).toBe('');
  });

  it('a wallet in debt shows no overdraft warning until the wallet pays', async () => {
    fakeBridge({
      stop_session: null,
      quote_settlement: overtimeQuote({
        customer: { id: 5, code: 101, name: 'سارا', balance: -5000 }
      })
    });
    render(SettlementDialog, { open: true, sessionId: 1 });
    await settle();
    expect(text()).toContain('موجودی کیف پول سارا');
    expect(text()).not.toContain('پرداخت بیش از موجودی');
    type(document.getElementById('pay-wallet') as HTMLInputElement, '1000');
    expect(text()).toContain('پرداخت بیش از موجودی');
  });
});

describe('counter sale', () => {
  it('the refusal of an overpayment goes once the cash is corrected', () => {
    products.set([
      {
        id: 5,
        code: 5,
        name: 'نوشابه',
        categoryId: 2,
        costPrice: 1,
        salePrice: 25000,
        stock: 2,
        note: '',
        soldQuantity: 0,
        profit: 0
      }
    ]);
    const bridge = fakeBridge();
    render(CounterSaleDialog, { open: true, settings: { roundingStep: 0, roundingMode: 'up' } });
    click([...document.querySelectorAll('button')].find((b) => b.textContent?.includes('نوشابه')));
    click(buttonNamed('ادامه و پرداخت (25,000)'));
    type(document.getElementById('pay-cash') as HTMLInputElement, '30000');
    click(buttonNamed('ثبت فروش'));
    expect(alertText()).toBe(SALE_OVERPAID);
    type(document.getElementById('pay-cash') as HTMLInputElement, '20000');
    expect(alertText()).toBe('');
    expect(bridge.changes()).toEqual([]);
  });
});
