#include "peripheral_fixture.h"
#include "support/log_recorder.h"

#include "common/state_wrapper.h"

#include <vector>

namespace {

constexpr u32 DATA = 0, CONTROL = 4;
constexpr u32 STATUS_OUT_EMPTY = 1u << 31;
constexpr u32 STATUS_BUSY = 1u << 29;
constexpr u32 STATUS_IN_REQUEST = 1u << 28;

constexpr u32 DEPTH_8BIT = 1, DEPTH_24BIT = 2;
constexpr u32 SIGNED = 1u << 26;

// A block whose decoded samples are all -1 with the scale table below: DC only, scale 0, c = -8.
constexpr u16 DC_MINUS_EIGHT = 0x3F8;
constexpr u16 END_OF_BLOCK = 0xFE00;

u32 DecodeCommand(u32 depth, u32 word_count, u32 flags = 0)
{
  return (1u << 29) | (depth << 27) | flags | word_count;
}

class MDECTest : public PeripheralTest
{
protected:
  static u32 Status() { return MDEC::ReadRegister(CONTROL); }
  static void Write(u32 word) { MDEC::WriteRegister(DATA, word); }

  // A scale table whose first column is 0x4000: every sample becomes a function of the DC term.
  static void UploadFlatScaleTable()
  {
    Write(0x60000000);
    for (u32 i = 0; i < 32; i++)
      Write(i < 4 ? 0x40004000u : 0u);
  }

  static void WriteBlocks(u32 count)
  {
    for (u32 i = 0; i < count; i++)
      Write(DC_MINUS_EIGHT | (static_cast<u32>(END_OF_BLOCK) << 16));
  }

