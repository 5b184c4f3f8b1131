// One emulated frame of a cheat file in use: 100 running cheats of five actions each (conditions,
// byte, halfword and word stores into main RAM, a temp variable) run by the cheat runtime through
// the main CPU's memory access, against the same stores written as plain C++ into RAM with the same
// compare-before-store rule and code-page check.
#include "core/bus.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cheats/mame_cheats.h"

#include "support/cpu_harness.h"

#include "common/error.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t CHEAT_COUNT = 100;
constexpr u32 RAM_WINDOW = 0x200000;

struct CheatTargets
{
  u32 lives, flag, energy, counter, copy; // RAM offsets
};

template<typename T>
void StoreIfChanged(u32 offset, T value)
{
  u8* ram = Bus::g_unprotected_ram_base;
  if (std::memcmp(ram + offset, &value, sizeof(T)) == 0)
    return;
  std::memcpy(ram + offset, &value, sizeof(T));
  const u32 page = offset >> Bus::HOST_PAGE_SHIFT;
  if (Bus::IsRAMCodePage(page))
    CPU::CodeCache::InvalidateBlocksInPage(page);
}

template<typename T>
T Load(u32 offset)
{
  T value;
  std::memcpy(&value, Bus::g_unprotected_ram_base + offset, sizeof(T));
  return value;
}

struct Fixture
{
  Fixture()
  {
    std::mt19937 random(117);
    std::string document = "<mamecheat version=\"1\">";
    for (size_t i = 0; i < CHEAT_COUNT; i++)
    {
      const auto offset = [&](u32 align) { return static_cast<u32>(random() % RAM_WINDOW) & ~(align - 1); };
      const CheatTargets t{offset(1), offset(1), offset(2), offset(4), offset(1)};
      targets.push_back(t);
      document += fmt::format(
        "<cheat desc=\"c{}\"><script state=\"run\">"
        "<action>maincpu.pb@8{:07x} = 9</action>"
        "<action condition=\"maincpu.pb@8{:07x} &lt; 10\">maincpu.pw@8{:07x} = 1234</action>"
        "<action>maincpu.pd@8{:07x} = maincpu.pd@8{:07x} | 1</action>"
        "<action>temp0 = maincpu.pb@8{:07x} + 1</action>"
        "<action condition=\"temp0 != 0\">maincpu.pb@8{:07x} = temp0</action>"
        "</script></cheat>",
        i, t.lives, t.flag, t.energy, t.counter, t.counter, t.lives, t.copy);
    }
    document += "</mamecheat>";

    std::vector<MAMECheats::PackageEntry> cheats;
    Error error;
    if (!MAMECheats::ParseXML("bench.xml", document, &cheats, &error))
      std::abort();
    runtime.SetCheats(std::move(cheats), &memory);
    for (const auto& entry : runtime.m_entries)
    {
      if (!MAMECheats::SelectNextState(*entry))
        std::abort();
    }
    // Half the RAM pages hold compiled code, as a running game's low memory does.
    for (u32 page = 0; page < RAM_WINDOW >> Bus::HOST_PAGE_SHIFT; page += 2)
      Bus::SetRAMCodePage(page);
  }

  TestSupport::CPUHarness harness{CPUExecutionMode::CachedInterpreter};
  MAMECheats::MainCPUMemoryAccess memory;
  MAMECheats::Runtime runtime;
  std::vector<CheatTargets> targets;
};

Fixture& GetFixture()
{
  static Fixture fixture;
  return fixture;
}

void BM_CheatRuntimeFrame(benchmark::State& state)
{
  Fixture& fixture = GetFixture();
  for (auto _ : state)
    fixture.runtime.FrameUpdate();
  state.SetItemsProcessed(static_cast<s64>(state.iterations() * CHEAT_COUNT * 5));
}
BENCHMARK(BM_CheatRuntimeFrame);

void BM_SameStoresAsPlainCpp(benchmark::State& state)
{
  Fixture& fixture = GetFixture();
  for (auto _ : state)
  {
    u64 temp0 = 0;
    for (const CheatTargets& t : fixture.targets)
    {
      StoreIfChanged<u8>(t.lives, 9);
      if (Load<u8>(t.flag) < 0x10)
        StoreIfChanged<u16>(t.energy, 0x1234);
      StoreIfChanged<u32>(t.counter, Load<u32>(t.counter) | 1);
      temp0 = Load<u8>(t.lives) + 1;
      if (temp0 != 0)
        StoreIfChanged<u8>(t.copy, static_cast<u8>(temp0));
    }
    benchmark::DoNotOptimize(temp0);
  }
  state.SetItemsProcessed(static_cast<s64>(state.iterations() * CHEAT_COUNT * 5));
}
BENCHMARK(BM_SameStoresAsPlainCpp);

} // namespace

BENCHMARK_MAIN();
