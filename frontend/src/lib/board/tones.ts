// The alarm's synthesized tones and the shared audio context.

export interface Note {
  freq: number;
  at: number;
  dur: number;
  type?: OscillatorType;
  slideTo?: number;
}

export const TONES: Record<string, Note[]> = {
  voice: [
    { freq: 988, at: 0, dur: 0.35, type: 'sine' },
    { freq: 1319, at: 0.14, dur: 0.4, type: 'sine' }
  ],
  bell: [
    { freq: 880, at: 0, dur: 0.6, type: 'sine' },
    { freq: 1318, at: 0, dur: 0.6, type: 'sine' },
    { freq: 880, at: 0.7, dur: 0.6, type: 'sine' },
    { freq: 1318, at: 0.7, dur: 0.6, type: 'sine' }
  ],
  beep: [
    { freq: 1000, at: 0, dur: 0.18, type: 'square' },
    { freq: 1000, at: 0.3, dur: 0.18, type: 'square' },
    { freq: 1000, at: 0.6, dur: 0.18, type: 'square' }
  ],
  chime: [
    { freq: 659, at: 0, dur: 0.35, type: 'triangle' },
    { freq: 784, at: 0.3, dur: 0.35, type: 'triangle' },
    { freq: 988, at: 0.6, dur: 0.35, type: 'triangle' },
    { freq: 1319, at: 0.9, dur: 0.6, type: 'triangle' }
  ],
  siren: [
    { freq: 600, slideTo: 1200, at: 0, dur: 0.6, type: 'sawtooth' },
    { freq: 1200, slideTo: 600, at: 0.6, dur: 0.6, type: 'sawtooth' }
  ],
  arcade: [
    { freq: 523, at: 0, dur: 0.1, type: 'square' },
    { freq: 659, at: 0.1, dur: 0.1, type: 'square' },
    { freq: 784, at: 0.2, dur: 0.1, type: 'square' },
    { freq: 1047, at: 0.3, dur: 0.3, type: 'square' }
  ]
};

export const TONE_CHOICES: { value: string; label: string }[] = [
  { value: 'voice', label: 'اعلام گفتاری' },
  { value: 'bell', label: 'زنگ' },
  { value: 'beep', label: 'بوق' },
  { value: 'chime', label: 'زنگوله' },
  { value: 'siren', label: 'آژیر' },
  { value: 'arcade', label: 'آرکید' }
];

/** A stored name the table does not know plays as the bell. */
export function toneNotes(tone: string): Note[] {
  return Object.hasOwn(TONES, tone) ? TONES[tone] : TONES.bell;
}

/** Seconds from a tone's start to half a second after its last note ends. */
export function toneLength(tone: string): number {
  return Math.max(...toneNotes(tone).map((n) => n.at + n.dur)) + 0.5;
}

// --- audio context ---

let context: AudioContext | null | undefined;

/** The page's one audio context, made on first need; a suspended one is asked to resume. */
export function audioContext(): AudioContext | null {
  if (context === undefined) {
    const Ctor =
      typeof window === 'undefined'
        ? undefined
        : (window.AudioContext ??
          (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext);
    try {
      context = Ctor ? new Ctor() : null;
    } catch {
      context = null;
    }
  }
  if (context && context.state === 'suspended') void context.resume().catch(() => {});
  return context;
}

/** Lets tests put a recording context in place (null: no audio support). */
export function setAudioContextForTest(ctx: AudioContext | null | undefined): void {
  context = ctx;
}

/** Peak gain of a tone at a volume percentage. */
export const peakGain = (volume: number) => Math.max(0.001, Math.min(1, volume / 100) * 0.25);

export function playTone(tone: string, volume = 80, startAt?: number): void {
  if (volume <= 0) return;
  const ctx = audioContext();
  if (!ctx) return;
  const g = peakGain(volume);
  const t0 = Math.max(ctx.currentTime + 0.02, startAt ?? 0);
  for (const note of toneNotes(tone)) {
    const start = t0 + note.at;
    const end = start + note.dur;
    const osc = ctx.createOscillator();
    osc.type = note.type ?? 'sine';
    osc.frequency.setValueAtTime(note.freq, start);
    if (note.slideTo !== undefined) osc.frequency.linearRampToValueAtTime(note.slideTo, end);
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(0.0001, start);
    gain.gain.exponentialRampToValueAtTime(g, start + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, end);
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start(start);
    osc.stop(end + 0.05);
  }
}
