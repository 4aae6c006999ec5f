// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { afterFrame, buttonNamed, click, render, type } from '../../test/render';
import { fakeBridge } from '../../test/bridge';
import { CODE_LIMIT, readWholeNumber, WHOLE_NUMBER_REFUSED } from '$lib/format';
import { fromJalali } from '$lib/jalali';
import ActionHarness from './test/ActionHarness.svelte';
import FieldsHarness from './test/FieldsHarness.svelte';
import DialogHarness from './test/DialogHarness.svelte';
import FormDialogHarness from './test/FormDialogHarness.svelte';
import { confirmRequest, resolveConfirm } from '$lib/stores/confirm';
import { get } from 'svelte/store';
import DataTable from './DataTable.svelte';
import TableHarness from './test/TableHarness.svelte';
import IconButton from './IconButton.svelte';
import Pencil from '@lucide/svelte/icons/pencil';
import Trash2 from '@lucide/svelte/icons/trash-2';

const notified = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock('$lib/stores/notify', () => ({ notify: notified }));

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe('createAction with Button', () => {
  it('a double click sends one call; the button is busy until the reply', async () => {
    const reply = deferred<number>();
    const bridge = fakeBridge({ save_product: () => reply.promise });
    const { target } = render(ActionHarness, { opts: { success: 'ذخیره شد' } });
    const button = target.querySelector('button')!;
    button.click();
    button.click();
    flushSync();
    expect(bridge.calls).toHaveLength(1);
    // Busy, it keeps the focus a key press gave it, and takes no press.
    expect(button.getAttribute('aria-disabled')).toBe('true');
    expect(button.getAttribute('aria-busy')).toBe('true');
    reply.resolve(5);
    await vi.waitFor(() => expect(button.getAttribute('aria-busy')).toBeNull());
    expect(notified.success).toHaveBeenCalledWith('ذخیره شد');
    click(button);
    expect(bridge.calls).toHaveLength(2);
  });

  it.each([
    { toastErrors: undefined, toasts: 1 },
    { toastErrors: false, toasts: 0 }
  ])('a refusal keeps its sentence (toastErrors $toastErrors)', async ({ toastErrors, toasts }) => {
    notified.error.mockClear();
    fakeBridge({
      save_product: () => {
        throw 'نام محصول تکراری است';
      }
    });
    const onError = vi.fn();
    const { target } = render(ActionHarness, { opts: { toastErrors, onError } });
    click(target.querySelector('button'));
    await vi.waitFor(() => expect(target.querySelector('output')!.textContent).not.toBe(''));
    expect(target.querySelector('output')!.textContent).toBe('نام محصول تکراری است');
    expect(onError).toHaveBeenCalledWith('نام محصول تکراری است');
    expect(notified.error).toHaveBeenCalledTimes(toasts);
    if (toasts) expect(notified.error).toHaveBeenCalledWith('نام محصول تکراری است');
    expect(target.querySelector('button')!.disabled).toBe(false);
  });
});

