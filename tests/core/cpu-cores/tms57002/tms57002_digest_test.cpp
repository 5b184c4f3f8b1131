// Whole random programs against digests recorded from the function-table dispatch the
// switch replaced: every op family, repeats, branches and mode words, transfers, host
// updates and host reads, with budgets that stop the loop anywhere (inside a repeat, a
// transfer or a decode run that has just been linked).

#include "tms57002_test_util.h"

#include "common/state_wrapper.h"
#include "support/run_digest.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace Tms;

constexpr u32 CAT1_FIELDS[] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 17, 18, 20, 21, 22, 23,
                               24, 25, 33, 34, 36, 37, 38, 40, 41, 42, 46, 49, 50, 51, 52, 53, 56, 57};
constexpr u32 CAT2_FIELDS[] = {0,  0,  0,  1,  2,  3,  5,  6,  7,  8,  9,  14, 15, 16, 17, 18, 19,  32,  33, 34,
                               35, 49, 58, 60, 61, 64, 65, 68, 69, 72, 75, 80, 81, 84, 85, 88, 91, 96, 99, 104, 108};
constexpr u32 CAT3_KINDS[] = {2, 3, 4, 8, 9, 10, 11, 12, 15}; // no idle: it would end the period

u32 RandomWord(std::mt19937& rng, bool wild)
{
  if (wild && rng() % 4 == 0)
    return rng() & 0xffffff; // undefined fields too
  if (rng() % 10 == 0)
  {
    const u32 kind = CAT3_KINDS[rng() % CountOf(CAT3_KINDS)];
    // Short repeats, so that a period still reaches the rest of the program.
    return Cat3(kind, kind == 2 ? rng() % 6 : rng());
  }
  const u32 cat1 = CAT1_FIELDS[rng() % CountOf(CAT1_FIELDS)];
  const u32 cat2 = CAT2_FIELDS[rng() % CountOf(CAT2_FIELDS)];
  const u32 addressing = rng();
  return Word(cat1, cat2, addressing, rng());
}

u64 RunRound(u32 round)
{
  std::mt19937 rng(0x5702 + round);
  auto dsp = MakeDsp();
  std::vector<u32> program(256);
  for (u32& word : program)
    word = RandomWord(rng, round % 3 == 2);
  std::vector<u32> coefs(256);
  for (u32& c : coefs)
    c = rng();
  const u32 st0 = rng() & 0x3ffff;
  LoadProgram(*dsp, st0, rng() & 0xffffff, program, coefs);

  RunDigest digest;
  for (u32 sync = 0; sync < 40; sync++)
  {
    for (u32 i = 0; i < 4; i++)
      dsp->SetSerialInput(i, static_cast<s32>(rng()));
    if (rng() % 4 == 0)
    {
      const u8 address = static_cast<u8>(rng());
      QueueUpdate(*dsp, address, rng());
    }
    if (dsp->IsHostDataReady())
      digest.Add(dsp->ReadHostData().value_or(0));
    dsp->Sync();
    // Odd budgets stop the loop at any instruction.
    for (s32 left = 384; left > 0;)
    {
      const s32 slice = std::min<s32>(left, 1 + static_cast<s32>(rng() % 97));
      digest.Add(static_cast<u64>(dsp->Execute(slice)));
      left -= slice;
      digest.Add((static_cast<u64>(dsp->m_pc) << 32) | (static_cast<u64>(dsp->m_rptc) << 8) | dsp->m_rptcPending);
      digest.Add(static_cast<u64>(dsp->m_macc));
    }
    for (u32 i = 0; i < 4; i++)
      digest.Add(static_cast<u16>(dsp->GetSerialOutput16(i)));
  }

  std::vector<u8> image(TMS57002::STATE_SIZE);
  StateWrapper sw(image.data(), image.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(dsp->DoState(sw));
  for (u8 byte : image)
    digest.Add(byte);
  for (u64 value : {static_cast<u64>(dsp->m_opCount), static_cast<u64>(dsp->m_cacheEntryCount),
                    static_cast<u64>(dsp->m_undefinedSeen), dsp->m_statExtReads, dsp->m_statExtWrites})
    digest.Add(value);
  return digest.Value();
}

TEST(Tms57002Digest, RandomProgramsKeepTheirRecordedResults)
{
  constexpr u64 RECORDED[] = {0x4c6c8df48cc46a6aull, 0x2403512db4fec78eull, 0x87973e1055acb689ull,
                              0x202fbd4bd0a7b335ull, 0x9bb360c5ca580b02ull, 0x9696b913cf8ecb97ull,
                              0xc7d4fc0fae0379bcull, 0xbfea901e5155150aull, 0x48dfdda2250173caull};
  for (u32 round = 0; round < CountOf(RECORDED); round++)
    EXPECT_EQ(RunRound(round), RECORDED[round]) << "round " << round;
}

} // namespace
