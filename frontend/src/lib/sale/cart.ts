// The item picker's catalogue entries and cart, with the stock of the last catalogue load as
// the limit; the program checks stock again when the items are added.
import type { CategoryRecord, ProductRecord, ServiceRecord } from './types';

export interface CartLine {
  kind: 'product' | 'service';
  refId: number;
  name: string;
  unitPrice: number;
  quantity: number;
}

export interface CatalogEntry {
  kind: 'product' | 'service';
  refId: number;
  name: string;
  code: number | null;
  price: number;
  /** null for a service, which has no stock. */
  stock: number | null;
}

/** 'all', 'services' or a category id. */
export type CategoryChoice = 'all' | 'services' | number;

export function catalogEntries(
  products: ProductRecord[],
  services: ServiceRecord[],
  category: CategoryChoice
): CatalogEntry[] {
  const fromProducts = products
    .filter((p) => p.id != null && (typeof category !== 'number' || p.categoryId === category))
    .map((p): CatalogEntry => ({
      kind: 'product',
      refId: p.id as number,
      name: p.name,
      code: p.code,
      price: p.salePrice,
      stock: p.stock
    }));
  const fromServices = services
    .filter((s) => s.id != null)
    .map((s): CatalogEntry => ({
      kind: 'service',
      refId: s.id as number,
      name: s.name,
      code: null,
      price: s.price,
      stock: null
    }));
  if (category === 'all') return [...fromProducts, ...fromServices];
  if (category === 'services') return fromServices;
  return fromProducts;
}

export function categoryChoices(categories: CategoryRecord[]) {
  return [
    { value: 'all' as CategoryChoice, label: 'همه' },
    ...categories
      .filter((c) => c.id != null)
      .map((c) => ({ value: c.id as CategoryChoice, label: c.name })),
    { value: 'services' as CategoryChoice, label: 'خدمات ویژه' }
  ];
}

/**
 * How many tiles a line of the picker holds at a width: as many as fit at least 8.5rem wide,
 * 0.5rem apart (the grid's own rule), and never fewer than one.
 */
export function tilesPerLine(width: number, rem: number): number {
  return Math.max(1, Math.floor((width + 0.5 * rem) / (9 * rem)));
}

/** The picker's search over one catalogue: each name lower-cased once per load. */
export function entrySearch(entries: CatalogEntry[]): (query: string) => CatalogEntry[] {
  const names = entries.map((e) => e.name.toLowerCase());
  const codes = entries.map((e) => String(e.code ?? ''));
  return (query) => {
    const q = query.trim().toLowerCase();
    if (q === '') return entries;
    return entries.filter((_, i) => names[i].includes(q) || codes[i] === q);
  };
}

export function searchEntries(entries: CatalogEntry[], query: string): CatalogEntry[] {
  return entrySearch(entries)(query);
}

const sameLine = (a: { kind: string; refId: number }, b: { kind: string; refId: number }) =>
  a.kind === b.kind && a.refId === b.refId;

export function inCart(cart: CartLine[], entry: { kind: string; refId: number }): number {
  return cart.find((l) => sameLine(l, entry))?.quantity ?? 0;
}

/** Out of stock, or all of it already in the cart. */
export function entryBlocked(cart: CartLine[], entry: CatalogEntry): 'out' | 'full' | null {
  if (entry.stock === null) return null;
  if (entry.stock <= 0) return 'out';
  return inCart(cart, entry) >= entry.stock ? 'full' : null;
}

/** The cart with one more of the entry, or unchanged when its stock is used up. */
export function addEntry(cart: CartLine[], entry: CatalogEntry): CartLine[] {
  if (entryBlocked(cart, entry)) return cart;
  if (cart.some((l) => sameLine(l, entry))) {
    return cart.map((l) => (sameLine(l, entry) ? { ...l, quantity: l.quantity + 1 } : l));
  }
  return [
    ...cart,
    { kind: entry.kind, refId: entry.refId, name: entry.name, unitPrice: entry.price, quantity: 1 }
  ];
}

/** +1 up to the stock limit (null: none); −1 at quantity 1 removes the line. */
export function changeLine(
  cart: CartLine[],
  index: number,
  delta: 1 | -1,
  limit: number | null
): CartLine[] {
  const line = cart[index];
  if (!line) return cart;
  if (delta > 0 && limit !== null && line.quantity >= limit) return cart;
  if (delta < 0 && line.quantity <= 1) return cart.filter((_, i) => i !== index);
  return cart.map((l, i) => (i === index ? { ...l, quantity: l.quantity + delta } : l));
}

export function cartSum(cart: CartLine[]): number {
  return cart.reduce((s, l) => s + l.unitPrice * l.quantity, 0);
}

export function itemInputs(cart: CartLine[]) {
  return cart.map((l) => ({ kind: l.kind, refId: l.refId, quantity: l.quantity }));
}
