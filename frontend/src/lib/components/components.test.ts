// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { buttonNamed, render as mountInto, type } from '../../test/render';
import MoneyHarness from './test/MoneyHarness.svelte';
import SegmentedChoice from './SegmentedChoice.svelte';
import ConfirmHost from './ConfirmHost.svelte';
import ChoiceSelect from './ChoiceSelect.svelte';
import { confirmAction } from '$lib/stores/confirm';
import { WHOLE_NUMBER_REFUSED } from '$lib/format';

const render = (component: unknown, props: Record<string, unknown>) =>
  mountInto(component, props).target;

describe('MoneyInput', () => {
  it('keeps only digits, groups them and binds the number', () => {
    const root = render(MoneyHarness, { value: 0 });
    const input = root.querySelector('input')!;
    expect(input.value).toBe('');
    expect(input.placeholder).toBe('0');
    expect(root.textContent).toContain('تومان');
    type(input, '12a345');
    expect(input.value).toBe('12,345');
    expect(root.querySelector('output')!.textContent).toBe('12345');
    type(input, '-1,500');
    expect(input.value).toBe('1,500');
    type(input, '');
    expect(input.value).toBe('');
    expect(root.querySelector('output')!.textContent).toBe('0');
  });

  // Each case: the text before, the caret in it, the key typed there; the text and caret after.
  it.each([
    { was: '1,234', at: 1, key: '9', text: '19,234', caret: 2 },
    { was: '100,000', at: 1, key: '2', text: '1,200,000', caret: 3 },
    { was: '999', at: 3, key: '9', text: '9,999', caret: 5 },
    { was: '81,000', at: 0, key: '5', text: '581,000', caret: 1 }
  ])('typing $key at $at of $was keeps the caret after the digit typed', (c) => {
    const root = render(MoneyHarness, { value: Number(c.was.replace(/,/g, '')) });
    const input = root.querySelector('input')!;
    input.focus();
    input.value = c.was.slice(0, c.at) + c.key + c.was.slice(c.at);
    input.setSelectionRange(c.at + 1, c.at + 1);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect([input.value, input.selectionStart]).toEqual([c.text, c.caret]);
  });

  it.each([
    { key: 'Backspace', at: 2, caret: 1 },
    { key: 'Delete', at: 1, caret: 2 },
    { key: 'Backspace', at: 3, caret: 3 }
  ])('$key at $at of 1,234 steps over the separator to a digit', (c) => {
    const input = render(MoneyHarness, { value: 1234 }).querySelector('input')!;
    input.focus();
    input.setSelectionRange(c.at, c.at);
    input.dispatchEvent(new KeyboardEvent('keydown', { key: c.key, bubbles: true }));
    expect(input.selectionStart).toBe(c.caret);
  });

  it('selects what it holds on focus, also when a click focuses it', () => {
    const input = render(MoneyHarness, { value: 81000 }).querySelector('input')!;
    input.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 6]);
  });

  it('refuses an amount beyond what the program takes, keeping the digits typed', () => {
    const root = render(MoneyHarness, { value: 5000 });
    const input = root.querySelector('input')!;
    type(input, '99999999999999999');
    expect(input.value).toBe('99,999,999,999,999,999');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(root.textContent).toContain('مبلغ نمی‌تواند بیشتر از 1,000,000,000,000,000 تومان باشد');
    expect(root.querySelector('output')!.textContent).toBe('0');
    type(input, '1000000000000000');
    expect(input.value).toBe('1,000,000,000,000,000');
    expect(input.getAttribute('aria-invalid')).toBeNull();
    expect(root.querySelector('output')!.textContent).toBe('1000000000000000');
  });

  it.each(['1.5', '۱٫۵', '12,000.50'])(
    'refuses %j as the minutes field does, never reading it as a larger whole',
    (text) => {
      const root = render(MoneyHarness, { value: 5000 });
      const input = root.querySelector('input')!;
      type(input, text);
      expect(input.value).toBe(text);
      expect(input.getAttribute('aria-invalid')).toBe('true');
      expect(root.textContent).toContain(WHOLE_NUMBER_REFUSED);
      expect(root.querySelector('output')!.textContent).toBe('0');
      type(input, '15');
      expect(input.getAttribute('aria-invalid')).toBeNull();
      expect(root.querySelector('output')!.textContent).toBe('15');
    }
  );

  it('shows a bound amount formatted', () => {
    const input = render(MoneyHarness, { value: 1250000 }).querySelector('input')!;
    expect(input.value).toBe('1,250,000');
  });
});

