// A long folder path is cut in the middle, never at its end: the last folder's name (often
// "TallyHub Backups") is what tells one destination from another.

/** The path split before its last folder name: `head` may be cut short, `tail` stays whole. */
export function pathEnds(path: string): { head: string; tail: string } {
  const trimmed = path.replace(/[/\\]+$/, '');
  const at = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  if (at <= 0) return { head: '', tail: path };
  return { head: path.slice(0, at), tail: path.slice(at) };
}
