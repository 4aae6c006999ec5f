// The application's sections as the header lists them.
import { DEFAULT_CLUB_NAME } from './labels';
import { isSettingsRoute } from './routes';

export const SECTIONS = [
  { path: '/', label: 'ایستگاه‌ها' },
  { path: '/buffet', label: 'بوفه' },
  { path: '/customers', label: 'مشتریان' },
  { path: '/reports', label: 'گزارش‌ها' },
  { path: '/expenses', label: 'هزینه‌ها' }
] as const;

export const SETTINGS_LABEL = 'تنظیمات';

export const SETTINGS_GROUPS = [
  {
    label: 'گیم‌نت',
    links: [
      { path: '/settings/stations', label: 'ایستگاه‌ها و تعرفه‌ها', icon: 'gamepad' },
      { path: '/settings/game', label: 'بازی و صورت‌حساب', icon: 'sliders' }
    ]
  },
  { label: 'برنامه', links: [{ path: '/settings', label: 'برنامه', icon: 'gear' }] }
] as const;

export function sectionTitle(route: string): string {
  if (isSettingsRoute(route)) return SETTINGS_LABEL;
  return SECTIONS.find((s) => s.path === route)?.label ?? DEFAULT_CLUB_NAME;
}

/** A navigation entry's accessible name; the reminder count joins it when there is one. */
export function navItemLabel(label: string, count: number): string {
  return count > 0 ? `${label} (${count} یادآوری)` : label;
}
