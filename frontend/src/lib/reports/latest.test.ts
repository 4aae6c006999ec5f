import { describe, expect, it, vi } from 'vitest';
import { latestOf, type PeriodView } from './latest';

// A view whose every request waits until the test answers it.
function harness() {
  const pending: { key: number; resolve: (v: string) => void; reject: (e: unknown) => void }[] = [];
  const asked: number[] = [];
  let inFlight = 0;
  let most = 0;
  const shown: PeriodView<number, string>[] = [];
  const fail = vi.fn();
  const view = latestOf<number, string>({
    load: (key) => {
      asked.push(key);
      most = Math.max(most, ++inFlight);
      return new Promise<string>((resolve, reject) =>
        pending.push({ key, resolve, reject })
      ).finally(() => inFlight--);
    },
    show: (v) => shown.push(v),
    fail
  });
  const flush = () => new Promise((r) => setTimeout(r, 0));
  /** Answers the oldest request: its period's figures, or a failure. */
  const answer = async (failure?: string) => {
    const p = pending.shift()!;
    if (failure) p.reject(failure);
    else p.resolve(`figures of ${p.key}`);
    await flush();
  };
  return { view, asked, shown, fail, answer, most: () => most, last: () => shown.at(-1) };
}

describe('latestOf', () => {
  it('shows a loading state under a new period until its own figures arrive', async () => {
    const h = harness();
    h.view.want(1);
    expect(h.last()).toEqual({ key: 1, status: 'loading', value: null });
    await h.answer();
    expect(h.last()).toEqual({ key: 1, status: 'ready', value: 'figures of 1' });
    h.view.want(2);
    expect(h.last()).toEqual({ key: 2, status: 'loading', value: null });
    await h.answer();
    expect(h.last()).toEqual({ key: 2, status: 'ready', value: 'figures of 2' });
  });

  it.each([
    { steps: [2, 3, 4], asked: [1, 4] },
    { steps: [2, 3, 1], asked: [1] },
    { steps: [2, 1, 5], asked: [1, 5] }
  ])(
    'stepping $steps while 1 is asked for: one request at a time, only the last applied',
    async ({ steps, asked }) => {
      const h = harness();
      h.view.want(1);
      for (const k of steps) h.view.want(k);
      const last = steps.at(-1)!;
      while (h.asked.length < asked.length || h.last()?.status !== 'ready') await h.answer();
      expect(h.asked).toEqual(asked);
      expect(h.most()).toBe(1);
      // Nothing but the last period's figures ever stood.
      expect(h.shown.filter((v) => v.status === 'ready')).toEqual([
        { key: last, status: 'ready', value: `figures of ${last}` }
      ]);
      expect(h.shown.every((v) => v.status !== 'ready' || v.key === last)).toBe(true);
    }
  );

  it('drops the failure of a period already left, and shows the failure of the one wanted', async () => {
    const h = harness();
    h.view.want(1);
    h.view.want(2);
    await h.answer('dead');
    expect(h.fail).not.toHaveBeenCalled();
    expect(h.last()).toEqual({ key: 2, status: 'loading', value: null });
    await h.answer('gone');
    expect(h.fail).toHaveBeenCalledWith('gone', false);
    expect(h.last()).toEqual({ key: 2, status: 'failed', value: null, error: 'gone' });
    // Asking for it again retries.
    h.view.want(2);
    expect(h.last()).toEqual({ key: 2, status: 'loading', value: null });
    await h.answer();
    expect(h.last()?.status).toBe('ready');
  });

  it('a refresh keeps the figures shown and asks again once the request in flight lands', async () => {
    const h = harness();
    h.view.refresh();
    expect(h.asked).toEqual([]);
    h.view.want(1);
    await h.answer();
    const before = h.shown.length;
    h.view.refresh();
    h.view.refresh();
    expect(h.shown.length).toBe(before);
    expect(h.asked).toEqual([1, 1]);
    // A data change during that request: its reply is shown, then the period is read again.
    h.view.refresh();
    await h.answer();
    expect(h.asked).toEqual([1, 1, 1]);
    expect(h.most()).toBe(1);
    await h.answer();
    expect(h.shown.slice(before).map((v) => v.status)).toEqual(['ready', 'ready']);
  });

  it('a failed re-read keeps the figures of the period shown', async () => {
    const h = harness();
    h.view.want(1);
    await h.answer();
    h.view.refresh();
    await h.answer('busy');
    expect(h.fail).toHaveBeenCalledWith('busy', true);
    expect(h.last()).toEqual({ key: 1, status: 'ready', value: 'figures of 1' });
  });

  it('asking again for the period shown does not read it again', async () => {
    const h = harness();
    h.view.want(1);
    h.view.want(1);
    await h.answer();
    h.view.want(1);
    expect(h.asked).toEqual([1]);
  });
});
