// The board's live loop belongs with the board page; until it lands the application
// layout starts this one, which does nothing.
export function startBoardLoop(): () => void {
  return () => {};
}
