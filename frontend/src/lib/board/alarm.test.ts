import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAlarm, type AlarmSettings } from './alarm';
import { liveStationsOf, type LiveStation } from './model';
import { playTone, setAudioContextForTest, toneLength } from './tones';
import {
  announceStation,
  clearVoiceStateForTest,
  trimSilence,
  voiceClipsFor,
  voiceKindOf
} from './voice';
import { playSample } from './sample';
import { bill, station } from './test/fixtures';
import { fakeAudioContext, fakeBuffer, makeFakeBuffer } from './test/fakeAudio';

const expired = (id: number, name: string): LiveStation =>
  liveStationsOf([station(bill({ id, remainingSeconds: -1 }), { name })], 1000, 5)[0];

const flush = async () => {
  await Promise.resolve();
  await Promise.resolve();
};

/** Runs the alarm one tick a second and lists who was heard at which second. */
async function run(opts: {
  ringing: (c: number) => LiveStation[];
  settings: Partial<AlarmSettings>;
  seconds: number;
  announce?: () => number;
  audioRunning?: (c: number) => boolean;
}) {
  let c = 0;
  const heard: string[] = [];
  const settings: AlarmSettings = {
    alarmTone: 'beep',
    alarmVoice: 'male',
    alarmRepeat: 3,
    alarmVolume: 80,
    ...opts.settings
  };
  const alarm = createAlarm({
    ringing: () => opts.ringing(c),
    settings: () => settings,
    elapsed: () => c,
    audioTime: () => null,
    playTone: () => {},
    announce: async (s) => {
      const t = opts.announce ? opts.announce() : 5;
      if (t > 0) heard.push(`${s.name}@${c}`);
      return t;
    },
    toneLength,
    audioRunning: () => opts.audioRunning?.(c) ?? true
  });
  for (; c < opts.seconds; c++) {
    const before = new Map(alarm.counts);
    alarm.step();
    if (settings.alarmTone !== 'voice') {
      for (const s of opts.ringing(c)) {
        const key = s.live!.alarmKey;
        if ((alarm.counts.get(key) ?? 0) > (before.get(key) ?? 0)) heard.push(`${s.name}@${c}`);
      }
    }
    await flush();
  }
  return { heard, alarm };
}

describe('alarm turns', () => {
  const A = expired(1, 'A');
  const B = expired(2, 'B');

  it('repeat 3 with two stations: A B A B A B, a tone length plus 10 s apart', async () => {
    const { heard } = await run({ ringing: () => [A, B], settings: {}, seconds: 200 });
    // a beep lasts 1.28 s: the next may begin 11.28 s later, on the 12th tick
    expect(heard).toEqual(['A@0', 'B@12', 'A@24', 'B@36', 'A@48', 'B@60']);
  });

  it('repeat 0 rings without end; a station that starts ringing later comes next', async () => {
    const C = expired(3, 'C');
    const { heard } = await run({
      ringing: (c) => (c < 30 ? [A, B] : [A, B, C]),
      settings: { alarmTone: 'voice', alarmRepeat: 0 },
      // each announcement lasts 4 s: the next one is due 14 s after it began
      announce: () => 4,
      seconds: 120
    });
    expect(heard).toEqual(['A@0', 'B@14', 'A@28', 'C@42', 'B@56', 'C@70', 'A@84', 'B@98', 'C@112']);
  });

  it('an announcement that plays nothing gives its turn back and retries 2 s later', async () => {
    let tries = 0;
    const { heard, alarm } = await run({
      ringing: () => [A],
      settings: { alarmTone: 'voice' },
      announce: () => (++tries <= 3 ? 0 : 4),
      seconds: 8
    });
    expect(heard).toEqual(['A@6']);
    expect(alarm.counts.get(A.live!.alarmKey)).toBe(1);
  });

  it('a failed announcement keeps its count and retries 2 s later', async () => {
    const alarm = createAlarm({
      ringing: () => [A],
      settings: () => ({ alarmTone: 'voice', alarmVoice: 'male', alarmRepeat: 3, alarmVolume: 80 }),
      elapsed: () => 0,
      audioTime: () => null,
      playTone: () => {},
      announce: () => Promise.reject(new Error('decode')),
      toneLength,
      audioRunning: () => true
    });
    alarm.step();
    await flush();
    expect([alarm.counts.get(A.live!.alarmKey), alarm.nextAllowed]).toEqual([1, 2]);
  });

  it.each([
    // a context the web view keeps suspended costs no repeat; it counts once it runs
    [
      'suspended until second 5 (retried every 2 s)',
      80,
      (c: number) => c >= 5,
      ['A@6', 'A@18', 'A@30']
    ],
    // a volume of 0 is the operator's choice: the repeats are used up in silence
    ['at volume 0', 0, () => false, ['A@0', 'A@12', 'A@24']]
  ])('a bell alarm %s', async (_, alarmVolume, audioRunning, heardAt) => {
    const { heard } = await run({
      ringing: () => [A],
      settings: { alarmTone: 'bell', alarmVolume },
      audioRunning,
      seconds: 60
    });
    expect(heard).toEqual(heardAt);
  });
});

