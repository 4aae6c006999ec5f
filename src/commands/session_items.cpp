/*
 * Puts products and services on an open bill and takes them off again, moving product stock with
 * them. Each command reads its arguments, opens a connection, begins one transaction, checks that
 * the bill is open, does its work and commits; an error on the way returns before the commit.
 * add_bill_item and return_item_stock begin no transaction themselves and work on the connection
 * they are given, so the caller must hold one around them. A sale and a return mirror each other:
 * both change the stock level and write a movement, with opposite signs.
 */
#include "commands/session_items.hpp"

#include <string_view>

#include "billing/bill.hpp"
#include "billing/money.hpp"
#include "commands/bills.hpp"
#include "commands/modules.hpp"
#include "commands/record_sql.hpp"
#include "commands/stock.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kAddItemsFailed = "افزودن اقلام ناموفق بود";
constexpr std::string_view kRemoveItemFailed = "حذف قلم ناموفق بود";
constexpr std::string_view kAddProductFailed = "افزودن کالا ناموفق بود";
constexpr std::string_view kAddServiceFailed = "افزودن خدمت ناموفق بود";
constexpr std::string_view kStockUpdateFailed = "به‌روزرسانی موجودی ناموفق بود";
constexpr std::string_view kReturnFailed = "برگشت کالا ناموفق بود";

// The line amount, unit price × quantity, as it may be stored; past the bound the item is refused
// by its name.
Result<void> check_line_amount(std::string_view name, int64_t unit_price, int64_t quantity) {
  // The cast comes before the multiplication, so the product is formed in 128 bits. A price and a
  // quantity of 4,000,000,000 each give 16 × 10^18, which int64_t cannot hold, and the bound would
  // then be tested on a broken value.
  if (billing::within_amount_bound(static_cast<__int128>(unit_price) * quantity)) return ok();
  return Err{"مبلغ «" + std::string(name) + "» در صورت\u200cحساب از حد مجاز بیشتر می\u200cشود"};
}

// What is read of a product at the moment of sale. The name and both prices are copied into the
// item, so a later edit of the product leaves the bill as it was.
struct ProductRow {
  std::string name;
  int64_t sale_price = 0;
  int64_t cost_price = 0;
  int64_t stock = 0;
};

struct ServiceRow {
  std::string name;
  int64_t price = 0;
};

// Expects a quantity of at least 1, which add_bill_item has checked: a negative one would pass the
// stock test below and raise the stock. All refusals come before the first write.
Result<void> add_product_item(const db::Connection& conn, int64_t session_id, const ItemInput& item, int64_t now) {
  TH_TRY(const ProductRow product,
         require_row(
             conn, kAddProductFailed,
             "SELECT name, sale_price, cost_price, stock FROM products WHERE id = ?1 AND active = 1", "کالا پیدا نشد",
             [](const db::Row& r) {
               return ProductRow{r.text(0), r.int64(1), r.int64(2), r.int64(3)};
             },
             item.ref_id));
  const auto& [name, sale_price, cost_price, stock] = product;

  // With 3 in stock and 5 asked for, the refusal names the 3 that are left; at zero or below it
  // says the product has run out. Asking for exactly the 3 passes and leaves zero.
  if (stock < item.quantity) {
    if (stock <= 0) return Err{"«" + name + "» تمام شده است"};
    return Err{"از «" + name + "» فقط " + std::to_string(stock) + " عدد موجود است"};
  }
  TH_CHECK(check_line_amount(name, sale_price, item.quantity));

  // The unit cost is stored beside the price because return_item_stock later books the return at
  // this cost.
  TH_CHECK(db::with_context(
      execute(conn,
              "INSERT INTO session_items (session_id, kind, product_id, name, unit_price, unit_cost, quantity, "
              "created_at) VALUES (?1, 'product', ?2, ?3, ?4, ?5, ?6, ?7)",
              session_id, item.ref_id, name, sale_price, cost_price, item.quantity, now),
      kAddProductFailed));
  // The subtraction is done in SQL on the current row. It relies on the caller's transaction to
  // keep the level the same as the one tested above.
  TH_CHECK(db::with_context(
      execute(conn, "UPDATE products SET stock = stock - ?2 WHERE id = ?1", item.ref_id, item.quantity),
      kStockUpdateFailed));
  // Movements are signed: selling 3 writes -3 here and giving them back writes 3, so the two
  // cancel out in a sum over the product.
  return db::with_context(
      execute(conn,
              "INSERT INTO stock_movements (product_id, quantity, unit_cost, kind, session_id, created_at) "
              "VALUES (?1, ?2, ?3, 'sale', ?4, ?5)",
              item.ref_id, -item.quantity, cost_price, session_id, now),
      kStockUpdateFailed);
}

