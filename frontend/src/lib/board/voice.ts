// The spoken time-up announcement: the opening chime, then the recorded clips naming the
// kind of device and the station number, then the time-up sentence.
import { normalizeDigits } from '$lib/digits';
import { audioContext, scheduleTone } from './tones';

export type VoiceKind = 'playstation' | 'xbox' | 'pc' | 'vr' | 'billiard' | 'foosball' | 'racing';

// Matched against the normalised type name (no blanks, joiners, underscores or hyphens), so
// "Play Station 4" and "پلی‌استیشن" meet the same pattern. Persian patterns use ی and ک.
const KIND_PATTERNS: [VoiceKind, RegExp][] = [
  ['playstation', /ps[0-9]|playstation|پلیاستیشن/],
  ['xbox', /xbox|ایکسباکس/],
  ['pc', /pc|computer|کامپیوتر|رایانه/],
  ['vr', /vr|واقعیتمجازی/],
  ['billiard', /بیلیارد|billiard|snooker|اسنوکر/],
  ['foosball', /فوتبالدستی|foosball/],
  ['racing', /رانندگی|ریسینگ|racing|سیمولاتور/]
];

const KIND_BY_ICON: Record<string, VoiceKind> = {
  monitor: 'pc',
  vr: 'vr',
  billiard: 'billiard',
  foosball: 'foosball',
  racing: 'racing'
};

export function normaliseTypeName(name: string): string {
  return normalizeDigits(name)
    .toLowerCase()
    .replace(/[\s\u200c_-]+/g, '');
}

export function voiceKindOf(typeName: string, icon: string): VoiceKind | null {
  const name = normaliseTypeName(typeName);
  for (const [kind, pattern] of KIND_PATTERNS) if (pattern.test(name)) return kind;
  return Object.hasOwn(KIND_BY_ICON, icon) ? KIND_BY_ICON[icon] : null;
}

export interface AnnouncedStation {
  typeName: string;
  icon: string;
  number: number;
}

export function voiceClipsFor(station: AnnouncedStation): string[] {
  const kind = voiceKindOf(station.typeName, station.icon);
  const clips = kind ? ['device-of', `kind-${kind}`] : ['device'];
  const n = station.number;
  if (Number.isInteger(n) && n >= 1 && n <= 99) clips.push(`num-${n}`);
  clips.push('time-up');
  return clips;
}

export const clipAddress = (voice: string, clip: string) =>
  `/voice/${voice === 'female' ? 'female' : 'male'}/${clip}.mp3`;

// --- silence trimming ---

const SILENCE = 0.01;
const MARGIN_SECONDS = 0.04;

type MakeBuffer = (channels: number, frames: number, sampleRate: number) => AudioBuffer;

/** Cuts the quiet head and tail of a clip, keeping 40 ms on each side. */
export function trimSilence(clip: AudioBuffer, make: MakeBuffer): AudioBuffer {
  const data = clip.getChannelData(0);
  const n = data.length;
  let i = 0;
  while (i < n - 1 && Math.abs(data[i]) < SILENCE) i++;
  let a = n - 1;
  while (a > i && Math.abs(data[a]) < SILENCE) a--;
  const margin = Math.round(clip.sampleRate * MARGIN_SECONDS);
  i = Math.max(0, i - margin);
  a = Math.min(n, a + margin);
  if (a - i <= 0) return clip;
  const out = make(clip.numberOfChannels, a - i, clip.sampleRate);
  for (let c = 0; c < clip.numberOfChannels; c++) {
    out.getChannelData(c).set(clip.getChannelData(c).subarray(i, a));
  }
  return out;
}

// --- clip loading ---

const clipCache = new Map<string, Promise<AudioBuffer | null>>();

/** One fetch and decode per address for the whole run; a clip that fails stays missing. */
export function loadVoiceClip(voice: string, clip: string): Promise<AudioBuffer | null> {
  const address = clipAddress(voice, clip);
  let pending = clipCache.get(address);
  if (!pending) {
    pending = fetchClip(address);
    clipCache.set(address, pending);
  }
  return pending;
}

async function fetchClip(address: string): Promise<AudioBuffer | null> {
  const ctx = audioContext();
  if (!ctx) return null;
  try {
    const response = await fetch(address);
    if (!response.ok) return null;
    const decoded = await ctx.decodeAudioData(await response.arrayBuffer());
    return trimSilence(decoded, (ch, frames, rate) => ctx.createBuffer(ch, frames, rate));
  } catch {
    return null;
  }
}

export function clearVoiceStateForTest(): void {
  clipCache.clear();
  voiceFreeTime = 0;
}

// --- the announcement ---

/** Whether the context runs, after asking a suspended one to resume. */
export async function audioRuns(ctx: AudioContext): Promise<boolean> {
  if (ctx.state === 'running') return true;
  try {
    await ctx.resume();
  } catch {
    // judged by the state below
  }
  return (ctx.state as AudioContextState) === 'running';
}

/** The station's clips in the order they are spoken, without those that could not load. */
export async function announcementClips(
  station: AnnouncedStation,
  voice: string
): Promise<AudioBuffer[]> {
  const loaded = await Promise.all(voiceClipsFor(station).map((c) => loadVoiceClip(voice, c)));
  return loaded.filter((c): c is AudioBuffer => c !== null);
}

/** An announcement put on the audio clock: the opening chime at `start`, then the clips. */
export function scheduleAnnouncement(
  ctx: AudioContext,
  clips: readonly AudioBuffer[],
  volume: number,
  start: number
): { end: number; nodes: AudioScheduledSourceNode[] } {
  const nodes = scheduleTone(ctx, 'voice', volume, start).nodes;
  let t = start + 0.55;
  if (clips.length > 0) {
    const gain = ctx.createGain();
    gain.gain.value = Math.min(1, volume / 100);
    gain.connect(ctx.destination);
    for (const clip of clips) {
      const source = ctx.createBufferSource();
      source.buffer = clip;
      source.connect(gain);
      source.start(t);
      nodes.push(source);
      t += clip.duration + 0.18;
    }
  }
  return { end: t, nodes };
}

let voiceFreeTime = 0;

/** Plays the announcement; answers the seconds until its last clip ends, 0 when nothing played. */
export async function announceStation(
  station: AnnouncedStation,
  volume = 80,
  voice = 'male'
): Promise<number> {
  if (volume <= 0) return 0;
  const ctx = audioContext();
  if (!ctx) return 0;
  if (!(await audioRuns(ctx))) return 0;
  const clips = await announcementClips(station, voice);
  const start = Math.max(ctx.currentTime + 0.05, voiceFreeTime);
  const { end } = scheduleAnnouncement(ctx, clips, volume, start);
  voiceFreeTime = end + 10;
  return end - ctx.currentTime;
}
