// The reports page's periods and the data last received for each. Every fetch carries a
// sequence number, so a slow reply to a period already left never overwrites a newer one.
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
import { loadReportView, loadYearSummary } from './loader';
import type { FinanceRows, SessionHistoryRow } from '$lib/commands/types';

export type Tab = 'day' | 'month' | 'year' | 'stations' | 'buffet' | 'customers';
export type Range = 'month' | 'year';

const unix = (d: Date) => Math.floor(d.getTime() / 1000);

export function createReportsState(now: Date = new Date()) {
  const today = startOfDay(now);
  const thisMonth = jalaliMonthStart(now);
  const thisYear = jalaliYearStart(now);
  const seq = { day: 0, month: 0, comparison: 0, year: 0, report: 0 };

  // The replies are replaced whole and never changed in place: raw state, so a year of rows
  // is not wrapped property by property.
  let dayRows = $state.raw<FinanceRows | null>(null);
  let history = $state.raw<SessionHistoryRow[]>([]);
  let monthRows = $state.raw<FinanceRows | null>(null);
  let comparisonRows = $state.raw<FinanceRows | null>(null);
  // The year arrives summed (twelve months and its expenses), never as its rows; `start` is
  // the year it sums, so the months of another year are never shown as this one's.
  let yearSummary = $state.raw<(YearSummary & { start: number }) | null>(null);
  let report = $state.raw<ReportView | null>(null);

  const periods = $state({
    tab: 'day' as Tab,
    day: today,
    month: thisMonth,
    offset: 0,
    year: thisYear,
    range: 'month' as Range,
    periodStart: thisMonth,
    reportElapsed: 0
  });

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
    get reportElapsed() {
      return periods.reportElapsed;
    },
    get dayRows() {
      return dayRows;
    },
    get history() {
      return history;
    },
    get monthRows() {
      return monthRows;
    },
    get comparisonRows() {
      return comparisonRows;
    },
    get yearSummary() {
      return yearSummary;
    },
    get report() {
      return report;
    }
  };

  const fail = (e: unknown) => notify.error(errorText(e));

  async function loadDay() {
    const n = ++seq.day;
    const from = unix(periods.day);
    const to = unix(addDays(periods.day, 1));
    try {
      const [rows, list] = await Promise.all([
        getFinanceRows(from, to),
        listSessionHistory(from, to)
      ]);
      if (n !== seq.day) return;
      dayRows = rows;
      history = list;
    } catch (e) {
      if (n === seq.day) fail(e);
    }
  }

  async function rowsOf(key: 'month' | 'comparison', from: Date, to: Date) {
    const n = ++seq[key];
    try {
      const rows = await getFinanceRows(unix(from), unix(to));
      if (n === seq[key]) return rows;
    } catch (e) {
      if (n === seq[key]) fail(e);
    }
    return undefined;
  }

  async function loadMonth() {
    const rows = await rowsOf('month', periods.month, addJalaliMonths(periods.month, 1));
    if (rows) monthRows = rows;
  }

  async function loadComparison() {
    if (!periods.offset) {
      seq.comparison++;
      comparisonRows = null;
      return;
    }
    const start = addJalaliMonths(periods.month, periods.offset);
    const rows = await rowsOf('comparison', start, addJalaliMonths(start, 1));
    if (rows) comparisonRows = rows;
  }

  async function loadYear() {
    const n = ++seq.year;
    const start = periods.year;
    try {
      const summary = await loadYearSummary(
        unix(start),
        unix(addJalaliMonths(start, 12)),
        monthBuckets(start)
      );
      if (n === seq.year) yearSummary = { ...summary, start: unix(start) };
    } catch (e) {
      if (n === seq.year) fail(e);
    }
  }

  const reportEnd = () => addJalaliMonths(periods.periodStart, periods.range === 'month' ? 1 : 12);

  async function loadReport() {
    const n = ++seq.report;
    const from = unix(periods.periodStart);
    const to = unix(reportEnd());
    periods.reportElapsed = elapsedSeconds(from, to, Math.floor(Date.now() / 1000));
    try {
      const reply = await loadReportView(from, to);
      if (n === seq.report) report = reply;
    } catch (e) {
      if (n === seq.report) fail(e);
    }
  }

  return {
    s,
    today,
    refresh() {
      void loadDay();
      void loadMonth();
      void loadComparison();
      void loadYear();
      void loadReport();
    },
    stepDay(k: number) {
      periods.day = addDays(periods.day, k);
      void loadDay();
    },
    stepMonth(k: number) {
      periods.month = addJalaliMonths(periods.month, k);
      void loadMonth();
      void loadComparison();
    },
    setOffset(offset: number) {
      periods.offset = offset;
      void loadComparison();
    },
    stepYear(k: number) {
      periods.year = addJalaliMonths(periods.year, 12 * k);
      void loadYear();
    },
    setRange(range: Range) {
      periods.range = range;
      periods.periodStart = range === 'month' ? thisMonth : thisYear;
      void loadReport();
    },
    stepPeriod(k: number) {
      periods.periodStart = addJalaliMonths(
        periods.periodStart,
        periods.range === 'month' ? k : 12 * k
      );
      void loadReport();
    }
  };
}

export type ReportsState = ReturnType<typeof createReportsState>;