describe('whole numbers', () => {
  it.each([
    ['12', {}, 12, null],
    ['۱۲', {}, 12, null],
    [' 7 ', {}, 7, null],
    ['', {}, null, null],
    ['1.5', {}, null, WHOLE_NUMBER_REFUSED],
    ['1,000', {}, null, WHOLE_NUMBER_REFUSED],
    ['۱٫۵', {}, null, WHOLE_NUMBER_REFUSED],
    ['-3', {}, -3, null],
    ['-3', { min: 0 }, null, 'عدد نمی‌تواند منفی باشد'],
    ['-12', { min: 0, name: 'موجودی اولیه' }, null, 'موجودی اولیه نمی‌تواند منفی باشد'],
    ['-1.5', { min: 0 }, null, WHOLE_NUMBER_REFUSED],
    ['0', { min: 1 }, null, 'عدد نباید کمتر از 1 باشد'],
    ['1500', { max: 1000 }, null, 'عدد نباید بیشتر از 1,000 باشد'],
    // Judged on the digits: past the program's bound nothing is rounded into range first.
    ['99999999999999999', {}, null, 'عدد نباید بیشتر از 1,000,000,000,000,000 باشد'],
    ['9007199254740993', {}, null, 'عدد نباید بیشتر از 1,000,000,000,000,000 باشد'],
    ['-1000000000000001', {}, null, 'عدد نباید کمتر از -1,000,000,000,000,000 باشد'],
    ['1000000000000000', {}, 1e15, null],
    ['0001000000000000000', {}, 1e15, null],
    [
      '1000000000001',
      { min: 0, max: CODE_LIMIT },
      null,
      'عدد نباید بیشتر از 1,000,000,000,000 باشد'
    ]
  ])('readWholeNumber(%j, %j)', (text, bounds, value, error) => {
    expect(readWholeNumber(text, bounds)).toEqual({ value, error });
  });

  it('IntField keeps a refused text with its sentence and follows a value set outside', () => {
    const { target } = render(FieldsHarness, {});
    const input = target.querySelector<HTMLInputElement>('input[inputmode=numeric]')!;
    const count = () => target.querySelector('[data-count]')!.textContent;
    type(input, '12');
    expect(count()).toBe('12');
    type(input, '12.5');
    expect(input.value).toBe('12.5');
    expect(count()).toBe('null');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(target.textContent).toContain(WHOLE_NUMBER_REFUSED);
    click([...target.querySelectorAll('button')].find((b) => b.textContent === 'هفت'));
    expect(input.value).toBe('7');
    expect(input.getAttribute('aria-invalid')).toBeNull();
  });
});

describe('Jalali dates', () => {
  // Hand-checked against the calendar: 1403 is a leap year, 1402 is not.
  it.each([
    [1403, 1, 1, new Date(2024, 2, 20)],
    [1403, 6, 31, new Date(2024, 8, 21)],
    [1403, 12, 30, new Date(2025, 2, 20)],
    [1402, 12, 29, new Date(2024, 2, 19)],
    [1404, 7, 1, new Date(2025, 8, 23)],
    [1402, 12, 30, null],
    [1403, 7, 31, null],
    [1403, 13, 1, null],
    [1403, 1, 0, null]
  ])('fromJalali(%i, %i, %i)', (y, m, d, expected) => {
    expect(fromJalali(y, m, d)).toEqual(expected);
  });

  it('the date field shows a bound day and moves it with the typed year', () => {
    const day = new Date(2024, 8, 21).getTime() / 1000; // 1403/06/31
    const { target } = render(FieldsHarness, { day });
    const year = target.querySelector<HTMLInputElement>('input[aria-label="سال"]')!;
    expect(year.value).toBe('1403');
    expect(target.textContent).toContain('شهریور');
    type(year, '140');
    expect(target.querySelector('[data-day]')!.textContent).toBe('null');
    type(year, '1402');
    expect(target.querySelector('[data-day]')!.textContent).toBe(
      String(new Date(2023, 8, 22).getTime() / 1000)
    );
  });
});

describe('Dialog', () => {
  const pressEscape = () => {
    document.activeElement?.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    );
    flushSync();
  };

  it.each([
    { dismissible: true, after: 'closed', closes: 1 },
    { dismissible: false, after: 'open', closes: 0 }
  ])('labelled, focuses the first field, Escape (dismissible $dismissible)', async (c) => {
    const onclose = vi.fn();
    const { target } = render(DialogHarness, { dismissible: c.dismissible, onclose });
    await vi.waitFor(() => expect(document.querySelector('[role=dialog]')).not.toBeNull());
    const dialog = document.querySelector('[role=dialog]')!;
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)!.textContent).toBe(
      'ویرایش مشتری'
    );
    await vi.waitFor(() => expect(document.activeElement?.getAttribute('name')).toBe('first'));
    expect(!!dialog.querySelector('[aria-label="بستن"]')).toBe(c.dismissible);
    pressEscape();
    expect(target.querySelector('output')!.textContent).toBe(c.after);
    expect(onclose).toHaveBeenCalledTimes(c.closes);
  });
});

