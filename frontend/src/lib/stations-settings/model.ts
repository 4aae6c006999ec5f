// The stations settings page's rules: presets, the type editor's problems and the record it
// sends, the stations a new type brings, the preview, the station editor and the time picker.
import type { Station, StationType, TariffMode } from '$lib/commands';
import { formatMinuteOfDay, formatNumber, parseMinuteOfDay } from '$lib/format';

export type TariffModeRecord = TariffMode;
export type StationTypeRecord = StationType;
export type StationRecord = Station;

const PLAYERS = ['یک نفره', 'دو نفره', 'سه نفره', 'چهار نفره'];
const HOURLY = ['هر ساعت'];

export const PRESETS = [
  { key: 'ps5', name: 'PS5', label: 'PS5', icon: 'gamepad', modes: PLAYERS },
  { key: 'ps4', name: 'PS4', label: 'PS4', icon: 'gamepad', modes: PLAYERS },
  { key: 'pc', name: 'کامپیوتر گیمینگ', label: 'کامپیوتر گیمینگ', icon: 'monitor', modes: HOURLY },
  { key: 'vr', name: 'واقعیت مجازی', label: 'واقعیت مجازی', icon: 'vr', modes: HOURLY },
  { key: 'billiard', name: 'بیلیارد', label: 'بیلیارد', icon: 'billiard', modes: HOURLY },
  { key: 'foosball', name: 'فوتبال دستی', label: 'فوتبال دستی', icon: 'foosball', modes: HOURLY },
  {
    key: 'racing',
    name: 'شبیه‌ساز رانندگی',
    label: 'شبیه‌ساز رانندگی',
    icon: 'racing',
    modes: HOURLY
  },
  { key: 'other', name: '', label: 'سایر', icon: 'trophy', modes: HOURLY }
] as const;

export type PresetKey = (typeof PRESETS)[number]['key'];

export const MIN_COUNT = 1;
export const MAX_COUNT = 50;
const CHIP_LIMIT = 12;

/** Where a new type's creation stopped: the saved type and the stations already made. */
export interface Creation {
  typeId: number;
  firstNumber: number;
  made: number;
}

export interface TypeEditor {
  record: StationTypeRecord;
  startText: string;
  endText: string;
  rental: boolean;
  countText: string;
  preset: PresetKey | null;
  attempted: boolean;
  creation: Creation | null;
}

const emptyMode = (name = ''): TariffModeRecord => ({
  id: null,
  name,
  hourlyPrice: 0,
  specialHourlyPrice: 0
});

export function presetRecord(key: PresetKey): StationTypeRecord {
  const p = PRESETS.find((x) => x.key === key) ?? PRESETS[0];
  return {
    id: null,
    name: p.name,
    icon: p.icon,
    specialEnabled: false,
    specialStartMinute: 1080,
    specialEndMinute: 0,
    modes: p.modes.map((n) => emptyMode(n)),
    rentalDailyPrice: 0,
    stationCount: 0
  };
}

export function newTypeEditor(): TypeEditor {
  return {
    record: presetRecord('ps5'),
    startText: '18:00',
    endText: '00:00',
    rental: false,
    countText: '1',
    preset: 'ps5',
    attempted: false,
    creation: null
  };
}

export function editTypeEditor(type: StationTypeRecord): TypeEditor {
  const record: StationTypeRecord = { ...type, modes: type.modes.map((m) => ({ ...m })) };
  return {
    record,
    startText: formatMinuteOfDay(type.specialStartMinute),
    endText: formatMinuteOfDay(type.specialEndMinute),
    rental: type.rentalDailyPrice > 0,
    countText: '1',
    preset: null,
    attempted: false,
    creation: null
  };
}

/**
 * The chosen preset's name, icon and rows, keeping the special-hours switch and the rental
 * price; typed prices follow row by row when the row count stays and any price was typed.
 */
export function choosePreset(record: StationTypeRecord, key: PresetKey): StationTypeRecord {
  const next = presetRecord(key);
  next.specialEnabled = record.specialEnabled;
  next.specialStartMinute = record.specialStartMinute;
  next.specialEndMinute = record.specialEndMinute;
  next.rentalDailyPrice = record.rentalDailyPrice;
  const carry =
    record.modes.length === next.modes.length && record.modes.some((m) => m.hourlyPrice > 0);
  if (carry) {
    next.modes.forEach((m, i) => {
      m.hourlyPrice = record.modes[i].hourlyPrice;
      m.specialHourlyPrice = record.modes[i].specialHourlyPrice;
    });
  }
  return next;
}

