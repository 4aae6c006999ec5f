// One thin wrapper per program command. Every wrapper sends exactly the command's
// argument keys; the changing ones go through invokeAndNotify so open views reload.
import { invoke, invokeAndNotify, isDesktopShell } from './invoke';
import type {
  Board,
  Bill,
  CounterSaleInput,
  Customer,
  CustomerLevel,
  Expense,
  ItemInput,
  PaymentInput,
  Product,
  ProductCategory,
  RentalInput,
  Service,
  SettleInput,
  SettlementQuote,
  SessionHistoryRow,
  StartInput,
  Station,
  StationType,
  WalletTransaction,
  GameSettings,
  PasswordStatus,
  BackupSetting,
  BackupHistoryEntry,
  BackupResult,
  FinanceRows,
  ReportDetails,
  SessionDetails
} from './types';

export { invoke, invokeAndNotify, isDesktopShell };
export * from './types';

type Id = number;

// --- window and browser ---

export function openFileDirectory(filePath: string) {
  return invoke<null>('open_file_directory', { filePath });
}

/** Inside the desktop shell the program opens the address; a plain browser uses a new tab. */
export async function openBrowserUrl(url: string): Promise<null> {
  if (isDesktopShell()) return invoke<null>('open_browser_url', { url });
  window.open(url, '_blank', 'noopener');
  return null;
}

// --- bills and the board ---

export const getBoard = (dayStart: number) => invoke<Board>('get_board', { dayStart });
export const startSession = (input: StartInput) => invokeAndNotify<Id>('start_session', { input });
export const startRental = (input: RentalInput) => invokeAndNotify<Id>('start_rental', { input });
export const pauseSession = (sessionId: Id) =>
  invokeAndNotify<null>('pause_session', { sessionId });
export const resumeSession = (sessionId: Id) =>
  invokeAndNotify<null>('resume_session', { sessionId });
export const stopSession = (sessionId: Id) => invokeAndNotify<null>('stop_session', { sessionId });
export const cancelSession = (sessionId: Id) =>
  invokeAndNotify<null>('cancel_session', { sessionId });
export const changeSessionMode = (sessionId: Id, modeId: Id) =>
  invokeAndNotify<null>('change_session_mode', { sessionId, modeId });
export const transferSession = (sessionId: Id, stationId: Id, modeId: Id) =>
  invokeAndNotify<null>('transfer_session', { sessionId, stationId, modeId });
export const updateSessionDetails = (sessionId: Id, details: SessionDetails) =>
  invokeAndNotify<null>('update_session_details', {
    sessionId,
    customerId: details.customerId,
    note: details.note,
    limitKind: details.limitKind,
    limitValue: details.limitValue
  });
export const addSessionItems = (sessionId: Id, items: ItemInput[]) =>
  invokeAndNotify<null>('add_session_items', { sessionId, items });
export const removeSessionItem = (itemId: Id) =>
  invokeAndNotify<null>('remove_session_item', { itemId });
export const addSessionPayment = (sessionId: Id, payment: PaymentInput) =>
  invokeAndNotify<null>('add_session_payment', { sessionId, payment });
export const removeSessionPayment = (paymentId: Id) =>
  invokeAndNotify<null>('remove_session_payment', { paymentId });
export const quoteSettlement = (sessionId: Id) =>
  invoke<SettlementQuote>('quote_settlement', { sessionId });
export const settleSession = (sessionId: Id, input: SettleInput) =>
  invokeAndNotify<null>('settle_session', { sessionId, input });
export const counterSale = (input: CounterSaleInput) =>
  invokeAndNotify<Id>('counter_sale', { input });
export const listSessionHistory = (
  from: number,
  to: number,
  customerId: Id | null = null,
  stationId: Id | null = null
) => invoke<SessionHistoryRow[]>('list_session_history', { from, to, customerId, stationId });

// --- venue records ---

export const listStationTypes = () => invoke<StationType[]>('list_station_types');
export const saveStationType = (input: StationType) =>
  invokeAndNotify<Id>('save_station_type', { input });
export const deleteStationType = (id: Id) => invokeAndNotify<null>('delete_station_type', { id });
export const listStations = () => invoke<Station[]>('list_stations');
export const saveStation = (input: Station) => invokeAndNotify<Id>('save_station', { input });
export const deleteStation = (id: Id) => invokeAndNotify<null>('delete_station', { id });
export const listServices = () => invoke<Service[]>('list_services');
export const saveService = (input: Service) => invokeAndNotify<Id>('save_service', { input });
export const deleteService = (id: Id) => invokeAndNotify<null>('delete_service', { id });
export const listProductCategories = () => invoke<ProductCategory[]>('list_product_categories');
export const saveProductCategory = (input: ProductCategory) =>
  invokeAndNotify<Id>('save_product_category', { input });
