// A recording stand-in for the browser's audio context: every scheduling call is kept as
// text with its numbers, so tests compare what would have sounded and when.

export interface FakeBuffer {
  sampleRate: number;
  length: number;
  numberOfChannels: number;
  duration: number;
  getChannelData(c: number): Float32Array;
}

export function fakeBuffer(channels: Float32Array[], sampleRate: number): FakeBuffer {
  return {
    sampleRate,
    length: channels[0].length,
    numberOfChannels: channels.length,
    duration: channels[0].length / sampleRate,
    getChannelData: (c) => channels[c]
  };
}

export const makeFakeBuffer = (channels: number, frames: number, rate: number) =>
  fakeBuffer(
    Array.from({ length: channels }, () => new Float32Array(frames)),
    rate
  ) as unknown as AudioBuffer;

const round = (x: number) => Math.round(x * 1e4) / 1e4;

export function fakeAudioContext(opts: { state?: AudioContextState; resumes?: boolean } = {}) {
  const calls: string[] = [];
  const param = (name: string, value = 0) => ({
    value,
    setValueAtTime: (v: number, t: number) => calls.push(`${name}.set ${round(v)} @${round(t)}`),
    linearRampToValueAtTime: (v: number, t: number) =>
      calls.push(`${name}.linear ${round(v)} @${round(t)}`),
    exponentialRampToValueAtTime: (v: number, t: number) =>
      calls.push(`${name}.exp ${round(v)} @${round(t)}`)
  });
  const ctx = {
    currentTime: 0,
    state: opts.state ?? 'running',
    destination: {},
    resume: async () => {
      calls.push('resume');
      if (opts.resumes) ctx.state = 'running';
    },
    createOscillator: () => {
      const osc = {
        type: 'sine',
        frequency: param('freq'),
        connect: () => {},
        disconnect: () => {},
        start: (t: number) => calls.push(`osc ${osc.type} start @${round(t)}`),
        stop: (t?: number) => calls.push(t === undefined ? 'osc cut' : `osc stop @${round(t)}`)
      };
      return osc;
    },
    createGain: () => {
      const gain = { gain: param('gain', 1), connect: () => {} };
      return gain;
    },
    createBufferSource: () => {
      const src = {
        buffer: null as FakeBuffer | null,
        connect: () => {},
        disconnect: () => {},
        start: (t: number) => calls.push(`clip ${round(src.buffer!.duration)}s @${round(t)}`),
        stop: () => calls.push('clip cut')
      };
      return src;
    },
    createBuffer: makeFakeBuffer,
    decodeAudioData: async (bytes: ArrayBuffer) => {
      // The test's fetch answers with the clip's length in seconds as the only byte.
      const seconds = new Uint8Array(bytes)[0] / 10;
      return fakeBuffer([new Float32Array(Math.round(seconds * 100)).fill(0.5)], 100);
    }
  };
  return { ctx, calls, audio: ctx as unknown as AudioContext };
}
