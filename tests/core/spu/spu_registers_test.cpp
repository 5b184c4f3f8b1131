// The SPU register file, sound RAM transfers, the sound-RAM interrupt, the clock domain and the
// CD audio queues.
#include "spu_fixture.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace {

using SPURegisters = SPUTest;

constexpr u16 CONTROL_ENABLE_IRQ = 0x8040;

TEST(CDAudioFIFO, AddKeepsNewestAndDropsOldest)
{
  CDROM::s_board_cd_audio_fifo.Clear();
  std::vector<u32> frames(100000);
  std::iota(frames.begin(), frames.end(), 0u);
  CDROM::AddCDAudioFrames(frames.data(), static_cast<u32>(frames.size()));
  ASSERT_EQ(CDROM::s_board_cd_audio_fifo.GetSize(), 88200u);
  EXPECT_EQ(CDROM::s_board_cd_audio_fifo.Peek(0), 100000u - 88200u);
  EXPECT_EQ(CDROM::s_board_cd_audio_fifo.Peek(88199), 99999u);

  // Full: pushing 3 drops exactly the 3 oldest.
  const u32 more[3] = {0xA, 0xB, 0xC};
  CDROM::AddCDAudioFrames(more, 3);
  EXPECT_EQ(CDROM::s_board_cd_audio_fifo.GetSize(), 88200u);
  EXPECT_EQ(CDROM::s_board_cd_audio_fifo.Peek(0), 100000u - 88200u + 3);
  EXPECT_EQ(CDROM::s_board_cd_audio_fifo.Peek(88199), 0xCu);

  CDROM::AddCDAudioFrames(nullptr, 5);
  CDROM::AddCDAudioFrames(more, 0);
  EXPECT_EQ(CDROM::s_board_cd_audio_fifo.GetSize(), 88200u);
  CDROM::s_board_cd_audio_fifo.Clear();
}

TEST(CDAudioFIFO, StateRoundTripAndOversizedCountRefused)
{
  CDROM::s_board_cd_audio_fifo.Clear();
  const u32 frames[4] = {1, 2, 3, 0xFFFF0000u};
  CDROM::AddCDAudioFrames(frames, 4);

  std::vector<u8> buffer(64);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 73);
  ASSERT_TRUE(CDROM::DoAudioFIFOState(writer));
  EXPECT_EQ(writer.GetPosition(), 4u + 16u);

  CDROM::s_board_cd_audio_fifo.Clear();
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 73);
  ASSERT_TRUE(CDROM::DoAudioFIFOState(reader));
  ASSERT_EQ(CDROM::s_board_cd_audio_fifo.GetSize(), 4u);
  EXPECT_EQ(CDROM::s_board_cd_audio_fifo.Peek(3), 0xFFFF0000u);

  u32 bad_count = 88201;
  std::memcpy(buffer.data(), &bad_count, sizeof(bad_count));
  StateWrapper bad(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 73);
  EXPECT_FALSE(CDROM::DoAudioFIFOState(bad));
  EXPECT_EQ(CDROM::s_board_cd_audio_fifo.GetSize(), 4u) << "a refused section leaves the FIFO alone";

  // A short buffer fails too.
  StateWrapper truncated(buffer.data(), 8, StateWrapper::Mode::Read, 73);
  u32 count = 4;
  std::memcpy(buffer.data(), &count, sizeof(count));
  EXPECT_FALSE(CDROM::DoAudioFIFOState(truncated));
  CDROM::s_board_cd_audio_fifo.Clear();
}

TEST_F(SPURegisters, EmptyCDQueuesGiveSilence)
{
  Write(0x1AA, 0xC001);
  Write(0x1B0, 0x7FFF);
  Write(0x1B2, 0x7FFF);
  Write(0x180, 0x3FFF);
  Write(0x182, 0x3FFF);
  for (s16 sample : Frames(8))
    EXPECT_EQ(sample, 0);
}

