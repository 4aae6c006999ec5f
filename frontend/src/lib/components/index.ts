export { default as MoneyInput } from './MoneyInput.svelte';
export { default as ChoiceSelect } from './ChoiceSelect.svelte';
export { default as SegmentedChoice } from './SegmentedChoice.svelte';
export { default as SettingsSection } from './SettingsSection.svelte';
export { default as SectionCard } from './SectionCard.svelte';
export type { ChoiceOption } from './choice';
