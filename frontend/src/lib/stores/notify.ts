// Notifications shown in the root layout's notification area.
import { toast as sonner } from 'svelte-sonner';

export const notify = {
  success: (text: string) => sonner.success(text, { duration: 4000 }),
  error: (text: string) => sonner.error(text, { duration: 6000 }),
  warning: (text: string) => sonner.warning(text, { duration: 5000 }),
  info: (text: string) => sonner.info(text, { duration: 4000 }),
  undo: (text: string, onUndo: () => void) =>
    sonner(text, { duration: 6000, action: { label: 'بازگردان', onClick: () => onUndo() } })
};
