import { describe, expect, it } from 'vitest';
import {
  PRESETS,
  addedStation,
  choosePreset,
  editTypeEditor,
  newTypeEditor,
  nextStationNumber,
  openStationEditor,
  pickHour,
  pickMinute,
  presetRecord,
  previewLines,
  readCount,
  remainingStations,
  removeMode,
  rentalHint,
  stationChips,
  stationSaveInput,
  stepCount,
  timeLabel,
  typeProblems,
  typeSaveInput,
  type StationRecord,
  type StationTypeRecord,
  type TypeEditor
} from './model';

const ps5: StationTypeRecord = {
  id: 7,
  name: 'PS5',
  icon: 'gamepad',
  specialEnabled: true,
  specialStartMinute: 1320,
  specialEndMinute: 120,
  modes: [
    { id: 1, name: 'یک نفره', hourlyPrice: 80000, specialHourlyPrice: 100000 },
    { id: 2, name: 'دو نفره', hourlyPrice: 120000, specialHourlyPrice: 150000 }
  ],
  rentalDailyPrice: 0,
  stationCount: 2
};

const station = (id: number, number: number, stationTypeId = 7): StationRecord => ({
  id,
  number,
  name: `PS5 ${number}`,
  stationTypeId,
  rentalDailyPrice: null
});

/** A new-type editor with every row priced, so each case adds only its own fault. */
function priced(patch: (e: TypeEditor) => void = () => {}): TypeEditor {
  const e = newTypeEditor();
  e.record.modes.forEach((m) => {
    m.hourlyPrice = 50000;
    m.specialHourlyPrice = 60000;
  });
  patch(e);
  return e;
}

describe('presets', () => {
  it.each([
    ['ps5', 'PS5', 'gamepad', ['یک نفره', 'دو نفره', 'سه نفره', 'چهار نفره']],
    ['ps4', 'PS4', 'gamepad', ['یک نفره', 'دو نفره', 'سه نفره', 'چهار نفره']],
    ['pc', 'کامپیوتر گیمینگ', 'monitor', ['هر ساعت']],
    ['vr', 'واقعیت مجازی', 'vr', ['هر ساعت']],
    ['billiard', 'بیلیارد', 'billiard', ['هر ساعت']],
    ['foosball', 'فوتبال دستی', 'foosball', ['هر ساعت']],
    ['racing', 'شبیه‌ساز رانندگی', 'racing', ['هر ساعت']],
    ['other', '', 'trophy', ['هر ساعت']]
  ] as const)('%s: name %j, icon %s', (key, name, icon, modes) => {
    const r = presetRecord(key);
    expect(r).toMatchObject({ id: null, name, icon, specialEnabled: false, rentalDailyPrice: 0 });
    expect(r.modes.map((m) => m.name)).toEqual(modes);
    expect(r.modes.every((m) => m.id === null && m.hourlyPrice === 0)).toBe(true);
  });

  it('lists the presets in the order of the picker, other last under its label', () => {
    expect(PRESETS.map((p) => p.key).join()).toBe('ps5,ps4,pc,vr,billiard,foosball,racing,other');
    expect(PRESETS[7].label).toBe('سایر');
  });

  const fourPriced = priced((e) => {
    e.record.specialEnabled = true;
    e.record.rentalDailyPrice = 300000;
  });

  it.each([
    ['ps4 keeps four typed prices', 'ps4', [50000, 50000, 50000, 50000]],
    ['pc has one row and drops them', 'pc', [0]]
  ] as const)('%s', (_, key, prices) => {
    const next = choosePreset(fourPriced.record, key);
    expect(next.modes.map((m) => m.hourlyPrice)).toEqual(prices);
    expect(next).toMatchObject({ specialEnabled: true, rentalDailyPrice: 300000, id: null });
  });

  it('carries nothing while no hourly price was typed', () => {
    const r = presetRecord('ps5');
    r.modes[0].specialHourlyPrice = 9000;
    expect(choosePreset(r, 'ps4').modes[0].specialHourlyPrice).toBe(0);
  });
});

