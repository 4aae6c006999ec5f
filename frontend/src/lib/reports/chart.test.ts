import { describe, expect, it } from 'vitest';
import {
  gridLabel,
  gridLabels,
  gridValues,
  hoursText,
  layout,
  nice,
  niceStep,
  scaleOf,
  tooltipX
} from './chart';

describe('axis scale', () => {
  const I = (t: string) => `\u2066${t}\u2069`;
  it.each([
    [1_050_000, 300_000, 1_200_000],
    [4_000_001, 1_250_000, 5_000_000],
    [0.4, 0.1, 0.4],
    [0.3, 0.075, 0.3],
    [100, 25, 100],
    [101, 30, 120],
    [7, 2, 8],
    [1, 0.25, 1]
  ])('nice(%s): step %s, top %s', (v, step, top) => {
    expect(niceStep(v)).toBe(step);
    expect(nice(v)).toBe(top);
  });

  it.each([0, -5])('nice(%s) is 1', (v) => expect(nice(v)).toBe(1));

  it.each([
    [[10, 1_050_000, 0], { top: 1_200_000, bottom: 0, step: 300_000 }],
    [[], { top: 1, bottom: 0, step: 0.25 }],
    [[-50, 100], { top: 100, bottom: -100, step: 50 }],
    [[-900, 100], { top: 300, bottom: -900, step: 300 }],
    [[-40, -7], { top: 0, bottom: -40, step: 10 }]
  ])('scale of %j', (values, scale) => expect(scaleOf(values)).toEqual(scale));

  it.each([
    [1_050_000, ['0', '300 هزار', '600 هزار', '900 هزار', '1.2 میلیون']],
    [4_100_000, ['0', '1.25 میلیون', '2.5 میلیون', '3.75 میلیون', '5 میلیون']],
    // once "15000000000M": Persian units, the largest one, grouped
    [
      15e15,
      [
        '0',
        '4,000 هزار میلیارد',
        '8,000 هزار میلیارد',
        '12,000 هزار میلیارد',
        '16,000 هزار میلیارد'
      ]
    ],
    [2.5e9, ['0', '750 میلیون', '1.5 میلیارد', '2.25 میلیارد', '3 میلیارد']],
    [0.4, ['0', '0.1', '0.2', '0.3', '0.4']],
    [0.9, ['0', '0.25', '0.5', '0.75', '1']],
    [2_900, ['0', '750', '1.5 هزار', '2.25 هزار', '3 هزار']],
    [7, ['0', '2', '4', '6', '8']]
  ])('grid labels up to %s', (max, labels) => {
    const s = scaleOf([max]);
    expect(gridValues(s).map((v) => gridLabel(v, s.step))).toEqual(labels);
  });

  it.each([
    [[], ['0', '', '', '', '']],
    [
      [0, 0, 0],
      ['0', '', '', '', '']
    ],
    [
      [0, 0.9],
      ['0', '0.25', '0.5', '0.75', '1']
    ],
    [
      [0, -7],
      [I('-8'), I('-6'), I('-4'), I('-2'), '0']
    ]
  ])('a chart of %j labels %j', (values, labels) =>
    expect(gridLabels(values, scaleOf(values))).toEqual(labels)
  );

  it('with both signs zero is a grid line and labels keep their sign', () => {
    const s = scaleOf([-300_000, 900_000]);
    expect(gridValues(s).map((v) => gridLabel(v, s.step))).toEqual([
      `${I('-300')} هزار`,
      '0',
      '300 هزار',
      '600 هزار',
      '900 هزار'
    ]);
  });

  it.each([
    [0.1, 0.1, '0.1 ساعت'],
    [0.08, 0.075, '0.080 ساعت'],
    [1234.5, 500, '1,234.5 ساعت'],
    [2, 2, '2.0 ساعت']
  ])('hour tooltip of %s with step %s', (v, step, out) => expect(hoursText(v, step)).toBe(out));
});

describe('bar layout', () => {
  const scale = { top: 100, bottom: 0, step: 25 };

  it('the first label stands at the right edge, series side by side from the right', () => {
    const l = layout(
      600,
      260,
      3,
      [
        [100, 50, 0.1],
        [40, 0, 0]
      ],
      scale
    );
    expect(l.plotWidth).toBe(536);
    expect(l.centre(0)).toBeCloseTo(56 + 536 - 536 / 6);
    const b = (band: number, series: number) =>
      l.bars.find((x) => x.band === band && x.series === series);
    expect(b(0, 0)!.x).toBeGreaterThan(b(1, 0)!.x);
    expect(b(0, 0)!.x).toBeGreaterThan(b(0, 1)!.x);
    expect(b(0, 0)!.x - (b(0, 1)!.x + l.barWidth)).toBeCloseTo(2);
    expect(b(0, 0)).toMatchObject({ y: 12, height: 222, width: 24 });
    // 0.1 of 100 over 222 px is under half a pixel, and zero draws nothing.
    expect(b(2, 0)).toBeUndefined();
    expect(b(1, 1)).toBeUndefined();
  });

  it('negative values hang down from zero', () => {
    const l = layout(600, 260, 1, [[-50]], { top: 100, bottom: -100, step: 50 });
    expect(l.bars[0]).toMatchObject({ y: l.y(0), height: 222 / 4 });
  });

  it.each([
    [600, 31, 1, 3],
    [600, 12, 3, 1],
    [1200, 31, 1, 1],
    [60, 24, 1, 24]
  ])('width %s, %s labels, %s series: a label every %s bands', (width, labels, n, every) => {
    const l = layout(
      width,
      260,
      labels,
      Array.from({ length: n }, () => []),
      scale
    );
    expect(l.labelEvery).toBe(every);
  });

  it.each([
    [30, 600, 90],
    [580, 600, 510],
    [300, 600, 300]
  ])('tooltip at band centre %s of %s px stands at %s', (c, w, x) =>
    expect(tooltipX(c, w)).toBe(x)
  );
});
