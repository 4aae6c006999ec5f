// Due expense reminders, polled every minute and after every change to expenses.
import { writable } from 'svelte/store';
import { dismissExpenseReminder, isDesktopShell, listExpenseReminders } from '$lib/commands';
import type { Expense } from '$lib/commands';
import { onGameDataChanged } from '$lib/commands/invoke';
import { addDays } from '$lib/jalali';
import { localMidnight } from '$lib/format';

export const REMINDER_POLL_MS = 60000;

export const expenseReminders = writable<Expense[]>([]);

/** A reminder shows from the day before its date: the window ends two midnights ahead. */
export function reminderUntil(now: Date = new Date()): number {
  return localMidnight(addDays(now, 2));
}

async function loadReminders(): Promise<void> {
  try {
    const list = await listExpenseReminders(reminderUntil());
    expenseReminders.set(Array.isArray(list) ? list : []);
  } catch {
    // keep the previous list
  }
}

export function startExpenseReminders(): () => void {
  if (!isDesktopShell()) return () => {};
  void loadReminders();
  const timer = setInterval(loadReminders, REMINDER_POLL_MS);
  const stopListening = onGameDataChanged(() => void loadReminders(), ['expenses']);
  return () => {
    clearInterval(timer);
    stopListening();
  };
}

export function dismissReminder(id: number): Promise<null> {
  expenseReminders.update((list) => list.filter((e) => e.id !== id));
  return dismissExpenseReminder(id);
}