describe('type editor', () => {
  it('opens a listed type as a deep copy with its times and rental switch', () => {
    const e = editTypeEditor({ ...ps5, rentalDailyPrice: 400000 });
    e.record.modes[0].hourlyPrice = 1;
    expect(ps5.modes[0].hourlyPrice).toBe(80000);
    expect([e.startText, e.endText, e.rental, e.countText]).toEqual(['22:00', '02:00', true, '1']);
  });

  it.each([
    ['0', 1],
    ['75', 50],
    ['دو', 1],
    ['', 1],
    [' 12 ', 12],
    ['50', 50]
  ])('count text %j reads as %i', (text, n) => expect(readCount(text)).toBe(n));

  it.each([
    ['1', -1, '1'],
    ['1', 1, '2'],
    ['50', 1, '50'],
    ['abc', 1, '2']
  ])('stepping %j by %i gives %j', (text, d, out) => expect(stepCount(text, d)).toBe(out));

  it('never removes the last tariff row', () => {
    const one = presetRecord('pc');
    expect(removeMode(one, 0).modes).toHaveLength(1);
    expect(removeMode(presetRecord('ps5'), 1).modes.map((m) => m.name)).toEqual([
      'یک نفره',
      'سه نفره',
      'چهار نفره'
    ]);
  });

  it.each<[string, (e: TypeEditor) => void, string[]]>([
    ['a priced new type', () => {}, []],
    [
      'blank name and title, zero price',
      (e) => {
        e.record.name = '  ';
        e.record.modes[2].name = ' ';
        e.record.modes[3].hourlyPrice = 0;
      },
      ['name', 'modeName', 'hourly']
    ],
    [
      'special hours with a broken time and a zero special price',
      (e) => {
        e.record.specialEnabled = true;
        e.endText = '24:00';
        e.record.modes[1].specialHourlyPrice = 0;
      },
      ['times', 'special']
    ],
    [
      'special prices are not looked at while the window is off',
      (e) => {
        e.endText = '';
        e.record.modes[1].specialHourlyPrice = 0;
      },
      []
    ],
    ['rental switched on without a price', (e) => (e.rental = true), ['rental']],
    [
      'a rental price left behind by a switched-off rental',
      (e) => (e.record.rentalDailyPrice = 5),
      []
    ]
  ])('%s', (_, patch, problems) => expect(typeProblems(priced(patch))).toEqual(problems));

  it('sends special prices equal to hourly ones while the window is off, times from the pickers', () => {
    const e = priced((x) => {
      x.record.name = '  PS5  ';
      x.startText = '1:30';
      x.endText = 'x';
      x.record.rentalDailyPrice = 250000;
    });
    const input = typeSaveInput(e);
    expect(input).toMatchObject({
      id: null,
      name: 'PS5',
      specialStartMinute: 90,
      specialEndMinute: 0,
      rentalDailyPrice: 0
    });
    expect(input.modes.every((m) => m.specialHourlyPrice === 50000)).toBe(true);
  });

  it('keeps the stored station count and goes out under the saved id after a half-done creation', () => {
    expect(typeSaveInput(editTypeEditor(ps5))).toMatchObject({ id: 7, stationCount: 2 });
    const retry = priced((e) => (e.creation = { typeId: 31, firstNumber: 1, made: 2 }));
    expect(typeSaveInput(retry).id).toBe(31);
  });

  it('a new PS5 of 12 makes PS5 1 to PS5 12 numbered 1 to 12; one makes PS5 numbered 1', () => {
    const twelve = remainingStations(' PS5 ', 12, 31, 1, 0);
    expect(twelve.map((s) => `${s.number}:${s.name}`)).toEqual(
      Array.from({ length: 12 }, (_, i) => `${i + 1}:PS5 ${i + 1}`)
    );
    expect(twelve.every((s) => s.stationTypeId === 31 && s.id === null)).toBe(true);
    expect(remainingStations('PS5', 1, 31, 1, 0)).toEqual([
      { id: null, number: 1, name: 'PS5', stationTypeId: 31, rentalDailyPrice: null }
    ]);
  });

  it.each([
    [4, 2, ['3:PS5 3', '4:PS5 4']],
    [3, 3, []]
  ])('a retry of %i stations after %i were made makes only the rest', (count, made, rest) =>
    expect(
      remainingStations('PS5', count, 31, 1, made).map((s) => `${s.number}:${s.name}`)
    ).toEqual(rest)
  );

  it.each([
    ['PS5', 3, ['PS5 1', 'PS5 2', 'PS5 3'], ''],
    ['', 1, ['…'], ''],
    ['VR', 13, Array.from({ length: 12 }, (_, i) => `VR ${i + 1}`), 'و 1 ایستگاه دیگر']
  ])('chips of %j × %i', (name, count, chips, more) =>
    expect(stationChips(name, count)).toEqual({ chips, more })
  );

  it.each<[string, (e: TypeEditor) => void, string[]]>([
    ['nothing priced', (e) => (e.record.modes[0].hourlyPrice = 0), []],
    [
      'a price, special hours across midnight and a rental',
      (e) => {
        e.record.modes[0].hourlyPrice = 85000;
        e.record.specialEnabled = true;
        e.rental = true;
        e.record.rentalDailyPrice = 1200000;
      },
      [
        '2 ساعت یک نفره: 170,000 تومان',
        'ساعات ویژه هر روز از 18:00 تا 00:00',
        'کرایه بیرون: 1,200,000 تومان هر 24 ساعت'
      ]
    ],
    [
      'an untitled first row is a game; rental off hides its price',
      (e) => {
        e.record.modes[0].name = ' ';
        e.record.modes[0].hourlyPrice = 1000;
        e.record.rentalDailyPrice = 5000;
      },
      ['2 ساعت بازی: 2,000 تومان']
    ]
  ])('preview: %s', (_, patch, lines) => {
    const e = newTypeEditor();
    patch(e);
    expect(previewLines(e)).toEqual(lines);
  });
});

