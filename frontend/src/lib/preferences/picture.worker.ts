// Scales a background picture to the window away from the page (see picture.ts).
import { coverCrop, type PictureJob, type PictureReply } from './picture';

async function scale({ src, width, height }: PictureJob): Promise<ImageBitmap> {
  const file = await (await fetch(src)).blob();
  const full = await createImageBitmap(file);
  const { sx, sy, sw, sh } = coverCrop(full.width, full.height, width, height);
  const fitted = await createImageBitmap(full, sx, sy, sw, sh, {
    resizeWidth: width,
    resizeHeight: height,
    resizeQuality: 'high'
  });
  full.close();
  return fitted;
}

self.onmessage = async (event: MessageEvent<PictureJob>) => {
  let reply: PictureReply & { job: number };
  try {
    reply = { job: event.data.job, ok: true, bitmap: await scale(event.data) };
  } catch {
    reply = { job: event.data.job, ok: false };
  }
  // The bitmap moves to the page rather than being copied.
  self.postMessage(reply, { transfer: reply.ok ? [reply.bitmap] : [] });
};
