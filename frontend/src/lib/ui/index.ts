// The pieces every page builds with.
export { createAction, type Action, type ActionOptions } from './action.svelte';
export { clearOnChange } from './staleError.svelte';
export { heldChanges } from './heldChanges.svelte';
export { default as Button } from './Button.svelte';
export { default as IconButton } from './IconButton.svelte';
export { default as Dialog } from './Dialog.svelte';
export { default as TextField } from './TextField.svelte';
export { default as IntField } from './IntField.svelte';
export { default as MoneyField } from './MoneyField.svelte';
export { default as JalaliDateField } from './JalaliDateField.svelte';
export { default as SelectField } from './SelectField.svelte';
export { default as SuggestInput } from './SuggestInput.svelte';
export { default as DataTable } from './DataTable.svelte';
export { default as ListFailure } from './ListFailure.svelte';
export { cellText, type Column } from './table';
export type { ChoiceOption } from '$lib/components/choice';
