// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import { fakeBridge } from '../../test/bridge';
import { buttonNamed, click, render, type } from '../../test/render';
import { pinRequired, settingsUnlocked } from '$lib/preferences/stores';
import { notify } from '$lib/stores/notify';
import { availableUpdate, updateChecked } from '$lib/stores/updates';
import AppSettingsPage from './AppSettingsPage.svelte';
import { restoring, runRestore, showNoticeAfterReload } from './restore';
import { UPDATE_OTHER_KEY, UPDATER_NOT_PROVIDED } from './model';

const settle = async () => {
  for (let i = 0; i < 3; i++) await new Promise((r) => setTimeout(r, 0));
  flushSync();
};

const BASE = {
  'plugin:app|version': '1.0.1',
  get_club_data: { clubName: 'گیم‌نت' },
  get_backup_setting: { destination: '/home/op/Documents/TallyHub Backups' },
  list_backup_history: [],
  set_window_title: null
};

let success: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  success = vi.spyOn(notify, 'success').mockImplementation(() => 0);
  error = vi.spyOn(notify, 'error').mockImplementation(() => 0);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  availableUpdate.set(null);
  updateChecked.set(false);
});
afterEach(() => vi.restoreAllMocks());

const pin = (id: string) => document.getElementById(id) as HTMLInputElement;

describe('app settings page', () => {
  it('sets a passcode, then refuses a change with a wrong current code', async () => {
    let stored = false;
    const bridge = fakeBridge({
      ...BASE,
      get_settings_password_status: () => ({ hasPassword: stored }),
      set_settings_password: ({ currentPassword }: { currentPassword: string | null }) => {
        if (stored && currentPassword !== '111111') throw 'رمز عبور فعلی نادرست است';
        stored = true;
        return null;
      }
    });
    const { target } = render(AppSettingsPage);
    await settle();
    expect(target.textContent).toContain('بدون رمز');
    expect(document.getElementById('settings-password-current')).toBeNull();
    type(pin('settings-password-pin'), '11111');
    expect(buttonNamed('تعیین رمز').disabled).toBe(true);
    type(pin('settings-password-pin'), '111111');
    click(buttonNamed('تعیین رمز'));
    await settle();
    expect(bridge.callsOf('set_settings_password')).toEqual([
      { currentPassword: null, newPassword: '111111' }
    ]);
    expect([get(pinRequired), get(settingsUnlocked)]).toEqual([true, true]);
    expect(pin('settings-password-pin').value).toBe('');
    expect(target.textContent).toContain('فعال');

    type(pin('settings-password-current'), '999999');
    type(pin('settings-password-pin'), '222222');
    click(buttonNamed('تغییر رمز'));
    await settle();
    expect(target.querySelector('[data-passcode-error]')?.textContent?.trim()).toBe(
      'رمز عبور فعلی نادرست است'
    );
    expect(error).toHaveBeenCalledWith('رمز عبور فعلی نادرست است');
    expect(pin('settings-password-pin').value).toBe('222222'); // a failed attempt keeps them
  });

  it('a failed status read shows the fault and a retry, never "بدون رمز"', async () => {
    let fail = true;
    fakeBridge({
      ...BASE,
      get_settings_password_status: () => {
        if (fail) throw 'no such table: club_settings';
        return { hasPassword: true };
      }
    });
    const { target } = render(AppSettingsPage);
    await settle();
    expect(target.querySelector('[role=alert]')?.textContent).toContain(
      'no such table: club_settings'
    );
    expect(target.textContent).not.toContain('بدون رمز');
    expect(document.getElementById('settings-password-pin')).toBeNull();
    fail = false;
    click(buttonNamed('دوباره'));
    await settle();
    expect(document.getElementById('settings-password-current')).not.toBeNull();
    expect(target.querySelector('[role=alert]')).toBeNull();
  });

  it('shows the version and says calmly that this program has no updater', async () => {
    fakeBridge({
      ...BASE,
      get_settings_password_status: { hasPassword: false },
      'plugin:updater|check': () => {
        throw 'فرمان plugin:updater|check در این برنامه فراهم نیست';
      }
    });
    const { target } = render(AppSettingsPage);
    await settle();
    expect(target.querySelector('[data-version]')?.textContent).toBe('v1.0.1');
    click(buttonNamed('بررسی به‌روزرسانی'));
    await settle();
    expect(target.querySelector('[data-update-notice]')?.textContent?.trim()).toBe(
      UPDATER_NOT_PROVIDED
    );
  });

  it('a second check shows only "در حال بررسی..." until it answers', async () => {
    let answer: (v: null) => void = () => {};
    let checks = 0;
    fakeBridge({
      ...BASE,
      get_settings_password_status: { hasPassword: false },
      'plugin:updater|check': () =>
        ++checks === 1 ? null : new Promise<null>((resolve) => (answer = resolve))
    });
    const { target } = render(AppSettingsPage);
    await settle();
    const row = () => target.querySelector('#settings-general')?.textContent ?? '';
    click(buttonNamed('بررسی به‌روزرسانی'));
    await settle();
    expect(row()).toContain('به‌روز است');
    click(buttonNamed('بررسی به‌روزرسانی'));
    await settle();
    expect(row()).toContain('در حال بررسی...');
    expect(row()).not.toContain('به‌روز است');
    answer(null);
    await settle();
    expect(row()).toContain('به‌روز است');
    expect(row()).not.toContain('در حال بررسی...');
  });

  it('a package refused for another key says so, not only "دوباره تلاش کنید"', async () => {
    fakeBridge({
      ...BASE,
      get_settings_password_status: { hasPassword: false },
      'plugin:updater|download_and_install': () => {
        throw 'بسته به‌روزرسانی با کلید دیگری امضا شده است';
      }
    });
    availableUpdate.set({
      version: '1.0.2',
      body: '',
      updateHandle: { rid: 1, version: '1.0.2', currentVersion: '1.0.1' }
    });
    const { target } = render(AppSettingsPage);
    await settle();
    click(buttonNamed('نصب به‌روزرسانی'));
    await settle();
    expect(target.querySelector('[data-update-notice]')?.textContent?.trim()).toBe(
      UPDATE_OTHER_KEY
    );
  });

  it('release notes keep their line breaks and never become markup', async () => {
    fakeBridge({ ...BASE, get_settings_password_status: { hasPassword: false } });
    availableUpdate.set({
      version: '1.0.2',
      body: '<img src=x onerror="alert(1)">\nخط دوم',
      updateHandle: { rid: 1, version: '1.0.2', currentVersion: '1.0.1' }
    });
    const { target } = render(AppSettingsPage);
    await settle();
    const notes = [...target.querySelectorAll('p')].find((p) => p.textContent?.includes('خط دوم'));
    expect(notes?.textContent).toBe('<img src=x onerror="alert(1)">\nخط دوم');
    expect(notes?.querySelector('img')).toBeNull();
    expect(target.textContent).toContain('نسخه جدید در دسترس است');
  });

  it('the backups badge warns when the newest backup is two days old', async () => {
    const old = Math.floor(Date.now() / 1000) - 2 * 86400;
    fakeBridge({
      ...BASE,
      get_settings_password_status: { hasPassword: false },
      list_backup_history: [
        { id: 1, destination: '/b/x.db', createdAt: old, success: true, message: '' }
      ]
    });
    const { target } = render(AppSettingsPage);
    await settle();
    expect(target.textContent).toContain('پشتیبان قدیمی');
    expect(target.querySelector('[data-backup-destination]')?.textContent).toBe(
      '/home/op/Documents/TallyHub Backups'
    );
    expect(target.querySelector('[data-backup-line]')?.textContent).toContain('آخرین:');
  });
});

