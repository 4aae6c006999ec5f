// Persian (U+06F0..U+06F9) and Arabic-Indic (U+0660..U+0669) digits to ASCII.
const FOREIGN_DIGITS = /[\u06F0-\u06F9\u0660-\u0669]/g;

export function normalizeDigits(text: string): string {
  return text.replace(FOREIGN_DIGITS, (c) => {
    const code = c.charCodeAt(0);
    return String(code >= 0x06f0 ? code - 0x06f0 : code - 0x0660);
  });
}
