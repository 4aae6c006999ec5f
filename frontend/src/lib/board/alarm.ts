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
   * A steady clock in seconds, for waits with no sound on the audio clock. Not the board clock:
   * that one jumps whenever a reply moves the server offset (a late first reply leaves it seconds
   * behind until the next poll), and a jump forward would shorten the interval after a sounding.
   */
  elapsed: () => number;
  /** The audio clock in seconds, or null while there is no audio context. */
  audioTime: () => number | null;
  /** Plays a tone; answers when it begins on the audio clock, or null when nothing plays. */
  playTone: (tone: string, volume: number) => number | null | void;
  announce: (station: LiveStation, volume: number, voice: string) => Promise<number>;
  toneLength: (tone: string) => number;
  /** Whether sound can be heard now; asks a suspended context to resume. */
  audioRunning: () => boolean;
}

/** The earliest next sounding, on the steady clock or on the audio clock. */
interface Deadline {
  at: number;
  onAudioClock: boolean;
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
  let next: Deadline = { at: 0, onAudioClock: false };

  const steadyIn = (seconds: number): Deadline => ({
    at: deps.elapsed() + seconds,
    onAudioClock: false
  });
  // Soundings are spaced on the clock they sound on: a busy page or a lagging output moves the
  // audio clock apart from the steady one, and the gap the operator hears is the audio clock's.
  const audioIn = (seconds: number): Deadline => {
    const now = deps.audioTime();
    return now === null ? steadyIn(seconds) : { at: now + seconds, onAudioClock: true };
  };

  function due(): boolean {
    if (!next.onAudioClock) return deps.elapsed() >= next.at;
    const now = deps.audioTime();
    return now !== null && now >= next.at;
  }

  function step(): void {
    const ringing = deps.ringing();
    if (ringing.length === 0 || !due()) return;
    const settings = deps.settings();
    const chosen = nextCandidate(ringing, counts, settings.alarmRepeat);
    if (!chosen) return;
    const key = chosen.live!.alarmKey;
    const old = counts.get(key) ?? 0;

    if (settings.alarmTone === 'voice') {
      counts.set(key, old + 1);
      next = { at: Infinity, onAudioClock: false };
      deps.announce(chosen, settings.alarmVolume, settings.alarmVoice).then(
        (t) => {
          if (t <= 0) {
            // Nothing was heard: the turn is given back and tried again shortly.
            counts.set(key, old);
            next = steadyIn(2);
          } else {
            next = audioIn(t + 10);
          }
        },
        () => {
          next = steadyIn(2);
        }
      );
      return;
    }

    // A context the web view keeps suspended would swallow every repeat without a sound;
    // only a sounding that can be heard counts. A volume of 0 is the operator's choice.
    if (settings.alarmVolume > 0 && !deps.audioRunning()) {
      next = steadyIn(2);
      return;
    }
    counts.set(key, old + 1);
    const startsAt = deps.playTone(settings.alarmTone, settings.alarmVolume);
    const gap = deps.toneLength(settings.alarmTone) + 10;
    // From when the tone begins, not from this step: the tone may begin a moment later.
    next =
      typeof startsAt === 'number' ? { at: startsAt + gap, onAudioClock: true } : steadyIn(gap);
  }

  return {
    step,
    counts: counts as ReadonlyMap<string, number>,
    get nextAllowed() {
      return next.at;
    }
  };
}
