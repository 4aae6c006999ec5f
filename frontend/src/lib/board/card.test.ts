// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { buttonNamed, click, render } from '../../test/render';
import { fakeBridge } from '../../test/bridge';
import StationCard from './StationCard.svelte';
import { liveStationsOf } from './model';
import { bill, rental, station } from './test/fixtures';
import type { Bill } from './types';

const notified = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock('$lib/stores/notify', () => ({ notify: notified }));

function card(session: Bill | null) {
  const handlers = { onopen: vi.fn(), onsettle: vi.fn(), onacknowledge: vi.fn() };
  const [s] = liveStationsOf([station(session, { name: 'PS5 2' })], 1000, 5);
  const { target } = render(StationCard, {
    station: s,
    clock: 1000,
    warningMinutes: 5,
    graceMinutes: 60,
    acknowledged: false,
    ...handlers
  });
  return { target, ...handlers };
}

describe('station card', () => {
  it.each([
    ['توقف', bill({ id: 4 }), 'pause_session'],
    ['ادامه', bill({ id: 4, status: 'paused' }), 'resume_session'],
    ['ادامه', bill({ id: 4, status: 'stopped' }), 'resume_session']
  ])('"%s" calls its command and opens nothing', async (label, session, cmd) => {
    const bridge = fakeBridge({ [cmd]: null });
    const { target, onopen } = card(session);
    click(buttonNamed(label, target));
    await vi.waitFor(() => expect(bridge.callsOf(cmd)).toEqual([{ sessionId: 4 }]));
    expect(onopen).not.toHaveBeenCalled();
  });

  it('a refused pause shows the sentence in a toast', async () => {
    fakeBridge({
      pause_session: () => {
        throw 'کرایه بیرون توقف موقت ندارد';
      }
    });
    const { target } = card(bill());
    click(buttonNamed('توقف', target));
    await vi.waitFor(() =>
      expect(notified.error).toHaveBeenCalledWith('کرایه بیرون توقف موقت ندارد')
    );
  });

  it.each([
    ['settle', bill({ remainingSeconds: -3 }), 'تسویه', 'onsettle'],
    ['cut the alarm', bill({ remainingSeconds: -3 }), 'قطع زنگ', 'onacknowledge'],
    ['take back a rental', rental({ dueAt: 5000 }), 'تحویل گرفتن', 'onsettle']
  ])('%s reaches only its own handler', (_, session, label, handler) => {
    const c = card(session);
    click(buttonNamed(label, c.target));
    expect(c[handler as 'onsettle' | 'onacknowledge']).toHaveBeenCalledTimes(1);
    expect(c.onopen).not.toHaveBeenCalled();
  });

  it.each([
    [null, 'شروع بازی روی PS5 2'],
    [bill(), 'صورت‌حساب PS5 2']
  ])('the opener of %o', (session, label) => {
    const { target, onopen } = card(session);
    const opener = target.querySelector(`button[aria-label="${label}"]`)!;
    // no button holds another
    expect(target.querySelector('button button')).toBeNull();
    click(opener);
    expect(onopen).toHaveBeenCalledTimes(1);
  });

  // The canvases' figures, as a screen reader hears them with the card's opener.
  it.each([
    [
      'against a limit, with items',
      bill({
        remainingSeconds: 65,
        limitKind: 'duration',
        limitValue: 600,
        playAmount: 12345,
        items: [{ id: 1 } as Bill['items'][number]]
      }),
      'باقی‌مانده 01:05، جمع 12,345 · 1 قلم بوفه'
    ],
    ['overrun', bill({ remainingSeconds: -5 }), 'باقی‌مانده \u2066-00:05\u2069، جمع 0'],
    ['open', bill({ playSeconds: 3725, playAmount: 2000 }), 'مدت بازی 1:02:05، جمع 2,000'],
    ['a rental out', rental({ dueAt: 4600 }), 'تا تحویل 1:00:00، 1 روز · جمع 100,000'],
    ['a free station', null, null]
  ])('the description of a card %s', (_, session, description) => {
    const { target } = card(session);
    const opener = target.querySelector<HTMLElement>('article > button')!;
    const id = opener.getAttribute('aria-describedby');
    expect(id && document.getElementById(id)?.textContent).toBe(description ?? null);
  });

  // Out, a rental says where it is and when it is due; returned, it says only that it is back
  // and waits for its settlement.
  it.each([
    [
      'out',
      rental({ dueAt: 5000 }),
      ['ناموجود', 'کرایه بیرون', 'تا تحویل'],
      ['منتظر تسویه'],
      'تحویل گرفتن'
    ],
    [
      'returned',
      rental({ dueAt: 5000 }, { status: 'stopped', stoppedAt: 900 }),
      ['منتظر تسویه', 'تحویل گرفته شد'],
      ['ناموجود', 'کرایه بیرون', 'تا تحویل'],
      'تسویه'
    ],
    [
      'returned late',
      rental({ dueAt: 700 }, { status: 'stopped', stoppedAt: 900 }),
      ['منتظر تسویه', 'تحویل گرفته شد', 'تأخیر'],
      ['ناموجود', 'کرایه بیرون', 'تا تحویل'],
      'تسویه'
    ]
  ])('a rental %s', (_, session, shown, absent, action) => {
    const c = card(session);
    const text = c.target.textContent!.replace(/\s+/g, ' ');
    for (const t of shown) expect(text).toContain(t);
    for (const t of absent) expect(text).not.toContain(t);
    click(buttonNamed(action, c.target));
    expect(c.onsettle).toHaveBeenCalledTimes(1);
  });
});
