import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ROUNDING_STEPS,
  createAutosave,
  defaultGameSettings,
  levelsSavedForm,
  readDigits,
  readPercent,
  readBounded,
  MAX_SETTING_MINUTES,
  volumeStep,
  type LevelRow
} from './model';

describe('fields', () => {
  it.each([
    [80, 10],
    [100, 10],
    [85, 5],
    [15, 5],
    [83, 1]
  ])('a volume of %i moves in steps of %i', (volume, step) =>
    expect(volumeStep(volume)).toBe(step)
  );

  it.each([
    ['1a5', 15],
    ['', 0],
    ['۱۵', 0],
    ['-7', 7],
    ['007', 7]
  ])('%j reads as %i', (text, n) => expect(readDigits(text)).toBe(n));

  it.each([
    ['250', 100],
    ['100', 100],
    ['35', 35]
  ])('percent %j reads as %i', (text, n) => expect(readPercent(text)).toBe(n));

  it.each([
    ['525600', 525600, null],
    ['5a25600', 525600, null],
    ['', 0, null],
    ['525601', null, 'عدد نباید بیشتر از 525,600 باشد'],
    ['99999999999999999999', null, 'عدد نباید بیشتر از 525,600 باشد']
  ])('minutes %j read as %j', (text, value, error) =>
    expect(readBounded(text, MAX_SETTING_MINUTES)).toEqual({ value, error })
  );

  it('offers exactly the five rounding steps', () =>
    expect(ROUNDING_STEPS.map((s) => s.value)).toEqual([0, 500, 1000, 5000, 10000]));

  it('holds the stored defaults in their order', () =>
    expect(JSON.stringify(defaultGameSettings())).toBe(
      '{"roundingStep":1000,"roundingMode":"up","warningMinutes":5,"alarmTone":"voice",' +
        '"alarmVoice":"male","alarmRepeat":3,"alarmVolume":80,"birthdayDiscountPercent":10,' +
        '"prepayByDefault":false,"rentalGraceMinutes":60}'
    ));
});

describe('levels', () => {
  const row = (id: number | null, name: string, minHours = 0, discountPercent = 0): LevelRow => ({
    id,
    name,
    minHours,
    discountPercent
  });

  it.each([
    [
      'an unnamed new row sends nothing',
      [row(3, 'برنز', 10, 5), row(null, '  ')],
      [row(null, 'برنز', 10, 5)]
    ],
    [
      'names go as typed, in row order, without ids',
      [row(9, ' طلا ', 50, 10), row(2, 'نقره', 20, 5)],
      [row(null, ' طلا ', 50, 10), row(null, 'نقره', 20, 5)]
    ],
    ['no rows is an empty list', [], []]
  ])('%s', (_, rows, saved) => expect(levelsSavedForm(rows)).toEqual(saved));
});

describe('autosave', () => {
  type V = { volume: number };
  let sent: V[];
  let errors: string[];
  let answer: () => Promise<unknown>;

  beforeEach(() => {
    vi.useFakeTimers();
    sent = [];
    errors = [];
    answer = () => Promise.resolve(null);
  });
  afterEach(() => vi.useRealTimers());

  function make() {
    const a = createAutosave<V>({
      save: (v) => {
        sent.push(v);
        return answer();
      },
      onError: (m) => errors.push(m)
    });
    return a;
  }

  // Each step: a change at a time (ms from the start) or the page being left.
  type Step = [at: number, change: number | 'flush'];

  it.each<[string, Step[], number, number[]]>([
    ['a change waits 400 ms', [[0, 90]], 399, []],
    ['then goes once', [[0, 90]], 400, [90]],
    [
      'a change undone within the wait sends nothing',
      [
        [0, 90],
        [200, 80]
      ],
      2000,
      []
    ],
    [
      'two edits 200 ms apart: one save 400 ms after the second',
      [
        [0, 85],
        [200, 90]
      ],
      599,
      []
    ],
    [
      '… and it carries the second',
      [
        [0, 85],
        [200, 90]
      ],
      600,
      [90]
    ],
    [
      'leaving sends the waiting change at once',
      [
        [0, 90],
        [100, 'flush']
      ],
      100,
      [90]
    ],
    ['leaving with nothing waiting sends nothing', [[0, 'flush']], 2000, []],
    [
      'the flushed change is not sent again when its wait would end',
      [
        [0, 90],
        [50, 'flush']
      ],
      2000,
      [90]
    ]
  ])('%s', async (_, steps, until, volumes) => {
    const a = make();
    a.loaded({ volume: 80 });
    let now = 0;
    for (const [at, what] of steps) {
      await vi.advanceTimersByTimeAsync(at - now);
      now = at;
      if (what === 'flush') a.flush();
      else a.change({ volume: what });
    }
    await vi.advanceTimersByTimeAsync(until - now);
    expect(sent.map((v) => v.volume)).toEqual(volumes);
  });

  it.each([
    ['a change still waiting out its pause', 0],
    ['a save already on its way', 400]
  ])('a closing window waits for %s to be answered', async (_, sentAfter) => {
    let land: () => void = () => {};
    answer = () => new Promise((r) => (land = () => r(null)));
    const a = make();
    a.loaded({ volume: 80 });
    a.change({ volume: 90 });
    await vi.advanceTimersByTimeAsync(sentAfter);
    let flushed = false;
    void a.flush().then(() => (flushed = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.map((v) => v.volume)).toEqual([90]);
    expect(flushed).toBe(false);
    land();
    await vi.advanceTimersByTimeAsync(0);
    expect(flushed).toBe(true);
  });

  it('sends nothing before the stored value is known', async () => {
    const a = make();
    a.change({ volume: 90 });
    a.flush();
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toEqual([]);
  });

  it('undoing a change while it is being sent sends the undo', async () => {
    let land: () => void = () => {};
    answer = () => new Promise((r) => (land = () => r(null)));
    const a = make();
    a.loaded({ volume: 80 });
    a.change({ volume: 90 });
    await vi.advanceTimersByTimeAsync(400);
    a.change({ volume: 80 });
    await vi.advanceTimersByTimeAsync(400);
    land();
    expect(sent.map((v) => v.volume)).toEqual([90, 80]);
  });

  it('a refused save shows the sentence and the same value is tried again on the next change', async () => {
    answer = () => Promise.reject('درصد باید بین 0 تا 100 باشد');
    const a = make();
    a.loaded({ volume: 80 });
    a.change({ volume: 90 });
    await vi.advanceTimersByTimeAsync(400);
    expect(errors).toEqual(['درصد باید بین 0 تا 100 باشد']);
    answer = () => Promise.resolve(null);
    a.change({ volume: 90 });
    await vi.advanceTimersByTimeAsync(400);
    a.change({ volume: 80 });
    await vi.advanceTimersByTimeAsync(400);
    expect(sent.map((v) => v.volume)).toEqual([90, 90, 80]);
  });
});
