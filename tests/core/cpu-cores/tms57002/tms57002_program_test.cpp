// Whole programs on the TMS57002: a delay line through external memory across a save
// state, and random programs that must never step outside the record.

#include "tms57002_test_util.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace Tms;

constexpr u32 DELAY = 37;

// SI0 -> D[0] -> external write at offset C[0]; external read at offset C[1] -> D[1]
// -> MACC -> SO2. XBA steps down once per sync, so the read finds what was written
// DELAY syncs earlier.
const std::vector<u32> DELAY_LINE = {
  Word(56, 16, A_DDIR, 0),   // D[0] <- SI0; external write of D[0] at C(CA)
  NOP, NOP, NOP,             // three byte steps
  Word(57, 0, A_CDIR, 1),    // external read at C[1]
  NOP, NOP, NOP,
  Word(49, 15, A_DDIR, 1),   // D[1] <- XRD; MACC <- D[1] x 2^24
  Word(0, 34),               // SO2 <- MACC output bits 8-31
  IDLE,
};

constexpr u32 DELAY_ST0 = TMS57002::ST0_EXT_WORD24 | TMS57002::ST0_EXT_BYTE_BUS;

u32 Input(u32 sync)
{
  return (sync * 0x9e3779b1u) & 0xffffff;
}

std::vector<u8> Save(TMS57002& dsp)
{
  std::vector<u8> buffer(TMS57002::STATE_SIZE);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(dsp.DoState(sw));
  return buffer;
}

void Period(TMS57002& dsp, u32 sync)
{
  dsp.SetSerialInput(0, static_cast<s32>(Input(sync)));
  dsp.Sync();
  dsp.Execute(384);
}

TEST(Tms57002Program, DelayLineIsSampleExactAcrossASaveState)
{
  auto dsp = MakeDsp();
  LoadProgram(*dsp, DELAY_ST0, 0, DELAY_LINE, {0, DELAY});

  std::vector<u8> state;
  std::vector<u32> outputs;
  for (u32 sync = 0; sync < 1000; sync++)
  {
    if (sync == 500)
      state = Save(*dsp);
    Period(*dsp, sync);
    outputs.push_back(dsp->m_serialOut[2]);
    ASSERT_EQ(outputs.back(), sync >= DELAY ? Input(sync - DELAY) : 0u) << sync;
  }
  EXPECT_EQ(dsp->m_statExtWrites, 3000u);

  auto restored = std::make_unique<TMS57002>();
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(restored->DoState(sw));
  for (u32 sync = 500; sync < 1000; sync++)
  {
    Period(*restored, sync);
    ASSERT_EQ(restored->m_serialOut[2], outputs[sync]) << sync;
  }
}

TEST(Tms57002Program, RandomProgramsStayInsideTheRecord)
{
  std::mt19937 rng(0x57002);
  for (u32 round = 0; round < 60; round++)
  {
    auto dsp = MakeDsp();
    std::vector<u32> program(256);
    for (u32& word : program)
    {
      // Odd rounds have no category-3 words, so nothing ends a decode run but a
      // return to decoded code: mode words then stretch runs over several passes.
      const bool control = (round % 2 == 0) && (rng() % 8 == 0);
      if (control)
        word = 0xfc0000 | (rng() & 0x3ffff);
      else
        word = rng() & 0xffffff;
    }
    std::vector<u32> coefs(256);
    for (u32& c : coefs)
      c = rng();
    LoadProgram(*dsp, rng() & 0x3ffff, rng() & 0xffffff, program, coefs);
    for (u32 sync = 0; sync < 100; sync++)
    {
      for (u32 i = 0; i < 4; i++)
        dsp->SetSerialInput(i, static_cast<s32>(rng()));
      if (rng() % 16 == 0)
        QueueUpdate(*dsp, static_cast<u8>(rng()), rng());
      if (dsp->IsHostDataReady())
        dsp->ReadHostData();
      dsp->Sync();
      ASSERT_EQ(dsp->Execute(384), 384);
      ASSERT_LE(dsp->m_hostIndex, 3);
      ASSERT_LE(dsp->m_cacheEntryCount, static_cast<s32>(TMS57002::MAX_CACHE_ENTRIES));
      ASSERT_LE(dsp->m_opCount, static_cast<s32>(TMS57002::MAX_OPS));
    }
    // Every writer keeps data words to 24 bits.
    for (s32 d : dsp->m_data0)
      ASSERT_EQ(static_cast<u32>(d) >> 24, 0u);
    for (s32 d : dsp->m_data1)
      ASSERT_EQ(static_cast<u32>(d) >> 24, 0u);
  }
}

} // namespace
