#pragma once
// One registration function per command family; each lives in its own source file.
#include "commands/router.hpp"

namespace tallyhub::commands {

void register_window_commands(Registry&);           // window.cpp
void register_session_commands(Registry&);          // sessions.cpp: start, board, lookup
void register_session_state_commands(Registry&);    // session_states.cpp
void register_session_item_commands(Registry&);     // session_items.cpp
void register_session_payment_commands(Registry&);  // session_payments.cpp
void register_settlement_commands(Registry&);       // settlement.cpp
void register_counter_sale_commands(Registry&);     // counter_sale.cpp
void register_rental_commands(Registry&);           // rentals.cpp
void register_history_commands(Registry&);          // history.cpp
void register_station_type_commands(Registry&);     // station_types.cpp
void register_station_commands(Registry&);          // stations.cpp
void register_product_commands(Registry&);          // products.cpp: products and categories
void register_stock_commands(Registry&);            // stock.cpp
void register_service_commands(Registry&);          // services.cpp
void register_customer_commands(Registry&);         // customers.cpp
void register_customer_level_commands(Registry&);   // customer_levels.cpp
void register_wallet_commands(Registry&);           // wallet.cpp
void register_expense_commands(Registry&);          // expenses.cpp: expenses and reminders
void register_finance_commands(Registry&);          // finance.cpp: finance rows, report, usage
void register_settings_commands(Registry&);         // settings.cpp: game settings
void register_club_commands(Registry&);             // club.cpp: venue name
void register_data_version_commands(Registry&);     // data_version.cpp
void register_password_commands(Registry&);         // password.cpp
void register_background_commands(Registry&);       // background.cpp
void register_backup_commands(Registry&);           // backup.cpp: destination, history, backup now
void register_restore_commands(Registry&);          // restore.cpp: restore, reset

}  // namespace tallyhub::commands
