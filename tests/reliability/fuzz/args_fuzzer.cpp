// libFuzzer target: any bytes as the argument text of any command, through the program's own
// router. No database is registered, so every handler reads its arguments and then stops at the
// state error: the readers are exercised without touching a file. Whatever the input, the
// router must answer once, and every failure must be a Persian sentence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "commands/host.hpp"
#include "commands/router.hpp"

namespace {

using namespace tallyhub::commands;

// Whether the text holds a letter of the Persian alphabet (U+0600 to U+06FF).
bool speaks_persian(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == 0xD8 || b == 0xD9 || b == 0xDA || b == 0xDB) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullHost host;
  static Router router(host);
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto& table = command_table();

  // "name\nJSON" names its command; otherwise the first byte picks one and the rest is the text.
  std::string name, args;
  const size_t line = input.find('\n');
  if (line != std::string_view::npos && table.count(input.substr(0, line))) {
    name = std::string(input.substr(0, line));
    args = std::string(input.substr(line + 1));
  } else {
    auto it = table.begin();
    std::advance(it, data[0] % table.size());
    name = it->first;
    args = std::string(input.substr(1));
  }

  int answers = 0;
  std::optional<Response> answer;
  const bool taken = router.invoke_handler({name, args, [&](Response r) {
                                              ++answers;
                                              answer = std::move(r);
                                            }});
  router.wait_idle();
  if (!taken || answers != 1) std::abort();
  if (!answer->ok && !speaks_persian(answer->text)) std::abort();
  return 0;
}
