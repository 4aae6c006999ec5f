// The venue's lists kept in memory for every page; each reloads after a change that can
// concern it (a pause touches none of them).
import { onMount } from 'svelte';
import { writable, type Writable } from 'svelte/store';
import {
  getDataVersion,
  isDesktopShell,
  listCustomers,
  listProductCategories,
  listProducts,
  listServices,
  listStationTypes,
  type Customer,
  type DataKind,
  type Product,
  type ProductCategory,
  type Service,
  type StationType
} from '$lib/commands';
import { errorText, onDataRefused, onGameDataChanged } from '$lib/commands/invoke';

export const customers = writable<Customer[]>([]);
export const products = writable<Product[]>([]);
export const productCategories = writable<ProductCategory[]>([]);
export const services = writable<Service[]>([]);
export const stationTypes = writable<StationType[]>([]);

/**
 * Whether a list has been read, and why its last reading failed (empty when it did not). A
 * list that was never read is not an empty venue: a page draws no count and no "nothing yet"
 * from it, and a failed one shows the program's sentence with a retry.
 */
export interface ListState {
  loaded: boolean;
  error: string;
}
const listState = () => writable<ListState>({ loaded: false, error: '' });
export const customersState = listState();
export const productsState = listState();
export const productCategoriesState = listState();
export const servicesState = listState();
export const stationTypesState = listState();

/**
 * Whether the rows of a list can be drawn as the venue's: rows in hand (read earlier, or given),
 * or a list read and not failed since. An empty list whose last reading failed is not shown as
 * "nothing yet": the venue may have rows the program could not read.
 */
export const listReady = (state: ListState, rows: readonly unknown[]) =>
  rows.length > 0 || (state.loaded && !state.error);

/** Whether two replies of the program hold the same values (plain JSON data only). */
export function sameData(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameData(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  const keys = Object.keys(x);
  if (keys.length !== Object.keys(y).length) return false;
  for (const k of keys) if (!(k in y) || !sameData(x[k], y[k])) return false;
  return true;
}

/**
 * One list's reload. A call while a reload is in flight does not merely join it: the list it
 * fetches may predate the change that caused the call, so one more reload follows when the
 * flight ends (further calls meanwhile share that one). A failure keeps the list as it was, and
 * so does a reply equal to it: every page showing the list would otherwise draw it again.
 * Nothing is fetched while the data's version is the one the list was read at: a page opening
 * asks again for a list that changes only now and then (and 5 000 members are megabytes), while
 * a change made beside the program, by the command-line tool, still moves the version. The
 * version is read before the list, so a commit between the two only costs one more reload.
 */
function reloader<T>(load: () => Promise<T[]>, store: Writable<T[]>, state: Writable<ListState>) {
  let inFlight: Promise<void> | null = null;
  let queued: Promise<void> | null = null;
  let current: T[] | null = null;
  let readAt: string | null = null;
  const reload = (): Promise<void> => {
    if (inFlight) {
      queued ??= inFlight.then(() => {
        queued = null;
        return reload();
      });
      return queued;
    }
    const flight = (async () => {
      const version = await getDataVersion().catch(() => null);
      // The list in hand is still the file's: an earlier failure no longer stands.
      if (current && version !== null && version === readAt) return;
      const list = await load();
      readAt = version;
      if (current && sameData(current, list)) return;
      current = list;
      store.set(list);
    })().then(
      () => state.set({ loaded: true, error: '' }),
      (e: unknown) => state.update((s) => ({ loaded: s.loaded, error: errorText(e) }))
    );
    inFlight = flight.finally(() => {
      inFlight = null;
    });
    return inFlight;
  };
  return reload;
}

// Each list with the kinds of change that can alter it.
const LISTS: { kind: DataKind; reload: () => Promise<void> }[] = [
  { kind: 'customers', reload: reloader(listCustomers, customers, customersState) },
  { kind: 'products', reload: reloader(listProducts, products, productsState) },
  {
    kind: 'productCategories',
    reload: reloader(listProductCategories, productCategories, productCategoriesState)
  },
  { kind: 'services', reload: reloader(listServices, services, servicesState) },
  { kind: 'stationTypes', reload: reloader(listStationTypes, stationTypes, stationTypesState) }
];

/** Reloads the lists a change of `kinds` can concern; all five without kinds. */
export function reloadCatalogs(kinds?: readonly DataKind[]): Promise<void> {
  if (!isDesktopShell()) return Promise.resolve();
  const due = LISTS.filter((l) => !kinds || kinds.includes(l.kind));
  return Promise.all(due.map((l) => l.reload())).then(() => {});
}

let listening = false;

export function startCatalogStores(): Promise<void> {
  if (!listening) {
    listening = true;
    for (const list of LISTS) {
      onGameDataChanged(() => void list.reload(), [list.kind]);
      onDataRefused(() => void list.reload(), [list.kind]);
    }
  }
  return reloadCatalogs();
}

/**
 * For a picker or dialog that offers these lists: each time it shows, the lists are read again
 * where the data moved since (a member added or a tariff changed beside the program), through
 * the same version check the pages use. Call during the component's set-up.
 */
export function readCatalogsOnShow(kinds: readonly DataKind[]): void {
  onMount(() => void reloadCatalogs(kinds));
}

export function customerLabel(c: Pick<Customer, 'firstName' | 'lastName' | 'code'>): string {
  return `${`${c.firstName ?? ''} ${c.lastName ?? ''}`.trim()} (${c.code})`;
}

/**
 * The catalogue search over one list: each customer's search text is made once, when the list
 * is loaded, so a keystroke only compares. An empty query answers the list itself.
 */
export function customerSearch<T extends Customer>(list: T[]): (query: string) => T[] {
  const codes = list.map((c) => String(c.code));
  const names = list.map((c) => `${c.firstName ?? ''} ${c.lastName ?? ''}`.toLowerCase());
  const phones = list.map((c) => c.phone ?? '');
  return (query) => {
    const q = (query ?? '').trim().toLowerCase();
    if (q === '') return list;
    const found: T[] = [];
    for (let i = 0; i < list.length; i++) {
      const code = codes[i];
      if (code === q || names[i].includes(q) || phones[i].includes(q) || code.startsWith(q))
        found.push(list[i]);
    }
    return found;
  };
}

export function searchCustomers<T extends Customer>(list: T[], query: string): T[] {
  return customerSearch(list)(query);
}
