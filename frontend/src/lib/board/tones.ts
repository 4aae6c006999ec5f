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
  primed = false;
}

let primed = false;

/**
 * Makes the audio context and sets its output going ahead of the first sounding. The engine
 * builds its output the first time nodes reach it, and that held the page for a second or more
 * (several on a busy machine): the cards froze, and the first tone began seconds after its turn.
 * A silent moment played now takes that cost while nothing waits for a sound.
 */
export function prepareAudio(): void {
  const ctx = audioContext();
  if (!ctx || primed) return;
  if (ctx.state === 'running') prime(ctx);
  else
    void ctx.resume().then(
      () => prime(ctx),
      () => {}
    );
}

function prime(ctx: AudioContext): void {
  if (primed || ctx.state !== 'running') return;
  primed = true;
  try {
    const source = ctx.createConstantSource();
    const gain = ctx.createGain();
    gain.gain.value = 0;
    source.connect(gain);
    gain.connect(ctx.destination);
    const at = ctx.currentTime;
    source.start(at);
    source.stop(at + 0.05);
  } catch {
    // a sounding later builds the output itself
  }
}

/** Prepares the audio at the operator's first press of a key or a pointer on the page. */
export function prepareAudioOnFirstGesture(): () => void {
  if (typeof window === 'undefined') return () => {};
  const events = ['pointerdown', 'keydown'] as const;
  const once = () => {
    stop();
    prepareAudio();
  };
  const stop = () => events.forEach((e) => window.removeEventListener(e, once, true));
  events.forEach((e) => window.addEventListener(e, once, true));
  return stop;
}

/** Peak gain of a tone at a volume percentage. */
export const peakGain = (volume: number) => Math.max(0.001, Math.min(1, volume / 100) * 0.25);

/** A tone put on the audio clock. */
export interface ScheduledTone {
  /** When its first note begins on the audio clock (no sooner than it was asked to start). */
  startsAt: number;
  nodes: AudioScheduledSourceNode[];
}

/**
 * Puts a tone on the audio clock, into `output` (the context's own output by default). Every
 * node is made before the clock is read, so the time that takes never pushes a note behind the
 * time it was given.
 */
export function scheduleTone(
  ctx: AudioContext,
  tone: string,
  volume: number,
  startAt?: number,
  output: AudioNode = ctx.destination
): ScheduledTone {
  const g = peakGain(volume);
  const notes = toneNotes(tone).map((note) => {
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.connect(gain);
    gain.connect(output);
    return { note, osc, gain };
  });
  const t0 = Math.max(ctx.currentTime + 0.02, startAt ?? 0);
  for (const { note, osc, gain } of notes) {
    const start = t0 + note.at;
    const end = start + note.dur;
    osc.type = note.type ?? 'sine';
    osc.frequency.setValueAtTime(note.freq, start);
    if (note.slideTo !== undefined) osc.frequency.linearRampToValueAtTime(note.slideTo, end);
    gain.gain.setValueAtTime(0.0001, start);
    gain.gain.exponentialRampToValueAtTime(g, start + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, end);
    osc.start(start);
    osc.stop(end + 0.05);
  }
  // A note asked to start in the past begins at once: the tone begins no sooner than now.
  return { startsAt: Math.max(t0, ctx.currentTime), nodes: notes.map((n) => n.osc) };
}

/** Plays one tone; answers when it begins on the audio clock, or null when nothing plays. */
export function playTone(tone: string, volume = 80, startAt?: number): number | null {
  if (volume <= 0) return null;
  const ctx = audioContext();
  if (!ctx) return null;
  return scheduleTone(ctx, tone, volume, startAt).startsAt;
}
