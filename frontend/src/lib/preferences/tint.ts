// The background tint: the picture drawn into 32 × 18 pixels and averaged.
import { averageRgb, tintOf, type Tint } from './model';

export const TINT_MEASURE = 'tallyhub-tint-sample';

async function decoded(src: string): Promise<HTMLImageElement> {
  const img = new Image();
  img.src = src;
  await img.decode();
  return img;
}

/** The tint of a picture (its address or a decoded copy), or null when it cannot be read. */
export async function sampleTint(picture: string | ImageBitmap): Promise<Tint | null> {
  const started = performance.now();
  try {
    const img = typeof picture === 'string' ? await decoded(picture) : picture;
    const canvas = document.createElement('canvas');
    canvas.width = 32;
    canvas.height = 18;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    if (!ctx) return null;
    ctx.drawImage(img, 0, 0, 32, 18);
    const [r, g, b] = averageRgb(ctx.getImageData(0, 0, 32, 18).data);
    return tintOf(r, g, b);
  } catch {
    return null;
  } finally {
    // Its cost shows in the page's performance timeline.
    performance.measure(TINT_MEASURE, { start: started });
  }
}