  static std::vector<u32> ReadWords(u32 count)
  {
    std::vector<u32> words;
    for (u32 i = 0; i < count; i++)
      words.push_back(MDEC::ReadRegister(DATA));
    return words;
  }
};

TEST_F(MDECTest, StatusFollowsCommandParameters)
{
  EXPECT_EQ(Status(), 0x80040000u) << "no parameter count before the first command";
  MDEC::WriteRegister(4, 0x80000000); // reset by the control register
  EXPECT_EQ(Status(), 0x80040000u);

  Write(0x60000000);
  EXPECT_EQ(Status(), 0xA004001Fu);
  for (u32 i = 0; i < 32; i++)
    Write(0);
  EXPECT_EQ(Status(), 0x8004FFFFu);

  // Tables with bit 0 clear: luma only, 16 words.
  Write(0x40000000);
  EXPECT_EQ(Status() & 0xFFFF, 15u);
  for (u32 i = 0; i < 16; i++)
    Write(0);
  EXPECT_EQ(Status() & STATUS_BUSY, 0u);

  Write(DecodeCommand(DEPTH_8BIT, 0));
  EXPECT_EQ(Status() & STATUS_BUSY, 0u) << "an empty decode ends at once";
}

TEST_F(MDECTest, InvalidCommandsSwallowTheirParameters)
{
  TestSupport::LogRecorder log;
  Write(0x00000002);
  EXPECT_TRUE(log.Contains("Invalid MDEC command 0x00000002"));
  EXPECT_NE(Status() & STATUS_BUSY, 0u);
  Write(0x60000000);
  Write(0x60000000);
  EXPECT_EQ(Status() & STATUS_BUSY, 0u) << "both words were parameters";
}

TEST_F(MDECTest, ReadingWithNothingDecodedGivesAllOnes)
{
  TestSupport::LogRecorder log;
  EXPECT_EQ(MDEC::ReadRegister(DATA), 0xFFFFFFFFu);
  EXPECT_TRUE(log.Contains("MDEC data out FIFO empty on read and no data processing"));
}

TEST_F(MDECTest, SignedAndUnsignedMonochromeSamples)
{
  UploadFlatScaleTable();
  for (u32 flags : {SIGNED, 0u})
  {
    Write(DecodeCommand(DEPTH_8BIT, 1, flags));
    WriteBlocks(1);
    const std::vector<u32> words = ReadWords(16);
    const u32 expected = flags ? 0xFFFFFFFFu : 0x7F7F7F7Fu;
    for (u32 word : words)
      EXPECT_EQ(word, expected);
  }
}

TEST_F(MDECTest, ReadDuringCopyOutStallsTheCPUUntilTheBlockIsOut)
{
  UploadFlatScaleTable();
  Write(DecodeCommand(DEPTH_8BIT, 1, SIGNED));
  WriteBlocks(1);
  EXPECT_NE(Status() & STATUS_OUT_EMPTY, 0u);

  RunCycles(1000);
  const u32 before = CPU::g_state.pending_ticks;
  EXPECT_EQ(MDEC::ReadRegister(DATA), 0xFFFFFFFFu);
  EXPECT_EQ(CPU::g_state.pending_ticks - before, 2688u - 1000u);
  EXPECT_EQ(Status() & STATUS_OUT_EMPTY, 0u);
}

TEST_F(MDECTest, StalledReadFindsTheBlockTakenByDMA)
{
  UploadFlatScaleTable();
  MDEC::WriteRegister(CONTROL, 0x20000000); // DMA out
  DMA::WriteRegister(0x70, 0x07654321 | 0x80);
  DMA::WriteRegister(0x10, 0x8000);
  DMA::WriteRegister(0x14, (1 << 16) | 16);
  DMA::WriteRegister(0x18, 0x01000200);
  Write(DecodeCommand(DEPTH_8BIT, 1, SIGNED));
  WriteBlocks(1);

  EXPECT_EQ(MDEC::ReadRegister(DATA), 0xFFFFFFFFu);
  EXPECT_EQ(RAMWord(0x8000), 0xFFFFFFFFu) << "the channel took the block";
  EXPECT_EQ(Status() & (STATUS_OUT_EMPTY | STATUS_BUSY), STATUS_OUT_EMPTY);
}

TEST_F(MDECTest, NextMacroblockWaitsUntilTheOutputIsRead)
{
  UploadFlatScaleTable();
  Write(DecodeCommand(DEPTH_24BIT, 12, SIGNED));
  WriteBlocks(12);
  RunCycles(2688);

  const std::vector<u32> first = ReadWords(191);
  RunCycles(10000);
  EXPECT_EQ(Status() & STATUS_OUT_EMPTY, 0u) << "one word of the first macroblock left";
  EXPECT_EQ(Status() & 0x70000, 4u << 16) << "second macroblock decoded, not converted";
  ReadWords(1);
  EXPECT_NE(Status() & STATUS_OUT_EMPTY, 0u);

  const u32 before = CPU::g_state.pending_ticks;
  const std::vector<u32> second = ReadWords(192);
  EXPECT_EQ(CPU::g_state.pending_ticks - before, 2688u) << "the conversion started only after the last read";
  EXPECT_EQ(std::vector<u32>(second.begin(), second.begin() + 191), first);
  EXPECT_NE(Status() & STATUS_OUT_EMPTY, 0u);
  EXPECT_EQ(Status() & STATUS_BUSY, 0u);
}

// A colour macroblock goes out in halves of eight rows: the top one once Y2 is in, and the decoder
// takes Y3 only after it has been read. A command that ends after the top half leaves nothing
// behind: the next command starts at Cr.
TEST_F(MDECTest, ColourMacroblockGoesOutInHalvesAndAShortCommandLeavesNoHalfBehind)
{
  UploadFlatScaleTable();
  Write(DecodeCommand(DEPTH_24BIT, 6, SIGNED));
  WriteBlocks(6);
  RunCycles(2688);
  EXPECT_EQ(Status() & 0x70000, 1u << 16) << "top half out";
  const std::vector<u32> whole = ReadWords(192);
  EXPECT_NE(Status() & STATUS_OUT_EMPTY, 0u);
  EXPECT_EQ(Status() & STATUS_BUSY, 0u);

  Write(DecodeCommand(DEPTH_24BIT, 4, SIGNED));
  WriteBlocks(4);
  EXPECT_EQ(ReadWords(96), std::vector<u32>(whole.begin(), whole.begin() + 96));
  EXPECT_EQ(Status() & (STATUS_OUT_EMPTY | STATUS_BUSY | 0x70000), STATUS_OUT_EMPTY | (4u << 16));

  Write(DecodeCommand(DEPTH_24BIT, 6, SIGNED));
  WriteBlocks(6);
  EXPECT_EQ(ReadWords(192), whole);
}

// However the stream ends, the decoder needs no more than it was given: a last block closed by its
// end-of-block code or by its 63rd coefficient, padding before the first block or after the last.
TEST_F(MDECTest, StreamEndsNeedNothingMoreThanTheyGave)
{
  constexpr u32 DEPTH_15BIT = 3, IMAGE_WORDS = 128;
  constexpr u32 BLOCK = DC_MINUS_EIGHT | (static_cast<u32>(END_OF_BLOCK) << 16);
  constexpr u32 PADDING = 0xFE00FE00;
  // Run 62 from the DC term lands on coefficient 63 (value 0), which closes the block.
  constexpr u32 BLOCK_TO_63 = DC_MINUS_EIGHT | (0xF800u << 16);
  struct Case
  {
    const char* name;
    std::vector<u32> words;
  };
  const Case cases[] = {
    {"end-of-block code last", {BLOCK, BLOCK, BLOCK, BLOCK, BLOCK, BLOCK}},
    {"63rd coefficient last", {BLOCK, BLOCK, BLOCK, BLOCK, BLOCK, BLOCK_TO_63}},
    {"padding after", {BLOCK, BLOCK, BLOCK, BLOCK, BLOCK, BLOCK, PADDING, PADDING}},
    {"padding before", {PADDING, BLOCK, BLOCK, BLOCK, BLOCK, BLOCK, BLOCK}},
  };
  UploadFlatScaleTable();
  std::vector<u32> first_image;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Write(DecodeCommand(DEPTH_15BIT, static_cast<u32>(c.words.size()), SIGNED));
    for (const u32 word : c.words)
      Write(word);
    const std::vector<u32> image = ReadWords(IMAGE_WORDS);
    EXPECT_EQ(Status() & (STATUS_OUT_EMPTY | STATUS_BUSY | 0xFFFF), STATUS_OUT_EMPTY | 0xFFFF) << "ended";
    if (first_image.empty())
      first_image = image;
    EXPECT_EQ(image, first_image);
  }
  EXPECT_NE(first_image[0], 0xFFFFFFFFu);
}

