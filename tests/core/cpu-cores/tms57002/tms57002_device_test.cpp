// Host port, lines, sync, serial words and save state of the TMS57002.

#include "tms57002_test_util.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Tms::MakeDsp;
using Tms::WriteBytes;

TEST(Tms57002Device, ConstructionLeavesItIdleWithResetLineLow)
{
  // Built directly, because MakeDsp() returns a device whose reset line is already high.
  auto dsp = std::make_unique<TMS57002>();
  EXPECT_EQ(dsp->m_status, TMS57002::STATUS_IDLE);
  EXPECT_EQ(dsp->m_resetLine, 0);
  EXPECT_EQ(dsp->m_cacheEntryCount, 0);
  // An empty list is marked by -1, since 0 is a valid index; zero-filled tables would therefore be
  // wrong after construction.
  EXPECT_EQ(dsp->m_cacheHeads[17], -1);
  EXPECT_EQ(dsp->m_ops[8191].next, -1);
}

TEST(Tms57002Device, ProgramLoadFillsSt0St1ThenProgramAndWraps)
{
  auto dsp = MakeDsp();
  // A nonzero CA shows that raising the line sets it back to 0.
  dsp->m_ca = 9;
  dsp->SetProgramLoadLine(true);
  EXPECT_EQ(dsp->m_ca, 0);
  // Three bytes make a word, highest first. The first two words go to ST0 and ST1, and program
  // memory starts with the third.
  for (u8 b : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06})
    dsp->WriteHostData(b);
  EXPECT_EQ(dsp->m_st0, 0x010203u);
  EXPECT_EQ(dsp->m_st1, 0x040506u);
  // The word for i = 256 is 0x100100 and replaces 0x100000 at address 0, leaving the PC at 1.
  // Address 1 keeps its first value.
  for (u32 i = 0; i < 257; i++)
    WriteBytes(*dsp, 0x100000 + i, 3);
  EXPECT_EQ(dsp->m_program[0], 0x100100u); // the 257th word wrapped onto address 0
  EXPECT_EQ(dsp->m_program[1], 0x100001u);
  EXPECT_EQ(dsp->m_program[255], 0x1000ffu);
  EXPECT_EQ(dsp->m_pc, 1);
  EXPECT_EQ(dsp->m_hostIndex, 0);

  // While the line is held a sync only counts.
  const u64 syncs = dsp->m_statSyncs;
  // Neither the sync flag nor the PC may change, or loading would resume at the wrong address.
  dsp->Sync();
  EXPECT_EQ(dsp->m_statSyncs, syncs + 1);
  EXPECT_EQ(dsp->m_syncFlag, 0);
  EXPECT_EQ(dsp->m_pc, 1);

  dsp->SetProgramLoadLine(false);
  EXPECT_EQ(dsp->m_status & TMS57002::STATUS_PROGRAM_LOAD, 0u);
}

