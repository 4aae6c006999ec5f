import { groupDigits, minusFigure } from '$lib/format';

// Geometry of the bar chart: the value scale, its grid labels and where each bar stands.
// The chart runs right to left: the first label sits at the right edge.

export const MARGIN = { top: 12, right: 8, bottom: 26, left: 56 } as const;

const FACTORS = [1, 1.25, 1.5, 2, 2.5, 3, 4, 5, 7.5, 10];

/** The first round number (1, 1.25, 1.5, 2, 2.5, 3, 4, 5, 7.5 times a power of ten) at or above x. */
function roundAtLeast(x: number): number {
  const t = 10 ** Math.floor(Math.log10(x));
  const f = FACTORS.find((f) => roundish(f * t) >= x) ?? 10;
  return roundish(f * t);
}

/**
 * A round grid step for four steps over v. The step is chosen from a quarter of v, so the axis
 * top (four steps) is never more than about 1.33 times v (a top taken from the order of v itself
 * put 1 050 000 under 4 000 000).
 */
export function niceStep(v: number): number {
  return v > 0 ? roundAtLeast(v / 4) : 0.25;
}

/** The axis top over v: four nice steps (1 for nothing to show). */
export function nice(v: number): number {
  return v > 0 ? roundish(niceStep(v) * 4) : 1;
}

// Powers of ten below 1 are inexact in binary; keep 12 significant digits.
const roundish = (x: number) => Number(x.toPrecision(12));

/** Decimals needed to write x exactly (at most 6). */
export function decimalsOf(x: number): number {
  for (let d = 0; d < 6; d++) if (Math.abs(Math.round(x * 10 ** d) - x * 10 ** d) < 1e-6) return d;
  return 6;
}

export interface Scale {
  top: number;
  bottom: number;
  step: number;
}

/**
 * Four equal steps from bottom to top. With values on both sides of zero the steps are shared
 * out so that zero is one of the grid lines, and the smallest round step wins.
 */
export function scaleOf(values: number[]): Scale {
  let max = 0;
  let min = 0;
  for (const v of values) {
    if (v > max) max = v;
    if (v < min) min = v;
  }
  if (min >= 0) return { top: nice(max), bottom: 0, step: niceStep(max) };
  if (max <= 0) return { top: 0, bottom: -nice(-min), step: niceStep(-min) };
  let best: Scale | null = null;
  for (let up = 1; up <= 3; up++) {
    const step = Math.max(roundAtLeast(max / up), roundAtLeast(-min / (4 - up)));
    if (!best || step < best.step)
      best = { top: roundish(step * up), bottom: roundish(-step * (4 - up)), step };
  }
  return best!;
}

/** Five grid values from the bottom to the top. */
export function gridValues(s: Scale): number[] {
  return [0, 1, 2, 3, 4].map((i) => roundish(s.bottom + s.step * i));
}

/**
 * The grid's labels from the bottom. A chart of nothing but zeros labels its zero line alone:
 * its other lines stand for no amount, and quarters of a toman or an hour are no figure.
 */
export function gridLabels(values: number[], s: Scale): string[] {
  const empty = values.every((v) => v === 0);
  return gridValues(s).map((v) => (empty && v !== 0 ? '' : gridLabel(v, s.step)));
}

const strip = (text: string) => (text.includes('.') ? text.replace(/\.?0+$/, '') : text);

// The largest unit first; a figure past a thousand thousand billion stays in thousand billions,
// grouped (15,000 هزار میلیارد).
const UNITS: [number, string][] = [
  [1e12, 'هزار میلیارد'],
  [1e9, 'میلیارد'],
  [1e6, 'میلیون'],
  [1e3, 'هزار']
];

/**
 * A grid label written with the precision of the grid step, in Persian units with its digits
 * grouped and its sign as every figure has it: "1.5 میلیون", "250 هزار", "0.3".
 */