/** The station count a text asks for, kept within 1..50; anything unreadable is 1. */
export function readCount(text: string): number {
  const t = String(text ?? '').trim();
  if (!/^[0-9]+$/.test(t)) return MIN_COUNT;
  return Math.min(MAX_COUNT, Math.max(MIN_COUNT, Number(t)));
}

export function stepCount(text: string, delta: number): string {
  return String(Math.min(MAX_COUNT, Math.max(MIN_COUNT, readCount(text) + delta)));
}

export const addMode = (record: StationTypeRecord): StationTypeRecord => ({
  ...record,
  modes: [...record.modes, emptyMode()]
});

export function removeMode(record: StationTypeRecord, index: number): StationTypeRecord {
  if (record.modes.length <= 1) return record;
  return { ...record, modes: record.modes.filter((_, i) => i !== index) };
}

export const PROBLEMS = {
  name: 'نام را بنویسید',
  modeName: 'هر ردیف قیمت یک عنوان لازم دارد',
  hourly: 'قیمت هر ساعت را برای همه ردیف‌ها وارد کنید',
  times: 'ساعت شروع و پایان ساعات ویژه را انتخاب کنید',
  special: 'قیمت ساعات ویژه را برای همه ردیف‌ها وارد کنید',
  rental: 'قیمت کرایه 24 ساعت را وارد کنید'
} as const;

export type ProblemKey = keyof typeof PROBLEMS;

export function typeProblems(e: TypeEditor): ProblemKey[] {
  const r = e.record;
  const out: ProblemKey[] = [];
  if (r.name.trim() === '') out.push('name');
  if (r.modes.some((m) => m.name.trim() === '')) out.push('modeName');
  if (r.modes.some((m) => m.hourlyPrice <= 0)) out.push('hourly');
  if (r.specialEnabled) {
    if (parseMinuteOfDay(e.startText) === null || parseMinuteOfDay(e.endText) === null)
      out.push('times');
    if (r.modes.some((m) => m.specialHourlyPrice <= 0)) out.push('special');
  }
  if (e.rental && r.rentalDailyPrice <= 0) out.push('rental');
  return out;
}

/** The record as sent; a type already saved by a failed creation goes again under its id. */
export function typeSaveInput(e: TypeEditor): StationTypeRecord {
  const r = e.record;
  return {
    ...r,
    id: e.creation ? e.creation.typeId : r.id,
    name: r.name.trim(),
    specialStartMinute: parseMinuteOfDay(e.startText) ?? 0,
    specialEndMinute: parseMinuteOfDay(e.endText) ?? 0,
    modes: r.modes.map((m) => ({
      ...m,
      specialHourlyPrice: r.specialEnabled ? m.specialHourlyPrice : m.hourlyPrice
    })),
    rentalDailyPrice: e.rental ? r.rentalDailyPrice : 0
  };
}

/** Names of the stations a new type makes: "PS5 1" … "PS5 n", or the name alone for one. */
export function plannedStationNames(name: string, count: number): string[] {
  const base = name.trim();
  if (count <= 1) return [base];
  return Array.from({ length: count }, (_, i) => `${base} ${i + 1}`);
}

export function stationChips(name: string, count: number): { chips: string[]; more: string } {
  const names = plannedStationNames(name.trim() === '' ? '…' : name, count);
  const rest = names.length - CHIP_LIMIT;
  return {
    chips: names.slice(0, CHIP_LIMIT),
    more: rest > 0 ? `و ${rest} ایستگاه دیگر` : ''
  };
}

/** The stations still to make, from where an earlier attempt stopped. */
export function remainingStations(
  name: string,
  count: number,
  typeId: number,
  firstNumber: number,
  made: number
): StationRecord[] {
  return plannedStationNames(name, count)
    .map((n, i) => ({
      id: null,
      number: firstNumber + i,
      name: n,
      stationTypeId: typeId,
      rentalDailyPrice: null
    }))
    .slice(made);
}