TEST_F(MDECTest, OldRoutinesAgreeOnAFlatBlock)
{
  UploadFlatScaleTable();
  std::vector<u32> outputs[2];
  for (bool old_routines : {false, true})
  {
    g_settings.use_old_mdec_routines = old_routines;
    Write(DecodeCommand(DEPTH_8BIT, 1, SIGNED));
    Write(0x100 | (static_cast<u32>(END_OF_BLOCK) << 16));
    outputs[old_routines] = ReadWords(16);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_NE(outputs[0][0], 0u);
}

// Both DMA channels in request mode: the decoder pulls its input and pushes its output
// through nested transfers with no CPU involvement, macroblock after macroblock.
TEST_F(MDECTest, DecodesThroughBothDMAChannels)
{
  UploadFlatScaleTable();
  // More input than the FIFO holds, so the input request drops and rises again while output
  // is being drained. The CPU writes the command word: an idle MDEC requests no input.
  constexpr u32 IN = 0x1000, OUT = 0x10000, INPUT_BLOCKS = 16, MACROBLOCKS = 85;
  for (u32 i = 0; i < 6 * MACROBLOCKS; i++)
    RAMWord(IN + i * 4) = (DC_MINUS_EIGHT - (i % 16)) | (static_cast<u32>(END_OF_BLOCK) << 16);
  for (u32 i = 6 * MACROBLOCKS; i < INPUT_BLOCKS * 32; i++)
    RAMWord(IN + i * 4) = 0xFE00FE00;

  TestSupport::LogRecorder log;
  MDEC::WriteRegister(CONTROL, 0x60000000);
  EXPECT_EQ(Status() & STATUS_IN_REQUEST, 0u);
  Write(DecodeCommand(DEPTH_24BIT, INPUT_BLOCKS * 32, SIGNED));
  DMA::WriteRegister(0x70, 0x07654321 | 0x88);
  DMA::WriteRegister(0x10, OUT);
  DMA::WriteRegister(0x14, ((6 * MACROBLOCKS) << 16) | 32);
  DMA::WriteRegister(0x18, 0x01000200);
  DMA::WriteRegister(0x00, IN);
  DMA::WriteRegister(0x04, (INPUT_BLOCKS << 16) | 32);
  DMA::WriteRegister(0x08, 0x01000201);

  RunCycles(MACROBLOCKS * 2688 + 2000);
  EXPECT_EQ(DMA::ReadRegister(0x08) & 0x01000000, 0u) << "input sent";
  EXPECT_EQ(DMA::ReadRegister(0x18) & 0x01000000, 0u) << "output received";
  EXPECT_EQ(DMA::ReadRegister(0x10), OUT + MACROBLOCKS * 192 * 4);
  EXPECT_EQ(Status() & (STATUS_OUT_EMPTY | STATUS_BUSY), STATUS_OUT_EMPTY);
  EXPECT_FALSE(log.Contains("Insufficient data in output FIFO (requested 32, have 0)"));

  // The same macroblocks one at a time through the registers.
  MDEC::WriteRegister(CONTROL, 0);
  for (u32 mb = 0; mb < MACROBLOCKS; mb++)
  {
    Write(DecodeCommand(DEPTH_24BIT, 6, SIGNED));
    for (u32 i = mb * 6; i < mb * 6 + 6; i++)
      Write((DC_MINUS_EIGHT - (i % 16)) | (static_cast<u32>(END_OF_BLOCK) << 16));
    for (u32 i = 0; i < 192; i++)
      ASSERT_EQ(RAMWord(OUT + (mb * 192 + i) * 4), MDEC::ReadRegister(DATA)) << "macroblock " << mb << " word " << i;
  }
}

// ---- save states ----

std::vector<u8> SaveMDEC(u32 version = 73)
{
  std::vector<u8> buffer(8192);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, version);
  EXPECT_TRUE(MDEC::DoState(writer));
  buffer.resize(writer.GetPosition());
  return buffer;
}