// A service has no stock and no cost: the item is stored without a unit_cost, and no movement is
// written. As with a product, the name and price are copied, and the line amount is checked before
// the insert.
Result<void> add_service_item(const db::Connection& conn, int64_t session_id, const ItemInput& item, int64_t now) {
  TH_TRY(const ServiceRow service,
         require_row(
             conn, kAddServiceFailed, "SELECT name, price FROM services WHERE id = ?1 AND active = 1", "خدمت پیدا نشد",
             [](const db::Row& r) {
               return ServiceRow{r.text(0), r.int64(1)};
             },
             item.ref_id));
  const auto& [name, price] = service;
  TH_CHECK(check_line_amount(name, price, item.quantity));
  return db::with_context(
      execute(conn,
              "INSERT INTO session_items (session_id, kind, service_id, name, unit_price, quantity, created_at) "
              "VALUES (?1, 'service', ?2, ?3, ?4, ?5, ?6)",
              session_id, item.ref_id, name, price, item.quantity, now),
      kAddServiceFailed);
}

// Adds the whole list or nothing. An empty list still needs an open bill, then commits without
// adding an item.
Result<void> add_session_items(const db::Database& database, int64_t session_id, const std::vector<ItemInput>& items) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // Taken once, so all items of the list, their movements and the bill computed below share one
  // instant.
  const int64_t now = now_unix_seconds();
  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kAddItemsFailed)));
  TH_CHECK(billing::require_open_bill(conn, session_id));
  // One transaction: a later item sees the stock an earlier one took, and the first refusal
  // takes the whole list back.
  for (const ItemInput& item : items) TH_CHECK(add_bill_item(conn, session_id, item, now));
  // Sums past the bound would be stored at settlement in a file no backup could bring back; such a
  // list is refused whole.
  TH_TRY(const billing::Bill bill, compute_bill(conn, session_id, now));
  // The bill was computed on the same connection after the inserts, so its sums already include
  // the new items although nothing is committed yet.
  TH_CHECK(billing::check_item_sums(bill));
  return tx.commit();
}

// The bill is found through the item itself, so the caller gives only the item's id. An unknown id
// is refused before anything is written.
Result<void> remove_session_item(const db::Database& database, int64_t item_id) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  const int64_t now = now_unix_seconds();
  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kRemoveItemFailed)));
  TH_TRY(const int64_t session_id, require_row(
                                       conn, kRemoveItemFailed, "SELECT session_id FROM session_items WHERE id = ?1",
                                       "قلم پیدا نشد", [](const db::Row& r) { return r.int64(0); }, item_id));
  TH_CHECK(billing::require_open_bill(conn, session_id));
  // Must come before the delete: return_item_stock reads the product and quantity from the item's
  // row. With the row gone it would find nothing, succeed, and leave the stock short.
  TH_CHECK(return_item_stock(conn, item_id, now));
  TH_CHECK(db::with_context(execute(conn, "DELETE FROM session_items WHERE id = ?1", item_id), kRemoveItemFailed));
  return tx.commit();
}

}  // namespace

// The values are given by position, so their order must follow the fields of ItemInput. Neither
// the kind nor a quantity of zero is judged here; add_bill_item refuses them with its own
// sentences.
ItemInput read_item_input(const Record& r) {
  return ItemInput{r.text("kind"), r.integer("refId"), r.amount("quantity")};
}

