// The reports page's periods and the figures shown for each. Every view asks through one
// `latestOf`: one request in flight at a time, only the last period stepped to applied, and a
// loading state (never another period's figures) until its reply lands.
import { getFinanceRows, listSessionHistory } from '$lib/commands';
import { errorText } from '$lib/commands/invoke';
import {
  addDays,
  addJalaliMonths,
  jalaliMonthStart,
  jalaliYearStart,
  startOfDay
} from '$lib/jalali';
import { notify } from '$lib/stores/notify';
import { elapsedSeconds, monthBuckets } from './model';
import type { ReportView, YearSummary } from './jobs';
import { latestOf, type PeriodStatus, type PeriodView } from './latest';
import { loadReportView, loadYearSummary } from './loader';
import type { FinanceRows, SessionHistoryRow } from '$lib/commands/types';

export type Tab = 'day' | 'month' | 'year' | 'stations' | 'buffet' | 'customers';
export type Range = 'month' | 'year';

const unix = (d: Date) => Math.floor(d.getTime() / 1000);

interface DayFigures {
  rows: FinanceRows;
  history: SessionHistoryRow[];
}
// The report with the seconds its period had run when it was asked for: occupancy divides one
// by the other, so both belong to the same period.
interface ReportFigures {
  view: ReportView;
  elapsed: number;
}
type Period = readonly [from: number, to: number];
const samePeriod = (a: Period, b: Period) => a[0] === b[0] && a[1] === b[1];

