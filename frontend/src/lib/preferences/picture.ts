// The background picture at the window's size, decoded and scaled off the page's main thread:
// a worker reads the file, crops it as `background-size: cover` would and scales it, and
// hands back a window-sized JPEG the page decodes in a moment. A full-sized wallpaper decoded
// on the main thread held it for up to a second in the middle of a cross-fade.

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

export interface PictureJob {
  src: string;
  width: number;
  height: number;
}
export type PictureReply = { ok: true; blob: Blob } | { ok: false };

/** The window's size in device pixels. */
export function windowPixels(): { width: number; height: number } {
  const ratio = window.devicePixelRatio || 1;
  return {
    width: Math.max(1, Math.round(window.innerWidth * ratio)),
    height: Math.max(1, Math.round(window.innerHeight * ratio))
  };
}

/**
 * An object address of `src` scaled to the window, or null when this engine cannot do it off
 * the main thread (the caller shows nothing rather than freeze the page on a huge file).
 */
export async function windowPicture(src: string): Promise<string | null> {
  if (typeof Worker === 'undefined') return null;
  const worker = new Worker(new URL('./picture.worker.ts', import.meta.url), { type: 'module' });
  try {
    const reply = await new Promise<PictureReply>((resolve) => {
      worker.onmessage = (e: MessageEvent<PictureReply>) => resolve(e.data);
      worker.onerror = () => resolve({ ok: false });
      worker.postMessage({ src: new URL(src, location.href).href, ...windowPixels() });
    });
    return reply.ok ? URL.createObjectURL(reply.blob) : null;
  } finally {
    worker.terminate();
  }
}
