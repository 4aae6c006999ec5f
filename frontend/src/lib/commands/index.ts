// One thin wrapper per program command. Every wrapper sends exactly the command's
// argument keys; the changing ones go through invokeAndNotify with the kinds of data they
// touch, so open lists reload only when they can be affected.
import { invoke, invokeAndNotify, invokeUrls, isDesktopShell, type DataKind } from './invoke';
import type {
  BackupHistoryEntry,
  BackupResult,
  BackupSetting,
  Bill,
  Board,
  ClubData,
  CounterSaleInput,
  Customer,
  CustomerLevel,
  Expense,
  FinanceRows,
  GameSettings,
  ItemInput,
  LimitKind,
  PasswordStatus,
  PaymentInput,
  Product,
  ProductCategory,
  RentalInput,
  ReportDetails,
  Service,
  SessionHistoryRow,
  SettleInput,
  SettlementQuote,
  StartInput,
  Station,
  StationType,
  StationUsageTotal,
  WalletTransaction
} from './types';

export { invoke, invokeAndNotify, isDesktopShell };
export type { DataKind };
export * from './types';

type Id = number;

/** The top-level arguments of update_session_details. */
export interface SessionDetails {
  customerId?: number | null;
  note: string;
  limitKind: LimitKind;
  limitValue?: number | null;
}

// What each family of commands can change.
const BILL: DataKind[] = ['bills'];
// Attaching a customer or taking a wallet payment moves the customer's figures.
const BILL_CUSTOMER: DataKind[] = ['bills', 'customers'];
// Items move stock, and a bill's end moves sold counts, balances and visits.
const BILL_ITEMS: DataKind[] = ['bills', 'products'];
const BILL_ALL: DataKind[] = ['bills', 'customers', 'products'];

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
export const startSession = (input: StartInput) =>
  invokeAndNotify<Id>('start_session', { input }, BILL_CUSTOMER);
export const startRental = (input: RentalInput) =>
  invokeAndNotify<Id>('start_rental', { input }, BILL_CUSTOMER);
export const pauseSession = (sessionId: Id) =>
  invokeAndNotify<null>('pause_session', { sessionId }, BILL);
export const resumeSession = (sessionId: Id) =>
  invokeAndNotify<null>('resume_session', { sessionId }, BILL);
export const stopSession = (sessionId: Id) =>
  invokeAndNotify<null>('stop_session', { sessionId }, BILL);
export const cancelSession = (sessionId: Id) =>
  invokeAndNotify<null>('cancel_session', { sessionId }, BILL_ALL);
export const changeSessionMode = (sessionId: Id, modeId: Id) =>
  invokeAndNotify<null>('change_session_mode', { sessionId, modeId }, BILL);
export const transferSession = (sessionId: Id, stationId: Id, modeId: Id) =>
  invokeAndNotify<null>('transfer_session', { sessionId, stationId, modeId }, BILL);
export const updateSessionDetails = (sessionId: Id, details: SessionDetails) =>
  invokeAndNotify<null>(
    'update_session_details',
    {
      sessionId,
      customerId: details.customerId,
      note: details.note,
      limitKind: details.limitKind,
      limitValue: details.limitValue
    },
    BILL_CUSTOMER
  );
export const addSessionItems = (sessionId: Id, items: ItemInput[]) =>
  invokeAndNotify<null>('add_session_items', { sessionId, items }, BILL_ITEMS);
export const removeSessionItem = (itemId: Id) =>
  invokeAndNotify<null>('remove_session_item', { itemId }, BILL_ITEMS);
export const addSessionPayment = (sessionId: Id, payment: PaymentInput) =>
  invokeAndNotify<null>('add_session_payment', { sessionId, payment }, BILL_CUSTOMER);
export const removeSessionPayment = (paymentId: Id) =>
  invokeAndNotify<null>('remove_session_payment', { paymentId }, BILL_CUSTOMER);
export const getSession = (sessionId: Id) => invoke<Bill>('get_session', { sessionId });
export const quoteSettlement = (sessionId: Id) =>
  invoke<SettlementQuote>('quote_settlement', { sessionId });
export const settleSession = (sessionId: Id, input: SettleInput) =>
  invokeAndNotify<null>('settle_session', { sessionId, input }, BILL_ALL);
export const counterSale = (input: CounterSaleInput) =>
  invokeAndNotify<Id>('counter_sale', { input }, BILL_ALL);
export const listSessionHistory = (
  from: number,
  to: number,
  customerId: Id | null = null,
  stationId: Id | null = null
) => invoke<SessionHistoryRow[]>('list_session_history', { from, to, customerId, stationId });

// --- venue records ---

export const listStationTypes = () => invoke<StationType[]>('list_station_types');
export const saveStationType = (input: StationType) =>
  invokeAndNotify<Id>('save_station_type', { input }, ['stationTypes']);
export const deleteStationType = (id: Id) =>
  invokeAndNotify<null>('delete_station_type', { id }, ['stationTypes']);
export const listStations = () => invoke<Station[]>('list_stations');
export const saveStation = (input: Station) =>
  invokeAndNotify<Id>('save_station', { input }, ['stations', 'stationTypes']);
export const deleteStation = (id: Id) =>
  invokeAndNotify<null>('delete_station', { id }, ['stations', 'stationTypes']);
