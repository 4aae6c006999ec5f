// The reports page's periods and the data last received for each. Every fetch carries a
// sequence number, so a slow reply to a period already left never overwrites a newer one.
import { getFinanceRows, getReportDetails, listSessionHistory } from '$lib/commands';
import { errorText } from '$lib/commands/invoke';
import {
  addDays,
  addJalaliMonths,
  jalaliMonthStart,
  jalaliYearStart,
  startOfDay
} from '$lib/jalali';
import { notify } from '$lib/stores/notify';
import { elapsedSeconds } from './model';
import type { FinanceRows, ReportDetails, SessionHistoryRow } from './wire';

export type Tab = 'day' | 'month' | 'year' | 'stations' | 'buffet' | 'customers';
export type Range = 'month' | 'year';

const unix = (d: Date) => Math.floor(d.getTime() / 1000);

export function createReportsState(now: Date = new Date()) {
  const today = startOfDay(now);
  const thisMonth = jalaliMonthStart(now);
  const thisYear = jalaliYearStart(now);
  const seq = { day: 0, month: 0, comparison: 0, year: 0, report: 0 };

  const s = $state({
    tab: 'day' as Tab,
    day: today,
    month: thisMonth,
    offset: 0,
    year: thisYear,
    range: 'month' as Range,
    periodStart: thisMonth,
    dayRows: null as FinanceRows | null,
    history: [] as SessionHistoryRow[],
    monthRows: null as FinanceRows | null,
    comparisonRows: null as FinanceRows | null,
    yearRows: null as FinanceRows | null,
    report: null as ReportDetails | null,
    reportElapsed: 0
  });

  const fail = (e: unknown) => notify.error(errorText(e));

  async function loadDay() {
    const n = ++seq.day;
    const from = unix(s.day);
    const to = unix(addDays(s.day, 1));
    try {
      const [rows, history] = await Promise.all([
        getFinanceRows(from, to) as Promise<unknown> as Promise<FinanceRows>,
        listSessionHistory(from, to) as Promise<unknown> as Promise<SessionHistoryRow[]>
      ]);
      if (n !== seq.day) return;
      s.dayRows = rows;
      s.history = history;
    } catch (e) {
      if (n === seq.day) fail(e);
    }
  }

  async function rowsOf(key: 'month' | 'comparison' | 'year', from: Date, to: Date) {
    const n = ++seq[key];
    try {
      const rows = (await getFinanceRows(unix(from), unix(to))) as unknown as FinanceRows;
      if (n === seq[key]) return rows;
    } catch (e) {
      if (n === seq[key]) fail(e);
    }
    return undefined;
  }

  async function loadMonth() {
    const rows = await rowsOf('month', s.month, addJalaliMonths(s.month, 1));
    if (rows) s.monthRows = rows;
  }

  async function loadComparison() {
    if (!s.offset) {
      seq.comparison++;
      s.comparisonRows = null;
      return;
    }
    const start = addJalaliMonths(s.month, s.offset);
    const rows = await rowsOf('comparison', start, addJalaliMonths(start, 1));
    if (rows) s.comparisonRows = rows;
  }

  async function loadYear() {
    const rows = await rowsOf('year', s.year, addJalaliMonths(s.year, 12));
    if (rows) s.yearRows = rows;
  }

  const reportEnd = () => addJalaliMonths(s.periodStart, s.range === 'month' ? 1 : 12);

  async function loadReport() {
    const n = ++seq.report;
    const from = unix(s.periodStart);
    const to = unix(reportEnd());
    s.reportElapsed = elapsedSeconds(from, to, Math.floor(Date.now() / 1000));
    try {
      const report = (await getReportDetails(from, to)) as unknown as ReportDetails;
      if (n === seq.report) s.report = report;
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
      s.day = addDays(s.day, k);
      void loadDay();
    },
    stepMonth(k: number) {
      s.month = addJalaliMonths(s.month, k);
      void loadMonth();
      void loadComparison();
    },
    setOffset(offset: number) {
      s.offset = offset;
      void loadComparison();
    },
    stepYear(k: number) {
      s.year = addJalaliMonths(s.year, 12 * k);
      void loadYear();
    },
    setRange(range: Range) {
      s.range = range;
      s.periodStart = range === 'month' ? thisMonth : thisYear;
      void loadReport();
    },
    stepPeriod(k: number) {
      s.periodStart = addJalaliMonths(s.periodStart, s.range === 'month' ? k : 12 * k);
      void loadReport();
    }
  };
}

export type ReportsState = ReturnType<typeof createReportsState>;