export const deleteProductCategory = (id: Id) =>
  invokeAndNotify<null>('delete_product_category', { id });
export const listProducts = () => invoke<Product[]>('list_products');
export const saveProduct = (input: Product) => invokeAndNotify<Id>('save_product', { input });
export const deleteProduct = (id: Id) => invokeAndNotify<null>('delete_product', { id });
export const restockProduct = (productId: Id, quantity: number, unitCost: number, note = '') =>
  invokeAndNotify<null>('restock_product', { productId, quantity, unitCost, note });
export const adjustProductStock = (productId: Id, stock: number, note = '') =>
  invokeAndNotify<null>('adjust_product_stock', { productId, stock, note });
export const listCustomers = () => invoke<Customer[]>('list_customers');
export const saveCustomer = (input: Customer) => invokeAndNotify<Id>('save_customer', { input });
export const deleteCustomer = (id: Id) => invokeAndNotify<null>('delete_customer', { id });
export const listCustomerLevels = () => invoke<CustomerLevel[]>('list_customer_levels');
export const saveCustomerLevels = (levels: CustomerLevel[]) =>
  invokeAndNotify<null>('save_customer_levels', { levels });
export const listWalletTransactions = (customerId: Id) =>
  invoke<WalletTransaction[]>('list_wallet_transactions', { customerId });
export const chargeWallet = (
  customerId: Id,
  amount: number,
  giftAmount: number,
  method: string,
  note = ''
) => invokeAndNotify<number>('charge_wallet', { customerId, amount, giftAmount, method, note });

// --- back office ---

export const listExpenses = (from: number, to: number) =>
  invoke<Expense[]>('list_expenses', { from, to });
export const saveExpense = (input: Expense) => invokeAndNotify<Id>('save_expense', { input });
export const addMonthlyExpenses = (input: Expense, dates: number[]) =>
  invokeAndNotify<number>('add_monthly_expenses', { input, dates });
export const deleteExpense = (id: Id, following = false) =>
  invokeAndNotify<null>('delete_expense', { id, following });
export const listExpenseReminders = (until: number) =>
  invoke<Expense[]>('list_expense_reminders', { until });
export const dismissExpenseReminder = (id: Id) =>
  invokeAndNotify<null>('dismiss_expense_reminder', { id });
export const getFinanceRows = (from: number, to: number) =>
  invoke<FinanceRows>('get_finance_rows', { from, to });
export const getReportDetails = (from: number, to: number) =>
  invoke<ReportDetails>('get_report_details', { from, to });
export const getGameSettings = () => invoke<GameSettings>('get_game_settings');
export const setGameSettings = (settings: GameSettings) =>
  invokeAndNotify<null>('set_game_settings', { settings });

export async function setClubName(name: string): Promise<string> {
  const stored = await invoke<string>('set_club_name', { name });
  clearClubDataCache();
  return stored;
}

export const getSettingsPasswordStatus = () =>
  invoke<PasswordStatus>('get_settings_password_status');
export const verifySettingsPassword = (password: string) =>
  invoke<boolean>('verify_settings_password', { password });

/** An empty or missing passcode means none; the reply carries nothing. */
export async function setSettingsPassword(
  currentPassword?: string | null,
  newPassword?: string | null
): Promise<void> {
  await invoke('set_settings_password', {
    currentPassword: currentPassword ? currentPassword : null,
    newPassword: newPassword ? newPassword : null
  });
}

export const readCustomBackground = () => invoke<ArrayBuffer>('read_custom_background');
export const setCustomBackground = (path: string) =>
  invoke<null>('set_custom_background', { path });
export const getBackupSetting = () => invoke<BackupSetting>('get_backup_setting');
export const setBackupDestination = (destination: string) =>
  invoke<null>('set_backup_destination', { destination });
export const listBackupHistory = () => invoke<BackupHistoryEntry[]>('list_backup_history');

export async function restoreBackup(source: string): Promise<BackupResult> {
  const result = await invoke<BackupResult>('restore_backup', { source });
  clearClubDataCache();
  return result;
}

// --- venue name ---

export interface ClubData {
  clubName: string;
}

let clubDataPromise: Promise<ClubData> | null = null;

/** One shared request for the venue name; a failure is dropped so the next call asks again. */
export function getClubData({ refresh = false }: { refresh?: boolean } = {}): Promise<ClubData> {
  if (refresh) clubDataPromise = null;
  if (!clubDataPromise) {
    const p = invoke<ClubData>('get_club_data');
    clubDataPromise = p;
    p.catch(() => {
      if (clubDataPromise === p) clubDataPromise = null;
    });
  }
  return clubDataPromise;
}

export function clearClubDataCache(): void {
  clubDataPromise = null;
}

export type { Bill };
