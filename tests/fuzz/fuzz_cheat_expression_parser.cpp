// The cheat expression parser over arbitrary text, with a fixed symbol table and a provider that
// serves only "maincpu" space 0.
#include "core/cheats/mame_cheats_expression.h"

#include "support/recording_memory_access.h"

#include "common/error.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static u64 temp0 = 0;
  static MAMECheats::ExpressionSymbolTable* symbols = [] {
    auto* table = new MAMECheats::ExpressionSymbolTable();
    table->AddValue("temp0", &temp0);
    table->AddSymbolValue("frame", [] { return u64{1}; }, {});
    table->AddFunction("frombcd", 1, 1, [](u32, const u64* args) { return args[0]; });
    table->AddFunction("max", 0, 20, [](u32, const u64*) { return u64{0}; });
    return table;
  }();
  TestSupport::RecordingMemoryAccess memory("maincpu", false);

  MAMECheats::Expression expression(symbols, &memory);
  Error error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!expression.Parse(text, &error) && error.GetDescription().empty())
    __builtin_trap();
  return 0;
}
