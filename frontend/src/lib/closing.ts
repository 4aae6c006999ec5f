// Work the page still holds when its window closes: an autosave waiting out its pause. Before
// the shell closes a window or ends the program it calls `__TALLYHUB_FLUSH__` and waits for its
// promise (a few seconds at most), so what was typed a moment before still reaches the program.

type Flush = () => unknown;

const held = new Set<Flush>();

/** Runs every registered flush and settles when all have settled; a failure stops no other. */
export async function flushBeforeClose(): Promise<void> {
  await Promise.allSettled([...held].map(async (flush) => flush()));
}

/** Registers `flush` for the window's close; the returned function takes it back. */
export function flushOnClose(flush: Flush): () => void {
  held.add(flush);
  if (typeof window !== 'undefined') window.__TALLYHUB_FLUSH__ = flushBeforeClose;
  return () => held.delete(flush);
}
