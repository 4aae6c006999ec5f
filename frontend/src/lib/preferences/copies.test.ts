// @vitest-environment jsdom
// The window-sized copies of the background: made by the picture worker (a fake one here, as
// jsdom has none), drawn once onto the layer's canvas, and made again for a new window size.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import { fakeBridge } from '../../test/bridge';
import { render } from '../../test/render';
import AppBackground from '$lib/components/AppBackground.svelte';
import { pictures } from './pictures';
import { backgroundChoice, backgroundSlideshow } from './stores';

interface FakeBitmap {
  width: number;
  height: number;
  closed: boolean;
  close(): void;
}
const jobs: { src: string; width: number; height: number }[] = [];
const bitmaps: FakeBitmap[] = [];
class FakeWorker {
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: (() => void) | null = null;
  postMessage(job: { job: number; src: string; width: number; height: number }) {
    jobs.push(job);
    const bitmap: FakeBitmap = {
      width: job.width,
      height: job.height,
      closed: false,
      close() {
        this.closed = true;
      }
    };
    bitmaps.push(bitmap);
    setTimeout(() => this.onmessage?.({ data: { job: job.job, ok: true, bitmap } }), 0);
  }
}

const draws: unknown[][] = [];
function windowOf(width: number, height: number) {
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true });
  Object.defineProperty(window, 'innerHeight', { value: height, configurable: true });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.stubGlobal('Worker', FakeWorker);
  jobs.length = bitmaps.length = draws.length = 0;
  HTMLCanvasElement.prototype.getContext = (() => ({
    // the layer's copies (the tint's 32 × 18 sample aside)
    drawImage: (...a: unknown[]) => a.length === 9 && draws.push(a),
    getImageData: () => ({ data: new Uint8ClampedArray(32 * 18 * 4) })
  })) as never;
  windowOf(1280, 800);
  backgroundSlideshow.set(false);
  backgroundChoice.set('');
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const canvas = () => document.querySelector<HTMLCanvasElement>('[data-background-layer] canvas');

describe('window-sized copies of the background', () => {
  it('draws the copy once, and makes it again when the window settles on another size', async () => {
    fakeBridge({});
    render(AppBackground);
    backgroundChoice.set('image:a.jpg');
    await vi.advanceTimersByTimeAsync(0);
    flushSync();
    expect(jobs.map((j) => [j.src.endsWith('/images/a.jpg'), j.width, j.height])).toEqual([
      [true, 1280, 800]
    ]);
    expect([canvas()?.width, canvas()?.height]).toEqual([1280, 800]);
    expect(draws).toEqual([[bitmaps[0], 0, 0, 1280, 800, 0, 0, 1280, 800]]);

    // a window being dragged larger: one copy once it has stopped
    for (const width of [1300, 1400, 1440]) {
      windowOf(width, 900);
      window.dispatchEvent(new Event('resize'));
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(300);
    flushSync();
    expect(jobs.map((j) => [j.width, j.height])).toEqual([
      [1280, 800],
      [1440, 900]
    ]);
    expect(get(pictures).map((p) => p.bitmap)).toEqual([bitmaps[1]]);
    expect(bitmaps[0].closed).toBe(true);
    expect([canvas()?.width, canvas()?.height]).toEqual([1440, 900]);
    expect(draws.at(-1)).toEqual([bitmaps[1], 0, 0, 1440, 900, 0, 0, 1440, 900]);

    // the same size again makes nothing
    window.dispatchEvent(new Event('resize'));
    await vi.advanceTimersByTimeAsync(300);
    expect(jobs).toHaveLength(2);
  });

  it('waits for a window not yet shown to have a size', async () => {
    windowOf(0, 0);
    fakeBridge({});
    render(AppBackground);
    backgroundChoice.set('image:a.jpg');
    await vi.advanceTimersByTimeAsync(0);
    expect(jobs).toEqual([]);
    windowOf(1280, 800);
    window.dispatchEvent(new Event('resize'));
    await vi.advanceTimersByTimeAsync(0);
    expect(jobs.map((j) => [j.width, j.height])).toEqual([[1280, 800]]);
  });

  it('a worker that breaks fails its picture, and the next picture gets a new worker', async () => {
    vi.resetModules();
    const { windowPicture } = await import('./picture');
    let started = 0;
    class BrokenWorker extends FakeWorker {
      constructor() {
        super();
        started++;
      }
      postMessage() {
        setTimeout(() => this.onerror?.(), 0);
      }
      terminate() {}
    }
    vi.stubGlobal('Worker', BrokenWorker);
    const first = windowPicture('/images/a.jpg');
    await vi.advanceTimersByTimeAsync(0);
    expect(await first).toBeNull();
    const second = windowPicture('/images/b.jpg');
    await vi.advanceTimersByTimeAsync(0);
    expect(await second).toBeNull();
    expect(started).toBe(2);
  });
});
