// The suggestions a free-text field offers under itself as the operator types.

/** The suggestions holding the typed text (any case, blanks trimmed), all of them for none; the one already typed in full is not offered again. */
export function suggestionsFor(all: string[], typed: string): string[] {
  const t = typed.trim().toLocaleLowerCase('fa');
  if (!t) return all;
  return all.filter((s) => {
    const x = s.toLocaleLowerCase('fa');
    return x !== t && x.includes(t);
  });
}

/** The suggestion an arrow key highlights next, wrapping round; -1 for none. */
export function nextSuggestion(active: number, count: number, down: boolean): number {
  if (count <= 0) return -1;
  if (active < 0) return down ? 0 : count - 1;
  return (active + (down ? 1 : count - 1)) % count;
}
