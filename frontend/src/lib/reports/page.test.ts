// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { buttonNamed, click, render } from '../../test/render';
import { fakeBridge } from '../../test/bridge';
import { saleRow } from '../../test/records';
import type { FinanceRows, ReportDetails } from '$lib/commands/types';
import { interfaceScale } from '$lib/preferences/stores';
import BarChart from './BarChart.svelte';
import ReportsPage from './ReportsPage.svelte';

const notified = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock('$lib/stores/notify', () => ({ notify: notified }));

// 10 Mehr 1403, 15:00 in Tehran.
const NOW = new Date(2024, 9, 1, 15);
const unix = (y: number, m: number, d: number) => new Date(y, m - 1, d).getTime() / 1000;

const sale = (settledAt: number, totalAmount: number) =>
  saleRow(settledAt, { playAmount: totalAmount, totalAmount });
// Every period answers one sale an hour after it starts, worth its start's day of the month.
const rowsOf = ({ from }: { from: number }): FinanceRows => ({
  sales: [sale(from + 3600, new Date(from * 1000).getDate() * 1000)],
  payments: [],
  wallet: [],
  expenses: []
});
const report: ReportDetails = {
  items: [],
  customers: [],
  walkInBills: 0,
  walkInAmount: 0,
  memberBills: 0,
  memberAmount: 0,
  memberCount: 0,
  stations: [],
  stationBills: 0,
  activeStations: 8,
  spans: [],
  walletCredit: 0,
  debtors: []
};

const card = (caption: string) =>
  [...document.querySelectorAll('[data-stat]')]
    .find((c) => c.firstElementChild?.textContent?.trim() === caption)
    ?.querySelector('[data-stat-value]')?.textContent;
const tab = (name: string) => click(document.querySelector(`[data-tab="${name}"]`));

// The chart measures its width; jsdom lays nothing out, so it keeps its 600 px.
vi.stubGlobal(
  'ResizeObserver',
  class {
    observe() {}
    unobserve() {}
    disconnect() {}
  }
);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
  vi.clearAllMocks();
});

function openPage() {
  const bridge = fakeBridge({
    get_finance_rows: rowsOf,
    list_session_history: [],
    get_report_details: report
  });
  render(ReportsPage);
  return bridge;
}