export function gridLabel(v: number, step: number): string {
  const a = Math.abs(v);
  const [size, unit] = UNITS.find(([size]) => a >= size) ?? [1, ''];
  const [whole, part] = strip((a / size).toFixed(decimalsOf(step / size))).split('.');
  const digits = groupDigits(whole) + (part ? `.${part}` : '');
  const figure = minusFigure(digits, v < 0 && digits.replace(/[0.,]/g, '') !== '');
  return unit ? `${figure} ${unit}` : figure;
}

/** Hours with comma grouping and at least one decimal, more when the grid step needs them. */
export function hoursText(v: number, step: number): string {
  const d = Math.max(1, decimalsOf(step));
  return `${v.toLocaleString('en-US', { minimumFractionDigits: d, maximumFractionDigits: d })} ساعت`;
}

export interface Bar {
  band: number;
  series: number;
  x: number;
  y: number;
  width: number;
  height: number;
  value: number;
}

export interface Layout {
  plotWidth: number;
  plotHeight: number;
  band: number;
  barWidth: number;
  bars: Bar[];
  labelEvery: number;
  /** The left margin: room for the widest grid label. */
  left: number;
  /** y of a value. */
  y: (v: number) => number;
  /** centre x of a band. */
  centre: (i: number) => number;
}

export function layout(
  width: number,
  height: number,
  labels: number,
  series: number[][],
  s: Scale,
  left: number = MARGIN.left
): Layout {
  const plotWidth = Math.max(1, width - left - MARGIN.right);
  const plotHeight = Math.max(1, height - MARGIN.top - MARGIN.bottom);
  const n = Math.max(1, series.length);
  const band = plotWidth / Math.max(1, labels);
  const barWidth = Math.max(2, Math.min(24, (band * 0.7 - 2 * (n - 1)) / n));
  const y = (v: number) => MARGIN.top + ((s.top - v) / (s.top - s.bottom)) * plotHeight;
  const centre = (i: number) => left + plotWidth - (i + 0.5) * band;
  const group = n * barWidth + 2 * (n - 1);
  const bars: Bar[] = [];
  for (let i = 0; i < labels; i++) {
    series.forEach((values, j) => {
      const value = values[i] ?? 0;
      const y0 = y(0);
      const yv = y(value);
      const h = Math.abs(yv - y0);
      if (h < 0.5) return;
      const x = centre(i) + group / 2 - (j + 1) * barWidth - j * 2;
      bars.push({ band: i, series: j, x, y: Math.min(yv, y0), width: barWidth, height: h, value });
    });
  }
  const labelEvery = Math.max(1, Math.ceil(labels / Math.max(1, Math.floor(plotWidth / 34))));
  return { plotWidth, plotHeight, band, barWidth, bars, labelEvery, left, y, centre };
}

/** The left margin that holds grid labels as wide as `labelWidth` inside the chart's box. */
export const leftMargin = (labelWidth: number) => Math.max(MARGIN.left, Math.ceil(labelWidth) + 12);

/** SVG path of a bar with its outer corners rounded (the top ones, or the bottom ones when it hangs). */
export function barPath(b: Bar): string {
  const r = Math.min(4, b.width / 2, b.height);
  const { x, y, width: w, height: h } = b;
  if (b.value >= 0) {
    return `M${x},${y + h}V${y + r}Q${x},${y} ${x + r},${y}H${x + w - r}Q${x + w},${y} ${x + w},${y + r}V${y + h}Z`;
  }
  return `M${x},${y}V${y + h - r}Q${x},${y + h} ${x + r},${y + h}H${x + w - r}Q${x + w},${y + h} ${x + w},${y + h - r}V${y}Z`;
}

/** Tooltip centre: follows the band but stays 90 px from either edge. */
export function tooltipX(centre: number, width: number): number {
  return Math.min(Math.max(centre, 90), Math.max(90, width - 90));
}
