// The one way a page submits: the busy flag spans the whole call, so a second click before
// the reply sends nothing, and a refusal shows the program's own sentence.
import { errorText } from '$lib/commands/invoke';
import { isAbortError } from '$lib/navigation';
import { notify } from '$lib/stores/notify';

export interface ActionOptions<R> {
  /** Success toast: a fixed text, or one made from the result (empty or null shows none). */
  success?: string | ((result: R) => string | null | undefined);
  onSuccess?: (result: R) => void;
  onError?: (message: string) => void;
  /** false: the caller shows `error` inline instead of an error toast. */
  toastErrors?: boolean;
}

export interface Action<A extends unknown[], R> {
  /** True from the call until its reply. */
  readonly busy: boolean;
  /** The last failure's sentence; cleared by the next run and by reset(). */
  readonly error: string | null;
  /** The result, or undefined when refused as busy, failed, or ended with its page. */
  run(...args: A): Promise<R | undefined>;
  reset(): void;
}

export function createAction<A extends unknown[], R>(
  fn: (...args: A) => Promise<R> | R,
  opts: ActionOptions<R> = {}
): Action<A, R> {
  let busy = $state(false);
  let error = $state<string | null>(null);
  // A plain flag as well: two clicks in one task both see it before any render.
  let pending = false;

  async function run(...args: A): Promise<R | undefined> {
    if (pending) return undefined;
    pending = true;
    busy = true;
    error = null;
    let result: R;
    try {
      result = await fn(...args);
    } catch (e) {
      if (isAbortError(e)) return undefined;
      const message = errorText(e);
      error = message;
      if (opts.toastErrors !== false) notify.error(message);
      opts.onError?.(message);
      return undefined;
    } finally {
      pending = false;
      busy = false;
    }
    const text = typeof opts.success === 'function' ? opts.success(result) : opts.success;
    if (text) notify.success(text);
    opts.onSuccess?.(result);
    return result;
  }

  return {
    get busy() {
      return busy;
    },
    get error() {
      return error;
    },
    run,
    reset: () => {
      error = null;
    }
  };
}
