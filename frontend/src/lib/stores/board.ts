// The board store: the last board reply, the game settings, the board clock kept on the
// program's time, the live figures derived from them each second, and the time-up alarm.
// One instance for the whole front end; the application layout runs its loop.
import { derived, get, writable } from 'svelte/store';
import { errorText, onDataRefused, onGameDataChanged } from '$lib/commands/invoke';
import { getBoard, getGameSettings, isDesktopShell } from '$lib/commands';
import { localMidnight } from '$lib/format';
import { defaultGameSettings as programGameSettings } from '$lib/game-settings/model';
import type { Board, GameSettings } from '$lib/board/types';
import { liveStationsOf, ringingOf, type LiveStation } from '$lib/board/model';
import { createAlarm } from '$lib/board/alarm';
import { announceStation } from '$lib/board/voice';
import {
  audioContext,
  playTone,
  prepareAudio,
  prepareAudioOnFirstGesture,
  toneLength
} from '$lib/board/tones';

export const BOARD_TICK_MS = 1000;
export const BOARD_POLL_MS = 5000;

/** The program's own defaults, used until the settings arrive. */
export const defaultGameSettings: Readonly<GameSettings> = Object.freeze(programGameSettings());

const computerNow = () => Date.now() / 1000;
let serverOffset = 0;
/** How far below the offset in use a reply's may fall and still be the same clock. */
const OFFSET_NOISE_S = 1.5;

/** The board's notion of now: the computer's clock moved onto the program's. */
export const boardNow = () => computerNow() + serverOffset;

export const board = writable<Board | null>(null);
export const boardError = writable('');
export const gameSettings = writable<GameSettings>({ ...defaultGameSettings });
export const clock = writable(computerNow());

/** Alarm keys the operator has cut; a reload of the front end starts afresh. */
export const acknowledgedAlarms = writable<ReadonlySet<string>>(new Set());

export const liveStations = derived(
  [board, clock, gameSettings],
  ([$board, $clock, $settings]): LiveStation[] =>
    $board ? liveStationsOf($board.stations, $clock, $settings.warningMinutes) : []
);

export const ringing = derived([liveStations, acknowledgedAlarms], ([$stations, $acked]) =>
  ringingOf($stations, $acked)
);

export function acknowledgeAlarm(key: string): void {
  acknowledgedAlarms.update((keys) => new Set(keys).add(key));
}

let boardInFlight: Promise<void> | null = null;

/** One call at a time: the poll, a data change and the start-up share a call in flight. */
export function refreshBoard(): Promise<void> {
  if (boardInFlight) return boardInFlight;
  boardInFlight = (async () => {
    try {
      const reply = await getBoard(localMidnight());
      // A reply gives the program's time in whole seconds, so the offset it shows is short of
      // the true one by up to a second and the call's time. Taken at every poll, the cards'
      // seconds would stall or jump every five seconds. The offset in use is the largest one
      // seen, so the board's clock never falls behind a reply's second; it goes back only for
      // a clock set back.
      const seen = reply.now - computerNow();
      if (seen > serverOffset || seen < serverOffset - OFFSET_NOISE_S) serverOffset = seen;
      board.set(reply);
      clock.set(boardNow());
      boardError.set('');
    } catch (e) {
      // The cards keep running on the previous reply.
      boardError.set(errorText(e));
    } finally {
      boardInFlight = null;
    }
  })();
  return boardInFlight;
}

export async function refreshGameSettings(): Promise<void> {
  try {
    gameSettings.set(await getGameSettings());
  } catch {
    // keep the previous settings
  }
}

let currentRinging: LiveStation[] = [];

const alarm = createAlarm({
  ringing: () => currentRinging,
  settings: () => get(gameSettings),
  elapsed: () => performance.now() / 1000,
  audioTime: () => audioContext()?.currentTime ?? null,
  playTone,
  announce: announceStation,
  toneLength,
  audioRunning: () => audioContext()?.state === 'running'
});

export const alarmStep = () => alarm.step();

export function startBoardLoop(): () => void {
  if (!isDesktopShell()) return () => {};
  // Kept subscribed so the alarm follows the board on every page, not only on the board.
  const stopRinging = ringing.subscribe((list) => (currentRinging = list));
  // The audio is made ready before any alarm needs it: where the engine lets a page sound
  // without a gesture, now; elsewhere at the operator's first key or click.
  const stopWaitingForGesture = prepareAudioOnFirstGesture();
  prepareAudio();
  void refreshGameSettings();
  void refreshBoard();
  const tick = setInterval(() => {
    const c = boardNow();
    clock.set(c);
    alarm.step();
  }, BOARD_TICK_MS);
  const poll = setInterval(() => void refreshBoard(), BOARD_POLL_MS);
  const stopListening = onGameDataChanged(() => {
    void refreshBoard();
    void refreshGameSettings();
  });
  // A refused bill change (a station that got a bill beside the program) shows what is so now.
  const stopRefused = onDataRefused(() => void refreshBoard(), ['bills']);
  return () => {
    clearInterval(tick);
    clearInterval(poll);
    stopListening();
    stopRefused();
    stopRinging();
    stopWaitingForGesture();
  };
}