TEST(Tms57002Device, CoefficientLoadQueuesUpdatesAndBothLinesStoreAtCa)
{
  auto dsp = MakeDsp();
  // With this line alone, the first byte is the update address and the next four form the value,
  // highest byte first.
  dsp->SetCoefficientLoadLine(true);
  for (u8 b : {0x21, 0xde, 0xad, 0xbe, 0xef})
    dsp->WriteHostData(b);
  EXPECT_EQ(dsp->m_updateAddress, 0x21);
  EXPECT_EQ(dsp->m_updateQueue[0], 0xdeadbeefu);
  EXPECT_EQ(dsp->m_updateWrite, 1);
  EXPECT_EQ(dsp->m_hostIndex, 1);
  EXPECT_FALSE(dsp->IsUpdateQueueEmpty());
  dsp->WriteHostData(0x30); // next byte is an address again
  EXPECT_EQ(dsp->m_updateAddress, 0x30);
  EXPECT_EQ(dsp->m_hostIndex, 0);
  // Fifteen more values make sixteen pushes. The write index returns to the read index, and equal
  // indices mean empty, so the queue can report at most fifteen pending values.
  for (u32 i = 0; i < 15; i++)
  {
    WriteBytes(*dsp, i, 4);
    dsp->WriteHostData(0x30);
  }
  EXPECT_TRUE(dsp->IsUpdateQueueEmpty()); // sixteen pending values wrap the queue

  // Now both lines are high, and four-byte words go straight to coefficient memory at CA without
  // an address byte.
  dsp->SetProgramLoadLine(true); // CA = 0
  // Has to follow the line change, which zeroes CA. Starting at 255 sends the second word to
  // address 0 and leaves CA at 1.
  dsp->m_ca = 255;
  WriteBytes(*dsp, 0x11223344, 4);
  WriteBytes(*dsp, 0x55667788, 4);
  EXPECT_EQ(static_cast<u32>(dsp->m_coef[255]), 0x11223344u);
  EXPECT_EQ(static_cast<u32>(dsp->m_coef[0]), 0x55667788u);
  EXPECT_EQ(dsp->m_ca, 1);
  EXPECT_EQ(dsp->m_hostIndex, 0);

  // Released lines drop bytes.
  dsp->SetProgramLoadLine(false);
  dsp->SetCoefficientLoadLine(false);
  dsp->WriteHostData(0x99);
  EXPECT_EQ(dsp->m_hostIndex, 0);
  EXPECT_EQ(dsp->m_ca, 1);
}

TEST(Tms57002Device, HostReadGivesFourBytesThenNothing)
{
  auto dsp = MakeDsp();
  EXPECT_FALSE(dsp->ReadHostData().has_value());
  dsp->m_hostBytes[0] = 0x12;
  dsp->m_hostBytes[1] = 0x34;
  dsp->m_hostBytes[2] = 0x56;
  dsp->m_hostBytes[3] = 0x78;
  // The flag, not the content of the bytes, decides whether the host gets anything; the read
  // before it returned no value.
  dsp->m_status |= TMS57002::STATUS_HOST_DATA_READY;
  EXPECT_TRUE(dsp->IsHostDataReady());
  for (u8 expected : {0x12, 0x34, 0x56, 0x78})
    EXPECT_EQ(dsp->ReadHostData(), std::optional<u8>(expected));
  EXPECT_FALSE(dsp->ReadHostData().has_value());
  EXPECT_FALSE(dsp->IsHostDataReady());
  // Back at 0, so the next value starts again with its highest byte.
  EXPECT_EQ(dsp->m_hostIndex, 0);
}

TEST(Tms57002Device, ResetLineKeepsTheListedBitsAndIgnoresRepeats)
{
  auto dsp = MakeDsp();
  // Filling both registers with ones makes the result equal the mask of bits that the reset line
  // keeps.
  dsp->m_st0 = 0xffffffff;
  dsp->m_st1 = 0xffffffff;
  dsp->m_macc = 0x1234;
  dsp->m_acc = -7;
  dsp->m_data0[3] = 5;
  dsp->m_extMemory[100] = 9;
  dsp->m_pc = 7;
  // Clears the idle bit so that the check below proves the reset sets it.
  dsp->m_status = 0;
  dsp->m_statSyncs = 4;

  // Reset acts on a falling level only; PC 7 would turn to 0 if a repeated level counted.
  dsp->SetResetLine(1); // already 1: nothing
  EXPECT_EQ(dsp->m_pc, 7);
  dsp->SetResetLine(0);
  EXPECT_EQ(dsp->m_st0, 0xffffc010u); // bit 4 and bits 14-31
  EXPECT_EQ(dsp->m_st1, 0xffe06610u); // bits 4, 9, 10, 13, 14, 21-31
  EXPECT_EQ(dsp->m_pc, 0);
  EXPECT_EQ(dsp->m_status, TMS57002::STATUS_IDLE);
  // Accumulators, data, external memory and counters outlive a reset by line.
  EXPECT_EQ(dsp->m_macc, 0x1234);
  EXPECT_EQ(dsp->m_acc, -7);
  EXPECT_EQ(dsp->m_data0[3], 5);
  EXPECT_EQ(dsp->m_extMemory[100], 9);
  EXPECT_EQ(dsp->m_statSyncs, 4u);
  dsp->m_pc = 3;
  dsp->SetResetLine(0); // already 0: nothing
  EXPECT_EQ(dsp->m_pc, 3);

  dsp->Reset(); // the device reset also clears external memory and statistics
  EXPECT_EQ(dsp->m_extMemory[100], 0);
  EXPECT_EQ(dsp->m_statSyncs, 0u);
}