describe('SegmentedChoice', () => {
  it('choosing another option reports its own value; the chosen one does nothing', () => {
    const onchange = vi.fn();
    const root = render(SegmentedChoice, {
      value: 1,
      options: [
        { value: 1, label: 'یک' },
        { value: 2, label: 'دو' }
      ],
      onchange
    });
    const [first, second] = root.querySelectorAll('button');
    first.click();
    flushSync();
    expect(onchange).not.toHaveBeenCalled();
    second.click();
    flushSync();
    expect(onchange).toHaveBeenCalledWith(2);
    expect(second.getAttribute('aria-checked')).toBe('true');
    expect(first.getAttribute('aria-checked')).toBe('false');
  });

  it('is one Tab stop, and the arrow keys move the choice as the page reads (right to left)', () => {
    const onchange = vi.fn();
    const root = render(SegmentedChoice, {
      value: 'cash',
      options: [
        { value: 'cash', label: 'نقد' },
        { value: 'card', label: 'کارت' },
        { value: 'wallet', label: 'کیف پول' }
      ],
      onchange
    });
    const buttons = [...root.querySelectorAll('button')];
    const stops = () => buttons.map((b) => b.tabIndex);
    const press = (key: string) => {
      (document.activeElement ?? buttons[0]).dispatchEvent(
        new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })
      );
      flushSync();
    };
    expect(stops()).toEqual([0, -1, -1]);
    buttons[0].focus();
    const walk = ['ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowRight', 'End', 'Home', 'ArrowUp'];
    const seen = walk.map((key) => {
      press(key);
      return buttons.indexOf(document.activeElement as HTMLButtonElement);
    });
    expect(seen).toEqual([1, 2, 0, 2, 2, 0, 2]);
    expect(stops()).toEqual([-1, -1, 0]);
    expect(onchange.mock.calls.map((c) => c[0])).toEqual([
      'card',
      'wallet',
      'cash',
      'wallet',
      'cash',
      'wallet'
    ]);
  });
});

describe('ConfirmHost', () => {
  const pressEscape = () => {
    document.activeElement?.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    );
    flushSync();
  };

  it('shows the request and settles it by button or Escape', async () => {
    render(ConfirmHost, {});

    const first = confirmAction({ title: 'حذف مشتری؟', description: 'خط یک\nخط دو' });
    flushSync();
    await vi.waitFor(() => expect(document.body.textContent).toContain('حذف مشتری؟'));
    expect(document.body.textContent).toContain('خط یک\nخط دو');
    expect(buttonNamed('انصراف')).toBeTruthy();
    buttonNamed('تأیید')!.click();
    flushSync();
    expect(await first).toBe(true);

    const second = confirmAction({ title: 'ادامه؟', confirmLabel: 'بله', destructive: false });
    flushSync();
    await vi.waitFor(() => expect(buttonNamed('بله')).toBeTruthy());
    pressEscape();
    expect(await second).toBe(false);
  });

  it('leaving the layout answers a pending request with false', async () => {
    const host = mountInto(ConfirmHost, {});
    const pending = confirmAction('خروج؟');
    flushSync();
    host.unmount();
    expect(await pending).toBe(false);
  });
});

describe('ChoiceSelect', () => {
  const options = [
    { value: 0, label: 'هیچ' },
    { value: 5, label: 'پنج' }
  ];
  it('the trigger shows the chosen label, else the placeholder', () => {
    expect(render(ChoiceSelect, { value: 5, options }).textContent).toContain('پنج');
    // 0 is a real value here, not "nothing chosen".
    expect(render(ChoiceSelect, { value: 0, options }).textContent).toContain('هیچ');
    expect(render(ChoiceSelect, { value: 7, options }).textContent).toContain('انتخاب کنید');
  });
});
