// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { buttonNamed, click, fieldLabelled, render, settle, type } from '../../test/render';
import { fakeBridge } from '../../test/bridge';
import { customers, products, services, stationTypes } from '$lib/stores/catalog';
import { WHOLE_NUMBER_REFUSED } from '$lib/format';
import { RENTAL_DAYS } from '$lib/sale/start';
import { SALE_OVERPAID } from '$lib/sale/model';
import StartDialog from './StartDialog.svelte';
import CounterSaleDialog from '$lib/sale/CounterSaleDialog.svelte';
import { newCustomer } from '$lib/customers/model';

const notified = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock('$lib/stores/notify', () => ({ notify: notified }));

const field = fieldLabelled;

const alertText = () => document.querySelector('[role=alert]')?.textContent?.trim() ?? '';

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

afterEach(() => {
  for (const s of [customers, products, services, stationTypes]) s.set([]);
});

describe('start dialog', () => {
  it('a prepayment that failed is retried alone, the bill is not started twice', async () => {
    stationTypes.set([
      {
        id: 1,
        name: 'PS5',
        icon: 'gamepad',
        specialEnabled: false,
        specialStartMinute: 0,
        specialEndMinute: 0,
        modes: [{ id: 3, name: 'یک نفره', hourlyPrice: 50000, specialHourlyPrice: 50000 }],
        rentalDailyPrice: 0,
        stationCount: 1
      }
    ]);
    let failPayment = true;
    const bridge = fakeBridge({
      start_session: 41,
      add_session_payment: () => {
        if (failPayment) throw 'ثبت پرداخت ناموفق بود';
        return null;
      }
    });
    const ondone = vi.fn();
    render(StartDialog, { open: true, station, prepayByDefault: true, ondone });
    click(buttonNamed('زمان مشخص'));
    click(buttonNamed('1.5 ساعت'));
    expect(field('مبلغ پیش‌پرداخت').value).toBe('75,000');
    const start = buttonNamed('شروع بازی');
    start.click();
    start.click();
    await settle();
    expect(bridge.callsOf('start_session')).toEqual([
      {
        input: {
          stationId: 2,
          modeId: 3,
          limitKind: 'duration',
          limitValue: 5400,
          customerId: null,
          note: ''
        }
      }
    ]);
    expect(alertText()).toBe('بازی شروع شد، اما پیش‌پرداخت ثبت نشد: ثبت پرداخت ناموفق بود');
    expect(ondone).not.toHaveBeenCalled();

    failPayment = false;
    click(buttonNamed('ثبت پیش‌پرداخت'));
    await settle();
    expect(bridge.callsOf('start_session')).toHaveLength(1);
    expect(bridge.callsOf('add_session_payment')).toEqual([
      { sessionId: 41, payment: { method: 'cash', amount: 75000 } },
      { sessionId: 41, payment: { method: 'cash', amount: 75000 } }
    ]);
    expect(ondone).toHaveBeenCalledWith(41);
  });

  it('refuses 1.5 days and saves a new renter once across a failed lending', async () => {
    let busy = true;
    const bridge = fakeBridge({
      save_customer: 77,
      start_rental: () => {
        if (busy) throw 'این ایستگاه صورت‌حساب باز دارد';
        return 90;
      }
    });
    render(StartDialog, { open: true, station, prepayByDefault: false });
    click(buttonNamed('کرایه بیرون (بردن به منزل)'));
    click(buttonNamed('مشتری جدید'));
    type(field('نام (لازم)'), ' نیما ');
    type(field('موبایل (لازم)'), '09120000000');
    type(field('آدرس منزل (لازم)'), 'تهران، پلاک 4');
    type(field('چند روز؟ (هر روز = 24 ساعت)'), '1.5');
    expect(document.body.textContent).toContain(WHOLE_NUMBER_REFUSED);
    // The refused entry keeps the button off: nothing is sent for it.
    expect(buttonNamed('تحویل دستگاه').disabled).toBe(true);
    click(buttonNamed('تحویل دستگاه'));
    await settle();
    type(field('چند روز؟ (هر روز = 24 ساعت)'), '0');
    click(buttonNamed('تحویل دستگاه'));
    await settle();
    expect(alertText()).toBe(RENTAL_DAYS);
    expect(bridge.changes()).toEqual([]);

    type(field('چند روز؟ (هر روز = 24 ساعت)'), '2');
    click(buttonNamed('تحویل دستگاه'));
    await settle();
    expect(alertText()).toBe('این ایستگاه صورت‌حساب باز دارد');
    busy = false;
    click(buttonNamed('تحویل دستگاه'));
    await settle();
    expect(bridge.callsOf('save_customer')).toHaveLength(1);
    expect(bridge.callsOf('save_customer')[0].input).toMatchObject({
      id: null,
      firstName: 'نیما',
      phone: '09120000000',
      address: 'تهران، پلاک 4'
    });
    expect(bridge.callsOf('start_rental').map((c) => c.input)).toEqual([
      expect.objectContaining({ customerId: 77, days: 2, depositMethod: null }),
      expect.objectContaining({ customerId: 77, days: 2 })
    ]);
  });
  it("stores a known renter's new address with the lending", async () => {
    customers.set([
      { ...newCustomer(), id: 9, code: 104, firstName: 'مینا', lastName: 'کاظمی', phone: '0935' }
    ]);
    const bridge = fakeBridge({ save_customer: 9, start_rental: 91 });
    render(StartDialog, { open: true, station, prepayByDefault: false });
    click(buttonNamed('کرایه بیرون (بردن به منزل)'));
    click(document.querySelector('[aria-label="انتخاب مشتری"]'));
    click(
      [...document.querySelectorAll('[role=option]')].find((o) => o.textContent?.includes('104'))
    );
    expect(document.body.textContent).toContain('برای این مشتری آدرسی ثبت نشده بود');
    type(field('آدرس منزل (لازم)'), '  کرج، پلاک 2 ');
    click(buttonNamed('تحویل دستگاه'));
    await settle();
    expect(bridge.callsOf('save_customer').map((c) => c.input)).toEqual([
      expect.objectContaining({ id: 9, code: 104, address: 'کرج، پلاک 2' })
    ]);
    expect(bridge.callsOf('start_rental').map((c) => c.input)).toEqual([
      expect.objectContaining({ stationId: 2, customerId: 9, days: 1 })
    ]);
  });
});

