// One view of the reports page and the period it shows. Only one request is in flight per view:
// steps taken meanwhile only move the period wanted, and when the reply lands the view asks
// again for the last period wanted, if it is another. A reply is shown only while its period is
// still the one wanted, so the figures of one period never stand under another's label.

export type PeriodStatus = 'loading' | 'ready' | 'failed';

/** What a view shows: the value of the period wanted, or why there is none yet. */
export type PeriodView<K, T> =
  | { key: K; status: 'ready'; value: T }
  | { key: K; status: 'loading'; value: null }
  /** `error`: the program's sentence, shown in place of the figures. */
  | { key: K; status: 'failed'; value: null; error: string };

const textOf = (e: unknown) =>
  typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);

export interface LatestOptions<K, T> {
  load: (key: K) => Promise<T>;
  /** Called each time what the view shows changes. */
  show: (view: PeriodView<K, T>) => void;
  /** A failed request of the period still wanted; `kept`: its figures already shown stay. */
  fail: (error: unknown, kept: boolean) => void;
  same?: (a: K, b: K) => boolean;
}

export interface Latest<K> {
  /** Shows the period `key`: its figures once they arrive, a loading state until then. */
  want(key: K): void;
  /** Reads the period wanted again (its data changed); its figures stay until the new ones land. */
  refresh(): void;
}

export function latestOf<K, T>({
  load,
  show,
  fail,
  same = Object.is
}: LatestOptions<K, T>): Latest<K> {
  let wanted: { key: K } | null = null;
  let shown: PeriodView<K, T> | null = null;
  let flight: { key: K } | null = null;
  // The data changed while a request was in flight: its reply may already be old.
  let again = false;

  const publish = (view: PeriodView<K, T>) => {
    shown = view;
    show(view);
  };

  function start(key: K) {
    flight = { key };
    again = false;
    load(key).then(
      (value) => settle(key, { value }),
      (error: unknown) => settle(key, { error })
    );
  }

  function settle(key: K, outcome: { value: T } | { error: unknown }) {
    flight = null;
    const current = wanted !== null && same(wanted.key, key);
    const more = !current || again;
    if (current && 'value' in outcome) publish({ key, status: 'ready', value: outcome.value });
    if (current && 'error' in outcome && !more) {
      // A failed re-read keeps the figures of the same period already shown.
      const kept = shown?.status === 'ready' && same(shown.key, key);
      if (!kept) publish({ key, status: 'failed', value: null, error: textOf(outcome.error) });
      fail(outcome.error, kept);
    }
    if (more && wanted) start(wanted.key);
  }

  return {
    want(key) {
      if (wanted && same(wanted.key, key) && (flight || shown?.status === 'ready')) return;
      wanted = { key };
      if (!shown || !same(shown.key, key) || shown.status === 'failed')
        publish({ key, status: 'loading', value: null });
      if (!flight) start(key);
    },
    refresh() {
      if (!wanted) return;
      if (flight) again = true;
      else start(wanted.key);
    }
  };
}
