// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { buttonNamed, click, render } from '../../test/render';
import BoardPage from './BoardPage.svelte';
import { acknowledgedAlarms, board, boardError, clock } from '$lib/stores/board';
import { bill, station } from './test/fixtures';
import type { Board } from './types';

const navigated = vi.hoisted(() => vi.fn());
vi.mock('$app/navigation', () => ({ goto: navigated }));

const boardOf = (...stations: Board['stations']): Board => ({
  stations,
  todayTotal: 0,
  todayCount: 0,
  now: 1000
});

afterEach(() => {
  board.set(null);
  boardError.set('');
  acknowledgedAlarms.set(new Set());
});

describe('board page', () => {
  it.each([
    ['before the first board', null, false],
    ['with a board of no station', boardOf(), true]
  ])('%s', (_, reply, empty) => {
    board.set(reply);
    const { target } = render(BoardPage);
    expect(target.textContent?.includes('هنوز ایستگاهی تعریف نشده است.')).toBe(empty);
    // the empty state stands alone; before the first board the heading waits over an empty grid
    expect(target.querySelector('h2') === null).toBe(empty);
    if (empty) {
      click(buttonNamed('تعریف ایستگاه‌ها و تعرفه‌ها', target));
      expect(navigated).toHaveBeenCalledWith('#/settings/stations');
    }
  });

  it('a board that never loaded: its sentence and a retry, never the empty venue', () => {
    boardError.set('خواندن ایستگاه‌ها ناموفق بود: فایل پایگاه داده آسیب دیده است');
    const { target } = render(BoardPage);
    expect(target.textContent).not.toContain('هنوز ایستگاهی تعریف نشده است.');
    expect(target.querySelector('[data-list-failure]')?.textContent).toContain(
      'وضعیت ایستگاه‌ها خوانده نشد.'
    );
    expect(target.querySelector('[data-list-failure-message]')?.textContent).toBe(
      'خواندن ایستگاه‌ها ناموفق بود: فایل پایگاه داده آسیب دیده است'
    );
    expect(buttonNamed('تلاش دوباره', target)).toBeTruthy();
  });

  it('the ringing banner names the expired stations and cuts them all', () => {
    clock.set(1000);
    board.set(
      boardOf(
        station(bill({ id: 1, remainingSeconds: -5 }), { id: 1, name: 'PS5 1' }),
        station(bill({ id: 2, remainingSeconds: 600 }), { id: 2, name: 'PS5 2' }),
        station(bill({ id: 3, remainingSeconds: 0 }), { id: 3, name: 'PS5 3' })
      )
    );
    boardError.set('خواندن ایستگاه‌ها ناموفق بود: database is locked');
    const { target } = render(BoardPage);
    const banner = () => target.querySelector('[data-ringing-banner] p')?.textContent;
    expect(banner()).toBe('پایان زمان بازی: PS5 1، PS5 3');
    // each name in an isolate of its own, so two Latin names do not read as one run
    const names = [...target.querySelectorAll('[data-ringing-banner] p bdi')];
    expect(names.map((n) => n.textContent)).toEqual(['PS5 1', 'PS5 3']);
    // the error above the grid; the cards stay
    expect(target.querySelector('[data-list-failure-message]')?.textContent).toBe(
      'خواندن ایستگاه‌ها ناموفق بود: database is locked'
    );
    expect(buttonNamed('تلاش دوباره', target)).toBeTruthy();
    expect(target.querySelectorAll('article[data-station]')).toHaveLength(3);

    click(buttonNamed('قطع همه زنگ‌ها', target));
    flushSync();
    expect(banner()).toBeUndefined();
    expect(target.querySelectorAll('article[data-look="alarm"]')).toHaveLength(2);
  });
});