describe('spacing on the audio clock', () => {
  const A = expired(1, 'A');
  const B = expired(2, 'B');

  // The audio clock runs `lag` behind the steady one, and the first tone begins `late` seconds
  // after its step, as when the page was held while the first nodes were made.
  function onAudioClock(tone: string, late: number, lag: number) {
    let c = 0;
    const begun: number[] = [];
    const audioNow = () => c * (1 - lag);
    const alarm = createAlarm({
      ringing: () => [A, B],
      settings: () => ({ alarmTone: tone, alarmVoice: 'male', alarmRepeat: 3, alarmVolume: 80 }),
      elapsed: () => c,
      audioTime: audioNow,
      playTone: () => {
        const at = audioNow() + 0.02 + (begun.length === 0 ? late : 0);
        begun.push(at);
        return at;
      },
      announce: async () => 0,
      toneLength,
      audioRunning: () => true
    });
    for (; c < 120; c++) alarm.step();
    return begun;
  }

  it.each([
    ['beep', 0.9, 0],
    ['chime', 3, 0],
    ['arcade', 2.4, 0.05],
    ['bell', 0, 0.1]
  ])(
    '%s beginning %s s late, audio clock %s slower: every gap at least its length + 10 s',
    (tone, late, lag) => {
      const begun = onAudioClock(tone, late, lag);
      expect(begun.length).toBeGreaterThanOrEqual(6);
      const gaps = begun.slice(1).map((t, i) => t - begun[i]);
      for (const gap of gaps) expect(gap).toBeGreaterThanOrEqual(toneLength(tone) + 10);
      // and no longer than the next whole tick after it
      for (const gap of gaps) expect(gap).toBeLessThan(toneLength(tone) + 10 + 1.1);
    }
  );

  it('an announcement is followed 10 s after its end on the audio clock', async () => {
    let c = 0;
    let audio = 100;
    const starts: number[] = [];
    const alarm = createAlarm({
      ringing: () => [A],
      settings: () => ({ alarmTone: 'voice', alarmVoice: 'male', alarmRepeat: 3, alarmVolume: 80 }),
      elapsed: () => c,
      audioTime: () => audio,
      playTone: () => {},
      announce: async () => {
        starts.push(audio);
        return 4;
      },
      toneLength,
      audioRunning: () => true
    });
    // the audio clock stands still for 5 s (its output stalled), then runs again
    for (; c < 60; c++) {
      if (c < 20 || c >= 25) audio += 1;
      alarm.step();
      await flush();
    }
    expect(starts).toEqual([101, 115, 129]);
  });
});

describe('tones', () => {
  it.each([
    ['voice', 1.04],
    ['bell', 1.8],
    ['beep', 1.28],
    ['chime', 2.0],
    ['siren', 1.7],
    ['arcade', 1.1],
    ['gong', 1.8],
    ['constructor', 1.8]
  ])('%s lasts %s s', (tone, length) => {
    expect(toneLength(tone)).toBeCloseTo(length, 10);
  });

  afterEach(() => setAudioContextForTest(undefined));

  it('a glide note: frequency, envelope and start and stop times', () => {
    const { audio, ctx, calls } = fakeAudioContext();
    ctx.currentTime = 10;
    setAudioContextForTest(audio);
    playTone('siren', 40);
    expect(calls.slice(0, 7)).toEqual([
      'freq.set 600 @10.02',
      'freq.linear 1200 @10.62',
      'gain.set 0.0001 @10.02',
      'gain.exp 0.1 @10.04',
      'gain.exp 0.0001 @10.62',
      'osc sawtooth start @10.02',
      'osc stop @10.67'
    ]);
    expect(calls[7]).toBe('freq.set 1200 @10.62');
  });

  it.each([
    ['a later start time wins', 'beep', 80, 12, 3, 'osc square start @12'],
    ['volume above 100 is capped', 'arcade', 150, undefined, 4, 'gain.exp 0.25 @0.04'],
    ['a name not in the table plays the bell', 'gong', 80, undefined, 4, 'gain.exp 0.2 @0.04']
  ])('%s', (_, tone, volume, start, oscillators, expected) => {
    const { audio, calls } = fakeAudioContext();
    setAudioContextForTest(audio);
    playTone(tone, volume, start);
    expect(calls.filter((c) => c.startsWith('osc stop'))).toHaveLength(oscillators);
    expect(calls).toContain(expected);
  });

  it('volume 0 or no audio support plays nothing', () => {
    const { audio, calls } = fakeAudioContext();
    setAudioContextForTest(audio);
    playTone('bell', 0);
    setAudioContextForTest(null);
    playTone('bell', 80);
    expect(calls).toEqual([]);
  });
});