std::vector<ItemInput> read_item_inputs(const std::vector<Record>& records) {
  std::vector<ItemInput> items;
  items.reserve(records.size());
  for (const Record& r : records) items.push_back(read_item_input(r));
  return items;
}

// The one way in for both kinds of item. Call it inside a transaction and drop that transaction on
// an error, because a product sale makes three writes and a later one may fail after an earlier
// one has gone through.
Result<void> add_bill_item(const db::Connection& conn, int64_t session_id, const ItemInput& item, int64_t now) {
  // The quantity is checked before the kind, so a bad quantity is reported whatever the kind.
  if (item.quantity < 1) return Err{"تعداد باید بیشتر از صفر باشد"};
  if (item.kind == "product") return add_product_item(conn, session_id, item, now);
  if (item.kind == "service") return add_service_item(conn, session_id, item, now);
  return Err{"نوع قلم نامعتبر است"};
}

Result<void> return_item_stock(const db::Connection& conn, int64_t item_id, int64_t now) {
  struct Returned {
    std::optional<int64_t> product_id;
    int64_t quantity = 0;
    int64_t unit_cost = 0;
    int64_t session_id = 0;
  };
  // The kind is part of the query, so a service item and an unknown id both come back empty and
  // end in the same quiet success below.
  TH_TRY(const std::optional<Returned> returned,
         query_row(
             conn, kReturnFailed,
             "SELECT product_id, quantity, unit_cost, session_id FROM session_items WHERE id = ?1 AND kind = 'product'",
             [](const db::Row& r) {
               return Returned{r.optional_int64(0), r.int64(1), r.int64(2), r.int64(3)};
             },
             item_id));
  if (!returned || !returned->product_id) return ok();
  const int64_t product_id = *returned->product_id;
  const int64_t quantity = returned->quantity;
  const int64_t unit_cost = returned->unit_cost;
  const int64_t session_id = returned->session_id;
  // The product's active flag is not looked at: a product removed since the sale still gets
  // its units back, within the bound a stock level keeps.
  TH_TRY(const std::optional<int64_t> stock, query_int(conn, "SELECT stock FROM products WHERE id = ?1", product_id));
  // The sum is formed in 128 bits and tested before the update, so a level past the bound is
  // refused and not stored. An empty stock means the query gave no level, and the test is skipped.
  if (stock && !billing::within_amount_bound(static_cast<__int128>(*stock) + quantity))
    return Err{std::string(kStockOutOfRange)};
  TH_CHECK(db::with_context(execute(conn, "UPDATE products SET stock = stock + ?2 WHERE id = ?1", product_id, quantity),
                            kReturnFailed));
  // Uses the cost stored at the sale, not the product's present one: sold at a cost of 70 and
  // returned when the cost is 80, the movement says 70 and so matches its sale.
  return db::with_context(
      execute(conn,
              "INSERT INTO stock_movements (product_id, quantity, unit_cost, kind, session_id, created_at) "
              "VALUES (?1, ?2, ?3, 'return', ?4, ?5)",
              product_id, quantity, unit_cost, session_id, now),
      kReturnFailed);
}

// Both commands read their arguments before asking for the database, so a malformed request fails
// without opening a connection.
void register_session_item_commands(Registry& r) {
  r.add("add_session_items", [](const Call& c) -> Result<Reply> {
    const int64_t session_id = c.args().integer("sessionId");
    const std::vector<ItemInput> items =
        read_item_inputs(c.args().record_list("items", kItemInputType, kItemInputFields));
    TH_TRY(const db::Database database, c.database());
    return to_reply(add_session_items(database, session_id, items));
  });
  r.add("remove_session_item", [](const Call& c) -> Result<Reply> {
    const int64_t item_id = c.args().integer("itemId");
    TH_TRY(const db::Database database, c.database());
    return to_reply(remove_session_item(database, item_id));
  });
}

}  // namespace tallyhub::commands