export function createReportsState(now: Date = new Date()) {
  const today = startOfDay(now);
  const thisMonth = jalaliMonthStart(now);
  const thisYear = jalaliYearStart(now);

  const periods = $state({
    tab: 'day' as Tab,
    day: today,
    month: thisMonth,
    offset: 0,
    year: thisYear,
    range: 'month' as Range,
    periodStart: thisMonth
  });

  // The replies are replaced whole and never changed in place: raw state, so a year of rows
  // is not wrapped property by property.
  let dayView = $state.raw<PeriodView<Period, DayFigures> | null>(null);
  let monthView = $state.raw<PeriodView<Period, FinanceRows> | null>(null);
  let comparisonView = $state.raw<PeriodView<Period | null, FinanceRows | null> | null>(null);
  let yearView = $state.raw<PeriodView<Period, YearSummary> | null>(null);
  let reportView = $state.raw<PeriodView<Period, ReportFigures> | null>(null);
  // A period without figures shows its failure in their place; one whose figures stay says
  // in a toast that they were not read again.
  const fail = (e: unknown, kept: boolean) => {
    if (kept) notify.error(errorText(e));
  };

  const day = latestOf<Period, DayFigures>({
    load: async ([from, to]) => {
      const [rows, history] = await Promise.all([
        getFinanceRows(from, to),
        listSessionHistory(from, to)
      ]);
      return { rows, history };
    },
    show: (v) => (dayView = v),
    fail,
    same: samePeriod
  });
  const month = latestOf<Period, FinanceRows>({
    load: ([from, to]) => getFinanceRows(from, to),
    show: (v) => (monthView = v),
    fail,
    same: samePeriod
  });
  // No comparison is a period of its own, answered at once.
  const comparison = latestOf<Period | null, FinanceRows | null>({
    load: (p) => (p ? getFinanceRows(p[0], p[1]) : Promise.resolve(null)),
    show: (v) => (comparisonView = v),
    fail,
    same: (a, b) => (a && b ? samePeriod(a, b) : a === b)
  });
  const year = latestOf<Period, YearSummary>({
    load: ([from, to]) => loadYearSummary(from, to, monthBuckets(new Date(from * 1000))),
    show: (v) => (yearView = v),
    fail,
    same: samePeriod
  });
  const report = latestOf<Period, ReportFigures>({
    load: async ([from, to]) => {
      const elapsed = elapsedSeconds(from, to, Math.floor(Date.now() / 1000));
      return { view: await loadReportView(from, to), elapsed };
    },
    show: (v) => (reportView = v),
    fail,
    same: samePeriod
  });

  const span = (from: Date, to: Date): Period => [unix(from), unix(to)];
  const wantDay = () => day.want(span(periods.day, addDays(periods.day, 1)));
  const wantMonth = () => {
    month.want(span(periods.month, addJalaliMonths(periods.month, 1)));
    const start = addJalaliMonths(periods.month, periods.offset);
    comparison.want(periods.offset ? span(start, addJalaliMonths(start, 1)) : null);
  };
  const wantYear = () => year.want(span(periods.year, addJalaliMonths(periods.year, 12)));
  const wantReport = () =>
    report.want(
      span(
        periods.periodStart,
        addJalaliMonths(periods.periodStart, periods.range === 'month' ? 1 : 12)
      )
    );
  const status = (view: PeriodView<unknown, unknown> | null): PeriodStatus =>
    view?.status ?? 'loading';
  const failure = (view: PeriodView<unknown, unknown> | null): string =>
    view?.status === 'failed' ? view.error : '';
  const value = <T>(view: PeriodView<unknown, T> | null): T | null =>
    view?.status === 'ready' ? view.value : null;

  const s = {
    get tab() {
      return periods.tab;
    },
    set tab(t: Tab) {
      periods.tab = t;
    },
    get day() {
      return periods.day;
    },
    get month() {
      return periods.month;
    },
    get offset() {
      return periods.offset;
    },
    get year() {
      return periods.year;
    },
    get range() {
      return periods.range;
    },
    get periodStart() {
      return periods.periodStart;
    },
    /** Each view's state for the period it is asked to show. */
    get status() {
      const month = status(monthView);
      const comparison = status(comparisonView);
      return {
        day: status(dayView),
        // The month tab stands once both of its periods do.
        month: month === 'ready' ? comparison : month,
        year: status(yearView),
        report: status(reportView)
      };
    },
    /** The program's sentence for each view that failed to read its period. */
    get errors() {
      return {
        day: failure(dayView),
        month: failure(monthView) || failure(comparisonView),
        year: failure(yearView),
        report: failure(reportView)
      };
    },
    get reportElapsed() {
      return value(reportView)?.elapsed ?? 0;
    },
    get dayRows() {
      return value(dayView)?.rows ?? null;
    },
    get history() {
      return value(dayView)?.history ?? [];
    },
    get monthRows() {
      return value(monthView);
    },
    get comparisonRows() {
      return value(comparisonView) ?? null;
    },
    get yearSummary() {
      return value(yearView);
    },
    get report() {
      return value(reportView)?.view ?? null;
    }
  };

  const refreshAll = () => {
    for (const view of [day, month, comparison, year, report]) view.refresh();
  };

  return {
    s,
    today,
    /** The first load, then again whenever the data change. */
    refresh() {
      refreshAll();
      wantDay();
      wantMonth();
      wantYear();
      wantReport();
    },
    stepDay(k: number) {
      periods.day = addDays(periods.day, k);
      wantDay();
    },
    stepMonth(k: number) {
      periods.month = addJalaliMonths(periods.month, k);
      wantMonth();
    },
    setOffset(offset: number) {
      periods.offset = offset;
      wantMonth();
    },
    stepYear(k: number) {
      periods.year = addJalaliMonths(periods.year, 12 * k);
      wantYear();
    },
    setRange(range: Range) {
      periods.range = range;
      periods.periodStart = range === 'month' ? thisMonth : thisYear;
      wantReport();
    },
    stepPeriod(k: number) {
      periods.periodStart = addJalaliMonths(
        periods.periodStart,
        periods.range === 'month' ? k : 12 * k
      );
      wantReport();
    }
  };
}

export type ReportsState = ReturnType<typeof createReportsState>;
