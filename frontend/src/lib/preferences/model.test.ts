import { describe, expect, it } from 'vitest';
import {
  accentProperties,
  averageRgb,
  DEFAULT_BACKGROUND,
  hourIndex,
  msUntilNextHour,
  readAccent,
  readBackground,
  readDataFont,
  readDim,
  readScale,
  readSlideshow,
  readTheme,
  rootFontSize,
  shownAddress,
  slideshowFile,
  surfaceProperties,
  tintOf,
  tintSource,
  wallpaperCaption,
  WALLPAPERS
} from './model';

describe('reading the stored preferences', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['Light', 'dark'],
    [null, 'dark']
  ])('theme %j → %s', (stored, mode) => expect(readTheme(stored)).toBe(mode));

  it.each([
    [null, '#C8081C'],
    ['#1b1f27', '#1b1f27'],
    ['#485BE0', '#485BE0'],
    // malformed colours would give NaN colours and an unreadable page: the default instead
    ['red', '#C8081C'],
    ['#12345', '#C8081C'],
    ['#1234567', '#C8081C'],
    ['#GGGGGG', '#C8081C'],
    ['', '#C8081C']
  ])('accent %j → %s', (stored, accent) => expect(readAccent(stored)).toBe(accent));

  it.each([
    // no key: small windows start at 90
    [null, 1280, 800, 90],
    [null, 1366, 1080, 90],
    [null, 1920, 800, 90],
    [null, 1367, 801, 100],
    [null, 1920, 1080, 100],
    ['80', 1920, 1080, 80],
    ['120', 1280, 800, 120],
    ['87.5', 1920, 1080, 87.5],
    ['75', 1280, 800, 100],
    ['150', 1280, 800, 100],
    ['abc', 1280, 800, 100],
    ['  ', 1280, 800, 100], // blank reads as 0, out of range
    ['Infinity', 1920, 1080, 100]
  ])('scale %j in %i×%i → %d', (stored, w, h, scale) =>
    expect(readScale(stored, w, h)).toBe(scale)
  );

  it.each([
    ['electrolize', 'electrolize'],
    ['inter', 'inter'],
    ['Electrolize', 'inter'],
    [null, 'inter']
  ])('data font %j → %s', (stored, font) => expect(readDataFont(stored)).toBe(font));

  it.each([
    [null, DEFAULT_BACKGROUND],
    ['', ''],
    ['custom', 'custom'],
    ['image:no-such-file.jpg', 'image:no-such-file.jpg'],
    ['image:', 'image:'],
    ['Custom', ''],
    ['/images/x.jpg', '']
  ])('background %j → %j', (stored, choice) => expect(readBackground(stored)).toBe(choice));

  it('the default background is the sixth preset', () => {
    expect(DEFAULT_BACKGROUND).toBe('image:' + WALLPAPERS[5]);
  });

  it.each([
    [null, 80],
    ['0', 0],
    ['95', 95],
    ['96', 80],
    ['-5', 80],
    ['', 0],
    ['x', 80]
  ])('dim %j → %d', (stored, dim) => expect(readDim(stored)).toBe(dim));

  it.each([
    ['on', true],
    ['off', false],
    ['ON', false],
    ['true', false],
    [null, false]
  ])('slideshow %j → %s', (stored, on) => expect(readSlideshow(stored)).toBe(on));

  it.each([
    [90, '14.4px'],
    [100, '16px'],
    [120, '19.2px']
  ])('scale %d gives a root font of %s', (scale, size) => expect(rootFontSize(scale)).toBe(size));
});

