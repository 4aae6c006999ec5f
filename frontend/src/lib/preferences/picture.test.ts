import { describe, expect, it } from 'vitest';
import { coverCrop } from './picture';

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
