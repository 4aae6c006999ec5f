// The time-up alarm's turn-taking: which ringing station sounds next, how often, and when
// the next sounding may begin. Sounding itself is passed in, so the rules run in tests.
import type { GameSettings } from './types';
import type { LiveStation } from './model';

export { TONES, TONE_CHOICES, toneLength, playTone } from './tones';
export { announceStation, voiceKindOf, voiceClipsFor } from './voice';

export type AlarmSettings = Pick<
  GameSettings,
  'alarmTone' | 'alarmVoice' | 'alarmRepeat' | 'alarmVolume'
>;

export interface AlarmDeps {
  ringing: () => readonly LiveStation[];
  settings: () => AlarmSettings;
  /**
   * A steady clock in seconds for the spacing of soundings. Not the board clock: that one jumps
   * whenever a reply moves the server offset (a late first reply leaves it seconds behind
   * until the next poll), and a jump forward would shorten the interval after a sounding.
   */
  elapsed: () => number;
  playTone: (tone: string, volume: number) => void;
  announce: (station: LiveStation, volume: number, voice: string) => Promise<number>;
  toneLength: (tone: string) => number;
  /** Whether sound can be heard now; asks a suspended context to resume. */
  audioRunning: () => boolean;
}

/**
 * The ringing station to sound next: the fewest soundings first, board order among equals;
 * with repeat 0 there is no limit.
 */
export function nextCandidate(
  ringing: readonly LiveStation[],
  counts: ReadonlyMap<string, number>,
  repeat: number
): LiveStation | null {
  let chosen: LiveStation | null = null;
  let chosenCount = Infinity;
  for (const s of ringing) {
    const count = counts.get(s.live!.alarmKey) ?? 0;
    if (repeat !== 0 && count >= repeat) continue;
    if (count < chosenCount) {
      chosen = s;
      chosenCount = count;
    }
  }
  return chosen;
}

export function createAlarm(deps: AlarmDeps) {
  const counts = new Map<string, number>();
  let nextAllowed = 0;

  function step(): void {
    const ringing = deps.ringing();
    const c = deps.elapsed();
    if (ringing.length === 0 || c < nextAllowed) return;
    const settings = deps.settings();
    const chosen = nextCandidate(ringing, counts, settings.alarmRepeat);
    if (!chosen) return;
    const key = chosen.live!.alarmKey;
    const old = counts.get(key) ?? 0;

    if (settings.alarmTone === 'voice') {
      counts.set(key, old + 1);
      nextAllowed = Infinity;
      deps.announce(chosen, settings.alarmVolume, settings.alarmVoice).then(
        (t) => {
          const now = deps.elapsed();
          if (t <= 0) {
            // Nothing was heard: the turn is given back and tried again shortly.
            counts.set(key, old);
            nextAllowed = now + 2;
          } else {
            nextAllowed = now + t + 10;
          }
        },
        () => {
          nextAllowed = deps.elapsed() + 2;
        }
      );
      return;
    }

    // A context the web view keeps suspended would swallow every repeat without a sound;
    // only a sounding that can be heard counts. A volume of 0 is the operator's choice.
    if (settings.alarmVolume > 0 && !deps.audioRunning()) {
      nextAllowed = c + 2;
      return;
    }
    counts.set(key, old + 1);
    deps.playTone(settings.alarmTone, settings.alarmVolume);
    nextAllowed = c + deps.toneLength(settings.alarmTone) + 10;
  }

  return {
    step,
    counts: counts as ReadonlyMap<string, number>,
    get nextAllowed() {
      return nextAllowed;
    }
  };
}