TEST(Tms57002Device, SyncStepsBasesAndClearsFlags)
{
  auto dsp = MakeDsp();
  // These start at their limits to show the wraps: BA0 steps down from 0 to 255, BA1 up from 255
  // to 0, and XBA down from 0 to 0x7ffff, which makes it 19 bits wide.
  dsp->m_ba0 = 0;
  dsp->m_ba1 = 255;
  dsp->m_xba = 0;
  dsp->m_pc = dsp->m_ca = dsp->m_id = 9;
  dsp->m_st1 = TMS57002::ST1_ACC_OVERFLOW | TMS57002::ST1_MACC_OVERFLOW | TMS57002::ST1_ACC_SATURATE;
  dsp->Sync();
  EXPECT_EQ(dsp->m_ba0, 255);
  EXPECT_EQ(dsp->m_ba1, 0);
  EXPECT_EQ(dsp->m_xba, 0x7ffffu);
  EXPECT_EQ(dsp->m_pc + dsp->m_ca + dsp->m_id, 0);
  // Sync drops both overflow flags but must leave the mode bits alone.
  EXPECT_EQ(dsp->m_st1, TMS57002::ST1_ACC_SATURATE);
  EXPECT_EQ(dsp->m_status & TMS57002::STATUS_IDLE, 0u);
  EXPECT_EQ(dsp->m_syncFlag, 1);

  // With the hold bit set, a second sync leaves both bases where the first one put them.
  dsp->m_st0 = TMS57002::ST0_HOLD_BASES;
  dsp->Sync();
  EXPECT_EQ(dsp->m_ba0, 255);
  EXPECT_EQ(dsp->m_ba1, 0);
}

TEST(Tms57002Device, SerialWordsScaleAndSignExtend)
{
  auto dsp = MakeDsp();
  // Input words keep 24 bits, so -1 becomes 0xffffff. In 16-bit mode the sample moves up by 8 and
  // the low byte is 0.
  dsp->SetSerialInput(1, -1);
  EXPECT_EQ(dsp->m_serialIn[1], 0xffffffu);
  dsp->m_st0 = TMS57002::ST0_SERIAL_IN16;
  dsp->SetSerialInput(2, -1);
  EXPECT_EQ(dsp->m_serialIn[2], 0xffff00u);
  dsp->m_serialOut[0] = 0x123456;
  dsp->m_serialOut[3] = 0x876543;
  // Returns the top 16 of the 24 bits as a signed value, so 0x876543 comes back negative.
  EXPECT_EQ(dsp->GetSerialOutput16(0), 0x1234);
  EXPECT_EQ(dsp->GetSerialOutput16(3), static_cast<s16>(0x8765));
}

std::vector<u8> Save(TMS57002& dsp)
{
  // The 16 spare bytes let a state that grew past STATE_SIZE show up as a wrong position instead
  // of a failed write.
  std::vector<u8> buffer(TMS57002::STATE_SIZE + 16);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(dsp.DoState(sw));
  EXPECT_EQ(sw.GetPosition(), TMS57002::STATE_SIZE);
  // Cuts the spare bytes, so images compare byte for byte and the last byte is the last saved
  // field.
  buffer.resize(sw.GetPosition());
  return buffer;
}

