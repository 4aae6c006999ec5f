// The app settings page as plain data: its choices, the texts of the update row, the
// passcode form's rule and what the backups card says about the newest backup.
import type { BackupHistoryEntry } from '$lib/commands';
import type { UpdateProgress } from '$lib/commands/plugins';
import { formatJalaliDateTime } from '$lib/jalali';
import { DEFAULT_CLUB_NAME } from '$lib/labels';
import type { DataFont } from '$lib/preferences/model';

export const ACCENT_PRESETS = [
  { name: 'قرمز تالی هاب (پیش‌فرض)', value: '#C8081C' },
  { name: 'زغالی', value: '#1B1F27' },
  { name: 'کاراملی', value: '#b5835a' },
  { name: 'آبی', value: '#3498db' },
  { name: 'سبز', value: '#2ecc71' },
  { name: 'بنفش', value: '#9b59b6' },
  { name: 'زرد', value: '#f1c40f' },
  { name: 'نارنجی', value: '#e67e22' },
  { name: 'قرمز', value: '#e74c3c' },
  { name: 'فسفری', value: '#cfff45' },
  { name: 'فیروزه‌ای', value: '#40ebff' },
  { name: 'آبی کاربنی', value: '#485BE0' }
] as const;

/** The preset pill an accent selects (letter case ignored), or null for a colour of one's own. */
export function selectedAccentPreset(accent: string): string | null {
  return ACCENT_PRESETS.find((p) => p.value.toLowerCase() === accent.toLowerCase())?.value ?? null;
}

export const DATA_FONTS: { value: DataFont; family: string; sample: string; hint: string }[] = [
  { value: 'inter', family: 'Inter', sample: 'Inter 0123', hint: 'پیش‌فرض — مدرن و خوانا' },
  {
    value: 'electrolize',
    family: 'Electrolize',
    sample: 'Electrolize 0123',
    hint: 'تکنیکال و اسپرت — تابلو'
  }
];

export const DEFAULT_NAME_HINT = `در عنوان پنجره نمایش داده می‌شود؛ خالی = «${DEFAULT_CLUB_NAME}»`;

// --- version and updates ---

export const UPDATE_CHECK_FAILED =
  'بررسی به‌روزرسانی انجام نشد. اتصال اینترنت و تنظیمات سرور به‌روزرسانی را بررسی و دوباره تلاش کنید.';
export const UPDATE_INSTALL_FAILED = 'به‌روزرسانی انجام نشد. دوباره تلاش کنید.';
export const UPDATER_NOT_PROVIDED = 'به‌روزرسانی خودکار در این نسخه از برنامه فراهم نیست.';
/** A build made without its update signing key: no check or install can work, however often. */
export const UPDATER_NOT_SET_UP =
  'این نسخه از برنامه برای به‌روزرسانی خودکار راه‌اندازی نشده است؛ تلاش دوباره کمکی نمی‌کند.';
// The shell's sentence for that build (shell/updater.cpp).
const NOT_SET_UP = 'برای به‌روزرسانی خودکار راه‌اندازی نشده است';

/** The version as the row shows it: the build's outside the shell, "—" until it is known. */
export function versionText(insideShell: boolean, reported: string | null, build: string): string {
  if (!insideShell) return 'v' + build;
  return reported ? 'v' + reported : '—';
}

export interface UpdateNotice {
  text: string;
  /** 'error' for a failed check or install, 'info' when this program has no updater. */
  tone: 'error' | 'info';
}

/**
 * What a failed check shows. The shell answers "… در این برنامه فراهم نیست" when the
 * program was built without its updater, and "… راه‌اندازی نشده است …" when it was built
 * without the key its updates are signed with: neither is a fault to retry, so each is said
 * calmly, with no word of the connection.
 */
export function checkFailureNotice(failure: string): UpdateNotice {
  const text = String(failure ?? '');
  if (text.endsWith('در این برنامه فراهم نیست'))
    return { text: UPDATER_NOT_PROVIDED, tone: 'info' };
  if (text.includes(NOT_SET_UP)) return { text: UPDATER_NOT_SET_UP, tone: 'info' };
  return { text: UPDATE_CHECK_FAILED, tone: 'error' };
}

/** "— به‌روز است" only for a finished check that found nothing: never beside a running one. */
export function showsUpToDate(row: {
  insideShell: boolean;
  checked: boolean;
  checking: boolean;
  offered: boolean;
  notice: UpdateNotice | null;
}): boolean {
  return row.insideShell && row.checked && !row.checking && !row.offered && !row.notice;
}