export const listServices = () => invoke<Service[]>('list_services');
export const saveService = (input: Service) =>
  invokeAndNotify<Id>('save_service', { input }, ['services']);
export const deleteService = (id: Id) =>
  invokeAndNotify<null>('delete_service', { id }, ['services']);
export const listProductCategories = () => invoke<ProductCategory[]>('list_product_categories');
export const saveProductCategory = (input: ProductCategory) =>
  invokeAndNotify<Id>('save_product_category', { input }, ['productCategories']);
export const deleteProductCategory = (id: Id) =>
  invokeAndNotify<null>('delete_product_category', { id }, ['productCategories', 'products']);
export const listProducts = () => invoke<Product[]>('list_products');
export const saveProduct = (input: Product) =>
  invokeAndNotify<Id>('save_product', { input }, ['products']);
export const deleteProduct = (id: Id) =>
  invokeAndNotify<null>('delete_product', { id }, ['products']);
export const restockProduct = (productId: Id, quantity: number, unitCost: number, note = '') =>
  invokeAndNotify<null>('restock_product', { productId, quantity, unitCost, note }, ['products']);
export const adjustProductStock = (productId: Id, stock: number, note = '') =>
  invokeAndNotify<null>('adjust_product_stock', { productId, stock, note }, ['products']);
export const listCustomers = () => invoke<Customer[]>('list_customers');
/** A token that moves with every commit to the data, whoever made it. */
export const getDataVersion = () => invoke<string>('get_data_version');
export const saveCustomer = (input: Customer) =>
  invokeAndNotify<Id>('save_customer', { input }, ['customers']);
export const deleteCustomer = (id: Id) =>
  invokeAndNotify<null>('delete_customer', { id }, ['customers']);
export const listCustomerLevels = () => invoke<CustomerLevel[]>('list_customer_levels');
export const saveCustomerLevels = (levels: CustomerLevel[]) =>
  invokeAndNotify<null>('save_customer_levels', { levels }, ['customerLevels', 'customers']);
export const listWalletTransactions = (customerId: Id) =>
  invoke<WalletTransaction[]>('list_wallet_transactions', { customerId });
export const chargeWallet = (
  customerId: Id,
  amount: number,
  giftAmount: number,
  method: string,
  note = ''
) =>
  invokeAndNotify<number>('charge_wallet', { customerId, amount, giftAmount, method, note }, [
    'customers'
  ]);

// --- back office ---

export const listExpenses = (from: number, to: number) =>
  invoke<Expense[]>('list_expenses', { from, to });
export const saveExpense = (input: Expense) =>
  invokeAndNotify<Id>('save_expense', { input }, ['expenses']);
export const addMonthlyExpenses = (input: Expense, dates: number[]) =>
  invokeAndNotify<number>('add_monthly_expenses', { input, dates }, ['expenses']);
export const deleteExpense = (id: Id, following = false) =>
  invokeAndNotify<null>('delete_expense', { id, following }, ['expenses']);
export const listExpenseReminders = (until: number) =>
  invoke<Expense[]>('list_expense_reminders', { until });
export const dismissExpenseReminder = (id: Id) =>
  invokeAndNotify<null>('dismiss_expense_reminder', { id }, ['expenses']);
export const getFinanceRows = (from: number, to: number) =>
  invoke<FinanceRows>('get_finance_rows', { from, to });
/** The addresses of `get_finance_rows`'s reply, for a worker to fetch (a year is about 20 MB). */
export const getFinanceRowsUrls = (from: number, to: number) =>
  invokeUrls('get_finance_rows', { from, to });
export const getReportDetails = (from: number, to: number) =>
  invoke<ReportDetails>('get_report_details', { from, to });
/** The addresses of `get_report_details`'s reply, for a worker to fetch (a year is about 3 MB). */
export const getReportDetailsUrls = (from: number, to: number) =>
  invokeUrls('get_report_details', { from, to });
export const getStationUsage = (from: number, to: number) =>
  invoke<StationUsageTotal[]>('get_station_usage', { from, to });
export const getGameSettings = () => invoke<GameSettings>('get_game_settings');
export const setGameSettings = (settings: GameSettings) =>
  invokeAndNotify<null>('set_game_settings', { settings }, ['gameSettings']);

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

export const setWindowTitle = (title: string) => invoke<null>('set_window_title', { title });

export const readCustomBackground = () => invoke<ArrayBuffer>('read_custom_background');
export const setCustomBackground = (path: string) =>
  invoke<null>('set_custom_background', { path });
export const clearCustomBackground = () => invoke<null>('clear_custom_background');
export const getBackupSetting = () => invoke<BackupSetting>('get_backup_setting');
export const setBackupDestination = (destination: string) =>
  invoke<null>('set_backup_destination', { destination });
export const listBackupHistory = () => invoke<BackupHistoryEntry[]>('list_backup_history');

export const runBackupNow = () => invoke<BackupResult>('run_backup_now');

/** Empties bills, wallets, stock and expenses; every list reloads. */
export const resetDatabase = () => invokeAndNotify<null>('reset_database');

export async function restoreBackup(source: string): Promise<BackupResult> {
  const result = await invoke<BackupResult>('restore_backup', { source });
  clearClubDataCache();
  return result;
}

// --- venue name ---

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
