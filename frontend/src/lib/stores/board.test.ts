// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import {
  board,
  boardError,
  clock,
  defaultGameSettings,
  gameSettings,
  liveStations,
  refreshBoard,
  startBoardLoop
} from './board';
import { GAME_DATA_CHANGED } from '$lib/commands/invoke';
import { playTone, toneLength } from '$lib/board/tones';
import { bill, station } from '$lib/board/test/fixtures';
import type { Board } from '$lib/board/types';

// The tones are heard by a spy; the audio runs from the start.
vi.mock('$lib/board/tones', async (original) => ({
  ...(await original<typeof import('$lib/board/tones')>()),
  playTone: vi.fn(),
  audioContext: () => ({ state: 'running' })
}));

type Waiting = { cmd: string; resolve: (v: unknown) => void; reject: (e: unknown) => void };
let waiting: Waiting[] = [];

/** A bridge whose replies the test releases one by one. */
function pendingBridge() {
  const calls: { cmd: string; args: unknown }[] = [];
  window.__TALLYHUB__ = {
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      return new Promise((resolve, reject) => waiting.push({ cmd, resolve, reject }));
    }
  };
  const answer = async (cmd: string, fn: (w: Waiting) => void) => {
    const i = waiting.findIndex((w) => w.cmd === cmd);
    fn(waiting.splice(i, 1)[0]);
    await vi.advanceTimersByTimeAsync(0);
  };
  return { calls, answer, count: (cmd: string) => calls.filter((c) => c.cmd === cmd).length };
}

const reply = (now: number): Board => ({
  stations: [
    station(bill({ playSeconds: 600, playAmount: 5000, currentRate: 36000, computedAt: now }))
  ],
  todayTotal: 0,
  todayCount: 0,
  now
});

describe('board loop', () => {
  let stop = () => {};
  beforeEach(() => {
    vi.useFakeTimers();
    // the computer's clock runs 100 s behind the program's
    vi.setSystemTime(new Date(1_700_000_000_000));
    board.set(null);
    boardError.set('');
    gameSettings.set({ ...defaultGameSettings });
  });
  afterEach(async () => {
    stop();
    // settle what is still in flight, so the next case starts without a refresh running
    for (const w of waiting.splice(0)) w.reject('');
    await vi.advanceTimersByTimeAsync(0);
    vi.useRealTimers();
    delete window.__TALLYHUB__;
  });

  it('a data change while a refresh is in flight makes no second board call', async () => {
    const bridge = pendingBridge();
    stop = startBoardLoop();
    expect(bridge.count('get_board')).toBe(1);
    expect(bridge.calls[1].args).toEqual({
      dayStart: Math.floor(new Date(2023, 10, 15).getTime() / 1000)
    });
    window.dispatchEvent(new Event(GAME_DATA_CHANGED));
    void refreshBoard();
    expect(bridge.count('get_board')).toBe(1);
    expect(bridge.count('get_game_settings')).toBe(2);

    await bridge.answer('get_board', (w) => w.resolve(reply(1_700_000_100)));
    expect(get(clock)).toBeCloseTo(1_700_000_100, 6);
    // the next refresh is a new call
    window.dispatchEvent(new Event(GAME_DATA_CHANGED));
    expect(bridge.count('get_board')).toBe(2);
  });

  it('ticks move the figures on the program time; a failed poll keeps the cards', async () => {
    const bridge = pendingBridge();
    stop = startBoardLoop();
    await bridge.answer('get_board', (w) => w.resolve(reply(1_700_000_100)));
    await vi.advanceTimersByTimeAsync(3000);
    expect(get(liveStations)[0].live?.livePlaySeconds).toBeCloseTo(603, 6);
    expect(get(liveStations)[0].live?.livePlayAmount).toBeCloseTo(5030, 6);

    await vi.advanceTimersByTimeAsync(2000); // the 5 s poll
    expect(bridge.count('get_board')).toBe(2);
    await bridge.answer('get_board', (w) =>
      w.reject('خواندن ایستگاه‌ها ناموفق بود: disk I/O error')
    );
    expect(get(boardError)).toBe('خواندن ایستگاه‌ها ناموفق بود: disk I/O error');
    await vi.advanceTimersByTimeAsync(1000);
    expect(get(liveStations)[0].live?.livePlaySeconds).toBeCloseTo(606, 6);
  });

  it('game settings: a reply replaces them, a failure keeps the previous ones', async () => {
    const bridge = pendingBridge();
    stop = startBoardLoop();
    const changed = { ...defaultGameSettings, warningMinutes: 10 };
    await bridge.answer('get_game_settings', (w) => w.resolve(changed));
    window.dispatchEvent(new Event(GAME_DATA_CHANGED));
    await bridge.answer('get_game_settings', (w) => w.reject('خواندن تنظیمات ناموفق بود'));
    expect(get(gameSettings)).toEqual(changed);
  });
});

