// The background picture at the window's size, decoded and scaled off the page's main thread:
// a worker reads the file, crops it as `background-size: cover` would and scales it, and
// hands back the decoded window-sized bitmap, which the page copies onto its canvases without
// decoding anything. A full-sized wallpaper decoded on the main thread held it for up to a
// second in the middle of a cross-fade, and even a window-sized JPEG decoded at its first
// paint made that frame the fade's longest.

export interface Crop {
  sx: number;
  sy: number;
  sw: number;
  sh: number;
}

/** The part of a `width` × `height` picture that covers a `w` × `h` box, centred. */
export function coverCrop(width: number, height: number, w: number, h: number): Crop {
  if (width * h > height * w) {
    const sw = Math.max(1, Math.round((height * w) / h));
    return { sx: Math.floor((width - sw) / 2), sy: 0, sw, sh: height };
  }
  const sh = Math.max(1, Math.round((width * h) / w));
  return { sx: 0, sy: Math.floor((height - sh) / 2), sw: width, sh };
}

export interface Strip {
  sx: number;
  sy: number;
  dx: number;
  dy: number;
  w: number;
  h: number;
}

/**
 * The part of a `bw` × `bh` bitmap under a `w` × `h` box whose corner lies at (`x`, `y`) of
 * it, as a source rectangle inside the bitmap and where it lands in the box; null when none of
 * the box is over the bitmap. The engine draws nothing for a source reaching past the bitmap,
 * and a bar's box starts a pixel above the window.
 */
export function stripOf(
  bw: number,
  bh: number,
  x: number,
  y: number,
  w: number,
  h: number
): Strip | null {
  const sx = Math.max(0, x);
  const sy = Math.max(0, y);
  const ex = Math.min(bw, x + w);
  const ey = Math.min(bh, y + h);
  if (ex <= sx || ey <= sy) return null;
  return { sx, sy, dx: sx - x, dy: sy - y, w: ex - sx, h: ey - sy };
}

export interface PictureJob {
  job: number;
  src: string;
  width: number;
  height: number;
}
export type PictureReply = { ok: true; bitmap: ImageBitmap } | { ok: false };

/** The window's size in device pixels. */
export function windowPixels(): { width: number; height: number } {
  const ratio = window.devicePixelRatio || 1;
  return {
    width: Math.max(1, Math.round(window.innerWidth * ratio)),
    height: Math.max(1, Math.round(window.innerHeight * ratio))
  };
}

// One worker scales every picture, started with the first: a worker started for each picture
// made the frame of the click that chose it longer.
let worker: Worker | null = null;
let jobs = 0;
const waiting = new Map<number, (reply: PictureReply) => void>();

function pictureWorker(): Worker {
  if (worker) return worker;
  const started = new Worker(new URL('./picture.worker.ts', import.meta.url), { type: 'module' });
  started.onmessage = (e: MessageEvent<PictureReply & { job: number }>) => {
    waiting.get(e.data.job)?.(e.data);
    waiting.delete(e.data.job);
  };
  // A worker that broke (its script did not load) fails the jobs it holds and goes: the next
  // picture starts a new one rather than waiting on it for ever.
  started.onerror = () => {
    started.terminate();
    if (worker === started) worker = null;
    for (const resolve of waiting.values()) resolve({ ok: false });
    waiting.clear();
  };
  return (worker = started);
}

/**
 * `src` scaled to the window and decoded, or null when this engine cannot do it off the main
 * thread.
 */
export async function windowPicture(src: string): Promise<ImageBitmap | null> {
  if (typeof Worker === 'undefined') return null;
  // A window not yet shown has no size: a copy for it would be a single pixel.
  while (!window.innerWidth || !window.innerHeight)
    await new Promise((resolve) => window.addEventListener('resize', resolve, { once: true }));
  const job = ++jobs;
  const reply = await new Promise<PictureReply>((resolve) => {
    waiting.set(job, resolve);
    pictureWorker().postMessage({ job, src: new URL(src, location.href).href, ...windowPixels() });
  });
  return reply.ok ? reply.bitmap : null;
}

/**
 * Whether a picture's bytes run to the end its format marks: a JPEG's end-of-image marker, a
 * PNG's closing chunk, a WebP's whole declared length. A file cut short behind a valid header is
 * not whole; the engine's decoder may wait on such a file for ever rather than refuse it. Bytes
 * of no format known here are left to the decoder.
 */
export function wholePicture(bytes: ArrayBuffer): boolean {
  const b = new Uint8Array(bytes);
  const n = b.length;
  if (n >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) {
    // The end marker may be followed by padding; entropy-coded data never holds it.
    for (let i = n - 2; i >= Math.max(2, n - 1024); i--)
      if (b[i] === 0xff && b[i + 1] === 0xd9) return true;
    return false;
  }
  const ascii = (at: number, text: string) =>
    [...text].every((ch, i) => b[at + i] === ch.charCodeAt(0));
  if (n >= 8 && b[0] === 0x89 && ascii(1, 'PNG')) {
    for (let i = n - 4; i >= Math.max(8, n - 64); i--) if (ascii(i, 'IEND')) return true;
    return false;
  }
  if (n >= 12 && ascii(0, 'RIFF') && ascii(8, 'WEBP')) {
    const declared = (b[4] | (b[5] << 8) | (b[6] << 16) | (b[7] << 24)) >>> 0;
    return n >= declared + 8;
  }
  return true;
}
