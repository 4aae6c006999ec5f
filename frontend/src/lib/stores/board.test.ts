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
import { bill, station } from '$lib/board/test/fixtures';
import type { Board } from '$lib/board/types';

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