describe('restore', () => {
  it('reports success, carries the notice over the reload and reloads', async () => {
    const bridge = fakeBridge({
      restore_backup: { success: true, message: 'x', destination: '/b/a.db' },
      get_club_data: { clubName: 'بازیابی‌شده' }
    });
    sessionStorage.setItem('alarm-acknowledged', '["bill-7"]');
    const reload = vi.fn();
    const waits: number[] = [];
    const done = runRestore('/b/a.db', {
      reload,
      wait: async (ms) => {
        waits.push(ms);
        expect(get(restoring)).toBe(true);
      }
    });
    expect(await done).toBe(true);
    expect(bridge.callsOf('restore_backup')).toEqual([{ source: '/b/a.db' }]);
    expect(success).toHaveBeenCalledWith('نسخه پشتیبان با موفقیت بازیابی شد');
    expect(waits).toEqual([1500]);
    expect(reload).toHaveBeenCalledOnce();
    expect(sessionStorage.getItem('alarm-acknowledged')).toBeNull();

    success.mockClear();
    showNoticeAfterReload(0);
    showNoticeAfterReload(0); // once only
    await settle();
    expect(success.mock.calls).toEqual([['نسخه پشتیبان با موفقیت بازیابی شد']]);
  });

  it('a refused file shows the sentence and reloads nothing', async () => {
    fakeBridge({
      restore_backup: () => {
        throw 'این فایل نسخه پشتیبان تالی هاب نیست';
      }
    });
    const reload = vi.fn();
    expect(await runRestore('/tmp/other.db', { reload, wait: async () => {} })).toBe(false);
    expect(error).toHaveBeenCalledWith('این فایل نسخه پشتیبان تالی هاب نیست');
    expect(reload).not.toHaveBeenCalled();
    expect(get(restoring)).toBe(false);
  });
});