describe('Dialog habits', () => {
  const key = (el: Element | null, k: string, init: KeyboardEventInit = {}) => {
    el!.dispatchEvent(
      new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init })
    );
    flushSync();
  };
  const fieldNamed = (name: string) => document.querySelector<HTMLElement>(`[name="${name}"]`)!;
  const state = (target: HTMLElement) => target.querySelector('output')!.textContent;
  const opened = async () => {
    await vi.waitFor(() => expect(document.querySelector('[role=dialog]')).not.toBeNull());
  };

  it('Enter in a field presses the primary button once; a picker, a search or a note keep their Enter', async () => {
    const reply = deferred<number>();
    const bridge = fakeBridge({ save_product: () => reply.promise });
    render(FormDialogHarness, {});
    await opened();
    // Untouched, the field the focus landed in sends nothing on a stray Enter.
    key(fieldNamed('name'), 'Enter');
    expect(bridge.calls).toHaveLength(0);
    type(fieldNamed('name') as HTMLInputElement, 'چای');
    key(fieldNamed('name'), 'Enter');
    key(fieldNamed('name'), 'Enter');
    expect(bridge.calls).toHaveLength(1);
    reply.resolve(1);
    await vi.waitFor(() => expect(document.querySelector('[aria-busy]')).toBeNull());
    // Enter that a picker took, a search box, a note's new line, a held key or Shift: nothing.
    key(fieldNamed('find'), 'Enter');
    key(fieldNamed('plain-search'), 'Enter');
    key(fieldNamed('note'), 'Enter');
    key(fieldNamed('name'), 'Enter', { repeat: true });
    key(fieldNamed('name'), 'Enter', { shiftKey: true });
    expect(bridge.calls).toHaveLength(1);
    key(fieldNamed('name'), 'Enter');
    expect(bridge.calls).toHaveLength(2);
  });

  it('Enter does nothing while the primary button is disabled', async () => {
    const bridge = fakeBridge({ save_product: 1 });
    render(FormDialogHarness, { blocked: true });
    await opened();
    type(fieldNamed('name') as HTMLInputElement, 'چای');
    key(fieldNamed('name'), 'Enter');
    expect(bridge.calls).toHaveLength(0);
  });

  it('an amount refused in its field keeps the primary button off until it is corrected', async () => {
    const bridge = fakeBridge({ save_product: 1 });
    render(FormDialogHarness, {});
    await opened();
    type(fieldNamed('name') as HTMLInputElement, 'چای');
    const price = document.getElementById('price') as HTMLInputElement;
    type(price, '99999999999999999');
    expect(buttonNamed('ذخیره').disabled).toBe(true);
    key(price, 'Enter');
    key(fieldNamed('name'), 'Enter');
    expect(bridge.calls).toHaveLength(0);
    type(price, '25000');
    expect(buttonNamed('ذخیره').disabled).toBe(false);
    key(price, 'Enter');
    expect(bridge.calls).toHaveLength(1);
  });

  it('a refused submit shows its sentence in the footer, announced, until a field changes', async () => {
    fakeBridge({
      save_product: () => {
        throw 'کد کالای 101 تکراری است';
      }
    });
    render(FormDialogHarness, {});
    await opened();
    type(fieldNamed('name') as HTMLInputElement, 'قهوه');
    key(fieldNamed('name'), 'Enter');
    await vi.waitFor(() => expect(document.querySelector('[role=alert]')).not.toBeNull());
    const alert = document.querySelector('[role=dialog] [role=alert]')!;
    expect(alert.textContent!.trim()).toBe('کد کالای 101 تکراری است');
    expect(alert.parentElement!.contains(buttonNamed('ذخیره'))).toBe(true);
    // A focus changes nothing; a changed field takes the refusal away.
    fieldNamed('note').dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    flushSync();
    expect(document.querySelector('[role=dialog] [role=alert]')).not.toBeNull();
    type(fieldNamed('name') as HTMLInputElement, 'چای');
    expect(document.querySelector('[role=dialog] [role=alert]')).toBeNull();
  });

  it.each([
    { what: 'untouched', typed: false, unsaved: false, asks: false },
    { what: 'typed into', typed: true, unsaved: false, asks: true },
    { what: 'typed into and emptied again', typed: 'undone', unsaved: false, asks: false },
    { what: 'holding a cart', typed: false, unsaved: true, asks: true }
  ])('Escape and the close button on a dialog $what', async (c) => {
    for (const how of ['escape', 'close'] as const) {
      const onclose = vi.fn();
      const { target, unmount } = render(FormDialogHarness, { unsaved: c.unsaved, onclose });
      await opened();
      const name = fieldNamed('name') as HTMLInputElement;
      name.focus();
      if (c.typed) type(name, 'چای');
      if (c.typed === 'undone') type(name, '');
      // A search typed into is no loss.
      type(fieldNamed('plain-search') as HTMLInputElement, 'کیک');
      const ask = () =>
        how === 'escape'
          ? key(document.activeElement ?? document.body, 'Escape')
          : click(document.querySelector('[aria-label="بستن"]'));
      ask();
      if (!c.asks) {
        expect(get(confirmRequest)).toBeNull();
        expect(state(target)).toBe('closed');
        expect(onclose).toHaveBeenCalledTimes(1);
        unmount();
        continue;
      }
      expect(get(confirmRequest)?.confirmLabel).toBe('بستن بدون ثبت');
      resolveConfirm(false);
      for (let i = 0; i < 5; i++) await Promise.resolve();
      flushSync();
      expect(state(target)).toBe('open');
      ask();
      resolveConfirm(true);
      await vi.waitFor(() => expect(state(target)).toBe('closed'));
      expect(onclose).toHaveBeenCalledTimes(1);
      unmount();
    }
  });

  it('focus goes to the first field, also when the body is drawn after opening', async () => {
    const { component } = render(FormDialogHarness, { late: true });
    await opened();
    expect(document.activeElement?.getAttribute('name')).toBeNull();
    (component.reveal as () => void)();
    flushSync();
    await vi.waitFor(() => expect(document.activeElement?.getAttribute('name')).toBe('name'));
  });
});

