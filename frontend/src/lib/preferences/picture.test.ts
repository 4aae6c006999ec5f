import { describe, expect, it } from 'vitest';
import { coverCrop, stripOf, wholePicture } from './picture';

describe('coverCrop', () => {
  it.each([
    // a 16:9 wallpaper on a 16:10 window: its sides are cut
    { picture: [3840, 2160], box: [1280, 800], crop: { sx: 192, sy: 0, sw: 3456, sh: 2160 } },
    // a tall photo on the same window: its top and bottom are cut
    { picture: [3000, 4000], box: [1280, 800], crop: { sx: 0, sy: 1062, sw: 3000, sh: 1875 } },
    // the same shape: all of it
    { picture: [2560, 1600], box: [1280, 800], crop: { sx: 0, sy: 0, sw: 2560, sh: 1600 } },
    // smaller than the window: still the covering part, scaled up later
    { picture: [640, 360], box: [1280, 800], crop: { sx: 32, sy: 0, sw: 576, sh: 360 } },
    // a sliver never crops to nothing
    { picture: [16000, 1], box: [1280, 800], crop: { sx: 7999, sy: 0, sw: 2, sh: 1 } }
  ])('$picture on $box', ({ picture, box, crop }) => {
    expect(coverCrop(picture[0], picture[1], box[0], box[1])).toEqual(crop);
  });
});

describe('stripOf', () => {
  it.each([
    // the settings bar: a strip inside the window's copy
    { box: [0, 57, 1280, 45], strip: { sx: 0, sy: 57, dx: 0, dy: 0, w: 1280, h: 45 } },
    // the header starts a pixel above the window: its first row stays empty
    { box: [0, -1, 1280, 59], strip: { sx: 0, sy: 0, dx: 0, dy: 1, w: 1280, h: 58 } },
    // a box reaching past the bottom right keeps what lies over the copy
    { box: [1200, 780, 200, 40], strip: { sx: 1200, sy: 780, dx: 0, dy: 0, w: 80, h: 20 } },
    // a box beside the copy draws nothing
    { box: [1280, 0, 10, 10], strip: null }
  ])('$box over a 1280 × 800 copy', ({ box, strip }) => {
    const [x, y, w, h] = box;
    expect(stripOf(1280, 800, x, y, w, h)).toEqual(strip);
  });
});

describe('wholePicture', () => {
  const bytes = (...parts: (number[] | string)[]) =>
    new Uint8Array(
      parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p))
    ).buffer;
  const body = Array(2000).fill(0x55);
  const riff = (declared: number, length: number) =>
    bytes(
      'RIFF',
      [declared & 255, (declared >> 8) & 255, 0, 0],
      'WEBP',
      Array(length - 12).fill(1)
    );
  // A valid header with its body cut off is not whole; the decoder would wait on it.
  it.each<[string, ArrayBuffer, boolean]>([
    ['a whole JPEG', bytes([0xff, 0xd8, 0xff, 0xe0], body, [0xff, 0xd9]), true],
    [
      'a JPEG padded after its end',
      bytes([0xff, 0xd8, 0xff, 0xe0], body, [0xff, 0xd9, 0, 0]),
      true
    ],
    ['a JPEG cut in its body', bytes([0xff, 0xd8, 0xff, 0xe0], body), false],
    [
      'a whole PNG',
      bytes([0x89], 'PNG\r\n', [0x1a, 0x0a], body, 'IEND', [0xae, 0x42, 0x60, 0x82]),
      true
    ],
    ['a PNG cut in its body', bytes([0x89], 'PNG\r\n', [0x1a, 0x0a], body), false],
    ['a whole WebP', riff(292, 300), true],
    ['a WebP cut short', riff(292, 200), false],
    ['bytes of no known format', bytes(body), true]
  ])('%s: %s', (_, data, whole) => expect(wholePicture(data)).toBe(whole));
});
