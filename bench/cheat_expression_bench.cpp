// A frame of cheat conditions: 500 parsed expressions of about a dozen nodes each (memory reads
// from 2 MiB of main RAM, symbol reads, arithmetic and comparisons), against the same computations
// written as plain C++ over the same RAM.
#include "core/cheats/mame_cheats_expression.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Makes random conditions once from a fixed seed and keeps each in two forms: its numbers, and an
// expression parsed from text built from those numbers. One benchmark walks the parsed trees,
// which read memory through the access class; the other computes the same conditions directly from
// the numbers. Both use the same RAM and the same temp0, and count the conditions that hold. They
// report the same number of items, so their rates compare directly.
constexpr u32 RAM_SIZE = 2 * 1024 * 1024;
constexpr u32 RAM_MASK = RAM_SIZE - 1;
constexpr size_t EXPRESSION_COUNT = 500;
// maincpu.pb@A + temp0 * K > V && maincpu.pw@B != L
constexpr size_t NODES_PER_EXPRESSION = 13;

// Copying the bytes avoids a misaligned or wrongly typed pointer access.
template<typename T>
T Load(const u8* data)
{
  T value;
  std::memcpy(&value, data, sizeof(T));
  return value;
}

class RAMAccess final : public MAMECheats::ExpressionMemoryAccess
{
public:
  bool IsValidSpace(std::string_view name, u8 space) override { return name == "maincpu" && space == 0; }

  u64 Read(std::string_view, u8, u32 address, u32 size, bool) override
  {
    // The mask 0x1FFFF8 wraps the address into RAM and rounds it down to a multiple of 8, so even
    // an 8-byte read stays inside: 0x1FFFFD reads from 0x1FFFF8.
    const u8* data = &ram[address & (RAM_MASK - 7)];
    switch (size)
    {
      case 1:
        return data[0];
      case 2:
        return Load<u16>(data);
      case 4:
        return Load<u32>(data);
      default:
        return Load<u64>(data);
    }
  }

  void Write(std::string_view, u8, u32 address, u32 size, u64 value, bool) override
  {
    std::memcpy(&ram[address & (RAM_MASK - 7)], &value, size);
  }

  std::vector<u8> ram = std::vector<u8>(RAM_SIZE);
};

struct Condition
{
  u32 byte_address, word_address;
  u64 factor, limit, word;
};

// The expressions are built with pointers to symbols and memory, and the table with one to temp0.
// Those members are declared before the expressions and so are destroyed after them.
struct Fixture
{
  Fixture()
  {
    std::mt19937 random(1234);
    for (u8& byte : memory.ram)
      byte = static_cast<u8>(random());
    symbols.AddValue("temp0", &temp0);
    for (size_t i = 0; i < EXPRESSION_COUNT; i++)
    {
      // The addresses use the same mask as RAMAccess::Read, so the plain version, which does not
      // round, reads the same bytes. With temp0 at 3 the left side is at most 255 + 3 * 7 = 276
      // against a limit of 0 to 1023, so the first comparison can go either way.
      const Condition c{static_cast<u32>(random() & (RAM_MASK - 7)), static_cast<u32>(random() & (RAM_MASK - 7)),
                        random() & 7, random() & 0x3ff, random() & 0xffff};
      conditions.push_back(c);
      auto expression = std::make_unique<MAMECheats::Expression>(&symbols, &memory);
      // The numbers are printed in hexadecimal, the base in which the expression parser reads
      // plain digits.
      const std::string text = fmt::format("maincpu.pb@{:x} + temp0 * {:x} > {:x} && maincpu.pw@{:x} != {:x}",
                                           c.byte_address, c.factor, c.limit, c.word_address, c.word);
      if (!expression->Parse(text, nullptr))
        std::abort();
      expressions.push_back(std::move(expression));
    }
  }

  RAMAccess memory;
  u64 temp0 = 3;
  MAMECheats::ExpressionSymbolTable symbols;
  std::vector<Condition> conditions;
  std::vector<std::unique_ptr<MAMECheats::Expression>> expressions;
};

Fixture& GetFixture()
{
  static Fixture fixture;
  return fixture;
}

void BM_EvaluateCheatExpressions(benchmark::State& state)
{
  Fixture& fixture = GetFixture();
  for (auto _ : state)
  {
    u64 true_count = 0;
    for (const auto& expression : fixture.expressions)
    {
      // Each expression gets a new error record, so nothing carries over from the one before.
      MAMECheats::ExpressionError record;
      true_count += expression->GetRoot()->Execute(&fixture.memory, record);
    }
    benchmark::DoNotOptimize(true_count);
  }
  state.SetItemsProcessed(static_cast<s64>(state.iterations() * EXPRESSION_COUNT * NODES_PER_EXPRESSION));
}
BENCHMARK(BM_EvaluateCheatExpressions);

void BM_SameConditionsAsPlainCpp(benchmark::State& state)
{
  Fixture& fixture = GetFixture();
  const u8* ram = fixture.memory.ram.data();
  for (auto _ : state)
  {
    u64 true_count = 0;
    // The volatile read makes the compiler load temp0 in each iteration instead of building its
    // constant value into the loop.
    const u64 temp0 = *static_cast<volatile u64*>(&fixture.temp0);
    for (const Condition& c : fixture.conditions)
    {
      const u16 word = Load<u16>(&ram[c.word_address]);
      const bool first = (ram[c.byte_address] + temp0 * c.factor) > c.limit;
      const bool second = word != c.word;
      true_count += (first && second);
    }
    benchmark::DoNotOptimize(true_count);
  }
  // Both benchmarks count 500 * 13 = 6500 nodes per iteration, although this one has no nodes, so
  // that items per second mean the same work.
  state.SetItemsProcessed(static_cast<s64>(state.iterations() * EXPRESSION_COUNT * NODES_PER_EXPRESSION));
}
BENCHMARK(BM_SameConditionsAsPlainCpp);

} // namespace

BENCHMARK_MAIN();
