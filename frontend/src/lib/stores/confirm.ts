// One pending confirm request at a time; the application layout's host shows it.
import { writable, get } from 'svelte/store';

export interface ConfirmRequest {
  title: string;
  description?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  destructive?: boolean;
  /** What is asked cannot be done: the question says why and offers closing only. */
  refusal?: boolean;
}

export interface PendingConfirm extends ConfirmRequest {
  resolve: (value: boolean) => void;
}

export const confirmRequest = writable<PendingConfirm | null>(null);

export function confirmAction(request: ConfirmRequest | string): Promise<boolean> {
  resolveConfirm(false);
  const req = typeof request === 'string' ? { title: request } : request;
  return new Promise<boolean>((resolve) => confirmRequest.set({ ...req, resolve }));
}

export function resolveConfirm(value: boolean): void {
  const pending = get(confirmRequest);
  if (!pending) return;
  confirmRequest.set(null);
  pending.resolve(value);
}
