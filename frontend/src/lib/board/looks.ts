// Colours of each card look. The look's colour also tints the big figure, the badge and the ring.
import type { CardLook } from './model';

export interface LookClasses {
  card: string;
  tint: string;
  badge: string;
}

/** The diagonal stripes of a device that is out. */
export const STRIPES =
  'background-image: repeating-linear-gradient(135deg, hsl(var(--fg) / 0.06) 0 0.625rem, transparent 0.625rem 1.25rem)';

export const LOOKS: Record<CardLook, LookClasses> = {
  alarm: { card: 'border-down/60 bg-alarm', tint: 'text-down', badge: 'bg-down/15 text-down' },
  out: { card: 'border-fg/15 bg-state-pause', tint: 'text-mute', badge: 'bg-fg/10 text-mute' },
  pause: { card: 'border-fg/15 bg-state-pause', tint: 'text-mute', badge: 'bg-fg/10 text-mute' },
  stopped: { card: 'border-2 border-fg/45 bg-s1', tint: 'text-fg', badge: 'bg-fg/10 text-fg' },
  warn: { card: 'border-warn/50 bg-state-warn', tint: 'text-warn', badge: 'bg-warn/15 text-warn' },
  run: { card: 'border-up/40 bg-state-run', tint: 'text-up', badge: 'bg-up/15 text-up' },
  free: {
    card: 'border-2 border-dashed border-fg/20',
    tint: 'text-faint',
    badge: 'bg-fg/5 text-faint'
  }
};
