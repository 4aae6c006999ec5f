// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import { fakeBridge } from '../../test/bridge';
import { render, type } from '../../test/render';
import { runNavigated } from '$lib/navigation';
import { pinRequired, settingsUnlocked } from '$lib/preferences/stores';
import { currentRoute } from '$lib/stores/route';
import LockHarness from './test/LockHarness.svelte';

const settle = () => new Promise((r) => setTimeout(r, 0)).then(() => flushSync());

/** Navigates as the router does: the route store first, then the after-navigation hooks. */
async function go(path: string, from: string | undefined) {
  location.hash = '#' + path;
  currentRoute.set(path);
  runNavigated(from === undefined ? undefined : 'tallyhub://app/#' + from);
  flushSync();
  await settle();
}

const page = (root: HTMLElement) => root.querySelector('[data-page]');
const cells = () => document.getElementById('app-pin-input') as HTMLInputElement;

describe('section lock in the page', () => {
  it('asks once per visit away from the board; a wrong code keeps the digits and says so', async () => {
    pinRequired.set(null);
    const bridge = fakeBridge({
      get_settings_password_status: { hasPassword: true },
      verify_settings_password: ({ password }: { password: string }) => password === '246810'
    });
    const { target } = render(LockHarness);
    await go('/buffet', undefined);
    expect(target.querySelector('h2')?.textContent).toBe('بوفه قفل است');
    expect(page(target)).toBeNull();
    // Every word of the lock screen is Persian: the code's field too.
    expect(target.querySelector('label[for=app-pin-input]')?.textContent).toBe('کد عبور 6 رقمی');
    expect(target.textContent).not.toMatch(/[A-Za-z]/);

    type(cells(), '1357');
    expect(target.querySelector('button[type=submit]')?.hasAttribute('disabled')).toBe(true);
    type(cells(), '13579a1'); // the sixth digit submits by itself; the letter never lands
    await settle();
    expect(bridge.callsOf('verify_settings_password')).toEqual([{ password: '135791' }]);
    expect(target.querySelector('[role=alert]')?.textContent).toBe(
      'کد عبور 6 رقمی وارد شده نادرست است'
    );
    expect(cells().value).toBe('135791');

    type(cells(), '24681');
    type(cells(), '246810');
    await settle();
    expect(page(target)).not.toBeNull();
    // The focus goes into the section it opened, not to the document's body.
    expect(document.activeElement).not.toBe(document.body);
    expect(document.activeElement?.contains(page(target))).toBe(true);

    await go('/expenses', '/buffet');
    await go('/settings/game', '/expenses');
    expect(page(target)).not.toBeNull();
    expect(bridge.callsOf('get_settings_password_status')).toHaveLength(1);

    await go('/', '/settings/game');
    expect(page(target)).not.toBeNull(); // the board is never locked
    await go('/reports', '/');
    expect(target.querySelector('h2')?.textContent).toBe('گزارش‌ها قفل است');
    expect(cells().value).toBe('');
  });

  it('the lock opens with focus in the code cells; a digit goes last whichever cell was clicked', async () => {
    pinRequired.set(null);
    fakeBridge({
      get_settings_password_status: { hasPassword: true },
      verify_settings_password: false
    });
    render(LockHarness);
    await go('/customers', '/');
    expect(document.activeElement).toBe(cells());
    type(cells(), '123');
    // A click on the first cell puts the caret at the start of the field under the cells.
    cells().setSelectionRange(0, 0);
    cells().dispatchEvent(new MouseEvent('click', { bubbles: true }));
    cells().setSelectionRange(0, 0);
    cells().dispatchEvent(new KeyboardEvent('keydown', { key: '9', bubbles: true }));
    // Where the engine then puts the typed digit:
    cells().setRangeText('9');
    cells().dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(cells().value).toBe('1239');
  });

  it('with no passcode the section opens after the check', async () => {
    pinRequired.set(null);
    fakeBridge({ get_settings_password_status: { hasPassword: false } });
    const { target } = render(LockHarness);
    await go('/customers', '/');
    expect(page(target)).not.toBeNull();
    expect(get(settingsUnlocked)).toBe(true);
  });

  it('a failed status read keeps the section locked; a failed check shows its sentence', async () => {
    pinRequired.set(null);
    fakeBridge({
      get_settings_password_status: () => {
        throw 'باز کردن پایگاه داده ناموفق بود: disk I/O error';
      },
      verify_settings_password: () => {
        throw 'باز کردن پایگاه داده ناموفق بود: disk I/O error';
      }
    });
    const { target } = render(LockHarness);
    await go('/settings', '/');
    expect(target.querySelector('h2')?.textContent).toBe('تنظیمات قفل است');
    type(cells(), '000000');
    await settle();
    expect(target.querySelector('[role=alert]')?.textContent).toBe(
      'باز کردن پایگاه داده ناموفق بود: disk I/O error'
    );
    expect(page(target)).toBeNull();
  });
});
