// @vitest-environment jsdom
// The station type editor as an operator leaves it: a change that is not typed (a switch, a
// preset, an added tariff row) asks before Escape drops it, like typed text does.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { buttonNamed, click, render } from '../../test/render';
import { confirmRequest, resolveConfirm } from '$lib/stores/confirm';
import { editTypeEditor, newTypeEditor } from './model';
import TypeEditor from './TypeEditor.svelte';

const ps5 = {
  id: 1,
  name: 'PS5',
  icon: 'gamepad',
  specialEnabled: false,
  specialStartMinute: 0,
  specialEndMinute: 0,
  modes: [{ id: 3, name: 'یک نفره', hourlyPrice: 50000, specialHourlyPrice: 50000 }],
  rentalDailyPrice: 0,
  stationCount: 1
};

const escape = () =>
  (document.activeElement ?? document.body).dispatchEvent(
    new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
  );
const labelled = (label: string) => document.querySelector(`[aria-label="${label}"]`);

afterEach(() => {
  resolveConfirm(false);
  document.body.innerHTML = '';
});

describe('station type editor', () => {
  it.each([
    { what: 'untouched', editor: () => editTypeEditor(ps5), change: () => {}, asks: false },
    {
      what: 'with special hours switched on',
      editor: () => editTypeEditor(ps5),
      change: () => click(labelled('قیمت متفاوت در ساعات خاص')),
      asks: true
    },
    {
      what: 'with the switch turned back',
      editor: () => editTypeEditor(ps5),
      change: () => {
        click(labelled('قیمت متفاوت در ساعات خاص'));
        click(labelled('قیمت متفاوت در ساعات خاص'));
      },
      asks: false
    },
    {
      what: 'with a tariff row added',
      editor: () => editTypeEditor(ps5),
      change: () => click(buttonNamed('ردیف قیمت')),
      asks: true
    },
    {
      what: 'new, with a preset chosen',
      editor: () => newTypeEditor(),
      change: () => click(buttonNamed('بیلیارد')),
      asks: true
    }
  ])('Escape on an editor $what', async (c) => {
    const onclose = vi.fn();
    render(TypeEditor, { editor: c.editor(), stations: [], onclose, onsaved: () => {} });
    await vi.waitFor(() => expect(document.querySelector('[role=dialog]')).not.toBeNull());
    c.change();
    await Promise.resolve();
    escape();
    await vi.waitFor(() =>
      c.asks
        ? expect(get(confirmRequest)?.confirmLabel).toBe('بستن بدون ثبت')
        : expect(onclose).toHaveBeenCalledTimes(1)
    );
    if (c.asks) expect(onclose).not.toHaveBeenCalled();
    else expect(get(confirmRequest)).toBeNull();
  });
});