const range = (from: number, n: number) => Array.from({ length: n }, (_, i) => String(from + i));

describe('IconButton', () => {
  it('shows the very picture its icon draws, on every copy, and goes with its button', () => {
    const direct = (icon: typeof Pencil) =>
      render(icon, { class: 'size-4' }).target.querySelector('svg')!.outerHTML;
    const shown = (icon: typeof Pencil, label: string) => {
      const { target, unmount } = render(IconButton, { icon, label });
      const button = target.querySelector('button')!;
      expect([button.getAttribute('aria-label'), button.title]).toEqual([label, label]);
      expect(button.children.length).toBe(1);
      return { html: button.innerHTML, unmount, target };
    };
    for (const icon of [Pencil, Trash2, Pencil])
      expect(shown(icon, 'ویرایش').html).toBe(direct(icon));
    const { target, unmount } = shown(Trash2, 'حذف');
    unmount();
    expect(target.querySelector('svg')).toBeNull();
  });
});

describe('DataTable', () => {
  type Row = { id: number; name: string; amount: number };
  const columns = [
    { id: 'name', header: 'نام' },
    { id: 'amount', header: 'مبلغ', numeric: true },
    { id: 'tag', header: 'برچسب', cell: (r: Row) => `#${r.id}` }
  ];

  it('shows each cell, figures grouped in the data font, and reports a row click', () => {
    const onrowclick = vi.fn();
    const rows: Row[] = [
      { id: 1, name: 'چای', amount: 12000 },
      { id: 2, name: 'کیک', amount: 1250000 }
    ];
    const { target } = render(DataTable, { rows, columns, key: (r: Row) => r.id, onrowclick });
    const cells = [...target.querySelectorAll('tbody tr')].map((tr) =>
      [...tr.querySelectorAll('td')].map((td) => td.textContent!.trim())
    );
    expect(cells).toEqual([
      ['چای', '12,000', '#1'],
      ['کیک', '1,250,000', '#2']
    ]);
    expect(target.querySelector('tbody td:nth-child(2)')!.classList).toContain('font-data');
    click(target.querySelectorAll('tbody tr')[1]);
    expect(onrowclick).toHaveBeenCalledWith(rows[1]);
  });

  it('with no rows shows the empty text across the table', () => {
    const { target } = render(DataTable, {
      rows: [],
      columns,
      key: () => 0,
      empty: 'هزینه‌ای نیست'
    });
    const td = target.querySelector('tbody td')!;
    expect(td.textContent!.trim()).toBe('هزینه‌ای نیست');
    expect(td.getAttribute('colspan')).toBe('3');
  });

  it('never lays the page out to measure a row: heights come from the resize observer', async () => {
    const read = vi.fn();
    const own = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetHeight')!;
    Object.defineProperty(HTMLElement.prototype, 'offsetHeight', {
      configurable: true,
      get(this: HTMLElement) {
        if (this.tagName === 'TR') read();
        return own.get!.call(this);
      }
    });
    try {
      const { target } = render(TableHarness, { count: 5000 });
      await afterFrame();
      // nor to find where the list starts when a search changes its length
      const box = vi.spyOn(Element.prototype, 'getBoundingClientRect');
      type(target.querySelector('input')!, 'مشتری 12');
      type(target.querySelector('input')!, '');
      expect(target.querySelectorAll('tbody tr:not([data-spacer])').length).toBeGreaterThan(5);
      expect(read).not.toHaveBeenCalled();
      expect(box).not.toHaveBeenCalled();
      box.mockRestore();
    } finally {
      Object.defineProperty(HTMLElement.prototype, 'offsetHeight', own);
    }
  });

  it('of 5 000 rows draws a window of them, and a search redraws exactly its matches', async () => {
    const { target } = render(TableHarness, { count: 5000 });
    // The first rows are drawn at once; the list goes live on its scrolling box a frame later.
    const first = target.querySelectorAll('tbody tr').length;
    expect(first).toBeGreaterThan(5);
    expect(first).toBeLessThan(100);
    await afterFrame();
    const names = () =>
      [...target.querySelectorAll('tbody tr:not([data-spacer])')].map((tr) =>
        tr.textContent!.trim()
      );
    const drawn = names();
    expect(drawn.length).toBeGreaterThan(5);
    expect(drawn.length).toBeLessThan(100);
    expect(drawn.slice(0, 2)).toEqual(['مشتری 1', 'مشتری 2']);
    // The spacer below stands for every row not drawn.
    expect(target.querySelector('tbody tr[data-spacer]')).not.toBeNull();

    const firstRow = target.querySelector('tbody tr:not([data-spacer])');
    type(target.querySelector('input')!, 'مشتری 12');
    // a search writes its matches into the rows already drawn
    expect(target.querySelector('tbody tr:not([data-spacer])')).toBe(firstRow);
    const matches = ['12', ...range(120, 10), ...range(1200, 100)].map((n) => `مشتری ${n}`);
    const found = names();
    expect(found.length).toBeGreaterThan(5);
    expect(found).toEqual(matches.slice(0, found.length));
    type(target.querySelector('input')!, 'مشتری 4999');
    expect(names()).toEqual(['مشتری 4999']);
    expect(target.querySelector('tbody tr[data-spacer]')).toBeNull();
    type(target.querySelector('input')!, '');
    expect(names().slice(0, 2)).toEqual(['مشتری 1', 'مشتری 2']);
  });
});
