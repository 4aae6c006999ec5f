/*
 * Lists, saves and removes products and their categories for the commands registered at the end. A
 * save first turns the arguments into a struct, then checks and writes it; a present id means an
 * edit, an absent one a new row. Removal clears the active flag, and lists, edits and code checks
 * look at active rows alone. A new product and the movement for its opening stock share one
 * transaction. The two code functions outside the anonymous namespace work on the caller's
 * connection, so they can take part in its transaction.
 */
#include "commands/products.hpp"

#include "commands/modules.hpp"
#include "commands/record_commands.hpp"
#include "commands/record_sql.hpp"
#include "commands/references.hpp"
#include "commands/stock.hpp"
#include "commands/text.hpp"
#include "core/clock.hpp"

namespace tallyhub::commands {
namespace {

constexpr std::string_view kSaveProductFailed = "ذخیره کالا ناموفق بود";

// Serves both as a row of the list and as the input of a save. The id is empty for a product not
// stored yet, and the two sums are filled by the list alone.
struct Product {
  std::optional<int64_t> id;
  int64_t code = 0;
  std::string name;
  std::optional<int64_t> category_id;
  int64_t cost_price = 0;
  int64_t sale_price = 0;
  int64_t stock = 0;
  std::string note;
  // Sums over every sale of the product, in 128 bits.
  db::WideInt sold_quantity;
  // Built from each item's unit_price less its unit_cost, so it can fall below zero when goods are
  // sold under cost.
  db::WideInt profit;
};

struct ProductCategory {
  std::optional<int64_t> id;
  std::string name;
};

template <class Out>
void describe(Out& out, const Product& p) {
  out("id", p.id);
  out("code", p.code);
  out("name", p.name);
  out("categoryId", p.category_id);
  out("costPrice", p.cost_price);
  out("salePrice", p.sale_price);
  out("stock", p.stock);
  out("note", p.note);
  out("soldQuantity", p.sold_quantity);
  out("profit", p.profit);
}

template <class Out>
void describe(Out& out, const ProductCategory& c) {
  out("id", c.id);
  out("name", c.name);
}

Product read_product(const Args& args) {
  const Record r = args.record(
      "input", "Product",
      {"id", "code", "name", "categoryId", "costPrice", "salePrice", "stock", "note", "soldQuantity", "profit"});
  Product p;
  p.id = r.optional_integer("id");
  // A missing code becomes 0, which save_product replaces with a free one.
  p.code = r.integer_or("code", 0);
  p.name = r.text("name");
  p.category_id = r.optional_integer("categoryId");
  p.cost_price = r.amount("costPrice");
  p.sale_price = r.amount("salePrice");
  // Counts for a new product alone; save_product ignores it on an edit.
  p.stock = r.amount_or("stock", 0);
  p.note = r.text_or("note", "");
  // The two figures of the list come back with an edited product and are not read: a sum past 64
  // bits comes back as the page's nearest number, which no integer reader takes.
  return p;
}

ProductCategory read_category(const Args& args) {
  const Record r = args.record("input", "ProductCategory", {"id", "name"});
  return ProductCategory{r.optional_integer("id"), r.text("name")};
}

// One text for both subqueries, so units and profit are summed over the same items. The p in it is
// the outer products row, so it works only inside a query that names products that way.
#define PRODUCT_ITEMS                                                  \
  "FROM session_items AS i JOIN sessions AS s ON s.id = i.session_id " \
  "WHERE i.product_id = p.id AND i.kind = 'product' AND s.status <> 'cancelled'"

Result<std::vector<Product>> list_products(const db::Database& database) {
  // The connection below belongs to this snapshot, which has to live until the rows have been
  // read.
  TH_TRY(const db::ReadSnapshot snapshot, db::read_snapshot(database.db_path));
  const db::Connection& conn = snapshot.conn();
  // Sold units and profit use the prices copied into each item; cancelled bills do not count.
  // Each listed product's items are read through the product index (a join would make the
  // planner build a temporary index over every sold item on each call).
  return query_rows(conn, "خواندن کالاها ناموفق بود",
                    "SELECT p.id, p.code, p.name, p.category_id, p.cost_price, p.sale_price, p.stock, p.note, "
                    "(SELECT COALESCE(wide_sum(i.quantity), 0) " PRODUCT_ITEMS
                    "), "
                    "(SELECT COALESCE(wide_sum(i.unit_price - i.unit_cost, i.quantity), 0) " PRODUCT_ITEMS
                    ") "
                    "FROM products AS p WHERE p.active = 1 ORDER BY p.code",
                    [](const db::Row& st) {
                      // Columns 0 to 9 fill Product in the order its fields are declared, so a new
                      // field needs its place in the struct, the SELECT and here. COALESCE makes
                      // the sums 0 for a product with no sales.
                      return Product{st.int64(0), st.int64(1), st.text(2), st.optional_int64(3), st.int64(4),
                                     st.int64(5), st.int64(6), st.text(7), st.wide(8),           st.wide(9)};
                    });
}

#undef PRODUCT_ITEMS

// Takes the product by value because the cleaned name, the note and a chosen code are written back
// into it before it is stored.
Result<int64_t> save_product(const db::Database& database, Product p) {
  // Read once, so the product's created_at and its opening movement carry the same time.
  const int64_t now = now_unix_seconds();
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  TH_TRY(p.name, required_text(p.name, "نام کالا"));
  TH_CHECK(db::require_non_negative(p.cost_price, "قیمت خرید"));
  TH_CHECK(db::require_non_negative(p.sale_price, "قیمت فروش"));
  TH_CHECK(require_code(p.code, "کد کالا"));
  TH_TRY(p.note, note_text(p.note, "یادداشت"));

  // Choosing the code, testing it and writing the rows happen inside this transaction, and a
  // return before commit keeps none of it. The plain checks above need no transaction and come
  // first.
  TH_TRY(db::Transaction tx, db::Transaction::begin(conn, std::string(kSaveProductFailed)));
  // An edit sent with code 0 is given a new code as well.
  if (p.code == 0) {
    TH_TRY(p.code, db::with_context(next_product_code(conn), kSaveProductFailed));
  }
  // Passing p.id leaves the product's own row out, so an edit that keeps its code is no duplicate.
  TH_TRY(bool taken, db::with_context(product_code_taken(conn, p.code, p.id), kSaveProductFailed));
  TH_CHECK(require_category_row(conn, p.category_id, kSaveProductFailed));
  // Reported after the category check, so when both are wrong the caller hears about the category.
  if (taken) return Err{"کد کالای " + std::to_string(p.code) + " تکراری است"};

  if (p.id) {
    // The stock moves only through stock movements, never through an edit.
    TH_CHECK(db::with_context(execute(conn,
                                      "UPDATE products SET code = ?1, name = ?2, category_id = ?3, cost_price = ?4, "
                                      "sale_price = ?5, note = ?6 WHERE id = ?7 AND active = 1",
                                      p.code, p.name, p.category_id, p.cost_price, p.sale_price, p.note, *p.id),
                              kSaveProductFailed));
    // SQLite counts matched rows even when their values stay the same, so 0 means that the id is
    // unknown or removed, not that nothing was edited.
    if (conn.changes() == 0) return Err{std::string(kProductNotFound)};
    TH_CHECK(tx.commit());
    return *p.id;
  }
  // Tested on this path alone, since an edit does not write the stock.
  TH_CHECK(db::require_non_negative(p.stock, "موجودی"));
  TH_CHECK(
      db::with_context(execute(conn,
                               "INSERT INTO products (code, name, category_id, cost_price, sale_price, stock, note, "
                               "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                               p.code, p.name, p.category_id, p.cost_price, p.sale_price, p.stock, p.note, now),
                       kSaveProductFailed));
  // Must be read before the movement is recorded: another insert on this connection would change
  // the last row id.
  const int64_t id = conn.last_insert_rowid();
  // The opening stock is also entered as a purchase: 12 units at cost 300 give a product with
  // stock 12 and a movement of 12 at 300. A product starting at 0 gets no movement.
  if (p.stock > 0) {
    TH_CHECK(db::with_context(record_stock_movement(conn, StockMovement{id, p.stock, p.cost_price, "purchase",
                                                                        std::nullopt, "موجودی اولیه", now}),
                              kSaveProductFailed));
  }
  TH_CHECK(tx.commit());
  return id;
}

// The row count is not tested, so an unknown or already removed id also answers success.
Result<void> delete_product(const db::Database& database, int64_t id) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // The row, its stock and its movements stay for the bills that name it.
  return db::with_context(execute(conn, "UPDATE products SET active = 0 WHERE id = ?1", id), "حذف کالا ناموفق بود");
}

Result<std::vector<ProductCategory>> list_product_categories(const db::Database& database) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  return query_rows(conn, "خواندن دسته\u200cها ناموفق بود",
                    "SELECT id, name FROM product_categories WHERE active = 1 ORDER BY sort_order, id",
                    [](const db::Row& st) {
                      return ProductCategory{st.int64(0), st.text(1)};
                    });
}

Result<int64_t> save_product_category(const db::Database& database, ProductCategory c) {
  constexpr std::string_view kSaveFailed = "ذخیره دسته ناموفق بود";
  TH_TRY(c.name, required_text(c.name, "نام دسته"));
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  if (c.id) {
    TH_CHECK(db::with_context(
        execute(conn, "UPDATE product_categories SET name = ?1 WHERE id = ?2 AND active = 1", c.name, *c.id),
        kSaveFailed));
    if (conn.changes() == 0) return Err{std::string(kCategoryNotFound)};
    return *c.id;
  }
  // MAX without GROUP BY gives one row even for an empty table, so the first category gets 1.
  // Removed categories count too: with a highest sort_order of 4, the next is 5, at the end of the
  // list.
  TH_CHECK(db::with_context(execute(conn,
                                    "INSERT INTO product_categories (name, sort_order) "
                                    "SELECT ?1, COALESCE(MAX(sort_order), 0) + 1 FROM product_categories",
                                    c.name),
                            kSaveFailed));
  return conn.last_insert_rowid();
}

Result<void> delete_product_category(const db::Database& database, int64_t id) {
  constexpr std::string_view kDeleteFailed = "حذف دسته ناموفق بود";
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  // Two statements on their own: products are detached first, removed ones included.
  TH_CHECK(db::with_context(execute(conn, "UPDATE products SET category_id = NULL WHERE category_id = ?1", id),
                            kDeleteFailed));
  // Coming second, this cannot leave products pointing at a removed category. If it fails, the
  // products are already detached while the category stays listed, and running the command again
  // completes the removal.
  return db::with_context(execute(conn, "UPDATE product_categories SET active = 0 WHERE id = ?1", id), kDeleteFailed);
}

}  // namespace