export function previewLines(e: TypeEditor): string[] {
  const r = e.record;
  const lines: string[] = [];
  const first = r.modes[0];
  if (first && first.hourlyPrice > 0) {
    const label = first.name.trim() === '' ? 'بازی' : first.name;
    lines.push(`2 ساعت ${label}: ${formatNumber(first.hourlyPrice * 2)} تومان`);
  }
  if (r.specialEnabled) lines.push(`ساعات ویژه هر روز از ${e.startText} تا ${e.endText}`);
  if (e.rental && r.rentalDailyPrice > 0)
    lines.push(`کرایه بیرون: ${formatNumber(r.rentalDailyPrice)} تومان هر 24 ساعت`);
  return lines;
}

export const createdToast = (name: string, count: number) =>
  `«${name.trim()}» با ${count} ایستگاه اضافه شد`;

// --- stations of a type ---

export function stationsOfType<S extends StationRecord>(stations: S[], typeId: number | null): S[] {
  return stations.filter((s) => s.stationTypeId === typeId).sort((a, b) => a.number - b.number);
}

export function nextStationNumber(stations: StationRecord[], typeId: number | null): number {
  let top = 0;
  for (const s of stations) if (s.stationTypeId === typeId && s.number > top) top = s.number;
  return top + 1;
}

/** One more station from a type's card: numbered after the highest, named by the count. */
export function addedStation(type: StationTypeRecord, stations: StationRecord[]): StationRecord {
  const own = stationsOfType(stations, type.id);
  return {
    id: null,
    number: nextStationNumber(stations, type.id),
    name: `${type.name} ${own.length + 1}`,
    stationTypeId: type.id as number,
    rentalDailyPrice: null
  };
}

/** The toast of a station added from its type's card: its name and the number it got. */
export const addedStationToast = (s: Pick<StationRecord, 'name' | 'number'>) =>
  `ایستگاه «${s.name}» با شماره ${s.number} اضافه شد`;

export const specialWindow = (
  t: Pick<StationTypeRecord, 'specialStartMinute' | 'specialEndMinute'>
) => `${formatMinuteOfDay(t.specialStartMinute)}–${formatMinuteOfDay(t.specialEndMinute)}`;

// --- station editor ---

export interface StationEditor {
  record: StationRecord;
  numberText: string;
  ownPrice: number;
}

export function openStationEditor(s: StationRecord): StationEditor {
  return { record: { ...s }, numberText: String(s.number), ownPrice: s.rentalDailyPrice ?? 0 };
}

export function stationSaveInput(e: StationEditor, types: StationTypeRecord[]): StationRecord {
  const t = String(e.numberText ?? '').trim();
  const typeName = types.find((x) => x.id === e.record.stationTypeId)?.name ?? '';
  const name = e.record.name.trim();
  return {
    ...e.record,
    number: /^[0-9]+$/.test(t) ? Number(t) : 0,
    name: name === '' ? typeName : name,
    rentalDailyPrice: e.ownPrice > 0 ? e.ownPrice : null
  };
}

export function rentalHint(ownPrice: number, typePrice: number): string {
  if (ownPrice > 0) return 'قیمت همین دستگاه؛ برای کرایه دادن آن استفاده می‌شود.';
  if (typePrice > 0)
    return `خالی بگذارید تا قیمت نوع (${formatNumber(typePrice)} تومان) استفاده شود.`;
  return 'خالی = این دستگاه کرایه بیرون داده نمی‌شود.';
}

// --- time picker ---

const pad2 = (n: number) => String(n).padStart(2, '0');

export function timeParts(text: string): { hour: number; minute: number } | null {
  const m = parseMinuteOfDay(text);
  return m === null ? null : { hour: Math.floor(m / 60), minute: m % 60 };
}

export function pickHour(text: string, hour: number): string {
  return `${pad2(hour)}:${pad2(timeParts(text)?.minute ?? 0)}`;
}

export function pickMinute(text: string, minute: number): string {
  return `${pad2(timeParts(text)?.hour ?? 0)}:${pad2(minute)}`;
}

export const timeLabel = (text: string) => (timeParts(text) === null ? '--:--' : text.trim());