describe('stations', () => {
  it.each([
    [[], 1],
    [[station(1, 1), station(2, 3)], 4],
    [[station(1, 9, 8)], 1]
  ])('next number after %j is %i', (list, n) => expect(nextStationNumber(list, 7)).toBe(n));

  it('adds from a card after the highest number, named by the count', () => {
    expect(addedStation(ps5, [station(1, 1), station(2, 3), station(3, 5, 8)])).toEqual({
      id: null,
      number: 4,
      name: 'PS5 3',
      stationTypeId: 7,
      rentalDailyPrice: null
    });
  });

  it.each([
    ['a blank name takes the type name, an empty price none', ' ', '4', 0, 'PS5', 4, null],
    ['a number that is none reads as 0', 'PS5 2', '2a', 150000, 'PS5 2', 0, 150000]
  ])('%s', (_, name, numberText, ownPrice, sentName, number, price) => {
    const e = openStationEditor(station(2, 2));
    e.record.name = name;
    e.numberText = numberText;
    e.ownPrice = ownPrice;
    expect(stationSaveInput(e, [ps5])).toMatchObject({
      id: 2,
      name: sentName,
      number,
      rentalDailyPrice: price
    });
  });

  it.each([
    [150000, 300000, 'قیمت همین دستگاه؛ برای کرایه دادن آن استفاده می‌شود.'],
    [0, 300000, 'خالی بگذارید تا قیمت نوع (300,000 تومان) استفاده شود.'],
    [0, 0, 'خالی = این دستگاه کرایه بیرون داده نمی‌شود.']
  ])('rental hint for own %i, type %i', (own, type, hint) =>
    expect(rentalHint(own, type)).toBe(hint)
  );
});

describe('time picker', () => {
  it.each([
    ['18:30', 'hour', 7, '07:30'],
    ['', 'hour', 23, '23:00'],
    ['9:05', 'minute', 59, '09:59'],
    ['--:--', 'minute', 15, '00:15']
  ] as const)('%j, choosing %s %i, gives %j', (text, part, n, out) =>
    expect(part === 'hour' ? pickHour(text, n) : pickMinute(text, n)).toBe(out)
  );

  it.each([
    ['00:00', '00:00'],
    ['24:00', '--:--'],
    ['', '--:--'],
    [' 7:45 ', '7:45']
  ])('the button shows %j as %j', (text, shown) => expect(timeLabel(text)).toBe(shown));
});