describe('alarm spacing', () => {
  let stop = () => {};
  beforeEach(() => {
    // The steady clock is faked too: the alarm spaces its soundings on it.
    vi.useFakeTimers({
      toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance']
    });
    vi.setSystemTime(new Date(1_700_000_000_000));
    vi.mocked(playTone).mockClear();
    board.set(null);
    gameSettings.set({ ...defaultGameSettings, alarmTone: 'beep', alarmRepeat: 4 });
  });
  afterEach(async () => {
    stop();
    for (const w of waiting.splice(0)) w.reject('');
    await vi.advanceTimersByTimeAsync(0);
    vi.useRealTimers();
    delete window.__TALLYHUB__;
  });

  // The program answers in whole seconds, each poll at another point of its second (the first
  // one closest to its start): every tick still moves the time played by one second, with no
  // stall or jump at a poll.
  it('replies in whole seconds keep the seconds steady', async () => {
    vi.setSystemTime(new Date(1_700_000_000_500));
    const start = 1_699_999_400;
    const at = (now: number): Board => ({
      stations: [station(bill({ playSeconds: now - start, computedAt: now }))],
      todayTotal: 0,
      todayCount: 0,
      now
    });
    const bridge = pendingBridge();
    stop = startBoardLoop();
    const delays = [600, 300, 900, 100, 800];
    const shown: number[] = [];
    let polls = 0;
    for (let s = 0; s < 30; s++) {
      if (waiting.some((w) => w.cmd === 'get_board')) {
        const d = delays[polls++ % delays.length];
        await vi.advanceTimersByTimeAsync(d);
        await bridge.answer('get_board', (w) => w.resolve(at(Math.floor(Date.now() / 1000))));
        await vi.advanceTimersByTimeAsync(1000 - d);
      } else await vi.advanceTimersByTimeAsync(1000);
      shown.push(Math.floor(get(liveStations)[0]?.live?.livePlaySeconds ?? NaN));
    }
    const steps = shown.slice(1).map((v, i) => v - shown[i]);
    expect(new Set(steps)).toEqual(new Set([1]));
  });

  // The program's clock runs 100 s ahead. The first reply, slow at start-up, arrives 3 s after
  // it was written, so the board clock starts 3 s behind and jumps forward with the next poll.
  it('a late first reply does not shorten the first interval', async () => {
    const T0 = 1_700_000_000;
    const expiredAt = (now: number): Board => ({
      stations: [
        station(
          bill({ limitKind: 'duration', limitValue: 600, remainingSeconds: -1, computedAt: now })
        )
      ],
      todayTotal: 0,
      todayCount: 0,
      now
    });
    const soundings: number[] = [];
    vi.mocked(playTone).mockImplementation(() => {
      soundings.push(Date.now() / 1000);
      return null;
    });
    const bridge = pendingBridge();
    stop = startBoardLoop();
    await bridge.answer('get_game_settings', (w) => w.reject('later'));
    await vi.advanceTimersByTimeAsync(3000);
    await bridge.answer('get_board', (w) => w.resolve(expiredAt(T0 + 100)));
    for (let s = 0; s < 60; s++) {
      await vi.advanceTimersByTimeAsync(1000);
      // every poll is answered at once, on the program's true time
      while (waiting.some((w) => w.cmd === 'get_board')) {
        await bridge.answer('get_board', (w) =>
          w.resolve(expiredAt(Math.floor(Date.now() / 1000) + 100))
        );
      }
    }
    expect(soundings.length).toBe(4);
    const gaps = soundings.slice(1).map((t, i) => t - soundings[i]);
    for (const gap of gaps) expect(gap).toBeGreaterThanOrEqual(toneLength('beep') + 10);
  });
});
