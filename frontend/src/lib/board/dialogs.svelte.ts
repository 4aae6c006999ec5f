// Which of the board's dialogs is open. The data always comes from the board store; the
// page keeps only the choice, and closing a dialog clears it.
import type { LiveStation } from './model';

export interface SettleChoice {
  billId: number;
  /** "تسویه — " and the station's name. */
  title: string;
}

export function createBoardDialogs() {
  let start = $state<LiveStation | null>(null);
  let stationId = $state<number | null>(null);
  let settle = $state<SettleChoice | null>(null);
  let sale = $state(false);
  return {
    /** The start dialog's station (a station without an open bill). */
    get start() {
      return start;
    },
    /** The station dialog's station id (a station with an open bill). */
    get stationId() {
      return stationId;
    },
    get settle() {
      return settle;
    },
    get sale() {
      return sale;
    },
    openStart: (s: LiveStation) => (start = s),
    openStation: (id: number) => (stationId = id),
    openSettle: (choice: SettleChoice) => (settle = choice),
    openSale: () => (sale = true),
    closeStart: () => (start = null),
    closeStation: () => (stationId = null),
    closeSettle: () => (settle = null),
    closeSale: () => (sale = false)
  };
}

export type BoardDialogs = ReturnType<typeof createBoardDialogs>;
