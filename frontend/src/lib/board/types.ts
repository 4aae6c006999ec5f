// The records the board reads, as the command wrappers type them.
export type {
  Bill,
  BillCustomer,
  BillItem,
  BillRental,
  Board,
  BoardStation,
  GameSettings
} from '$lib/commands';
