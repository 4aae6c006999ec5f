import { describe, expect, it } from 'vitest';
import type { BackupHistoryEntry } from '$lib/commands';
import {
  backupBadge,
  checkFailureNotice,
  installFailureNotice,
  isSixDigits,
  newestEntryText,
  progressLine,
  progressPercent,
  selectedAccentPreset,
  showsUpToDate,
  UPDATE_CHECK_FAILED,
  UPDATE_DAMAGED,
  UPDATE_INSTALL_FAILED,
  UPDATE_NOT_THIS_RELEASE,
  UPDATE_OTHER_KEY,
  UPDATER_NOT_PROVIDED,
  UPDATER_NOT_SET_UP,
  versionText
} from './model';

const NO_KEY =
  'این نسخه از برنامه برای به‌روزرسانی خودکار راه‌اندازی نشده است (کلید امضای بسته‌های به‌روزرسانی در آن نیست)؛ تلاش دوباره کمکی نمی‌کند';

const entry = (createdAt: number, success = true): BackupHistoryEntry => ({
  id: createdAt,
  destination: '/home/op/Documents/TallyHub Backups/tallyhub-x.db',
  createdAt,
  success,
  message: 'نسخه پشتیبان با موفقیت ساخته شد'
});

describe('app settings', () => {
  it.each([
    ['#C8081C', '#C8081C'],
    ['#c8081c', '#C8081C'],
    ['#485be0', '#485BE0'],
    ['#40EBFF', '#40ebff'],
    ['#123456', null]
  ])('accent %s selects the pill %s', (accent, pill) =>
    expect(selectedAccentPreset(accent)).toBe(pill)
  );

  it.each([
    [false, null, 'v1.0.1'],
    [false, '9.9.9', 'v1.0.1'],
    [true, null, '—'],
    [true, '1.0.1', 'v1.0.1']
  ])('inside the shell %s, reported %j: %s', (inside, reported, text) =>
    expect(versionText(inside, reported, '1.0.1')).toBe(text)
  );

  it.each([
    ['فرمان plugin:updater|check در این برنامه فراهم نیست', UPDATER_NOT_PROVIDED, 'info'],
    // A build without its signing key (shell/updater.cpp): no word of the connection.
    [NO_KEY, UPDATER_NOT_SET_UP, 'info'],
    ['Could not fetch a valid release JSON from the remote', UPDATE_CHECK_FAILED, 'error'],
    ['timeout', UPDATE_CHECK_FAILED, 'error']
  ])('a check failing with %j', (failure, text, tone) =>
    expect(checkFailureNotice(failure)).toEqual({ text, tone })
  );

  const row = { insideShell: true, checked: true, checking: false, offered: false, notice: null };
  it.each([
    ['a finished check that found nothing', row, true],
    ['a second check running', { ...row, checking: true }, false],
    ['before any check', { ...row, checked: false }, false],
    ['an update offered', { ...row, offered: true }, false],
    ['a failed check', { ...row, notice: { text: UPDATE_CHECK_FAILED, tone: 'error' } }, false],
    ['outside the shell', { ...row, insideShell: false }, false]
  ] as const)('"به‌روز است" with %s', (_, state, shown) =>
    expect(showsUpToDate(state)).toBe(shown)
  );

  // The shell's own sentences for a refused package, as shell/minisign.cpp and updater.cpp write them.
  it.each([
    ['بسته به‌روزرسانی با کلید دیگری امضا شده است', UPDATE_OTHER_KEY, 'error'],
    ['امضای بسته به‌روزرسانی معتبر نیست', UPDATE_DAMAGED, 'error'],
    ['امضای بسته به‌روزرسانی خوانا نیست', UPDATE_DAMAGED, 'error'],
    ['توضیح امضاشده بسته به‌روزرسانی دست‌کاری شده است', UPDATE_DAMAGED, 'error'],
    ['بسته به‌روزرسانی خراب است', UPDATE_DAMAGED, 'error'],
    ['بسته به‌روزرسانی برای نسخه 9.9.9 امضا نشده است', UPDATE_NOT_THIS_RELEASE, 'error'],
    [
      'نسخه امضاشده بسته به‌روزرسانی از نسخه در حال اجرا جدیدتر نیست',
      UPDATE_NOT_THIS_RELEASE,
      'error'
    ],
    [
      'بسته به‌روزرسانی یک پیش‌انتشار است و روی نسخه پایدار نصب نمی‌شود',
      UPDATE_NOT_THIS_RELEASE,
      'error'
    ],
    [
      'ارتباط با سرور به‌روزرسانی برقرار نشد',
      'به‌روزرسانی انجام نشد: ارتباط با سرور به‌روزرسانی برقرار نشد. دوباره تلاش کنید.',
      'error'
    ],
    [
      'سرور به‌روزرسانی پاسخ 404 داد',
      'به‌روزرسانی انجام نشد: سرور به‌روزرسانی پاسخ 404 داد. دوباره تلاش کنید.',
      'error'
    ],
    [
      'پوشه برنامه قابل نوشتن نیست؛ این نسخه با مدیر بسته‌های سیستم نصب شده و به‌روزرسانی آن هم باید از راه مدیر بسته‌های سیستم انجام شود.',
      'پوشه برنامه قابل نوشتن نیست؛ این نسخه با مدیر بسته‌های سیستم نصب شده و به‌روزرسانی آن هم باید از راه مدیر بسته‌های سیستم انجام شود.',
      'info'
    ],
    [NO_KEY, UPDATER_NOT_SET_UP, 'info'],
    ['Error: no handler', UPDATE_INSTALL_FAILED, 'error'],
    ['', UPDATE_INSTALL_FAILED, 'error']
  ])('an install failing with %j', (failure, text, tone) =>
    expect(installFailureNotice(failure)).toEqual({ text, tone })
  );

  it.each([
    [{ stage: 'downloading', downloaded: 0, total: 0 }, 0, '... — در حال دانلود'],
    [{ stage: 'downloading', downloaded: 333, total: 1000 }, 33, '33% — در حال دانلود'],
    [{ stage: 'downloading', downloaded: 995, total: 1000 }, 100, '100% — در حال دانلود'],
    [{ stage: 'downloading', downloaded: 1200, total: 1000 }, 100, '100% — در حال دانلود'],
    [{ stage: 'installing', downloaded: 1000, total: 1000 }, 100, 'در حال نصب...'],
    [{ stage: 'done', downloaded: 10, total: 0 }, 0, 'تمام شد — در حال راه‌اندازی مجدد...']
  ] as const)('progress %j', (p, percent, line) => {
    expect(progressPercent(p)).toBe(percent);
    expect(progressLine(p)).toBe(line);
  });

  it.each([
    ['123456', true],
    ['12345', false],
    ['1234567', false],
    ['12345a', false],
    ['۱۲۳۴۵۶', false],
    [' 12345', false]
  ])('passcode %j is six digits: %s', (code, ok) => expect(isSixDigits(code)).toBe(ok));

  const NOW = 1_700_000_000;
  const DAY = 86_400;
  it.each([
    // [loading, destination, history, label, tone]
    [false, '/backups', [entry(NOW - DAY)], 'فعال', 'success'],
    [false, '/backups', [entry(NOW - 30 * 3600)], 'فعال', 'success'],
    [false, '/backups', [entry(NOW - 30 * 3600 - 1)], 'پشتیبان قدیمی', 'warning'],
    // only a successful entry counts, wherever it stands in the list
    [false, '/backups', [entry(NOW - 60, false), entry(NOW - 2 * DAY)], 'پشتیبان قدیمی', 'warning'],
    [false, '/backups', [entry(NOW - 60, false), entry(NOW - 3600)], 'فعال', 'success'],
    [false, '/backups', [], 'بدون پشتیبان', 'warning'],
    [false, '  ', [entry(NOW - 60)], 'بدون مقصد', 'warning']
  ] as const)('badge while loading=%s at %j', (loading, dest, history, label, tone) => {
    expect(backupBadge(loading, dest, [...history], NOW)).toMatchObject({ label, tone });
  });

  it('no badge while the page still loads', () => {
    expect(backupBadge(true, '/backups', [entry(NOW)], NOW)).toBeNull();
  });

  it('the newest entry line: its Jalali time, and a failure says so', () => {
    // 1 700 000 000 is 2023-11-15 01:43:20 in Tehran: 1402/08/24
    expect(newestEntryText([entry(NOW), entry(NOW - DAY)])).toBe(' آخرین: 1402/08/24 01:43');
    expect(newestEntryText([entry(NOW, false)])).toBe(' آخرین: 1402/08/24 01:43 (ناموفق)');
    expect(newestEntryText([])).toBeNull();
  });
});
