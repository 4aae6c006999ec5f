#pragma once
// Buffet products and services on a bill, and the stock they take and give back. These are the
// only writers of `sale` and `return` stock movements; both run inside the caller's transaction
// so the product's stock and its ledger always change together.
#include <cstdint>
#include <string>
#include <vector>

#include "commands/args.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace tallyhub::commands {

// One item to put on a bill; `kind` is compared exactly ("product" or "service").
struct ItemInput {
  std::string kind;
  int64_t ref_id = 0;
  int64_t quantity = 0;
};

// The keys of an ItemInput record, in declaration order.
inline const std::vector<std::string> kItemInputFields = {"kind", "refId", "quantity"};
inline constexpr const char* kItemInputType = "ItemInput";

// Reads one ItemInput record (all three keys required); throws ArgumentError like every reader.
ItemInput read_item_input(const Record& r);
std::vector<ItemInput> read_item_inputs(const std::vector<Record>& records);

// Copies the product's or service's name and prices into a new item of the bill; a product item
// also lowers the stock and writes its `sale` movement. The caller has checked the bill is open.
Result<void> add_bill_item(const db::Connection& conn, int64_t session_id, const ItemInput& item, int64_t now);

// Gives a product item's quantity back to its product's stock with a `return` movement at the
// item's stored unit cost. Not a product item, or no such item: nothing to do.
Result<void> return_item_stock(const db::Connection& conn, int64_t item_id, int64_t now);

}  // namespace tallyhub::commands
