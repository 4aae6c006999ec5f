// The station dialog's actions, each through the shared action helper; one busy flag for all,
// so no button sends while another call is on its way.
import { createAction, type Action } from '$lib/ui';
import {
  addSessionItems,
  addSessionPayment,
  cancelSession,
  changeSessionMode,
  pauseSession,
  removeSessionItem,
  removeSessionPayment,
  resumeSession,
  transferSession,
  updateSessionDetails,
  type PaymentMethod,
  type SessionDetails
} from '$lib/commands';
import { itemInputs, type CartLine } from '$lib/sale/cart';

export interface StationActionHooks {
  /** After a transfer or a cancellation attempt. */
  close: () => void;
  /** After adding items, whatever the outcome. */
  itemsSent: () => void;
  /** After recording a prepayment, whatever the outcome. */
  paymentSent: () => void;
}

export function createStationActions(hooks: StationActionHooks) {
  const always = (fn: () => void) => ({ onSuccess: fn, onError: fn });
  const actions = {
    removeItem: createAction((itemId: number) => removeSessionItem(itemId)),
    removePayment: createAction((paymentId: number) => removeSessionPayment(paymentId)),
    addPayment: createAction(
      (sessionId: number, method: PaymentMethod, amount: number) =>
        addSessionPayment(sessionId, { method, amount }),
      { success: 'پرداخت ثبت شد', ...always(hooks.paymentSent) }
    ),
    addItems: createAction(
      (sessionId: number, cart: CartLine[]) => addSessionItems(sessionId, itemInputs(cart)),
      { success: 'اقلام به صورت‌حساب اضافه شد', ...always(hooks.itemsSent) }
    ),
    changeMode: createAction(
      async (sessionId: number, modeId: number, name: string) => {
        await changeSessionMode(sessionId, modeId);
        return name;
      },
      { success: (name) => `تعرفه به «${name}» تغییر کرد` }
    ),
    save: createAction(
      (sessionId: number, details: SessionDetails) => updateSessionDetails(sessionId, details),
      { success: 'تغییرات ذخیره شد' }
    ),
    extend: createAction(
      async (sessionId: number, details: SessionDetails, toast: string) => {
        await updateSessionDetails(sessionId, details);
        return toast;
      },
      { success: (toast) => toast }
    ),
    transfer: createAction(
      (sessionId: number, stationId: number, modeId: number) =>
        transferSession(sessionId, stationId, modeId),
      { success: 'صورت‌حساب منتقل شد', ...always(hooks.close) }
    ),
    cancel: createAction((sessionId: number) => cancelSession(sessionId), {
      success: 'صورت‌حساب لغو شد',
      ...always(hooks.close)
    }),
    pause: createAction((sessionId: number) => pauseSession(sessionId), {
      success: 'زمان بازی متوقف شد'
    }),
    resume: createAction((sessionId: number) => resumeSession(sessionId), {
      success: 'بازی ادامه یافت'
    }),
    resumeRental: createAction((sessionId: number) => resumeSession(sessionId), {
      success: 'کرایه دوباره بیرون است'
    })
  };
  const all = Object.values(actions) as Action<never[], unknown>[];
  return {
    ...actions,
    get busy() {
      return all.some((a) => a.busy);
    }
  };
}

export type StationActions = ReturnType<typeof createStationActions>;
