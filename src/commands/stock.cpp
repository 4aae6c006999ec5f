/*
 * Changes the stock of a product in two ways: a purchase adds a quantity, a count sets the level
 * outright. Both read the current stock inside a transaction, bound the result, update products,
 * add a ledger row through record_stock_movement and commit last. An early return on an error
 * leaves the transaction uncommitted, so the stock and its ledger move together.
 * record_stock_movement has external linkage, so other code that changes stock can write the same
 * kind of row.
 */
#include "commands/stock.hpp"

#include "billing/money.hpp"
#include "commands/modules.hpp"
#include "commands/record_commands.hpp"
#include "commands/record_sql.hpp"
#include "commands/references.hpp"
#include "commands/text.hpp"
#include "core/clock.hpp"

namespace tallyhub::commands {
namespace {

struct Purchase {
  int64_t product_id = 0;
  int64_t quantity = 0;
  int64_t unit_cost = 0;
  std::string note;
};

// Here stock is the level that was counted, not a difference; set_product_stock works out the
// difference.
struct Count {
  int64_t product_id = 0;
  int64_t stock = 0;
  std::string note;
};

// Fields are filled by position. The first three are all int64_t, so swapping two of them would
// still compile.
Purchase read_purchase(const Args& a) {
  return Purchase{a.integer("productId"), a.amount("quantity"), a.amount("unitCost"), a.text("note")};
}

Count read_count(const Args& a) { return Count{a.integer("productId"), a.amount("stock"), a.text("note")}; }

// The cost price is read along with the stock because every movement row records a unit cost.
struct ProductStock {
  int64_t stock = 0;
  int64_t cost_price = 0;
};

// The stock and cost price of an active product, or "کالا پیدا نشد".
Result<ProductStock> read_product_stock(const db::Connection& conn, int64_t product_id, std::string_view context) {
  // Both callers come here after their transaction has begun, so the level they calculate from and
  // the write that follows belong to the same transaction.
  return require_row(
      conn, context, "SELECT stock, cost_price FROM products WHERE id = ?1 AND active = 1", kProductNotFound,
      [](const db::Row& r) {
        return ProductStock{r.int64(0), r.int64(1)};
      },
      product_id);
}

// With a stock of 5 and a cost price of 2000, buying 3 without a price gives a stock of 8, leaves
// the cost at 2000 and records a movement of +3 at 2000. Buying them at 2500 also makes 2500 the
// new cost price.
Result<void> record_stock_purchase(const db::Database& database, Purchase p) {
  constexpr std::string_view kFailed = "ثبت خرید ناموفق بود";
  const int64_t now = now_unix_seconds();
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // Keeps the purchase movement positive; a ledger row must not have a quantity of 0.
  if (p.quantity < 1) return Err{"تعداد خرید باید بیشتر از صفر باشد"};
  TH_CHECK(db::require_non_negative(p.unit_cost, "قیمت خرید"));
  TH_TRY(p.note, note_text(p.note, "یادداشت"));

  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kFailed)));
  // The sum below is made in 128 bits, so even a huge quantity reaches the bound check as its true
  // value instead of overflowing int64_t first.
  TH_TRY(ProductStock product, read_product_stock(conn, p.product_id, kFailed));
  // A stock past the bound restore enforces would make a file no backup could bring back.
  TH_TRY(const int64_t new_stock,
         billing::bounded_amount(static_cast<__int128>(product.stock) + p.quantity, kStockOutOfRange));
  // A purchase without a price keeps the cost price; otherwise the latest price becomes it.
  const int64_t unit_cost = p.unit_cost == 0 ? product.cost_price : p.unit_cost;
  // Needs no active condition: read_product_stock has already refused removed products in this
  // transaction.
  TH_CHECK(db::with_context(execute(conn, "UPDATE products SET stock = ?1, cost_price = ?2 WHERE id = ?3", new_stock,
                                    unit_cost, p.product_id),
                            kFailed));
  // Records the cost settled on above rather than the one typed, so an unpriced purchase is
  // entered at the product's cost price. The empty session id says that no bill is involved.
  TH_CHECK(db::with_context(record_stock_movement(conn, StockMovement{p.product_id, p.quantity, unit_cost, "purchase",
                                                                      std::nullopt, p.note, now}),
                            kFailed));
  return tx.commit();
}

// Sets the stock to the counted level and records the signed difference: from 12 to a count of 9
// the movement is -3, from 12 to 15 it is +3. The cost price stays as it was.
Result<void> set_product_stock(const db::Database& database, Count c) {
  constexpr std::string_view kFailed = "اصلاح موجودی ناموفق بود";
  const int64_t now = now_unix_seconds();
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  TH_TRY(c.note, note_text(c.note, "یادداشت"));

  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kFailed)));
  TH_TRY(ProductStock product, read_product_stock(conn, c.product_id, kFailed));
  // An equal count would need a movement of 0, which the ledger does not hold, so nothing is
  // written and the note is not kept.
  if (c.stock == product.stock) return tx.commit();
  // The change is a movement's quantity, bounded as the stock itself is.
  TH_TRY(const int64_t change,
         billing::bounded_amount(static_cast<__int128>(c.stock) - product.stock, kStockOutOfRange));
  TH_CHECK(
      db::with_context(execute(conn, "UPDATE products SET stock = ?1 WHERE id = ?2", c.stock, c.product_id), kFailed));
  // A correction has no price of its own, so it is entered at the current cost price.
  TH_CHECK(db::with_context(record_stock_movement(conn, StockMovement{c.product_id, change, product.cost_price,
                                                                      "adjust", std::nullopt, c.note, now}),
                            kFailed));
  return tx.commit();
}

}  // namespace

// Opens no transaction and adds no context to the error; both are left to the caller. The
// arguments must keep the order of the column list.
Result<void> record_stock_movement(const db::Connection& conn, const StockMovement& m) {
  return execute(conn,
                 "INSERT INTO stock_movements (product_id, quantity, unit_cost, kind, session_id, note, created_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                 m.product_id, m.quantity, m.unit_cost, m.kind, m.session_id, m.note, m.created_at);
}

void register_stock_commands(Registry& r) {
  add_input_command(r, "restock_product", read_purchase, record_stock_purchase);
  add_input_command(r, "adjust_product_stock", read_count, set_product_stock);
}

}  // namespace tallyhub::commands
