// The settings page's sample of the alarm. It plays on a channel of its own: it never waits
// for the board's announcements nor holds them back, and a new press cuts the sample still
// playing and plays at once.
import { audioContext, scheduleTone } from './tones';
import { announcementClips, audioRuns, scheduleAnnouncement, type AnnouncedStation } from './voice';

let playing: AudioScheduledSourceNode[] = [];
let press = 0;

function cutPlaying(): void {
  for (const node of playing) {
    try {
      node.stop();
      node.disconnect();
    } catch {
      // already over
    }
  }
  playing = [];
}

/** Plays the sample: the announcement for `station` with the tone `voice`, else the tone. */
export async function playSample(
  tone: string,
  volume: number,
  voice: string,
  station: AnnouncedStation
): Promise<void> {
  const mine = ++press;
  cutPlaying();
  if (volume <= 0) return;
  const ctx = audioContext();
  if (!ctx) return;
  if (tone !== 'voice') {
    playing = scheduleTone(ctx, tone, volume).nodes;
    return;
  }
  if (!(await audioRuns(ctx))) return;
  const clips = await announcementClips(station, voice);
  // A later press, made while these clips loaded, plays instead.
  if (mine !== press) return;
  playing = scheduleAnnouncement(ctx, clips, volume, ctx.currentTime + 0.05).nodes;
}

export function clearSampleForTest(): void {
  playing = [];
  press = 0;
}
