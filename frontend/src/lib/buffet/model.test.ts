import { describe, expect, it } from 'vitest';
import {
  buffetSummary,
  categoryName,
  emptyTableText,
  newCategoryName,
  openProductForm,
  openStockForm,
  productSaveInput,
  purchasedToast,
  readQuantity,
  stockTitle,
  stockTone,
  visibleProducts,
  type ProductRecord
} from './model';

const product = (
  code: number,
  name: string,
  patch: Partial<ProductRecord> = {}
): ProductRecord => ({
  id: code,
  code,
  name,
  categoryId: null,
  costPrice: 10000,
  salePrice: 15000,
  stock: 10,
  note: '',
  soldQuantity: 0,
  profit: 0,
  ...patch
});

const drinks = [
  product(12, 'Coke', { categoryId: 1, stock: -2, profit: 4000 }),
  product(120, 'چیپس', { categoryId: 2, stock: 3, costPrice: 20000 }),
  product(7, 'Pack 12', { categoryId: null, stock: 0 }),
  product(130, 'آب معدنی', { categoryId: 1, stock: 6, costPrice: 5000, profit: 1500 })
];

describe('summary and table', () => {
  it('counts a negative stock as none in the stock and its value', () => {
    expect(buffetSummary(drinks)).toEqual({
      variety: 4,
      stock: 9n,
      stockValue: BigInt(3 * 20000 + 6 * 5000),
      profit: 5500n
    });
  });

  it('keeps sums past 2^53 exact', () => {
    // Ten products at the bound and one small one: in floating point the small one is lost.
    const list = Array.from({ length: 10 }, (_, i) =>
      product(i + 1, 'x', { stock: 999_999_999_999_999, costPrice: 1e15, profit: 1e15 - 1 })
    );
    list.push(product(11, 'y', { stock: 1, costPrice: 3, profit: 1 }));
    expect(buffetSummary(list)).toMatchObject({
      stock: 9_999_999_999_999_991n,
      stockValue: 9_999_999_999_999_990_000_000_000_000_003n,
      profit: 9_999_999_999_999_991n
    });
  });

  it('adds a missing profit as nothing', () => {
    const noProfit = { ...product(1, 'x'), profit: undefined as unknown as number };
    expect(buffetSummary([noProfit, product(2, 'y', { profit: 100 })]).profit).toBe(100n);
  });

  it.each([
    ['12', null, [12, 7]],
    ['  COKE ', null, [12]],
    ['', 1, [12, 130]],
    ['12', 1, [12]],
    ['', 2, [120]],
    ['13', null, []],
    ['چیپس', 2, [120]]
  ])('search %j in category %s shows %j', (q, cat, codes) =>
    expect(visibleProducts(drinks, q, cat).map((p) => p.code)).toEqual(codes)
  );

  it.each([
    [-2, 'out'],
    [0, 'out'],
    [1, 'low'],
    [5, 'low'],
    [6, 'ok']
  ])('stock %i is %s', (s, tone) => expect(stockTone(s)).toBe(tone));

  it.each([
    [1, 'نوشیدنی'],
    [null, '—'],
    [9, '—']
  ])('category %s shows %j', (id, name) =>
    expect(categoryName(product(1, 'x', { categoryId: id }), [{ id: 1, name: 'نوشیدنی' }])).toBe(
      name
    )
  );

  it.each([
    [0, 'هنوز کالایی تعریف نشده است. «کالای جدید» را بزنید.'],
    [4, 'کالایی با این جستجو پیدا نشد.']
  ])('empty table with %i products', (n, text) => expect(emptyTableText(n)).toBe(text));
});

describe('product form', () => {
  it('a new product takes the first category, or none', () => {
    expect(
      openProductForm(null, [
        { id: 4, name: 'a' },
        { id: 2, name: 'b' }
      ]).record.categoryId
    ).toBe(4);
    expect(openProductForm(null, []).record.categoryId).toBeNull();
  });

  it.each([
    ['new, code and stock typed', null, '15', '12', { id: null, code: 15, stock: 12 }],
    ['new, both empty', null, '', '', { id: null, code: 0, stock: 0 }],
    [
      'edit, code cleared keeps the listed stock',
      product(120, 'چیپس', { stock: 3 }),
      '',
      '',
      { id: 120, code: 0, stock: 3 }
    ],
    ['a minus sign is dropped', null, '-5', '-3', { code: 5, stock: 3 }]
  ])('%s', (_, listed, codeText, stockText, sent) => {
    const f = { ...openProductForm(listed, []), codeText, stockText };
    expect(productSaveInput(f)).toMatchObject(sent);
  });

  it('opens an edit with its code and no opening stock', () => {
    const f = openProductForm(product(120, 'چیپس', { stock: 3 }), []);
    expect([f.codeText, f.stockText]).toEqual(['120', '']);
  });
});

describe('stock dialog', () => {
  const chips = product(120, 'چیپس', { stock: 3, costPrice: 20000 });

  it.each([
    ['purchase', '', 20000, 'خرید — چیپس'],
    ['count', '3', 20000, 'شمارش موجودی — چیپس']
  ] as const)('%s opens with %j at %i titled %j', (mode, text, cost, title) => {
    const f = openStockForm(chips, mode);
    expect([f.quantityText, f.unitCost, stockTitle(mode, chips.name)]).toEqual([text, cost, title]);
  });

  it.each([
    ['', 0],
    ['12', 12],
    ['-4', 4],
    ['1,200', 1200]
  ])('count %j reads as %i', (text, n) => expect(readQuantity(text)).toBe(n));

  it('tells how many were bought', () =>
    expect(purchasedToast(10, 'چیپس')).toBe('10 عدد چیپس به موجودی اضافه شد'));

  it.each([
    ['  ', null],
    ['', null],
    [' نوشیدنی ', ' نوشیدنی ']
  ])('category text %j adds %j', (text, name) => expect(newCategoryName(text)).toBe(name));
});
