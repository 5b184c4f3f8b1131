// Parse-then-evaluate of arbitrary cheat expressions against a recording memory provider.
#include "core/mame_cheats_expression.h"

#include "support/recording_memory_access.h"

#include "common/error.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  u64 temp[2] = {};
  MAMECheats::ExpressionSymbolTable symbols;
  symbols.AddValue("temp0", &temp[0]);
  symbols.AddValue("temp1", &temp[1]);
  symbols.AddSymbolValue("frame", [] { return u64{1}; }, {});
  symbols.AddFunction("frombcd", 1, 1, [](u32, const u64* args) { return args[0]; });
  symbols.AddFunction("sum", 0, 20, [](u32 count, const u64* args) {
    u64 total = 0;
    for (u32 i = 0; i < count; i++)
      total += args[i];
    return total;
  });
  TestSupport::RecordingMemoryAccess memory;

  MAMECheats::Expression expression(&symbols, &memory);
  Error error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!expression.Parse(text, &error) || !expression.GetRoot())
    return 0;
  MAMECheats::ExpressionError record;
  expression.GetRoot()->Execute(&memory, record);
  if (record.set)
    MAMECheats::Expression::GetErrorString(&error, record);
  return 0;
}
