// The game settings page's rules: the settings' defaults and choices, the digit fields, the
// levels' saved form, and the autosave that sends a change after a 400 ms pause.
import type { CustomerLevel, GameSettings } from '$lib/commands';
import { errorText } from '$lib/commands/invoke';
import { formatNumber, parseWholeNumber } from '$lib/format';

export type GameSettingsRecord = GameSettings;

/** The program's own defaults (a fresh copy each call). */
export const defaultGameSettings = (): GameSettingsRecord => ({
  roundingStep: 1000,
  roundingMode: 'up',
  warningMinutes: 5,
  alarmTone: 'voice',
  alarmVoice: 'male',
  alarmRepeat: 3,
  alarmVolume: 80,
  birthdayDiscountPercent: 10,
  prepayByDefault: false,
  rentalGraceMinutes: 60
});

export const ALARM_TONES = [
  { value: 'voice', label: 'اعلام گفتاری' },
  { value: 'bell', label: 'زنگ' },
  { value: 'beep', label: 'بوق' },
  { value: 'chime', label: 'زنگوله' },
  { value: 'siren', label: 'آژیر' },
  { value: 'arcade', label: 'آرکید' }
];

export const VOICES = [
  { value: 'male', label: 'آقا' },
  { value: 'female', label: 'خانم' }
];

export const REPEATS = [
  { value: 1, label: '1 بار' },
  { value: 3, label: '3 بار' },
  { value: 5, label: '5 بار' },
  { value: 0, label: 'تا قطع' }
];

export const ROUNDING_STEPS = [
  { value: 0, label: 'خاموش' },
  { value: 500, label: '500 تومان' },
  { value: 1000, label: '1,000 تومان' },
  { value: 5000, label: '5,000 تومان' },
  { value: 10000, label: '10,000 تومان' }
];

export const ROUNDING_MODES = [
  { value: 'up', label: 'به بالا' },
  { value: 'nearest', label: 'نزدیک‌ترین' },
  { value: 'down', label: 'به پایین' }
];

/** A typed number field: its ASCII digits only, 0 without any. */
export const readDigits = (text: string) => parseWholeNumber(String(text ?? ''));

export const readPercent = (text: string) => Math.min(100, readDigits(text));

/** The largest minutes the program stores for the warning and the rental grace (a year). */
export const MAX_SETTING_MINUTES = 525_600;
/** A level's hours: past a hundred thousand hours of play (eleven years) is a slip of the keys. */
export const MAX_LEVEL_HOURS = 100_000;

/**
 * A digits field with an upper bound the program enforces: a larger entry is refused in the
 * field (value null), so the form never holds a value every later save would be refused for.
 */
export function readBounded(
  text: string,
  most: number
): { value: number | null; error: string | null } {
  const n = readDigits(text);
  if (n > most) return { value: null, error: `عدد نباید بیشتر از ${formatNumber(most)} باشد` };
  return { value: n, error: null };
}

/** The sample station the announcement names. */
/**
 * The volume slider's step: tens, as the operator sets it; for a stored volume off the tens (85
 * kept from before) a step that holds it, so the slider stands where its figure says.
 */
export function volumeStep(volume: number): number {
  if (volume % 10 === 0) return 10;
  return volume % 5 === 0 ? 5 : 1;
}

export const SAMPLE_STATION = { typeName: 'PS5', icon: 'gamepad', number: 5 } as const;

// --- levels ---

export type LevelRow = CustomerLevel;

export const newLevel = (): LevelRow => ({ id: null, name: '', minHours: 0, discountPercent: 0 });

/** What is stored: the named rows in row order; an unnamed row is not sent. */
export function levelsSavedForm(rows: LevelRow[]): LevelRow[] {
  return rows
    .filter((r) => r.name.trim() !== '')
    .map((r) => ({
      id: null,
      name: r.name,
      minHours: r.minHours,
      discountPercent: r.discountPercent
    }));
}

// --- autosave ---

export interface AutosaveOptions<T> {
  save: (value: T) => Promise<unknown>;
  onError: (message: string) => void;
  delayMs?: number;
}

export interface Autosave<T> {
  /** Marks the stored value; nothing is sent before this. */
  loaded(value: T): void;
  /** A changed value: sent after a pause, or dropped when it equals what is stored. */
  change(value: T): void;
  /**
   * Sends a waiting change at once (the page is being left); settles once every save sent so
   * far has its answer, so a closing window can wait for it.
   */
  flush(): Promise<void>;
  readonly waiting: boolean;
}

/**
 * Values are compared by their JSON text. A change is held for the delay; a further change
 * restarts the wait, and one that returns to the stored text drops the wait. The stored
 * text counts a save in flight, so undoing a change while it is sent sends the undo.
 */
export function createAutosave<T>(opts: AutosaveOptions<T>): Autosave<T> {
  const delay = opts.delayMs ?? 400;
  let confirmed: string | null = null; // the text the program confirmed last
  let sent: string | null = null; // the text the program will hold once in-flight saves land
  let pending: string | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const inFlight = new Set<Promise<unknown>>();

  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  function send() {
    stopTimer();
    const text = pending;
    pending = null;
    if (text === null) return;
    sent = text;
    const saving = opts.save(JSON.parse(text) as T).then(
      () => {
        confirmed = text;
      },
      (e) => {
        // The next change, even back to this text, is tried again.
        if (sent === text) sent = confirmed;
        opts.onError(errorText(e));
      }
    );
    inFlight.add(saving);
    void saving.finally(() => inFlight.delete(saving));
  }

  return {
    loaded(value) {
      stopTimer();
      pending = null;
      confirmed = sent = JSON.stringify(value);
    },
    change(value) {
      if (sent === null) return;
      const text = JSON.stringify(value);
      stopTimer();
      if (text === sent) {
        pending = null;
        return;
      }
      pending = text;
      timer = setTimeout(send, delay);
    },
    async flush() {
      if (pending !== null) send();
      await Promise.allSettled([...inFlight]);
    },
    get waiting() {
      return pending !== null;
    }
  };
}
