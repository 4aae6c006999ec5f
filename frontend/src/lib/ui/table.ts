import { formatNumber } from '$lib/format';

export interface Column<T> {
  id: string;
  header: string;
  /** The cell's text; without it the row's field named `id` is shown. */
  cell?: (row: T) => string;
  /** Figures: data font, left aligned; a number field is grouped with formatNumber. */
  numeric?: boolean;
  class?: string;
}

export function cellText<T>(row: T, column: Column<T>): string {
  if (column.cell) return column.cell(row);
  const v = (row as Record<string, unknown>)[column.id];
  if (v === null || v === undefined) return '';
  if (typeof v === 'number' && column.numeric) return formatNumber(v);
  return String(v);
}