// Takes the image by value because the wrapper needs a mutable pointer; the caller can go on using
// its own copy.
bool Load(TMS57002& dsp, std::vector<u8> buffer)
{
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  return dsp.DoState(sw);
}

TEST(Tms57002Device, SaveStateRoundTripsEveryFieldAndEmptiesTheCache)
{
  // Distinct values, many of them in the last element of an array, expose fields that are skipped,
  // swapped or cut short.
  auto a = MakeDsp();
  a->m_macc = -3;
  a->m_maccDelayed = 5;
  a->m_maccStage = 7;
  a->m_coef[255] = -9;
  a->m_data1[31] = 0x123456;
  a->m_serialOut[3] = 0xabcdef;
  a->m_st1 = 0x1234;
  a->m_lastCoef = 77;
  a->m_reserved = 3;
  a->m_updateAddress = 8;
  a->m_extAddress = 0x3ffff;
  a->m_hostBytes[2] = 0x44;
  a->m_hostIndex = 2;
  a->m_updateQueue[15] = 0xfeed;
  a->m_updateWrite = 15;
  a->m_program[200] = 0xabcdef;
  a->m_extMemory[262143] = 0x5a;
  a->m_cyclesLeft = 12;
  a->m_statSyncs = 55;
  a->m_undefinedSeen = 1;
  const std::vector<u8> image = Save(*a);
  EXPECT_EQ(image[TMS57002::STATE_SIZE - 1], 1); // reset line

  // Starts with the reset line low and its own statistics, so the checks can tell loaded fields
  // from those a load must leave alone.
  auto b = std::make_unique<TMS57002>();
  b->m_undefinedSeen = 1;
  b->m_statSyncs = 9;
  b->m_cacheEntryCount = 5;
  ASSERT_TRUE(Load(*b, image));
  // Saving again compares the whole state at once, including fields not named here.
  EXPECT_EQ(Save(*b), image);
  EXPECT_EQ(b->m_cacheEntryCount, 0);
  EXPECT_EQ(b->m_undefinedSeen, 1); // not part of the state
  EXPECT_EQ(b->m_statSyncs, 9u);
  EXPECT_EQ(b->m_resetLine, 1);
}

TEST(Tms57002Device, SaveStateWithBadIndexOrShortBufferIsRefused)
{
  auto a = MakeDsp();
  std::vector<u8> image = Save(*a);
  // m_hostIndex sits after the record up to the host bytes.
  constexpr size_t hostIndexOffset = 24 + 1024 + 1024 + 128 + 32 + 40 + 9 + 8;
  // One corrupted byte per case. The host index must be below 4 and both queue indices below 16,
  // the sizes of the arrays they select from; the queue itself takes 64 bytes, which explains the
  // offsets.
  struct Case
  {
    size_t offset;
    u8 value;
  };
  // The last: the top byte of program word 0, which no 24-bit word has.
  for (const Case& c : {Case{hostIndexOffset, 4}, Case{hostIndexOffset + 2 + 64, 16},
                        Case{hostIndexOffset + 2 + 64 + 1, 16}, Case{hostIndexOffset + 2 + 64 + 2 + 3, 1}})
  {
    std::vector<u8> bad = image;
    bad[c.offset] = c.value;
    auto b = std::make_unique<TMS57002>();
    // A marker: a load that dropped the cache before finishing its checks would leave 0 here.
    b->m_cacheEntryCount = 5;
    EXPECT_FALSE(Load(*b, bad)) << c.offset;
    EXPECT_EQ(b->m_cacheEntryCount, 5); // refused: the cache is left alone
  }
  // One byte short is enough for the load to be refused.
  image.pop_back();
  auto b = std::make_unique<TMS57002>();
  EXPECT_FALSE(Load(*b, image));
}

} // namespace