describe('reports page', () => {
  it('opening fetches the day, month, year and report periods once each, and no comparison', async () => {
    const bridge = openPage();
    await vi.waitFor(() => expect(card('جمع فروش')).toBe('1,000'));
    expect(bridge.callsOf('get_finance_rows')).toEqual([
      { from: unix(2024, 10, 1), to: unix(2024, 10, 2) },
      { from: unix(2024, 9, 22), to: unix(2024, 10, 22) },
      { from: unix(2024, 3, 20), to: unix(2025, 3, 21) }
    ]);
    expect(bridge.callsOf('list_session_history')).toEqual([
      { from: unix(2024, 10, 1), to: unix(2024, 10, 2), customerId: null, stationId: null }
    ]);
    expect(bridge.callsOf('get_report_details')).toEqual([
      { from: unix(2024, 9, 22), to: unix(2024, 10, 22) }
    ]);
  });

  it('a change reruns every fetch; a failed one shows its sentence and keeps the figures', async () => {
    const bridge = openPage();
    await vi.waitFor(() => expect(card('جمع فروش')).toBe('1,000'));
    bridge.on({
      get_finance_rows: () => {
        throw 'خواندن فروش ناموفق بود: disk I/O error';
      }
    });
    window.dispatchEvent(new Event('game-data-changed'));
    await vi.waitFor(() => expect(bridge.callsOf('get_report_details')).toHaveLength(2));
    await vi.waitFor(() =>
      expect(notified.error).toHaveBeenCalledWith('خواندن فروش ناموفق بود: disk I/O error')
    );
    expect(bridge.callsOf('get_finance_rows')).toHaveLength(6);
    expect(card('جمع فروش')).toBe('1,000');
  });

  it('a period never read shows the sentence and a retry in place of its figures, no toast', async () => {
    const failing = 'خواندن فروش ناموفق بود: فایل پایگاه داده آسیب دیده است';
    let fail = true;
    const bridge = fakeBridge({
      get_finance_rows: (args: { from: number; to: number }) => {
        if (fail) throw failing;
        return rowsOf(args);
      },
      list_session_history: [],
      get_report_details: report
    });
    render(ReportsPage);
    const failure = () => document.querySelector('[data-list-failure-message]')?.textContent;
    await vi.waitFor(() => expect(failure()).toBe(failing));
    expect(card('جمع فروش')).toBeUndefined();
    expect(notified.error).not.toHaveBeenCalled();
    fail = false;
    buttonNamed('تلاش دوباره').click();
    await vi.waitFor(() => expect(card('جمع فروش')).toBe('1,000'));
    expect(failure()).toBeUndefined();
    expect(bridge.callsOf('get_finance_rows').length).toBeGreaterThan(3);
  });

  it('the month tab compares with a month before, day by day, and its navigator steps a Jalali month', async () => {
    const bridge = openPage();
    tab('month');
    await vi.waitFor(() => expect(card('جمع فروش')).toBe('22,000'));
    const select = document.querySelector<HTMLSelectElement>('select[aria-label="ماه مقایسه"]')!;
    expect([...select.options].map((o) => o.textContent)).toEqual([
      'بدون مقایسه',
      'شهریور 1403',
      'مرداد 1403',
      'تیر 1403',
      'فروردین 1403',
      'مهر 1402'
    ]);
    select.value = '-1';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
    await vi.waitFor(() =>
      expect(document.querySelector('[aria-label="راهنمای نمودار"]')).not.toBeNull()
    );
    // Shahrivar 1403 starts on 22 August: its one sale is 22,000 against Mehr's 22,000.
    expect(bridge.callsOf('get_finance_rows').at(-1)).toEqual({
      from: unix(2024, 8, 22),
      to: unix(2024, 9, 22)
    });
    expect(document.querySelector('[data-stat] [data-stat-line]')?.textContent).toContain('0٪');
    expect(document.querySelector('[data-stat] [data-stat-line]')?.textContent).toContain(
      'نسبت به شهریور 1403'
    );

    click(
      [...document.querySelectorAll('[data-navigator] button')].find(
        (b) => b.textContent?.trim() === 'قبلی'
      )
    );
    await vi.waitFor(() =>
      expect(document.querySelector('[data-period-label]')?.textContent).toBe('شهریور 1403')
    );
    // The month and its comparison both move; the offset stays.
    expect(bridge.callsOf('get_finance_rows').slice(-2)).toEqual([
      { from: unix(2024, 8, 22), to: unix(2024, 9, 22) },
      { from: unix(2024, 7, 22), to: unix(2024, 8, 22) }
    ]);
  });

  it('stepping months while one loads: a loading state under each new label, one request at a time, only the last applied', async () => {
    const waiting: (() => void)[] = [];
    const bridge = openPage();
    tab('month');
    await vi.waitFor(() => expect(card('جمع فروش')).toBe('22,000'));
    const monthCalls = () =>
      bridge
        .callsOf('get_finance_rows')
        .filter(
          (c) =>
            (c.to as number) - (c.from as number) > 2e6 &&
            (c.to as number) - (c.from as number) < 3e6
        );
    const before = monthCalls().length;
    // Every month now waits until the test lets it answer.
    bridge.on({
      get_finance_rows: (args: { from: number; to: number }) =>
        new Promise((resolve) => waiting.push(() => resolve(rowsOf(args))))
    });
    const back = () =>
      click(
        [...document.querySelectorAll('[data-navigator] button')].find(
          (b) => b.textContent?.trim() === 'قبلی'
        )
      );
    for (let i = 0; i < 3; i++) {
      back();
      flushSync();
      // The new label stands over a loading state, never over the figures of Mehr.
      expect(document.querySelector('[data-stat]')).toBeNull();
      expect(document.querySelector('[data-period-loading]')).not.toBeNull();
    }
    expect(document.querySelector('[data-period-label]')?.textContent).toBe('تیر 1403');
    expect(monthCalls().length - before).toBe(1);
    waiting.shift()!();
    await vi.waitFor(() => expect(monthCalls().length - before).toBe(2));
    expect(document.querySelector('[data-stat]')).toBeNull();
    waiting.shift()!();
    // Tir 1403 starts on 21 June.
    await vi.waitFor(() => expect(card('جمع فروش')).toBe('21,000'));
    expect(
      monthCalls()
        .slice(before)
        .map((c) => c.from)
    ).toEqual([unix(2024, 8, 22), unix(2024, 6, 21)]);
  });

  it('the arrow keys move between the tabs, right to left, and the Tab key stops at the shown one', async () => {
    openPage();
    const tabs = () => [...document.querySelectorAll<HTMLElement>('[role=tab]')];
    const press = (key: string) => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      flushSync();
    };
    tabs()[0].focus();
    press('ArrowLeft');
    expect(document.activeElement?.getAttribute('data-tab')).toBe('month');
    expect(document.querySelector('[data-tab-panel="month"]')).not.toBeNull();
    press('ArrowRight');
    press('ArrowRight');
    expect(document.activeElement?.getAttribute('data-tab')).toBe('customers');
    press('Home');
    expect(document.activeElement?.getAttribute('data-tab')).toBe('day');
    expect(tabs().map((t) => t.tabIndex)).toEqual([0, -1, -1, -1, -1, -1]);
  });

  it('the year tab steps twelve Jalali months', async () => {
    const bridge = openPage();
    tab('year');
    click(
      [...document.querySelectorAll('[data-navigator] button')].find(
        (b) => b.textContent?.trim() === 'قبلی'
      )
    );
    await vi.waitFor(() =>
      expect(document.querySelector('[data-period-label]')?.textContent).toBe('سال 1402')
    );
    // Asked for once the year in flight has answered.
    await vi.waitFor(() =>
      expect(bridge.callsOf('get_finance_rows').at(-1)).toEqual({
        from: unix(2023, 3, 21),
        to: unix(2024, 3, 20)
      })
    );
  });
});

