// The pictograms a station type may carry, in the order the settings offer them. The stored
// value is free text; anything not in the list is drawn as the game controller.
import type { Component } from 'svelte';
import Gamepad2 from '@lucide/svelte/icons/gamepad-2';
import Joystick from '@lucide/svelte/icons/joystick';
import Monitor from '@lucide/svelte/icons/monitor';
import Tv from '@lucide/svelte/icons/tv';
import Glasses from '@lucide/svelte/icons/glasses';
import Headset from '@lucide/svelte/icons/headset';
import CircleDot from '@lucide/svelte/icons/circle-dot';
import Goal from '@lucide/svelte/icons/goal';
import Car from '@lucide/svelte/icons/car';
import Trophy from '@lucide/svelte/icons/trophy';

export type IconComponent = Component<{ class?: string; 'aria-hidden'?: boolean | 'true' }>;

export interface StationIcon {
  id: string;
  label: string;
  icon: IconComponent;
}

export const STATION_ICONS: readonly StationIcon[] = [
  { id: 'gamepad', label: 'کنسول', icon: Gamepad2 },
  { id: 'joystick', label: 'آرکید', icon: Joystick },
  { id: 'monitor', label: 'کامپیوتر', icon: Monitor },
  { id: 'tv', label: 'تلویزیون', icon: Tv },
  { id: 'vr', label: 'واقعیت مجازی', icon: Glasses },
  { id: 'headset', label: 'هدست', icon: Headset },
  { id: 'billiard', label: 'بیلیارد', icon: CircleDot },
  { id: 'foosball', label: 'فوتبال دستی', icon: Goal },
  { id: 'racing', label: 'شبیه‌ساز رانندگی', icon: Car },
  { id: 'trophy', label: 'سایر', icon: Trophy }
];

const BY_ID = new Map(STATION_ICONS.map((i) => [i.id, i]));

/** The list entry of a stored icon name; the game controller for any other value. */
export function stationIcon(id: string | null | undefined): StationIcon {
  return BY_ID.get(id ?? '') ?? STATION_ICONS[0];
}