describe('accent colours', () => {
  const DARK_TEXT = '225 15.4% 5.1%';
  const WHITE = '0 0% 100%';
  const DEFAULT_ACTIONS = ['23.1 100% 55.1%', '353.6 85.4% 48%', '327.7 83% 42.9%', WHITE];

  // The presets outside the default: one table serves both themes, as only the default
  // changes with the theme. [accent, triple, text, action-1 lightness, action-3 lightness]
  it.each([
    ['#1B1F27', '220 18% 13%', WHITE, 22, 6],
    ['#b5835a', '27 38% 53%', DARK_TEXT, 62, 46],
    ['#3498db', '204 70% 53%', DARK_TEXT, 62, 46],
    ['#2ecc71', '145 63% 49%', DARK_TEXT, 58, 42],
    ['#9b59b6', '283 39% 53%', WHITE, 62, 46],
    ['#f1c40f', '48 89% 50%', DARK_TEXT, 59, 43],
    ['#e67e22', '28 80% 52%', DARK_TEXT, 61, 45],
    ['#e74c3c', '6 78% 57%', DARK_TEXT, 66, 50],
    ['#cfff45', '75 100% 64%', DARK_TEXT, 73, 57],
    ['#40ebff', '186 100% 63%', DARK_TEXT, 72, 56],
    // hue (72 − 91) / 152 + 4 = 3.875 sixths = 232.5°, rounded up
    ['#485BE0', '233 71% 58%', WHITE, 67, 51]
  ])('%s → %s with %s', (accent, triple, text, l1, l3) => {
    const [h, s] = triple.split(' ');
    for (const theme of ['dark', 'light'] as const) {
      const p = accentProperties(accent, theme);
      expect([p['--primary'], p['--accent'], p['--ring']]).toEqual([triple, triple, triple]);
      expect([p['--primary-foreground'], p['--accent-foreground'], p['--on-action']]).toEqual([
        text,
        text,
        text
      ]);
      expect([p['--action-1'], p['--action-2'], p['--action-3']]).toEqual([
        `${h} ${s} ${l1}%`,
        triple,
        `${h} ${s} ${l3}%`
      ]);
    }
  });

  it.each([
    ['#C8081C', 'dark', '354 100% 65%', DARK_TEXT],
    ['#c8081c', 'dark', '354 100% 65%', DARK_TEXT],
    ['#C8081C', 'light', '354 92% 41%', WHITE],
    ['#c8081c', 'light', '354 92% 41%', WHITE]
  ] as const)('the default %s in the %s theme', (accent, theme, triple, text) => {
    const p = accentProperties(accent, theme);
    expect(p['--primary']).toBe(triple);
    expect(p['--primary-foreground']).toBe(text);
    expect([p['--action-1'], p['--action-2'], p['--action-3'], p['--on-action']]).toEqual(
      DEFAULT_ACTIONS
    );
  });

  it.each([
    // equal maxima: the later channel decides the hue (blue over green over red)
    ['#ffff00', '60 100% 50%'],
    ['#ff00ff', '300 100% 50%'],
    ['#00ffff', '180 100% 50%'],
    ['#808080', '0 0% 50%'],
    ['#ffffff', '0 0% 100%'],
    ['#000000', '0 0% 0%']
  ])('%s → %s', (accent, triple) =>
    expect(accentProperties(accent, 'dark')['--primary']).toBe(triple)
  );

  it('the lightness of the action colours is held within 6 and 97', () => {
    expect(accentProperties('#fafafa', 'dark')['--action-1']).toBe('0 0% 97%');
    expect(accentProperties('#050505', 'dark')['--action-3']).toBe('0 0% 6%');
  });
});