TEST_F(SPURegisters, ManualWriteWrapsAtEndOfRAM)
{
  Write(0x1A6, 0xFFFF); // byte 0x7FFF8
  StoreRAM(0x7FFF8, {1, 2, 3, 4, 5});
  EXPECT_EQ(RAMHalfword(0x7FFFE), 4);
  EXPECT_EQ(RAMHalfword(0x0), 5);
}

TEST_F(SPURegisters, FixedReadsAndIgnoredWrites)
{
  EXPECT_EQ(Read(0x1A8), 0xFFFF);
  EXPECT_EQ(Read(0x3F0), 0xFFFF) << "unknown offsets float high";

  const u16 status = Read(0x1AE);
  Write(0x1AE, 0xFFFF);
  Write(0x19C, 0xFFFF);
  EXPECT_EQ(Read(0x1AE), status);
  EXPECT_EQ(Read(0x19C), 0);

  // Voice 0: +0 returns the right level, +2 the left one.
  Write(0x000, 0x1000);
  Write(0x002, 0x0800);
  EXPECT_EQ(Read(0x200), 0x1000);
  EXPECT_EQ(Read(0x202), 0x2000);

  // Transfer control survives a reset.
  Write(0x1AC, 0x0004);
  SPU::Reset();
  EXPECT_EQ(Read(0x1AC), 0x0004);
}

TEST_F(SPURegisters, SoundRAMInterrupts)
{
  // IRQ addresses clear of the capture buffers and of the idle voices' block at 0.
  // Transfer address written equal to the IRQ address.
  Write(0x1A4, 0x0300);
  Write(0x1AA, CONTROL_ENABLE_IRQ);
  EXPECT_FALSE(IRQLine());
  Write(0x1A6, 0x0300);
  EXPECT_TRUE(IRQLine());
  EXPECT_TRUE(Read(0x1AE) & 0x40);

  // Clearing bit 6 lowers the line; setting it again raises nothing by itself.
  Write(0x1AA, 0x8000);
  EXPECT_FALSE(IRQLine());
  EXPECT_FALSE(Read(0x1AE) & 0x40);
  Write(0x1A6, 0x0400);
  Write(0x1AA, CONTROL_ENABLE_IRQ);
  EXPECT_FALSE(IRQLine());

  // Late check: the IRQ address written equal to the transfer address.
  Write(0x1A4, 0x0400);
  EXPECT_TRUE(IRQLine());

  // A manual write that reaches the IRQ address (compared after the advance).
  Write(0x1AA, 0x8000);
  Write(0x1A4, 0x0501);
  Write(0x1A6, 0x0500);
  Write(0x1AA, CONTROL_ENABLE_IRQ);
  StoreRAM(0x2800, {1, 2, 3});
  EXPECT_FALSE(IRQLine());
  Write(0x1A8, 4);
  EXPECT_TRUE(IRQLine());
}

TEST_F(SPURegisters, DMAReadUnderflowRepeatsLastHalfword)
{
  Write(0x1AA, 0x0020); // DMA write fills the FIFO
  const u32 words[5] = {0x00020001, 0x00040003, 0x00060005, 0x00080007, 0x000A0009};
  SPU::DMAWrite(words, 5);
  ASSERT_EQ(SPU::GetTransferFIFOSize(), 10u);

  Write(0x1AA, 0x0030); // DMA read drains it
  std::array<u32, 16> out{};
  SPU::DMARead(out.data(), 16);
  for (u32 i = 0; i < 32; i++)
  {
    const u16 half = static_cast<u16>(out[i / 2] >> ((i & 1) * 16));
    EXPECT_EQ(half, std::min<u32>(i + 1, 10)) << i;
  }

  out.fill(0xDEADBEEF);
  SPU::DMARead(out.data(), 16);
  for (u32 word : out)
    EXPECT_EQ(word, 0u) << "an empty FIFO reads as zeros";
}