describe('announcement', () => {
  it.each([
    ['PS5 Pro', 'gamepad', 'playstation'],
    ['Play Station 4', 'gamepad', 'playstation'],
    ['ps۴', 'gamepad', 'playstation'],
    ['پلی‌استیشن', 'tv', 'playstation'],
    ['XBOX Series-X', 'gamepad', 'xbox'],
    ['ایکس باکس', 'gamepad', 'xbox'],
    ['PC VR', 'vr', 'pc'],
    ['رایانه', 'trophy', 'pc'],
    ['Meta_VR', 'headset', 'vr'],
    ['واقعیت مجازی', 'gamepad', 'vr'],
    ['میز اسنوکر', 'gamepad', 'billiard'],
    ['فوتبال‌دستی', 'trophy', 'foosball'],
    ['شبیه ساز رانندگی', 'gamepad', 'racing'],
    ['Racing Sim', 'gamepad', 'racing'],
    // no name pattern: the icon decides
    ['میز', 'billiard', 'billiard'],
    ['گیمینگ', 'monitor', 'pc'],
    ['کنسول', 'gamepad', null],
    ['Arcade', 'joystick', null],
    // Arabic kaf and yeh are other letters
    ['كامپيوتر', 'gamepad', null]
  ])('%s with icon %s speaks as %s', (typeName, icon, kind) => {
    expect(voiceKindOf(typeName, icon)).toBe(kind);
  });

  it.each([
    [
      { typeName: 'PS5', icon: 'gamepad', number: 7 },
      ['device-of', 'kind-playstation', 'num-7', 'time-up']
    ],
    [{ typeName: 'کنسول', icon: 'gamepad', number: 99 }, ['device', 'num-99', 'time-up']],
    [{ typeName: 'کنسول', icon: 'gamepad', number: 100 }, ['device', 'time-up']],
    [{ typeName: 'PC', icon: 'monitor', number: 0 }, ['device-of', 'kind-pc', 'time-up']]
  ])('clips for %o', (s, clips) => {
    expect(voiceClipsFor(s)).toEqual(clips);
  });

  it.each([
    // 1000 samples a second: 40 samples of margin each side, the end index exclusive
    ['quiet head and tail', [100, 100, 200], 0.5, [60, 239]],
    ['loud from the first sample', [0, 100, 300], 0.5, [0, 139]],
    ['loud to the last sample', [300, 100, 0], 0.5, [260, 400]],
    ['one sample just loud enough', [100, 1, 100], 0.02, [60, 140]],
    // nothing reaches 0.01: the scan stops at the last sample
    ['nothing loud', [100, 1, 100], 0.009, [160, 201]]
  ])('trimSilence: %s', (_, [head, loud, tail], level, [from, to]) => {
    const samples = () => {
      const d = new Float32Array(head + loud + tail);
      for (let k = 0; k < d.length; k++) d[k] = k * 1e-6; // quiet, but each sample its own
      d.fill(level, head, head + loud);
      return d;
    };
    const clip = fakeBuffer([samples(), samples()], 1000) as unknown as AudioBuffer;
    const out = trimSilence(clip, makeFakeBuffer);
    expect(out.length).toBe(to - from);
    expect(out.numberOfChannels).toBe(2);
    expect(out.getChannelData(1)[0]).toBe(clip.getChannelData(1)[from]);
    expect(out.getChannelData(1)[to - from - 1]).toBe(clip.getChannelData(1)[to - 1]);
  });

  it('trimSilence leaves an empty clip as it is', () => {
    const clip = fakeBuffer([new Float32Array(0)], 1000) as unknown as AudioBuffer;
    expect(trimSilence(clip, makeFakeBuffer)).toBe(clip);
  });

  describe('playing', () => {
    let fetched: string[];
    beforeEach(() => {
      clearVoiceStateForTest();
      fetched = [];
      // clip lengths in tenths of a second; the time-up clip is missing
      const lengths: Record<string, number> = { 'device-of': 5, 'kind-xbox': 8, 'num-3': 6 };
      vi.stubGlobal('fetch', async (url: string) => {
        fetched.push(url);
        const name = url.split('/').pop()!.replace('.mp3', '');
        const ok = name in lengths;
        return { ok, arrayBuffer: async () => new Uint8Array([lengths[name] ?? 0]).buffer };
      });
    });
    afterEach(() => {
      vi.unstubAllGlobals();
      setAudioContextForTest(undefined);
    });
    const xbox = { typeName: 'Xbox', icon: 'gamepad', number: 3 };

    it('chime, then the clips in order 0.18 s apart; a missing clip is skipped', async () => {
      const { audio, ctx, calls } = fakeAudioContext();
      ctx.currentTime = 100;
      setAudioContextForTest(audio);
      const t = await announceStation(xbox, 50, 'female');
      expect(fetched).toEqual([
        '/voice/female/device-of.mp3',
        '/voice/female/kind-xbox.mp3',
        '/voice/female/num-3.mp3',
        '/voice/female/time-up.mp3'
      ]);
      expect(calls.filter((c) => c.startsWith('osc') && c.includes('start'))).toEqual([
        'osc sine start @100.05',
        'osc sine start @100.19'
      ]);
      // 100.05 + 0.55 = 100.6; + 0.5 + 0.18; + 0.8 + 0.18
      expect(calls.filter((c) => c.startsWith('clip'))).toEqual([
        'clip 0.5s @100.6',
        'clip 0.8s @101.28',
        'clip 0.6s @102.26'
      ]);
      expect(t).toBeCloseTo(3.04, 10);

      // the next one waits for the voice to be free (10 s after the last clip), fetching nothing
      ctx.currentTime = 104;
      await announceStation(xbox, 50, 'female');
      expect(fetched).toHaveLength(4);
      expect(calls.filter((c) => c.startsWith('clip')).at(-3)).toBe('clip 0.5s @113.59');
    });

    it.each([
      ['a context that will not resume', 'suspended' as const, 80],
      ['volume 0', 'running' as const, 0]
    ])('%s plays nothing', async (_, state, volume) => {
      const fake = fakeAudioContext({ state });
      setAudioContextForTest(fake.audio);
      expect(await announceStation(xbox, volume)).toBe(0);
      expect(fake.calls.filter((c) => c !== 'resume')).toEqual([]);
    });

    it('the sample has a channel of its own: a new press cuts it and plays at once, the board waits for neither', async () => {
      const { audio, ctx, calls } = fakeAudioContext();
      setAudioContextForTest(audio);
      const starts = () =>
        calls.filter((c) => /^(osc cut|clip cut|osc sine start|clip \S+ @)/.test(c));
      ctx.currentTime = 100;
      // two presses while the clips load: the later one alone plays
      await Promise.all([
        playSample('voice', 50, 'female', xbox),
        playSample('voice', 50, 'female', xbox)
      ]);
      ctx.currentTime = 101;
      await playSample('voice', 50, 'female', xbox);
      ctx.currentTime = 102;
      await announceStation(xbox, 50, 'female');
      ctx.currentTime = 103;
      await playSample('beep', 50, 'female', xbox);
      expect(starts()).toEqual([
        'osc sine start @100.05',
        'osc sine start @100.19',
        ...['clip 0.5s @100.6', 'clip 0.8s @101.28', 'clip 0.6s @102.26'],
        // the second press: the first one's two notes and three clips are cut
        ...['osc cut', 'osc cut', 'clip cut', 'clip cut', 'clip cut'],
        'osc sine start @101.05',
        'osc sine start @101.19',
        ...['clip 0.5s @101.6', 'clip 0.8s @102.28', 'clip 0.6s @103.26'],
        // the board's announcement at once, and the sample after it leaves it playing
        'osc sine start @102.05',
        'osc sine start @102.19',
        ...['clip 0.5s @102.6', 'clip 0.8s @103.28', 'clip 0.6s @104.26'],
        ...['osc cut', 'osc cut', 'clip cut', 'clip cut', 'clip cut']
      ]);
      expect(calls.filter((c) => c.startsWith('osc square start'))).toEqual([
        'osc square start @103.02',
        'osc square start @103.32',
        'osc square start @103.62'
      ]);
    });

    it('a context that resumes when asked plays', async () => {
      const fake = fakeAudioContext({ state: 'suspended', resumes: true });
      setAudioContextForTest(fake.audio);
      expect(await announceStation(xbox)).toBeGreaterThan(0);
    });
  });
});
