// The application's sections: one registry for the header, the settings navigation and titles.
import type { Component } from 'svelte';
import Gamepad2 from '@lucide/svelte/icons/gamepad-2';
import Coffee from '@lucide/svelte/icons/coffee';
import Users from '@lucide/svelte/icons/users';
import ChartColumn from '@lucide/svelte/icons/chart-column';
import Receipt from '@lucide/svelte/icons/receipt';
import SlidersHorizontal from '@lucide/svelte/icons/sliders-horizontal';
import Settings from '@lucide/svelte/icons/settings';
import { DEFAULT_CLUB_NAME } from './labels';
import { isSettingsRoute } from './routes';

export type SectionIcon = Component<{ class?: string }>;

export interface Section {
  path: string;
  label: string;
  icon: SectionIcon;
}

export interface SettingsGroup {
  label: string;
  links: Section[];
}

/** The header's sections, in the order it shows them. */
export const SECTIONS: readonly Section[] = [
  { path: '/', label: 'ایستگاه‌ها', icon: Gamepad2 },
  { path: '/buffet', label: 'بوفه', icon: Coffee },
  { path: '/customers', label: 'مشتریان', icon: Users },
  { path: '/reports', label: 'گزارش‌ها', icon: ChartColumn },
  { path: '/expenses', label: 'هزینه‌ها', icon: Receipt }
];

/** The header's settings entry; every settings route counts as this section. */
export const SETTINGS_SECTION: Section = { path: '/settings', label: 'تنظیمات', icon: Settings };
export const SETTINGS_LABEL = SETTINGS_SECTION.label;

/** The settings navigation, in groups. */
export const SETTINGS_GROUPS: readonly SettingsGroup[] = [
  {
    label: 'گیم‌نت',
    links: [
      { path: '/settings/stations', label: 'ایستگاه‌ها و تعرفه‌ها', icon: Gamepad2 },
      { path: '/settings/game', label: 'بازی و صورت‌حساب', icon: SlidersHorizontal }
    ]
  },
  { label: 'برنامه', links: [{ path: '/settings', label: 'برنامه', icon: Settings }] }
];

export function sectionTitle(route: string): string {
  if (isSettingsRoute(route)) return SETTINGS_LABEL;
  return SECTIONS.find((s) => s.path === route)?.label ?? DEFAULT_CLUB_NAME;
}

/** A navigation entry's accessible name; the reminder count joins it when there is one. */
export function navItemLabel(label: string, count: number): string {
  return count > 0 ? `${label} (${count} یادآوری)` : label;
}
