// @vitest-environment jsdom
// Saving a record another hand changed meanwhile: the program's refusal is shown, never a
// success, and the list is read again so the page shows what is stored now.
import { describe, expect, it, vi } from 'vitest';
import { buttonNamed, click, fieldLabelled, render, settle, type } from '../../test/render';
import { WHOLE_NUMBER_REFUSED } from '$lib/format';
import { fakeBridge } from '../../test/bridge';
import ProductDialog from '$lib/buffet/ProductDialog.svelte';
import { openProductForm } from '$lib/buffet/model';
import CustomerDialog from './CustomerDialog.svelte';
import HistoryDialog from './HistoryDialog.svelte';
import { newCustomer, openEditForm } from './model';

const notified = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock('$lib/stores/notify', () => ({ notify: notified }));

describe('saving a record removed beside the page', () => {
  it.each([
    {
      what: 'a customer',
      save: 'save_customer',
      list: 'list_customers',
      refusal: 'مشتری پیدا نشد',
      open: () =>
        render(CustomerDialog, {
          form: openEditForm({ ...newCustomer(), id: 7, code: 107, firstName: 'سارا' }),
          onclose: vi.fn()
        })
    },
    {
      what: 'a product',
      save: 'save_product',
      list: 'list_products',
      refusal: 'کالا پیدا نشد',
      open: () =>
        render(ProductDialog, {
          form: openProductForm(
            {
              id: 4,
              code: 104,
              name: 'نوشابه',
              categoryId: null,
              costPrice: 10000,
              salePrice: 15000,
              stock: 3,
              note: '',
              soldQuantity: 0,
              profit: 0
            },
            []
          ),
          categories: [],
          onclose: vi.fn()
        })
    }
  ])('$what: the refusal beside the button, no success, the list read again', async (c) => {
    let version = 1;
    const bridge = fakeBridge({
      get_data_version: () => String(version),
      [c.save]: () => {
        version++;
        throw c.refusal;
      },
      '*': () => []
    });
    const { target } = c.open();
    click(buttonNamed('ذخیره', target.ownerDocument.body));
    await settle();
    await settle();
    expect(notified.success).not.toHaveBeenCalled();
    expect(target.ownerDocument.body.textContent).toContain(c.refusal);
    expect(bridge.callsOf(c.list).length).toBeGreaterThan(0);
  });
});

describe('a customer history that cannot be read', () => {
  it('shows the sentence and a retry, never "nothing yet", and the retry reads it', async () => {
    let failure: string | null = 'خواندن سابقه ناموفق بود: فایل پایگاه داده آسیب دیده است';
    fakeBridge({
      list_wallet_transactions: [],
      list_session_history: () => {
        if (failure) throw failure;
        return [];
      }
    });
    const { target } = render(HistoryDialog, {
      customer: { ...newCustomer(), id: 7, code: 107, firstName: 'سارا' },
      onclose: vi.fn()
    });
    const body = target.ownerDocument.body;
    await settle();
    expect(body.querySelector('[data-list-failure-message]')?.textContent).toBe(failure);
    expect(body.textContent).not.toContain('سابقه‌ای ثبت نشده است.');
    failure = null;
    click(buttonNamed('تلاش دوباره', body));
    await settle();
    expect(body.querySelector('[data-list-failure]')).toBeNull();
    expect(body.textContent).toContain('سابقه‌ای ثبت نشده است.');
  });
});

describe('the record dialogs’ number fields', () => {
  it('ask for the keypad that fits and say a minus cannot be taken', () => {
    fakeBridge({ '*': () => [] });
    render(CustomerDialog, { form: openEditForm(newCustomer()), onclose: vi.fn() });
    expect(fieldLabelled('موبایل').getAttribute('inputmode')).toBe('tel');
    expect(fieldLabelled('کد اشتراک (خالی = خودکار)').getAttribute('inputmode')).toBe('numeric');
    document.body.replaceChildren();
    render(ProductDialog, { form: openProductForm(null, []), categories: [], onclose: vi.fn() });
    expect(fieldLabelled('کد کالا (خالی = خودکار)').getAttribute('inputmode')).toBe('numeric');
    const stock = fieldLabelled('موجودی اولیه');
    expect(stock.getAttribute('inputmode')).toBe('numeric');
    type(stock, '-12');
    expect(document.body.textContent).toContain('موجودی اولیه نمی‌تواند منفی باشد');
    expect(document.body.textContent).not.toContain(WHOLE_NUMBER_REFUSED);
  });
});