describe('background', () => {
  it.each([
    // grey gives no hue; equal maxima: red first, then green
    [[128, 128, 128], { h: 0, s: 0 }],
    [[255, 255, 0], { h: 60, s: 100 }],
    [[0, 255, 255], { h: 180, s: 100 }],
    [[255, 0, 255], { h: 300, s: 100 }],
    [[200, 8, 28], { h: 354, s: 92 }],
    [[30.5, 40.25, 60], { h: 220, s: 33 }]
  ])('tint of the average %j', (rgb, tint) => {
    const [r, g, b] = rgb as number[];
    expect(tintOf(r, g, b)).toEqual(tint);
  });

  it('the average ignores alpha and an empty image is black', () => {
    expect(averageRgb([10, 20, 30, 255, 20, 40, 60, 0])).toEqual([15, 30, 45]);
    expect(averageRgb([])).toEqual([0, 0, 0]);
  });

  it.each([
    [
      { h: 220, s: 60 },
      'dark',
      ['220 32% 13%', '220 32% 9%', '220 32% 11.5%', '220 32% 16%', '220 32% 19.5%']
    ],
    [
      { h: 220, s: 60 },
      'light',
      ['220 45% 94%', '220 45% 98%', '220 45% 91.5%', '220 45% 88.5%', '220 45% 84.5%']
    ],
    [
      { h: 10, s: 20 },
      'light',
      ['10 20% 94%', '10 20% 98%', '10 20% 91.5%', '10 20% 88.5%', '10 20% 84.5%']
    ]
  ] as const)('surfaces for the tint %j in %s', (tint, theme, values) => {
    expect(surfaceProperties(tint, theme)).toEqual({
      '--station-card': values[0],
      '--field': values[1],
      '--s2': values[2],
      '--s3': values[3],
      '--s4': values[4]
    });
  });

  it('no tint: the theme keeps its own surfaces', () => {
    expect(surfaceProperties(null, 'dark')).toBeNull();
  });

  // Tehran is 210 minutes east of UTC (offset −210). 2024-03-20 10:29:59.9 UTC is 13:59:59.9
  // local, 2024-03-20 10:30 UTC is 14:00 local.
  const at = (iso: string) => Date.parse(iso);
  it.each([
    [at('1970-01-01T00:00:00Z'), 0, 0],
    [at('1970-01-01T00:59:59.999Z'), 0, 0],
    [at('1970-01-01T01:00:00Z'), 0, 1],
    [at('1969-12-31T23:59:59Z'), 0, -1],
    [at('1970-01-01T00:00:00Z'), -210, 3], // 03:30 local
    [at('2024-03-20T10:29:59.900Z'), -210, 475261],
    [at('2024-03-20T10:30:00Z'), -210, 475262],
    [at('2024-03-20T10:30:00Z'), 300, 475253] // five hours west
  ])('hour index at %d, offset %d → %d', (ms, offset, index) =>
    expect(hourIndex(ms, offset)).toBe(index)
  );

  it.each([
    [at('2024-03-20T10:29:59.900Z'), -210, 300],
    [at('2024-03-20T10:30:00Z'), -210, 3600200],
    [at('2024-03-20T10:00:00Z'), -210, 1800200]
  ])('the slideshow timer at %d fires after %d ms', (ms, offset, wait) =>
    expect(msUntilNextHour(ms, offset)).toBe(wait)
  );

  it('the slideshow walks the presets in list order and wraps', () => {
    // 475261 = 12 × 39605 + 1: the second preset, then the third an hour later
    expect(slideshowFile(475261)).toBe(WALLPAPERS[1]);
    expect(slideshowFile(475262)).toBe(WALLPAPERS[2]);
    expect(slideshowFile(11)).toBe(WALLPAPERS[11]);
    expect(slideshowFile(12)).toBe(WALLPAPERS[0]);
    expect(slideshowFile(-1)).toBe(WALLPAPERS[11]);
  });

  const preset = WALLPAPERS[2];
  it.each([
    // [choice, slideshow file, custom address, shown, sampled]
    ['', null, null, null, null],
    ['image:' + preset, null, null, '/images/' + preset, '/images/thumbs/' + preset],
    ['image:gone.jpg', null, null, '/images/gone.jpg', '/images/gone.jpg'],
    ['custom', null, 'blob:tallyhub://app/1', 'blob:tallyhub://app/1', 'blob:tallyhub://app/1'],
    ['custom', null, null, null, null],
    ['', WALLPAPERS[0], null, '/images/' + WALLPAPERS[0], '/images/thumbs/' + WALLPAPERS[0]],
    [
      'custom',
      WALLPAPERS[0],
      'blob:x',
      '/images/' + WALLPAPERS[0],
      '/images/thumbs/' + WALLPAPERS[0]
    ]
  ])('choice %j, slideshow %j', (choice, slide, customUrl, shown, sampled) => {
    const inputs = { choice, slideshowFile: slide, customUrl };
    expect(shownAddress(inputs)).toBe(shown);
    expect(tintSource(inputs)).toBe(sampled);
  });

  it.each([
    ['alborz-sahar-3840x2160-101.jpg', 'البرز سحر'],
    ['zagros-barf-3840x2160-109.jpg', 'زاگرس برف'],
    ['nour-sorkh-3840x2160-106.jpg', 'نور سرخ'],
    // A file the list does not name is read from its name.
    ['night_sky--blue-3840x2160.jpeg', 'Night Sky Blue'],
    ['toString', 'ToString'],
    ['plain.png', 'Plain']
  ])('caption of %s', (file, caption) => expect(wallpaperCaption(file)).toBe(caption));

  it('every preset has a caption of its own', () => {
    const captions = WALLPAPERS.map(wallpaperCaption);
    expect(new Set(captions).size).toBe(WALLPAPERS.length);
    // Persian words only: no Latin letter reaches the operator.
    expect(captions.filter((c) => !/^[\u0600-\u06FF]+( [\u0600-\u06FF]+)*$/.test(c))).toEqual([]);
    expect(WALLPAPERS.every((f) => /^[a-z]+(-[a-z]+)*-3840x2160-\d+\.jpg$/.test(f))).toBe(true);
  });
});
