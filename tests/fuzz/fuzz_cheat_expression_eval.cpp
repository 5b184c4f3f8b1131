// Parse-then-evaluate of arbitrary cheat expressions against a recording memory provider, by the
// tree walk and by the compiled program, which must agree.
#include "core/cheats/mame_cheats_expression.h"

#include "support/recording_memory_access.h"

#include "common/error.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Each input is evaluated on two sides with equal symbols but separate temps and memory, so
// neither run sees the other's writes. Text that both expressions parse runs once through the root
// node's Execute and once through the expression's own, and any difference in value, error record,
// temps or memory traffic aborts.
struct Side
{
  Side()
  {
    symbols.AddValue("temp0", &temp[0]);
    symbols.AddValue("temp1", &temp[1]);
    symbols.AddSymbolValue("frame", [] { return u64{1}; }, {});
    symbols.AddFunction("frombcd", 1, 1, [](u32, const u64* args) { return args[0]; });
    // No arguments give 0, and 1, 2 and 3 give 6; a total past 64 bits wraps.
    symbols.AddFunction("sum", 0, 20, [](u32 count, const u64* args) {
      u64 total = 0;
      for (u32 i = 0; i < count; i++)
        total += args[i];
      return total;
    });
  }

  u64 temp[2] = {};
  MAMECheats::ExpressionSymbolTable symbols;
  TestSupport::RecordingMemoryAccess memory;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Side tree_side, program_side;
  MAMECheats::Expression tree(&tree_side.symbols, &tree_side.memory);
  MAMECheats::Expression compiled(&program_side.symbols, &program_side.memory);
  Error error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The root must exist because the tree walk below calls through it.
  if (!tree.Parse(text, &error) || !tree.GetRoot() || !compiled.Parse(text, &error))
    return 0;
  MAMECheats::ExpressionError tree_record, program_record;
  const u64 tree_value = tree.GetRoot()->Execute(&tree_side.memory, tree_record);
  const u64 program_value = compiled.Execute(&program_side.memory, {}, program_record);
  if (tree_record.set)
    MAMECheats::Expression::GetErrorString(&error, tree_record);

  // Code and offset count only when an error is set. Reads and writes are compared by number, the
  // memory's bytes by content.
  if (tree_value != program_value || tree_record.set != program_record.set ||
      (tree_record.set && (tree_record.code != program_record.code || tree_record.offset != program_record.offset)) ||
      tree_side.temp[0] != program_side.temp[0] || tree_side.temp[1] != program_side.temp[1] ||
      tree_side.memory.bytes != program_side.memory.bytes ||
      tree_side.memory.writes.size() != program_side.memory.writes.size() ||
      tree_side.memory.reads.size() != program_side.memory.reads.size())
    std::abort();
  return 0;
}
