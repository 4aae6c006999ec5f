// The buffet page's rules: summary cards, the filtered table, stock colours, the product form's
// record and the stock dialog's reading and toasts.
import type { Product, ProductCategory } from '$lib/commands';
import { parseWholeNumber } from '$lib/format';

export type ProductRecord = Product;
export type CategoryRecord = ProductCategory;

// Sums of bound-sized figures run past 2^53 (stock × cost past 10^30): they are kept exact.
export interface BuffetSummary {
  variety: number;
  stock: bigint;
  stockValue: bigint;
  profit: bigint;
}

export function buffetSummary(list: ProductRecord[]): BuffetSummary {
  let stock = 0n;
  let stockValue = 0n;
  let profit = 0n;
  for (const p of list) {
    const onHand = BigInt(Math.max(0, p.stock));
    stock += onHand;
    stockValue += onHand * BigInt(p.costPrice);
    profit += BigInt(p.profit ?? 0);
  }
  return { variety: list.length, stock, stockValue, profit };
}

/**
 * The table's search over one list, each name lower-cased once per load. A null category is
 * every category; a code matches only when it is the whole search text.
 */
export function productSearch<P extends ProductRecord>(
  list: P[]
): (search: string, categoryId: number | null) => P[] {
  const names = list.map((p) => p.name.toLowerCase());
  const codes = list.map((p) => String(p.code));
  return (search, categoryId) => {
    const q = search.trim().toLowerCase();
    if (q === '' && categoryId === null) return list;
    return list.filter((p, i) => {
      if (categoryId !== null && p.categoryId !== categoryId) return false;
      return q === '' || names[i].includes(q) || codes[i] === q;
    });
  };
}

export function visibleProducts<P extends ProductRecord>(
  list: P[],
  search: string,
  categoryId: number | null
): P[] {
  return productSearch(list)(search, categoryId);
}

export type StockTone = 'out' | 'low' | 'ok';

export const stockTone = (stock: number): StockTone =>
  stock <= 0 ? 'out' : stock <= 5 ? 'low' : 'ok';

export const STOCK_CLASS: Record<StockTone, string> = {
  out: 'font-bold text-down',
  low: 'font-bold text-warn',
  ok: ''
};

export function categoryName(p: ProductRecord, categories: CategoryRecord[]): string {
  return categories.find((c) => c.id !== null && c.id === p.categoryId)?.name ?? '—';
}

export const emptyTableText = (total: number) =>
  total > 0
    ? 'کالایی با این جستجو پیدا نشد.'
    : 'هنوز کالایی تعریف نشده است. «کالای جدید» را بزنید.';

// --- product form ---

export interface ProductForm {
  record: ProductRecord;
  codeText: string;
  stockText: string;
}

export function openProductForm(
  p: ProductRecord | null,
  categories: CategoryRecord[]
): ProductForm {
  const record: ProductRecord = p
    ? { ...p }
    : {
        id: null,
        code: 0,
        name: '',
        categoryId: categories[0]?.id ?? null,
        costPrice: 0,
        salePrice: 0,
        stock: 0,
        note: '',
        soldQuantity: 0,
        profit: 0
      };
  return {
    record,
    codeText: record.code ? String(record.code) : '',
    stockText: record.stock && record.id === null ? String(record.stock) : ''
  };
}

/** An empty code asks for an automatic one; the stock counts only for a new product. */
export function productSaveInput(f: ProductForm): ProductRecord {
  return {
    ...f.record,
    code: parseWholeNumber(f.codeText),
    stock: f.record.id === null ? parseWholeNumber(f.stockText) : f.record.stock
  };
}

// --- stock dialog ---

export type StockMode = 'purchase' | 'count';

export interface StockForm {
  product: ProductRecord;
  mode: StockMode;
  quantityText: string;
  unitCost: number;
}

export function openStockForm(product: ProductRecord, mode: StockMode): StockForm {
  return {
    product,
    mode,
    quantityText: mode === 'count' ? String(product.stock) : '',
    unitCost: product.costPrice
  };
}

export const stockTitle = (mode: StockMode, name: string) =>
  `${mode === 'purchase' ? 'خرید' : 'شمارش موجودی'} — ${name}`;

/** The typed quantity: digits only, so a minus sign is dropped and an empty field is 0. */
export const readQuantity = (text: string) => parseWholeNumber(text);

export const purchasedToast = (n: number, name: string) => `${n} عدد ${name} به موجودی اضافه شد`;

export const COUNT_NOTE = 'شمارش انبار';

/** A new category's name, or null when only blanks were typed. */
export const newCategoryName = (text: string) => (text.trim() === '' ? null : text);
