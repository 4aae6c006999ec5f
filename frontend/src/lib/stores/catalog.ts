// The venue's lists kept in memory for every page, reloaded after every data change.
import { writable } from 'svelte/store';
import {
  isDesktopShell,
  listCustomers,
  listProductCategories,
  listProducts,
  listServices,
  listStationTypes,
  type Customer,
  type Product,
  type ProductCategory,
  type Service,
  type StationType
} from '$lib/commands';
import { onGameDataChanged } from '$lib/commands/invoke';

export const customers = writable<Customer[]>([]);
export const products = writable<Product[]>([]);
export const productCategories = writable<ProductCategory[]>([]);
export const services = writable<Service[]>([]);
export const stationTypes = writable<StationType[]>([]);

let inFlight: Promise<void> | null = null;
let queued: Promise<void> | null = null;

function runReload(): Promise<void> {
  const fill = <T>(load: () => Promise<T[]>, store: { set(v: T[]): void }) =>
    load().then((list) => store.set(list));
  // The first failure ends the reload; the other lists still land when they arrive.
  return Promise.all([
    fill(listCustomers, customers),
    fill(listProducts, products),
    fill(listProductCategories, productCategories),
    fill(listServices, services),
    fill(listStationTypes, stationTypes)
  ]).then(
    () => {},
    () => {}
  );
}

/**
 * Reloads all five lists. A call while a reload is in flight does not merely join it:
 * the lists it fetches may predate the change that caused the call, so one more reload
 * follows when the flight ends (further calls meanwhile share that one).
 */
export function reloadCatalogs(): Promise<void> {
  if (!isDesktopShell()) return Promise.resolve();
  if (inFlight) {
    queued ??= inFlight.then(() => {
      queued = null;
      return reloadCatalogs();
    });
    return queued;
  }
  const flight = runReload().finally(() => {
    if (inFlight === flight) inFlight = null;
  });
  inFlight = flight;
  return flight;
}

let listening = false;

export function startCatalogStores(): Promise<void> {
  if (!listening) {
    listening = true;
    onGameDataChanged(() => void reloadCatalogs());
  }
  return reloadCatalogs();
}

export function customerLabel(c: Pick<Customer, 'firstName' | 'lastName' | 'code'>): string {
  return `${`${c.firstName ?? ''} ${c.lastName ?? ''}`.trim()} (${c.code})`;
}

export function searchCustomers<T extends Customer>(list: T[], query: string): T[] {
  const q = (query ?? '').trim().toLowerCase();
  if (q === '') return list;
  return list.filter((c) => {
    const code = String(c.code);
    const name = `${c.firstName ?? ''} ${c.lastName ?? ''}`.toLowerCase();
    return code === q || name.includes(q) || (c.phone ?? '').includes(q) || code.startsWith(q);
  });
}
