// Random programs in the four CPU engines. CI runs a few thousand; a campaign sets
// VORLAX_ENGINE_FUZZ_PROGRAMS (and VORLAX_ENGINE_FUZZ_FIRST_SEED) and runs as many as it likes, see
// scripts/fuzz.sh. A seed whose program ends differently in an engine is reported with the shortest
// program that still differs.

#include "engine_fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

u32 EnvironmentNumber(const char* name, u32 fallback)
{
  const char* value = std::getenv(name);
  return (value && *value) ? static_cast<u32>(std::strtoul(value, nullptr, 0)) : fallback;
}

TEST(CPUEngineFuzz, RandomProgramsEndInTheInterpretersStateInEveryEngine)
{
  const u32 count = EnvironmentNumber("VORLAX_ENGINE_FUZZ_PROGRAMS", 2000);
  const u32 first = EnvironmentNumber("VORLAX_ENGINE_FUZZ_FIRST_SEED", 1);
  const u32 generator = std::clamp(EnvironmentNumber("VORLAX_ENGINE_FUZZ_GENERATOR", EngineFuzz::GENERATOR),
                                   EngineFuzz::FIRST_GENERATOR, EngineFuzz::LATEST_GENERATOR);
  // A campaign goes on after a difference and reports every seed; CI stops at the first.
  const bool campaign = std::getenv("VORLAX_ENGINE_FUZZ_PROGRAMS") != nullptr;
  u32 differing = 0;
  for (u32 done = 0; done < count;)
  {
    std::vector<EngineFuzz::Program> programs;
    for (u32 k = 0; k < EngineFuzz::BATCH && done + k < count; k++)
      programs.push_back(EngineFuzz::Generate(first + done + k, generator));
    const std::vector<std::optional<std::string>> differences = EngineFuzz::FindDifferences(programs);
    for (size_t k = 0; k < programs.size(); k++)
    {
      if (!differences[k])
        continue;
      differing++;
      const EngineFuzz::Program shortest = EngineFuzz::Shorten(programs[k]);
      const std::optional<std::string> difference = EngineFuzz::FindDifference(shortest);
      ADD_FAILURE() << "seed " << programs[k].seed << ": " << difference.value_or(*differences[k])
                    << "\nprogram:\n" << EngineFuzz::Disassemble(shortest);
      if (!campaign)
        return;
    }
    const u32 before = done;
    done += static_cast<u32>(programs.size());
    if (campaign && (done / 10000) != (before / 10000))
    {
      std::printf("engine fuzz: %u programs of generator %u from seed %u, %u differing\n", done, generator, first,
                  differing);
      std::fflush(stdout);
    }
  }
  if (campaign)
    std::printf("engine fuzz done: %u programs of generator %u from seed %u, %u differing\n", count, generator,
                first, differing);
}

// Seeds of the campaigns that once ended differently. Of the first generator: the first row rewrote an
// instruction ahead in its own block on a page the code cache had stopped protecting after repeated
// rewrites; the second ended differently in the cached interpreter once loads and COP0 reads filled
// delay slots. Of the third: a block recompiled too often after stores over its code ahead ran in the
// uncached interpreter, which went on past a timer's interrupt falling due, so NewRec missed it in the
// MTC0 window that followed. Of the sixth: a DMA started by a page's last word over the next page's
// first, a run ended in the events between a store over the next word and that word, and the same
// in code run uncached; in NewRec a block's last store over the next page, and a store in a delay
// slot of code run uncached, which ran again in place of the branch target. Of the seventh: stores in
// delay slots over the branch's outcome, whose new word the recompilers ran.
TEST(CPUEngineFuzz, SeedsThatOnceDifferedEndAlike)
{
  static constexpr u32 FIRST_GENERATOR_SEEDS[] = {172234, 554928, 998119, 1106265, 1591740, 1677301, 1837729,
                                                  1878083, 1929391, 248177, 385167, 478564, 564213, 652397,
                                                  991387, 1040446, 1167373, 1350831};
  static constexpr u32 THIRD_GENERATOR_SEEDS[] = {18249, 1006689, 1028694};
  static constexpr u32 SIXTH_GENERATOR_SEEDS[] = {5000082, 5000581, 7010445, 7000511, 12005530};
  static constexpr u32 SEVENTH_GENERATOR_SEEDS[] = {80000001, 80000012, 80000038};
  std::vector<EngineFuzz::Program> programs;
  for (const u32 seed : FIRST_GENERATOR_SEEDS)
    programs.push_back(EngineFuzz::Generate(seed, EngineFuzz::FIRST_GENERATOR));
  for (const u32 seed : THIRD_GENERATOR_SEEDS)
    programs.push_back(EngineFuzz::Generate(seed, 3));
  for (const u32 seed : SIXTH_GENERATOR_SEEDS)
    programs.push_back(EngineFuzz::Generate(seed, 6));
  for (const u32 seed : SEVENTH_GENERATOR_SEEDS)
    programs.push_back(EngineFuzz::Generate(seed, 7));
  const std::vector<std::optional<std::string>> differences = EngineFuzz::FindDifferences(programs);
  for (size_t k = 0; k < programs.size(); k++)
    EXPECT_FALSE(differences[k]) << "seed " << programs[k].seed << ": " << *differences[k];
}

} // namespace
