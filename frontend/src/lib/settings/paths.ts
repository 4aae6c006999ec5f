// A long folder path is cut in the middle, never at its end: the last folder's name (often
// "TallyHub Backups") is what tells one destination from another.

/** The path split before its last folder name: `head` may be cut short, `tail` stays whole. */
export function pathEnds(path: string): { head: string; tail: string } {
  const trimmed = path.replace(/[/\\]+$/, '');
  const at = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  if (at <= 0) return { head: '', tail: path };
  return { head: path.slice(0, at), tail: path.slice(at) };
}

/**
 * The head as it fits where `fits` says: whole, else its first folders and "…" for the rest;
 * a folder's name is dropped whole, never cut in the middle of a word.
 */
export function shortHead(head: string, fits: (text: string) => boolean): string {
  if (fits(head)) return head;
  // each folder with the separator after it: "/", "home/", "operator/", "اسناد"
  const parts = head.split(/(?<=[/\\])/);
  for (let k = parts.length - 1; k >= 1; k--) {
    const text = `${parts.slice(0, k).join('')}…`;
    if (fits(text)) return text;
  }
  return '…';
}