TEST_F(SPURegisters, DMAWriteOverflowAndStoppedModes)
{
  Write(0x1AA, 0x0020);
  std::array<u32, 32> words{};
  SPU::DMAWrite(words.data(), 32);
  EXPECT_EQ(SPU::GetTransferFIFOSize(), 32u) << "32 of 64 halfwords kept";
  Write(0x1AA, 0x0000);
  EXPECT_EQ(SPU::GetTransferFIFOSize(), 0u);

  // DMA write to Stopped with 5 halfwords left writes them at once.
  Write(0x1A6, 0x0100);
  Write(0x1AA, 0x0020);
  const u32 data[3] = {0xA001A000, 0xA003A002, 0xA005A004};
  SPU::DMAWrite(data, 3);
  RunCycles(16);
  Read(0x1AE); // the transfer event catches up: one halfword moved
  ASSERT_EQ(SPU::GetTransferFIFOSize(), 5u);
  EXPECT_TRUE(Read(0x1AE) & 0x400) << "transfer busy";
  Write(0x1AA, 0x0000);
  EXPECT_EQ(SPU::GetTransferFIFOSize(), 0u);
  EXPECT_FALSE(Read(0x1AE) & 0x400);
  for (u32 i = 0; i < 6; i++)
    EXPECT_EQ(RAMHalfword(0x800 + i * 2), 0xA000 + i);

  // DMA read to Stopped discards what was read ahead.
  Write(0x1AA, 0x0030);
  RunCycles(16 * 8);
  Read(0x1AE);
  ASSERT_GT(SPU::GetTransferFIFOSize(), 0u);
  Write(0x1AA, 0x0000);
  EXPECT_EQ(SPU::GetTransferFIFOSize(), 0u);
}

TEST_F(SPURegisters, DMAWriteRequestStatus)
{
  Write(0x1AA, 0x0020);
  EXPECT_EQ(Read(0x1AE) & 0x380, 0x280) << "empty FIFO in DMA write requests data";
  const u32 word = 0;
  SPU::DMAWrite(&word, 1);
  EXPECT_EQ(Read(0x1AE) & 0x380, 0);
  RunCycles(64);
  Read(0x1AE);
  EXPECT_EQ(Read(0x1AE) & 0x780, 0x280) << "drained: request again, no longer busy";
}

TEST_F(SPURegisters, ClockDomainTicksToSamples)
{
  u32 carry = 0;
  EXPECT_EQ(SPU::TicksToSamples(7680, &carry), 10u);
  EXPECT_EQ(carry, 0u);
  EXPECT_EQ(SPU::TicksToSamples(7000, &carry), 9u);
  EXPECT_EQ(carry, 88u);

  MachineClock::SetEffectiveRatio({881, 588});
  SPU::Initialize();
  SPU::SetOutputStreamForTest(nullptr);
  const SPU::ClockDomain domain = SPU::GetClockDomain();
  EXPECT_TRUE(domain.rational);
  EXPECT_EQ(domain.cpu_ticks_per_sample, 1151);
  EXPECT_EQ(domain.sample_numerator, 676608u);
  EXPECT_EQ(domain.sample_denominator, 588u);
  carry = 0;
  EXPECT_EQ(SPU::TicksToSamples(1000000, &carry), 869u);
  EXPECT_EQ(carry, 27648u);
}

TEST_F(SPURegisters, BatchSizeFollowsIRQArming)
{
  Write(0x1AA, 0xC040);
  EXPECT_EQ(SPU::GetSamplesPerBatch(), 1u);
  Write(0x1AA, 0xC000);
  EXPECT_GT(SPU::GetSamplesPerBatch(), 1u);
}

TEST_F(SPURegisters, SampleEventProducesSamplesOverTime)
{
  // The capture position advances one halfword per output sample.
  Write(0x1AA, 0xC000);
  RunCycles(768 * 200);
  EXPECT_FALSE(Read(0x1AE) & 0x800) << "200 samples: capture position 0x190";
  RunCycles(768 * 100);
  EXPECT_TRUE(Read(0x1AE) & 0x800) << "300 samples: capture position 0x258, second half";
}

} // namespace
