// Figures that change every second, painted on a canvas.
//
// A changed text makes the engine lay the page out again. One changed box is laid out on its
// own, but two or more lay the page out from its top, whatever containment they sit in: with
// sixty cards changing each second the board was laid out whole every second. A canvas is
// painted again without any layout. Its text stays inside it as fallback content (what screen
// readers and the tests read), in a node that has no box, so setting it lays nothing out either.
//
// What a run looks like comes from the same classes the page uses, read off a hidden probe
// element, so the theme, the accent, the interface scale and the data font reach the canvas as
// they reach the text around it; any change of them paints every canvas again.

import { withoutIsolates } from '$lib/format';
import { RING_RADIUS } from './model';

export interface TextRun {
  text: string;
  /** Classes that give the run its font, size, line height and colour. */
  cls: string;
  /** Digits of one width, as `tabular-nums` draws them; such a run reads left to right. */
  tabular?: boolean;
}

/** Where the runs stand: from the right edge on (the page's flow), or the first run at the
 *  right edge and the others at the left edge (a row spread to both ends). */
export type LineAlign = 'right' | 'spread';

interface RunStyle {
  font: string;
  color: string;
  /** Where the engine puts the baseline of this text alone in its line box. */
  baseline: number;
  /** The width of one digit in the page's tabular digits. */
  cell: number;
  /** Widths of the characters and texts measured in this style. */
  widths: Map<string, number>;
}

const hasCanvas = () =>
  typeof document !== 'undefined' && typeof CanvasRenderingContext2D !== 'undefined';

let styles = new Map<string, RunStyle>();
let probeHost: HTMLElement | null = null;
let measurer: CanvasRenderingContext2D | null = null;
let measurerFont = '';