// Looks at active products alone, so the code of a removed one may be given out again.
Result<int64_t> next_product_code(const db::Connection& conn) {
  return next_free_code(conn, "SELECT code FROM products WHERE active = 1", "کالا");
}

// A new product passes no id, which binds as NULL. `id IS NOT NULL` holds for every stored row, so
// all active products are compared, whereas `<>` with NULL would match none and miss duplicates.
Result<bool> product_code_taken(const db::Connection& conn, int64_t code, std::optional<int64_t> product_id) {
  TH_TRY(std::optional<int64_t> row,
         query_int(conn, "SELECT 1 FROM products WHERE active = 1 AND code = ?1 AND id IS NOT ?2 LIMIT 1", code,
                   product_id));
  return row.has_value();
}

// For the two save commands the reader is registered beside the function that takes its struct, so
// the types of each pair have to agree.
void register_product_commands(Registry& r) {
  add_database_command(r, "list_products", list_products);
  add_input_command(r, "save_product", read_product, save_product);
  add_id_command(r, "delete_product", delete_product);
  add_database_command(r, "list_product_categories", list_product_categories);
  add_input_command(r, "save_product_category", read_category, save_product_category);
  add_id_command(r, "delete_product_category", delete_product_category);
}

}  // namespace tallyhub::commands
