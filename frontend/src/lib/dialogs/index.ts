// The bill dialogs. Each takes `open` (bindable), what it works on, `onclose` (closed without
// finishing) and `ondone` (finished); each keeps its form only while open, and every change
// it sends raises `game-data-changed`, so the board refreshes by itself.
//
//   <StartDialog bind:open station={boardStation} prepayByDefault? ondone={(sessionId) => …} />
//     A free board station: start play or lend the device out (with a new or known renter).
//     prepayByDefault: the settings' value; read from the program when left out.
//   <StationDialog bind:open stationId={id} stations={$liveStations} clock={$clock} ondone? />
//     The station's open bill, read live from `stations`: items, prepayments, tariff, limit,
//     customer, note, transfer to one of the free `stations`, pause, resume, cancel, and the
//     settlement dialog (after which it closes too; ondone then).
//   <SettlementDialog bind:open sessionId={billId} title="تسویه — …" ondone? />
//     Stops the bill, quotes it and settles it. Closing it unsettled leaves the bill stopped.
//   <CounterSaleDialog bind:open settings? ondone={(sessionId) => …} />
//     A buffet sale without a station. settings: the rounding step and mode; read from the
//     program when left out.
//   <AddItemsDialog bind:open sessionId={billId} ondone? />
//     Buffet items and services onto an open bill.
export { default as StartDialog } from './StartDialog.svelte';
export { default as StationDialog } from './StationDialog.svelte';
export { default as SettlementDialog } from './SettlementDialog.svelte';
export { default as AddItemsDialog } from './AddItemsDialog.svelte';
export { default as CounterSaleDialog } from '$lib/sale/CounterSaleDialog.svelte';
