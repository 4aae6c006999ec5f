// The stacked pictures of the background. The layer behind the pages owns the stack; the
// header and the settings bar paint the same stack over their own boxes.
import { writable } from 'svelte/store';

export const FADE_MS = 3000;
/** The pictures under a new one go at the latest this long after it was stacked. */
export const FADE_CLEANUP_MS = 3200;

export interface Picture {
  id: number;
  /** The picture's address. */
  src: string;
  /**
   * Its copy at the window's size, already decoded, drawn in place of the file; null where
   * none could be made (the file itself is drawn).
   */
  bitmap: ImageBitmap | null;
  /** False for the first picture, which is shown without fading. */
  fades: boolean;
}

export const pictures = writable<Picture[]>([]);

let nextId = 1;

/** The stack after `src` arrives: the newest old picture stays below the new one. */
export function stackPicture(
  stack: Picture[],
  src: string,
  bitmap: ImageBitmap | null = null
): Picture[] {
  const picture = { id: nextId++, src, bitmap, fades: stack.length > 0 };
  return stack.length ? [stack[stack.length - 1], picture] : [picture];
}

/** The stack once the newest picture has faded in. */
export function settlePictures(stack: Picture[], id: number): Picture[] {
  const top = stack[stack.length - 1];
  return top && top.id === id ? [top] : stack;
}