/** The page's faces a computed style can draw with: its families, in its weight and slant. */
function facesOf(cs: CSSStyleDeclaration): FontFace[] {
  if (!document.fonts?.forEach) return [];
  const families = cs.fontFamily.split(',').map((f) => f.trim().replace(/^["']|["']$/g, ''));
  const weight = Number(cs.fontWeight);
  const faces: FontFace[] = [];
  document.fonts.forEach((f) => {
    const [low, high = low] = f.weight.split(/\s+/).map(Number);
    if (families.includes(f.family.replace(/^["']|["']$/g, '')) && weight >= low && weight <= high)
      faces.push(f);
  });
  return faces;
}

function styleOf(cls: string): RunStyle {
  const known = styles.get(cls);
  if (known) return known;
  if (!probeHost || !probeHost.isConnected) {
    probeHost = document.createElement('div');
    probeHost.setAttribute('aria-hidden', 'true');
    probeHost.style.cssText =
      'position:absolute;top:0;left:0;width:0;height:0;overflow:hidden;visibility:hidden;white-space:nowrap;pointer-events:none;contain:strict';
    document.body.append(probeHost);
  }
  // Ten digits and a mark of no size standing on the baseline: the engine itself says how wide
  // its tabular digits are and where it puts the baseline in a line of this style.
  const probe = document.createElement('span');
  probe.className = `inline-block ${cls}`;
  const mark = document.createElement('span');
  mark.style.cssText = 'display:inline-block;width:0;height:0';
  probe.append('0000000000', mark);
  probeHost.append(probe);
  const cs = getComputedStyle(probe);
  const box = probe.getBoundingClientRect();
  const style: RunStyle = {
    font: `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`,
    color: cs.color,
    baseline: mark.getBoundingClientRect().top - box.top,
    cell: box.width / 10,
    widths: new Map()
  };
  const waiting = facesOf(cs).filter((f) => f.status !== 'loaded');
  probe.remove();
  styles.set(cls, style);
  // The engine loads a face only for text it lays out, and a canvas alone never asks: a face this
  // style names that is not in yet is asked for here, and every style is measured and painted
  // again once it is (the font set may say it has loaded while the face a canvas needs never
  // was asked for).
  if (waiting.length) Promise.all(waiting.map((f) => f.load())).then(restyle, () => {});
  return style;
}

function widthOf(s: RunStyle, text: string): number {
  let w = s.widths.get(text);
  if (w === undefined) {
    measurer ??= document.createElement('canvas').getContext('2d');
    if (measurerFont !== s.font) measurer!.font = measurerFont = s.font;
    w = measurer!.measureText(text).width;
    s.widths.set(text, w);
  }
  return w;
}

const isDigit = (ch: string) => ch >= '0' && ch <= '9';

/** One piece of a painted line: a character of a tabular run, or a whole other run. */
interface Glyph {
  /** Left edge and width of its box, in CSS pixels. */
  x: number;
  w: number;
  text: string;
  style: RunStyle;
  /** How it is drawn: in its box's middle (a digit), from its left edge, or as a separator
   *  drawn between two digits and clipped to itself (a colon between digits stands higher in
   *  some faces). */
  how: 'digit' | 'left' | 'joined';
  rtl: boolean;
}

/** The glyphs of a line of runs laid out from the right edge of a box `width` wide. */
function layoutLine(runs: readonly TextRun[], align: LineAlign, width: number): Glyph[] {
  const pieces: Glyph[][] = [];
  for (const run of runs) {
    if (run.text === '') continue;
    const style = styleOf(run.cls);
    const out: Glyph[] = [];
    if (!run.tabular) {
      out.push({
        x: 0,
        w: widthOf(style, run.text),
        text: run.text,
        style,
        how: 'left',
        rtl: true
      });
    } else {
      const chars = [...withoutIsolates(run.text)];
      chars.forEach((ch, i) => {
        if (isDigit(ch))
          out.push({ x: 0, w: style.cell, text: ch, style, how: 'digit', rtl: false });
        else if (i > 0 && i < chars.length - 1 && isDigit(chars[i - 1]) && isDigit(chars[i + 1]))
          out.push({
            x: 0,
            w: widthOf(style, `0${ch}`) - widthOf(style, '0'),
            text: ch,
            style,
            how: 'joined',
            rtl: false
          });
        else out.push({ x: 0, w: widthOf(style, ch), text: ch, style, how: 'left', rtl: false });
      });
    }
    pieces.push(out);
  }
  // Runs follow the page's flow from the right edge; a tabular run reads left to right.
  const place = (group: Glyph[][], right: number) => {
    for (const run of group) {
      const w = run.reduce((a, g) => a + g.w, 0);
      let x = right - w;
      for (const g of run) {
        g.x = x;
        x += g.w;
      }
      right -= w;
    }
  };
  if (align === 'spread' && pieces.length > 1) {
    place(pieces.slice(0, 1), width);
    const rest = pieces.slice(1);
    place(
      rest,
      rest.reduce((a, run) => a + run.reduce((b, g) => b + g.w, 0), 0)
    );
  } else place(pieces, width);
  return pieces.flat();
}

/** Draws glyphs; the context's font is set only where it changes. */
function drawGlyphs(
  ctx: CanvasRenderingContext2D,
  glyphs: readonly Glyph[],
  baseline: number,
  height: number
) {
  let font = '';
  ctx.textAlign = 'left';
  for (const g of glyphs) {
    if (g.style.font !== font) ctx.font = font = g.style.font;
    ctx.fillStyle = g.style.color;
    ctx.direction = g.rtl ? 'rtl' : 'ltr';
    drawGlyph(ctx, g, baseline, height);
  }
}

function drawGlyph(ctx: CanvasRenderingContext2D, g: Glyph, baseline: number, height: number) {
  if (g.how === 'digit') {
    ctx.fillText(g.text, g.x + (g.w - widthOf(g.style, g.text)) / 2, baseline);
  } else if (g.how === 'joined') {
    ctx.save();
    ctx.beginPath();
    ctx.rect(g.x, 0, g.w, height);
    ctx.clip();
    ctx.fillText(`0${g.text}0`, g.x - widthOf(g.style, '0'), baseline);
    ctx.restore();
  } else ctx.fillText(g.text, g.x, baseline);
}

/** Whether two layouts put the same boxes in the same places in the same styles. */
function sameBoxes(a: readonly Glyph[], b: readonly Glyph[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++)
    if (
      a[i].x !== b[i].x ||
      a[i].w !== b[i].w ||
      a[i].style !== b[i].style ||
      a[i].how !== b[i].how
    )
      return false;
  return true;
}

// --- canvases on the page ---

const attached = new Set<LiveCanvas>();
const byNode = new WeakMap<Element, LiveCanvas>();
let sizes: ResizeObserver | null = null;
let watching = false;

/** Sizes canvases anew: every size is read first, then each is set, so no read follows a write. */
function resizeAll(canvases: LiveCanvas[]) {
  const measured = canvases.map((c) => c.measure());
  canvases.forEach((c, i) => c.resize(measured[i]));
}

/** Paints every canvas again once the look of the page changed under them. */
function restyle() {
  styles = new Map();
  for (const c of attached) c.repaint();
}

function watchPage() {
  if (watching) return;
  watching = true;
  new MutationObserver(restyle).observe(document.documentElement, {
    attributes: true,
    attributeFilter: ['class', 'style']
  });
  const watchScale = () => {
    const query = matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
    query.addEventListener?.(
      'change',
      () => {
        restyle();
        resizeAll([...attached]);
        watchScale();
      },
      { once: true }
    );
  };
  if (typeof matchMedia === 'function') watchScale();
}

export abstract class LiveCanvas {
  #node: HTMLCanvasElement | null = null;
  #target: Element | null = null;
  #key: string | null = null;
  #text = '';
  #width = 0;
  #height = 0;

  /** Marks the canvas with what it shows, where a test or a tool reads it. */
  protected mark(_node: HTMLCanvasElement): void {}

  /**
   * Draws the figure in a box of `width` × `height` CSS pixels. `changed` says that only the
   * figure changed since the last drawing (not the size nor the look), so it may redraw no
   * more than what differs; otherwise the canvas is clear.
   */
  protected abstract draw(
    ctx: CanvasRenderingContext2D,
    width: number,
    height: number,
    changed: boolean
  ): void;

  /** A Svelte action for the canvas the figure is painted on. */
  readonly attach = (node: HTMLCanvasElement) => {
    this.#node = node;
    // The text goes into the canvas, or into the element of it marked `data-live` (the part
    // that moves, beside a fixed part the markup keeps).
    this.#target = node.querySelector('[data-live]') ?? node;
    this.#target.textContent = this.#text;
    this.mark(node);
    byNode.set(node, this);
    attached.add(this);
    if (hasCanvas()) {
      watchPage();
      sizes ??=
        typeof ResizeObserver === 'undefined'
          ? null
          : new ResizeObserver((entries) =>
              resizeAll(entries.flatMap((e) => byNode.get(e.target) ?? []))
            );
      sizes?.observe(node);
    }
    return {
      destroy: () => {
        sizes?.unobserve(node);
        attached.delete(this);
        if (this.#node === node) {
          this.#node = null;
          this.#width = this.#height = 0;
        }
      }
    };
  };

  /** Shows a new figure; `key` tells whether it differs from the one shown. */
  protected show(key: string, text: string) {
    if (key === this.#key) return;
    const first = this.#key === null;
    this.#key = key;
    if (text !== this.#text) {
      this.#text = text;
      const target = this.#node && this.#target;
      if (target) {
        const child = target.firstChild;
        if (child && child.nodeType === Node.TEXT_NODE && !child.nextSibling)
          (child as Text).data = text;
        else target.textContent = text;
      }
    }
    if (this.#node) this.mark(this.#node);
    this.repaint(!first);
  }

  /**
   * The canvas' size in device pixels. The engine draws a canvas on whole device pixels, from
   * its rounded edges; its bitmap gets that many pixels, so nothing of it is scaled or blurred.
   */
  measure(): [number, number] {
    const node = this.#node;
    if (!node) return [0, 0];
    const ratio = window.devicePixelRatio || 1;
    const box = node.getBoundingClientRect();
    return [
      Math.round((box.left + box.width) * ratio) - Math.round(box.left * ratio),
      Math.round((box.top + box.height) * ratio) - Math.round(box.top * ratio)
    ];
  }

  /** Takes a size `measure` gave (read for every canvas first, then set for each). */
  resize([w, h]: [number, number] = this.measure()) {
    const node = this.#node;
    if (!node) return;
    const ratio = window.devicePixelRatio || 1;
    this.#width = w / ratio;
    this.#height = h / ratio;
    if (node.width !== w || node.height !== h) {
      node.width = w;
      node.height = h;
    }
    this.repaint();
  }

  repaint(changed = false) {
    const node = this.#node;
    if (!node || this.#key === null || !this.#width || !this.#height || !hasCanvas()) return;
    const ctx = node.getContext('2d');
    if (!ctx) return;
    const ratio = window.devicePixelRatio || 1;
    // Every drawing starts from the context's defaults: a state one drawing leaves (a line cap,
    // say) would otherwise draw the next one apart from the first after a resize.
    ctx.save();
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    if (!changed) ctx.clearRect(0, 0, this.#width, this.#height);
    this.draw(ctx, this.#width, this.#height, changed);
    ctx.restore();
  }
}

/** One line of text runs. */
export class CanvasLine extends LiveCanvas {
  #runs: readonly TextRun[] = [];
  #align: LineAlign = 'right';
  #drawn: Glyph[] = [];
  #version = 0;

  /** `text`, when given, is what the canvas holds as text instead of the runs' texts. */
  set(runs: readonly TextRun[], align: LineAlign = 'right', text?: string[]) {
    const was = this.#runs;
    if (
      align === this.#align &&
      runs.length === was.length &&
      runs.every(
        (r, i) => r.text === was[i].text && r.cls === was[i].cls && !r.tabular === !was[i].tabular
      )
    )
      return;
    this.#runs = runs;
    this.#align = align;
    this.#version++;
    this.show(`${this.#version}`, (text ?? runs.map((r) => r.text)).join(''));
  }

  protected draw(ctx: CanvasRenderingContext2D, width: number, height: number, changed: boolean) {
    const glyphs = layoutLine(this.#runs, this.#align, width);
    // Runs of one line share a baseline, placed as the engine places it in a line box.
    let baseline = 0;
    for (const g of glyphs) baseline = Math.max(baseline, g.style.baseline);
    const before = this.#drawn;
    this.#drawn = glyphs;
    if (!changed || !sameBoxes(before, glyphs)) {
      if (changed) ctx.clearRect(0, 0, width, height);
      drawGlyphs(ctx, glyphs, baseline, height);
      return;
    }
    // A clock's second or a total's last digits: only their boxes are cleared, to whole pixels
    // (a cleared part of a pixel can stay on the screen as it was), and whatever reaches into
    // them is drawn again, clipped to them.
    const changedAt = glyphs.flatMap((g, i) => (g.text !== before[i].text ? [i] : []));
    if (changedAt.length === 0) return;
    const ratio = window.devicePixelRatio || 1;
    const boxes = changedAt.map((i): [number, number] => [
      Math.floor(glyphs[i].x * ratio) / ratio,
      Math.ceil((glyphs[i].x + glyphs[i].w) * ratio) / ratio
    ]);
    ctx.save();
    ctx.beginPath();
    for (const [l, r] of boxes) ctx.rect(l, 0, r - l, height);
    ctx.clip();
    for (const [l, r] of boxes) ctx.clearRect(l, 0, r - l, height);
    drawGlyphs(
      ctx,
      glyphs.filter((g) => boxes.some(([l, r]) => g.x < r && g.x + g.w > l)),
      baseline,
      height
    );
    ctx.restore();
  }
}

/** The share of a limit left, as a ring from twelve o'clock (drawn in a 60 × 60 box). */
export class CanvasRing extends LiveCanvas {
  #fraction = 0;
  #cls = '';

  set(fraction: number, cls: string) {
    // Drawn at the share its key names: a later whole painting then draws the very ring a tick
    // drew, not one moved by a part of a pixel.
    const shown = Math.round(fraction * 1e4) / 1e4;
    this.#fraction = shown;
    this.#cls = cls;
    this.show(`${cls}\u0001${shown.toFixed(4)}`, '');
  }

  protected mark(node: HTMLCanvasElement) {
    node.dataset.ringFraction = this.#fraction.toFixed(4);
  }

  protected draw(ctx: CanvasRenderingContext2D, width: number, height: number, changed: boolean) {
    if (changed) ctx.clearRect(0, 0, width, height);
    const { color } = styleOf(this.#cls);
    const scale = width / 60;
    ctx.scale(scale, scale);
    ctx.strokeStyle = color;
    ctx.lineWidth = 6;
    ctx.globalAlpha = 0.15;
    ctx.beginPath();
    ctx.arc(30, 30, RING_RADIUS, 0, 2 * Math.PI);
    ctx.stroke();
    ctx.globalAlpha = 1;
    if (this.#fraction <= 0) return;
    ctx.lineCap = 'round';
    ctx.beginPath();
    ctx.arc(30, 30, RING_RADIUS, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * this.#fraction);
    ctx.stroke();
  }
}