bool LoadMDEC(std::vector<u8>& buffer, u32 version = 73)
{
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, version);
  return MDEC::DoState(reader);
}

TEST_F(MDECTest, SaveStateResumesAPendingCopyOut)
{
  UploadFlatScaleTable();
  Write(DecodeCommand(DEPTH_8BIT, 2, SIGNED));
  WriteBlocks(1);
  std::vector<u8> state = SaveMDEC();

  MDEC::Reset();
  ASSERT_TRUE(LoadMDEC(state));
  EXPECT_NE(Status() & STATUS_BUSY, 0u);
  EXPECT_EQ(ReadWords(16), std::vector<u32>(16, 0xFFFFFFFFu)) << "the copy-out runs after loading";
}

TEST_F(MDECTest, SaveStateWithOversizedFIFOsFailsCleanly)
{
  struct Case
  {
    const char* name;
    size_t count_offset;
    u32 count;
  };
  // Layout: status (4), two enables (2), input count (4) at 6.
  const Case cases[] = {{"input FIFO beyond 512 halfwords", 6, 513}, {"input count wraps", 6, 0xFFFFFFFF}};

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<u8> state = SaveMDEC();
    std::memcpy(&state[c.count_offset], &c.count, 4);
    state.resize(state.size() + 4096, 0);
    EXPECT_FALSE(LoadMDEC(state));
    EXPECT_EQ(Status() & STATUS_OUT_EMPTY, STATUS_OUT_EMPTY);
  }

  // Output count follows an empty input FIFO: beyond 192 words.
  std::vector<u8> state = SaveMDEC();
  const u32 output_count = 193;
  std::memcpy(&state[10], &output_count, 4);
  state.resize(state.size() + 4096, 0);
  EXPECT_FALSE(LoadMDEC(state));

  // A decoder position outside the blocks.
  state = SaveMDEC();
  // status, enables, two empty FIFOs (14), state, remaining, tables and blocks.
  const size_t current_block_offset = 14 + 1 + 4 + 64 + 64 + 128 + 6 * 128;
  const u32 bad_block = 7;
  std::memcpy(&state[current_block_offset], &bad_block, 4);
  EXPECT_FALSE(LoadMDEC(state));
  EXPECT_EQ(Status(), 0x80040000u) << "left reset";
}

} // namespace
