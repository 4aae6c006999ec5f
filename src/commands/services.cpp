/*
 * Keeps the price list of services in one table: active rows are listed in sort order, saved by
 * insert or update, and taken off the list by clearing a flag, so the row itself stays. Input is
 * read into a Service before save_service checks it. Each handler opens its own connection and
 * makes at most one write, so none begins a transaction.
 */
#include "commands/modules.hpp"
#include "commands/record_commands.hpp"
#include "commands/record_sql.hpp"
#include "commands/text.hpp"

namespace tallyhub::commands {
namespace {

struct Service {
  std::optional<int64_t> id;
  std::string name;
  int64_t price = 0;
};

// Uses the same three keys that read_service asks for, so a listed service can be sent back to be
// saved.
template <class Out>
void describe(Out& out, const Service& s) {
  out("id", s.id);
  out("name", s.name);
  out("price", s.price);
}

Service read_service(const Args& args) {
  const Record r = args.record("input", "Service", {"id", "name", "price"});
  return Service{r.optional_integer("id"), r.text("name"), r.amount("price")};
}

Result<std::vector<Service>> list_services(const db::Database& database) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  return query_rows(conn, "خواندن خدمات ناموفق بود",
                    "SELECT id, name, price FROM services WHERE active = 1 ORDER BY sort_order, id",
                    [](const db::Row& st) {
                      return Service{st.int64(0), st.text(1), st.int64(2)};
                    });
}

// An id means update, no id means insert; either way the caller gets the row's id.
Result<int64_t> save_service(const db::Database& database, Service s) {
  constexpr std::string_view kSaveFailed = "ذخیره خدمت ناموفق بود";
  TH_TRY(s.name, required_text(s.name, "نام خدمت"));
  TH_CHECK(db::require_non_negative(s.price, "مبلغ خدمت"));
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  if (s.id) {
    TH_CHECK(db::with_context(
        execute(conn, "UPDATE services SET name = ?1, price = ?2 WHERE id = ?3 AND active = 1", s.name, s.price, *s.id),
        kSaveFailed));
    // SQLite counts matched rows even when the values are unchanged, so zero means the id is
    // unknown or its service is inactive.
    if (conn.changes() == 0) return Err{"خدمت پیدا نشد"};
    return *s.id;
  }
  // New services go last; the sort order is taken inside the insert itself.
  TH_CHECK(db::with_context(execute(conn,
                                    "INSERT INTO services (name, price, sort_order) "
                                    "SELECT ?1, ?2, COALESCE(MAX(sort_order), 0) + 1 FROM services",
                                    s.name, s.price),
                            kSaveFailed));
  // In an empty table MAX is NULL and the first service gets 0 + 1 = 1. Inactive rows still count
  // towards the maximum.
  return conn.last_insert_rowid();
}

// An id that matches no row, or one already inactive, still reports success.
Result<void> delete_service(const db::Database& database, int64_t id) {
  TH_TRY(db::Connection conn, db::open_connection(database.db_path));
  return db::with_context(execute(conn, "UPDATE services SET active = 0 WHERE id = ?1", id), "حذف خدمت ناموفق بود");
}

}  // namespace

void register_service_commands(Registry& r) {
  add_database_command(r, "list_services", list_services);
  add_input_command(r, "save_service", read_service, save_service);
  add_id_command(r, "delete_service", delete_service);
}

}  // namespace tallyhub::commands
