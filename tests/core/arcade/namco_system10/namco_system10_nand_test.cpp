/*
 * Drives a model of a NAND flash chip through its bus cycles and checks image loading, identifier
 * and status reads, page reads, programming, erasing, reset and the save state. Most tests build a
 * patterned chip, play a list of command, address, row and data cycles into it, then look at the
 * bytes read back, the image or the chip's public fields. The order of cycles matters: a setup
 * command opens a program or erase, addresses and data follow, and only a matching confirm command
 * changes the image.
 */
#include "core/arcade/namco_system10/namco_system10_nand.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include <gtest/gtest.h>

using NamcoSystem10::NANDDevice;

namespace {

// 528 bytes: columns 0 to 0x1FF are the main area and 0x200 to 0x20F the spare area.
constexpr u32 PAGE = NANDDevice::PAGE_SIZE;

// One bus cycle of a script.
struct Cycle
{
  // The row has its own two kinds because the device takes the column and each half of the page
  // number through separate calls.
  enum Kind : u8
  {
    Command,
    Address,
    RowLow,
    RowHigh,
    Data,
  } kind;
  u8 value;
};

void RunCycles(NANDDevice& nand, const std::vector<Cycle>& cycles)
{
  for (const Cycle& c : cycles)
  {
    switch (c.kind)
    {
      case Cycle::Command: nand.WriteCommand(c.value); break;
      case Cycle::Address: nand.WriteAddress(c.value); break;
      case Cycle::RowLow: nand.WriteRowLow(c.value); break;
      case Cycle::RowHigh: nand.WriteRowHigh(c.value); break;
      case Cycle::Data: nand.WriteData(c.value); break;
    }
  }
}

// Each read moves the chip on, so successive calls continue where the last one stopped.
std::vector<u8> Read(NANDDevice& nand, size_t count)
{
  std::vector<u8> bytes(count);
  for (u8& b : bytes)
    b = nand.ReadData();
  return bytes;
}

// A small chip whose page p holds bytes (p + column) & 0xFF, with page 1 erased and page 2 zero.
NANDDevice MakeChip(u32 size = NANDDevice::SMALL_IMAGE_SIZE)
{
  // For example, page 5 column 3 holds 8, and page 31 column 240 holds 271 & 0xFF = 15. A byte
  // thus tells which page and column it came from.
  std::vector<u8> image(size);
  for (size_t i = 0; i < image.size(); i++)
    image[i] = static_cast<u8>(i / PAGE + i % PAGE);
  // An erased page shows bits being programmed to 0; the zero page shows that programming cannot
  // set them back to 1.
  std::fill_n(image.begin() + PAGE, PAGE, u8{0xFF});
  std::fill_n(image.begin() + 2 * PAGE, PAGE, u8{0x00});
  NANDDevice nand;
  // EXPECT, because a fatal assertion cannot be used in a function that returns a value.
  EXPECT_TRUE(nand.LoadImage(std::move(image), nullptr));
  return nand;
}

// Looks straight into the image, so a check does not move the column or change the mode.
u8 ImageByte(const NANDDevice& nand, u32 page, u32 column)
{
  return nand.GetImage()[size_t{page} * PAGE + column];
}

using C = Cycle;

TEST(NamcoSystem10NANDTest, LoadImageSetsGeometryAndRefusesOtherSizes)
{
  NANDDevice nand;
  EXPECT_EQ(nand.device_code, 0xFF);
  Error error;
  // 0x1000000 is 32768 pages of 512 bytes, the small chip without its spare areas. The expected
  // 17301504 is 32768 * 528.
  EXPECT_FALSE(nand.LoadImage(std::vector<u8>(0x1000000), &error));
  EXPECT_EQ(error.GetDescription(),
            "Namco System 10 MEM(N) NAND image has invalid size 16777216 (expected 17301504 or 34603008).");
  EXPECT_TRUE(nand.GetImage().empty());
  // With no image loaded, reads still answer, with 0xFF.
  EXPECT_EQ(Read(nand, 1), std::vector<u8>{0xFF});

  ASSERT_TRUE(nand.LoadImage(std::vector<u8>(NANDDevice::LARGE_IMAGE_SIZE), nullptr));
  // 34603008 / 528 is 65536 pages, and 32 pages make a block.
  EXPECT_EQ(nand.block_count, 2048);
  EXPECT_EQ(nand.row_high_mask, 0xFF);
  // A failed load keeps the chip it had.
  EXPECT_FALSE(nand.LoadImage(std::vector<u8>(12), nullptr));
  EXPECT_EQ(nand.GetImage().size(), NANDDevice::LARGE_IMAGE_SIZE);
}

TEST(NamcoSystem10NANDTest, IdentifierAndStatus)
{
  struct Case
  {
    u32 size;
    std::vector<Cycle> cycles;
    std::vector<u8> expected;
  };
  // The identifier is two bytes, then 0xFF; the second byte tells the sizes apart. Status repeats
  // for as long as it is read, until another command, here 0x42, ends it.
  const std::vector<Case> cases = {
    {NANDDevice::SMALL_IMAGE_SIZE, {{C::Command, 0x90}, {C::Address, 0x00}}, {0xEC, 0x73, 0xFF, 0xFF}},
    {NANDDevice::LARGE_IMAGE_SIZE, {{C::Command, 0x90}, {C::Address, 0x00}}, {0xEC, 0x75, 0xFF, 0xFF}},
    {NANDDevice::SMALL_IMAGE_SIZE, {{C::Command, 0x90}, {C::Address, 0x01}}, {0xFF, 0xFF}},
    // A new address cycle restarts the identifier.
    {NANDDevice::SMALL_IMAGE_SIZE,
     {{C::Command, 0x90}, {C::Address, 0x00}, {C::Command, 0x90}, {C::Address, 0x00}},
     {0xEC, 0x73}},
    {NANDDevice::SMALL_IMAGE_SIZE, {{C::Command, 0x70}}, {0xC0, 0xC0}},
    {NANDDevice::SMALL_IMAGE_SIZE, {{C::Command, 0x70}, {C::Command, 0x42}}, {0xFF}},
  };
  for (const Case& c : cases)
  {
    // A new chip for each case, since the mode and the identifier position carry over between
    // cycles.
    NANDDevice nand;
    ASSERT_TRUE(nand.LoadImage(std::vector<u8>(c.size), nullptr));
    RunCycles(nand, c.cycles);
    EXPECT_EQ(Read(nand, c.expected.size()), c.expected);
  }
}

TEST(NamcoSystem10NANDTest, ReadPointersAndPageRules)
{
  NANDDevice nand = MakeChip();
  const auto read_at = [&](u8 pointer, u8 column, u8 row_low, u8 row_high) {
    RunCycles(nand, {{C::Command, pointer}, {C::Address, column}, {C::RowLow, row_low}, {C::RowHigh, row_high}});
  };

  // From column 0 of page 31, reading stops after 528 bytes: the block ends there.
  read_at(0x00, 0, 31, 0);
  const std::vector<u8> page31 = Read(nand, PAGE);
  for (u32 i = 0; i < PAGE; i++)
    ASSERT_EQ(page31[i], static_cast<u8>(31 + i)) << i;
  // Page 31 is the last of block 0, so the chip drops out of read mode instead of going on to page
  // 32.
  EXPECT_EQ(nand.ReadData(), 0xFF);
  EXPECT_EQ(nand.mode, 0);

  // Second half: column 0x100 + 0x0F, then on to column 0 of the next page with the first-half pointer.
  read_at(0x01, 0x0F, 5, 0);
  EXPECT_EQ(nand.column, 0x10F);
  // 528 - 271 = 257 bytes finish page 5 and carry the read into page 6.
  Read(nand, PAGE - 0x10F);
  EXPECT_EQ(nand.page, 6u);
  EXPECT_EQ(nand.column, 0);
  EXPECT_EQ(nand.read_pointer, 0x00);
  EXPECT_EQ(nand.ReadData(), 6);

  // Spare area: the low four address bits pick the byte, the next page continues in its spare area.
  read_at(0x50, 0xF3, 7, 0);
  // 0xF3 keeps only its low 3, added to 0x200.
  EXPECT_EQ(nand.column, 0x203);
  EXPECT_EQ(nand.ReadData(), static_cast<u8>(7 + 0x203));
  // One byte was read above, so 12 of the 16 spare bytes are left. The byte at 0x20F ends the
  // page.
  Read(nand, PAGE - 0x204);
  EXPECT_EQ(nand.page, 8u);
  EXPECT_EQ(nand.column, 0x200);
  EXPECT_EQ(nand.read_pointer, 0x50);

  // The small chip masks bit 15 of the page; the large one keeps it.
  read_at(0x00, 0, 0x03, 0x80);
  // The high row byte 0x80 is masked with 0x7F and vanishes, which leaves page 3.
  EXPECT_EQ(nand.page, 3u);
  NANDDevice large = MakeChip(NANDDevice::LARGE_IMAGE_SIZE);
  RunCycles(large, {{C::Command, 0x00}, {C::Address, 0}, {C::RowLow, 0x03}, {C::RowHigh, 0x80}});
  EXPECT_EQ(large.page, 0x8003u);
  EXPECT_EQ(large.ReadData(), static_cast<u8>(0x8003));
  // Beyond the chip: 0xFF and nothing moves.
  RunCycles(nand, {{C::Command, 0x00}, {C::Address, 0}, {C::RowLow, 0x00}, {C::RowHigh, 0x7F}});
  // Set by hand: with the mask, row cycles reach page 32767 at most.
  nand.page = 32768;
  EXPECT_EQ(nand.ReadData(), 0xFF);
  EXPECT_EQ(nand.column, 0);
}

TEST(NamcoSystem10NANDTest, ProgramAndEraseScripts)
{
  struct Case
  {
    const char* name;
    std::vector<Cycle> cycles;
    u32 page;
    u32 column;
    u8 expected_byte;
    // Set only when a stored byte really changes; a confirmed command that leaves the image as it
    // was must not set it.
    bool expected_dirty;
  };
  // Programming ANDs the new data with the old: 0xF0 and then 0x0F at one column leave 0x00. The
  // second address cycle in that case is needed to return to column 0, as each data byte moves the
  // column on. Erasing takes any page of the block: row 0x21 is page 33 and erases pages 32 to 63,
  // row 5 erases pages 0 to 31.
  const std::vector<Case> cases = {
    {"0xFF over 0x00 changes nothing",
     {{C::Command, 0x80}, {C::Address, 4}, {C::RowLow, 2}, {C::RowHigh, 0}, {C::Data, 0xFF}, {C::Command, 0x10}},
     2, 4, 0x00, false},
    {"0x00 over 0xFF programs",
     {{C::Command, 0x80}, {C::Address, 4}, {C::RowLow, 1}, {C::RowHigh, 0}, {C::Data, 0x00}, {C::Command, 0x10}},
     1, 4, 0x00, true},
    {"a column written twice keeps the zero bits of both",
     {{C::Command, 0x80}, {C::Address, 0}, {C::RowLow, 1}, {C::RowHigh, 0}, {C::Data, 0xF0}, {C::Address, 0},
      {C::Data, 0x0F}, {C::Command, 0x10}},
     1, 0, 0x00, true},
    {"confirm without setup",
     {{C::Command, 0x00}, {C::Address, 0}, {C::RowLow, 1}, {C::Data, 0x00}, {C::Command, 0x10}},
     1, 0, 0xFF, false},
    {"erase of an erased block",
     {{C::Command, 0x60}, {C::RowLow, 0x21}, {C::RowHigh, 0}, {C::Command, 0xD0}},
     32, 0, 0xFF, false},
    {"erase clears the whole block of the page",
     {{C::Command, 0x60}, {C::RowLow, 0x05}, {C::RowHigh, 0}, {C::Command, 0xD0}},
     2, 7, 0xFF, true},
    {"erase confirm without setup",
     {{C::Command, 0x00}, {C::RowLow, 0x05}, {C::Command, 0xD0}},
     2, 7, 0x00, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    NANDDevice nand = MakeChip();
    // The checked page 32 marks the case that needs its block erased beforehand. Loading the
    // altered image leaves the dirty flag clear, so the case can see whether the erase sets it.
    if (c.page == 32)
    {
      // An erased second block.
      std::vector<u8> image = nand.GetImage();
      std::fill_n(image.begin() + NANDDevice::BLOCK_SIZE, NANDDevice::BLOCK_SIZE, u8{0xFF});
      ASSERT_TRUE(nand.LoadImage(std::move(image), nullptr));
    }
    RunCycles(nand, c.cycles);
    EXPECT_EQ(ImageByte(nand, c.page, c.column), c.expected_byte);
    EXPECT_EQ(nand.IsDirty(), c.expected_dirty);
    // Accepted or ignored, a confirm leaves the chip idle with nothing pending.
    EXPECT_EQ(nand.mode, 0);
    EXPECT_EQ(nand.pending, 0);
  }
}

TEST(NamcoSystem10NANDTest, ProgramKeepsOtherBytesAndBlocks)
{
  NANDDevice nand = MakeChip();
  // Row 0x1F is the last page of block 0. Page 32 is the first one that must survive. The erase
  // also lets page 3 be programmed below.
  RunCycles(nand, {{C::Command, 0x60}, {C::RowLow, 0x1F}, {C::RowHigh, 0}, {C::Command, 0xD0}});
  EXPECT_EQ(ImageByte(nand, 0, 0), 0xFF);
  EXPECT_EQ(ImageByte(nand, 31, PAGE - 1), 0xFF);
  EXPECT_EQ(ImageByte(nand, 32, 0), 32);

  // A 16-bit bus write at column 527: the high byte lands there, the low byte is dropped.
  RunCycles(nand, {{C::Command, 0x80}, {C::Address, 0xFF}, {C::RowLow, 3}, {C::RowHigh, 0}});
  // One address cycle reaches column 0xFF at most with this pointer, so the last column is set
  // directly.
  nand.column = PAGE - 1;
  nand.WriteData(0x12);
  // The column stops at 528, one past the page, and data written there is discarded.
  EXPECT_EQ(nand.column, PAGE);
  nand.WriteData(0x34);
  nand.WriteCommand(0x10);
  EXPECT_EQ(ImageByte(nand, 3, PAGE - 1), 0x12);
  // Columns that received no data are programmed as 0xFF and so keep their contents.
  EXPECT_EQ(ImageByte(nand, 3, PAGE - 2), 0xFF);
}

TEST(NamcoSystem10NANDTest, ResetKeepsImageAndDirtyFlag)
{
  NANDDevice nand = MakeChip();
  // The first program is confirmed and changes the image. The second is left open with data in the
  // page buffer, which is what the reset has to discard.
  RunCycles(nand, {{C::Command, 0x80}, {C::RowLow, 1}, {C::Data, 0x00}, {C::Command, 0x10}, {C::Command, 0x80},
             {C::Data, 0x00}});
  ASSERT_TRUE(nand.IsDirty());
  nand.WriteCommand(0xFF);
  EXPECT_EQ(nand.pending, 0);
  EXPECT_EQ(nand.page_buffer[0], 0xFF);
  EXPECT_TRUE(nand.IsDirty());
  EXPECT_EQ(ImageByte(nand, 1, 0), 0x00);
}

TEST(NamcoSystem10NANDTest, StateRoundTripAndLoadChecks)
{
  NANDDevice nand = MakeChip();
  // Saved halfway through a program, with one byte in the buffer and the column moved on from 7 to
  // 8.
  RunCycles(nand, {{C::Command, 0x80}, {C::Address, 7}, {C::RowLow, 0x34}, {C::RowHigh, 0x12}, {C::Data, 0xA5}});
  std::vector<u8> buffer(1024);
  StateWrapper save(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(nand.DoState(save));
  // 542 bytes: the fields and the page buffer. The image is not part of the state, so the
  // restoring side needs its own chip loaded first.
  EXPECT_EQ(save.GetPosition(), 1u + 1 + 2 + 4 + 4 + 1 + 1 + PAGE);

  NANDDevice restored = MakeChip();
  StateWrapper load(buffer.data(), save.GetPosition(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(restored.DoState(load));
  EXPECT_EQ(restored.pending, 1);
  EXPECT_EQ(restored.column, 8);
  EXPECT_EQ(restored.page, 0x1234u);
  EXPECT_EQ(restored.page_buffer, nand.page_buffer);

  struct Case
  {
    size_t offset;
    u8 value;
  };
  // One out-of-range value each for the first byte and for the last one-byte field before the page
  // buffer, at 1 + 1 + 2 + 4 + 4 + 1 = 13.
  for (const Case& c : {Case{0, 4}, Case{13, 3}})
  {
    std::vector<u8> bad(buffer.begin(), buffer.begin() + save.GetPosition());
    bad[c.offset] = c.value;
    StateWrapper sw(bad.data(), bad.size(), StateWrapper::Mode::Read, 1);
    EXPECT_FALSE(MakeChip().DoState(sw)) << c.offset;
  }
  // The page buffer starts at byte 14, so a 100-byte state ends inside it.
  StateWrapper truncated(buffer.data(), 100, StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(MakeChip().DoState(truncated));
}

} // namespace