// The shell's sentences for a package it refused (shell/minisign.cpp, shell/updater.cpp).
const OTHER_KEY = 'با کلید دیگری امضا شده است';
const DAMAGED = [
  'امضای بسته به‌روزرسانی معتبر نیست',
  'امضای بسته به‌روزرسانی خوانا نیست',
  'توضیح امضاشده بسته به‌روزرسانی دست‌کاری شده است',
  'بسته به‌روزرسانی خراب است'
];
const THROUGH_PACKAGE_MANAGER = 'مدیر بسته‌های سیستم';
// A package signed for another release than the one offered (an older one, say).
const NOT_THIS_RELEASE = [
  /^بسته به‌روزرسانی برای نسخه .+ امضا نشده است$/,
  /^نسخه امضاشده بسته به‌روزرسانی از نسخه در حال اجرا جدیدتر نیست$/,
  /^بسته به‌روزرسانی یک پیش‌انتشار است/
];

export const UPDATE_OTHER_KEY =
  'به‌روزرسانی نصب نشد: بسته با کلید دیگری امضا شده است و از سازنده این برنامه نیست. برنامه تغییری نکرد؛ تلاش دوباره کمکی نمی‌کند.';
export const UPDATE_NOT_THIS_RELEASE =
  'به‌روزرسانی نصب نشد: بسته‌ای که سرور فرستاد برای نسخه‌ای که پیشنهاد داد امضا نشده است. برنامه تغییری نکرد؛ تلاش دوباره کمکی نمی‌کند.';
export const UPDATE_DAMAGED =
  'به‌روزرسانی نصب نشد: بسته دریافت‌شده خراب است یا دست‌کاری شده و با امضای خودش نمی‌خواند. برنامه تغییری نکرد؛ کمی بعد دوباره تلاش کنید.';

/**
 * What a failed install shows. A refused signature says which refusal it was, since retrying
 * cannot help a package signed by another key; other failures name the shell's own reason
 * when it is a Persian sentence.
 */
export function installFailureNotice(failure: string): UpdateNotice {
  const text = String(failure ?? '').trim();
  if (text.includes(NOT_SET_UP)) return { text: UPDATER_NOT_SET_UP, tone: 'info' };
  if (text.includes(OTHER_KEY)) return { text: UPDATE_OTHER_KEY, tone: 'error' };
  if (DAMAGED.some((d) => text.includes(d))) return { text: UPDATE_DAMAGED, tone: 'error' };
  if (NOT_THIS_RELEASE.some((r) => r.test(text)))
    return { text: UPDATE_NOT_THIS_RELEASE, tone: 'error' };
  if (text.includes(THROUGH_PACKAGE_MANAGER)) return { text, tone: 'info' };
  if (text && !/[A-Za-z]/.test(text))
    return {
      text: `به‌روزرسانی انجام نشد: ${text.replace(/[.؛]+$/, '')}. دوباره تلاش کنید.`,
      tone: 'error'
    };
  return { text: UPDATE_INSTALL_FAILED, tone: 'error' };
}

export function progressPercent(p: UpdateProgress): number {
  return p.total > 0 ? Math.min(100, Math.round((p.downloaded / p.total) * 100)) : 0;
}

export function progressLine(p: UpdateProgress): string {
  if (p.stage === 'downloading')
    return `${p.total > 0 ? progressPercent(p) + '%' : '...'} — در حال دانلود`;
  if (p.stage === 'installing') return 'در حال نصب...';
  return 'تمام شد — در حال راه‌اندازی مجدد...';
}

// --- passcode ---

export const PASSCODE_FORM_ERROR = 'کد عبور باید دقیقاً یک عدد 6 رقمی باشد';

export const isSixDigits = (code: string) => /^[0-9]{6}$/.test(code);

// --- backups ---

/** The badge of the automatic backup: healthy only when it can tell. */
export const BACKUP_STALE_SECONDS = 30 * 3600;

export interface BackupBadge {
  label: string;
  tone: 'success' | 'warning';
  /** Why the badge warns, for its tooltip. */
  reason?: string;
}

/**
 * "فعال" only while the destination resolves and the newest successful backup (or restore)
 * is at most a day and a quarter old: the daily backup runs every 24 hours, so an older
 * one means it has been failing. While the page still loads there is no badge.
 */
export function backupBadge(
  loading: boolean,
  destination: string,
  history: BackupHistoryEntry[],
  nowSeconds: number
): BackupBadge | null {
  if (loading) return null;
  if (destination.trim() === '')
    return { label: 'بدون مقصد', tone: 'warning', reason: 'پوشه پشتیبان پیدا نشد' };
  const newest = history.find((e) => e.success);
  if (!newest)
    return { label: 'بدون پشتیبان', tone: 'warning', reason: 'هنوز هیچ پشتیبانی ساخته نشده است' };
  if (nowSeconds - newest.createdAt > BACKUP_STALE_SECONDS)
    return {
      label: 'پشتیبان قدیمی',
      tone: 'warning',
      reason: 'در یک روز و چند ساعت گذشته پشتیبانی ساخته نشده است'
    };
  return { label: 'فعال', tone: 'success' };
}

/** The newest entry's text after the separator, or null when there is none. */
export function newestEntryText(history: BackupHistoryEntry[]): string | null {
  const newest = history[0];
  if (!newest) return null;
  return ` آخرین: ${formatJalaliDateTime(newest.createdAt)}${newest.success ? '' : ' (ناموفق)'}`;
}
