// Scales a background picture to the window away from the page (see picture.ts).
import { coverCrop, type PictureJob, type PictureReply } from './picture';

async function scale({ src, width, height }: PictureJob): Promise<Blob> {
  const file = await (await fetch(src)).blob();
  const full = await createImageBitmap(file);
  const { sx, sy, sw, sh } = coverCrop(full.width, full.height, width, height);
  const fitted = await createImageBitmap(full, sx, sy, sw, sh, {
    resizeWidth: width,
    resizeHeight: height,
    resizeQuality: 'high'
  });
  full.close();
  const canvas = new OffscreenCanvas(width, height);
  canvas.getContext('2d')!.drawImage(fitted, 0, 0);
  fitted.close();
  return canvas.convertToBlob({ type: 'image/jpeg', quality: 0.92 });
}

self.onmessage = async (event: MessageEvent<PictureJob>) => {
  let reply: PictureReply;
  try {
    reply = { ok: true, blob: await scale(event.data) };
  } catch {
    reply = { ok: false };
  }
  self.postMessage(reply);
};
