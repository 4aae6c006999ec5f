import { describe, expect, it } from 'vitest';
import { coverCrop, stripOf } from './picture';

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