describe('counter sale', () => {
  it('refuses an overpayment itself; a double click records one sale', async () => {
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
    const bridge = fakeBridge({ counter_sale: 12 });
    render(CounterSaleDialog, { open: true, settings: { roundingStep: 1000, roundingMode: 'up' } });
    const tile = [...document.querySelectorAll('button')].find((b) =>
      b.textContent?.includes('نوشابه')
    )!;
    click(tile);
    click(tile);
    expect(tile.disabled).toBe(true);
    click(buttonNamed('ادامه و پرداخت (50,000)'));
    type(document.getElementById('pay-cash') as HTMLInputElement, '60000');
    click(buttonNamed('ثبت فروش'));
    await settle();
    expect(alertText()).toBe(SALE_OVERPAID);
    expect(bridge.changes()).toEqual([]);

    click(document.querySelector('[aria-label="کل مبلغ با نقد"]'));
    const sell = buttonNamed('ثبت فروش');
    sell.click();
    sell.click();
    await settle();
    expect(bridge.callsOf('counter_sale')).toEqual([
      {
        input: {
          customerId: null,
          items: [{ kind: 'product', refId: 5, quantity: 2 }],
          settle: {
            discountAmount: 0,
            applyRounding: true,
            payments: [{ method: 'cash', amount: 50000 }],
            leaveDebt: false
          },
          note: ''
        }
      }
    ]);
    expect(notified.success).toHaveBeenCalledWith('فروش 50,000 تومانی ثبت شد');
  });
});
