// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import { fakeBridge } from '../../test/bridge';
import { render } from '../../test/render';
import AppBackground from '$lib/components/AppBackground.svelte';
import { pictures } from './pictures';
import {
  backgroundChoice,
  backgroundSlideshow,
  backgroundSrc,
  customBackgroundVersion
} from './stores';

const settle = async () => {
  for (let i = 0; i < 4; i++) await new Promise((r) => setTimeout(r, 0));
  flushSync();
};

let made = 0;
const revoked: string[] = [];
beforeEach(() => {
  made = 0;
  revoked.length = 0;
  // jsdom decodes no pictures and keeps no object addresses
  HTMLImageElement.prototype.decode = () => Promise.resolve();
  URL.createObjectURL = () => `blob:tallyhub://app/${++made}`;
  URL.revokeObjectURL = (u: string) => void revoked.push(u);
  backgroundSlideshow.set(false);
  backgroundChoice.set('');
});
afterEach(() => vi.useRealTimers());

const hasBackground = () => document.documentElement.classList.contains('has-background');

describe('background layer', () => {
  it('shows the operator picture, reads it again for a new version and drops stale replies', async () => {
    const replies: ((b: ArrayBuffer) => void)[] = [];
    fakeBridge({
      read_custom_background: () => new Promise<ArrayBuffer>((resolve) => replies.push(resolve))
    });
    const { target } = render(AppBackground);
    backgroundChoice.set('custom');
    flushSync();
    customBackgroundVersion.update((v) => v + 1); // a newer picture before the first reply
    flushSync();
    expect(replies).toHaveLength(2);
    replies[1](new Uint8Array([1, 2, 3]).buffer);
    await settle();
    replies[0](new Uint8Array([9]).buffer); // late: dropped
    await settle();
    expect(get(backgroundSrc)).toBe('blob:tallyhub://app/1');
    expect(made).toBe(1);
    expect(hasBackground()).toBe(true);
    expect(target.querySelector('[data-background-layer] .picture')).not.toBeNull();

    backgroundChoice.set('');
    await settle();
    expect(get(backgroundSrc)).toBeNull();
    expect(revoked).toEqual(['blob:tallyhub://app/1']);
    expect(hasBackground()).toBe(false);
    expect(get(pictures)).toEqual([]);
  });

  it('an empty or failed read shows nothing while the choice stays custom', async () => {
    let fail = false;
    fakeBridge({
      read_custom_background: () => {
        if (fail) throw 'خواندن تصویر ناموفق بود: Permission denied';
        return new ArrayBuffer(0);
      }
    });
    render(AppBackground);
    backgroundChoice.set('custom');
    await settle();
    expect([get(backgroundSrc), hasBackground()]).toEqual([null, false]);
    fail = true;
    customBackgroundVersion.update((v) => v + 1);
    await settle();
    expect([get(backgroundSrc), get(backgroundChoice)]).toEqual([null, 'custom']);
  });

  it('a change fades the new picture over the last one, which goes when the fade is over', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    fakeBridge({});
    render(AppBackground);
    backgroundChoice.set('image:a.jpg');
    await vi.advanceTimersByTimeAsync(0);
    backgroundChoice.set('image:b.jpg');
    await vi.advanceTimersByTimeAsync(0);
    expect(get(pictures).map((p) => [p.src, p.fades])).toEqual([
      ['/images/a.jpg', false],
      ['/images/b.jpg', true]
    ]);
    await vi.advanceTimersByTimeAsync(3200);
    expect(get(pictures).map((p) => p.src)).toEqual(['/images/b.jpg']);
  });
});