describe('bar chart', () => {
  afterEach(() => interfaceScale.set(100));

  it('draws a bar per non-zero value and names the hovered band in its tooltip', () => {
    interfaceScale.set(100);
    const { target } = render(BarChart, {
      labels: ['a', 'b', 'c'],
      series: [{ label: 'ساعات بازی', values: [0.4, 0, 0.1], colour: 1 }],
      ariaLabel: 'نمودار',
      format: (v: number) => `${v} h`
    });
    expect(target.querySelectorAll('[data-bar]')).toHaveLength(2);
    expect([...target.querySelectorAll('text')].map((t) => t.textContent).slice(0, 5)).toEqual([
      '0',
      '0.1',
      '0.2',
      '0.3',
      '0.4'
    ]);
    expect(target.querySelector('[aria-label="راهنمای نمودار"]')).toBeNull();
    // 600 px wide before a measurement: the plot spans 56 to 592, the first band at the right.
    const svg = target.querySelector('svg')!;
    svg.dispatchEvent(new MouseEvent('pointermove', { clientX: 580, bubbles: true }));
    flushSync();
    expect(target.querySelector('[role=tooltip]')?.textContent).toContain('a');
    expect(target.querySelector('[role=tooltip]')?.textContent).toContain('0.4 h');
  });

  it.each([80, 120])(
    'at an interface scale of %i %% is the 100 %% chart enlarged or reduced',
    (scale) => {
      interfaceScale.set(scale);
      const { target } = render(BarChart, {
        labels: ['a', 'b', 'c'],
        series: [{ label: 'ساعات بازی', values: [0.4, 0, 0.1], colour: 1 }],
        ariaLabel: 'نمودار',
        format: (v: number) => `${v} h`
      });
      const svg = target.querySelector('svg')!;
      const k = scale / 100;
      expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual([
        String(600 * k),
        String(260 * k)
      ]);
      expect(svg.getAttribute('viewBox')).toBe('0 0 600 260');
      // The pointer over the first band of the 100 % chart, scaled.
      svg.dispatchEvent(new MouseEvent('pointermove', { clientX: 580 * k, bubbles: true }));
      flushSync();
      expect(target.querySelector('[role=tooltip]')?.textContent).toContain('0.4 h');
    }
  );
});
