import { describe, expect, it } from 'vitest';
import { settlePictures, stackPicture } from './pictures';

describe('picture stack', () => {
  it('keeps one picture below the newest while it fades in, then only the newest', () => {
    const first = stackPicture([], 'a.jpg');
    expect(first.map((p) => [p.src, p.fades])).toEqual([['a.jpg', false]]);
    const second = stackPicture(first, 'b.jpg');
    const third = stackPicture(second, 'c.jpg'); // a change before the fade ended
    expect(third.map((p) => [p.src, p.fades])).toEqual([
      ['b.jpg', true],
      ['c.jpg', true]
    ]);
    // the fade of an older picture ending settles nothing
    expect(settlePictures(third, second[1].id)).toBe(third);
    expect(settlePictures(third, third[1].id).map((p) => p.src)).toEqual(['c.jpg']);
  });
});
