/** One choice of a drop-down or segmented control: its own value and its shown label. */
export interface ChoiceOption<T> {
  value: T;
  label: string;
}
