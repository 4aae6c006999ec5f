// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import { fakeBridge } from '../../test/bridge';
import { click, render } from '../../test/render';
import {
  backgroundChoice,
  backgroundSlideshow,
  customBackgroundVersion
} from '$lib/preferences/stores';
import { notify } from '$lib/stores/notify';
import BackgroundSection from './BackgroundSection.svelte';

const settle = async () => {
  for (let i = 0; i < 3; i++) await new Promise((r) => setTimeout(r, 0));
  flushSync();
};
const tile = (root: HTMLElement, value: string) =>
  root.querySelector(`input[data-background="${value}"]`)!.closest('label')!;

beforeEach(() => {
  vi.spyOn(notify, 'success').mockImplementation(() => 0);
  vi.spyOn(notify, 'error').mockImplementation(() => 0);
});

describe('background choice', () => {
  it('a preset or no picture turns the slideshow off; the dim slider goes with the picture', async () => {
    fakeBridge({});
    backgroundChoice.set('');
    backgroundSlideshow.set(true);
    const { target } = render(BackgroundSection);
    expect(target.querySelector('#settings-dim')).not.toBeNull();
    click(tile(target, 'kavir-shab-3840x2160-102.jpg'));
    expect([get(backgroundChoice), get(backgroundSlideshow)]).toEqual([
      'image:kavir-shab-3840x2160-102.jpg',
      false
    ]);
    click(tile(target, ''));
    expect(get(backgroundChoice)).toBe('');
    expect(target.querySelector('#settings-dim')).toBeNull();
  });

  it.each([
    // [choice before, chooser answer, set reply, calls to set, choice after, version raised]
    ['', null, null, 0, '', false],
    ['image:x.jpg', '/home/op/a.png', null, 1, 'custom', true],
    ['', '/home/op/huge.png', 'حجم تصویر بیشتر از 25 مگابایت است', 1, '', false]
  ])('from %j the chooser answers %j', async (before, chosen, refusal, sets, after, raised) => {
    const bridge = fakeBridge({
      'plugin:dialog|open': chosen,
      set_custom_background: () => {
        if (refusal) throw refusal;
        return null;
      }
    });
    backgroundChoice.set(before);
    const version = get(customBackgroundVersion);
    const { target } = render(BackgroundSection);
    click(tile(target, 'custom'));
    await settle();
    expect(bridge.callsOf('plugin:dialog|open')).toHaveLength(1);
    expect(bridge.callsOf('set_custom_background')).toHaveLength(sets);
    expect(get(backgroundChoice)).toBe(after);
    expect(get(customBackgroundVersion) > version).toBe(raised);
    const radio = target.querySelector<HTMLInputElement>('input[data-background="custom"]')!;
    expect(radio.checked).toBe(after === 'custom');
    if (refusal) expect(notify.error).toHaveBeenCalledWith(refusal);
  });

  it('the custom tile opens no chooser while the choice already is custom', async () => {
    const bridge = fakeBridge({ 'plugin:dialog|open': null });
    backgroundChoice.set('custom');
    backgroundSlideshow.set(true);
    const { target } = render(BackgroundSection);
    click(tile(target, 'custom'));
    await settle();
    expect(bridge.callsOf('plugin:dialog|open')).toHaveLength(0);
    expect(get(backgroundSlideshow)).toBe(false);
  });
});
