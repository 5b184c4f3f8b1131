/*
 * Exercises the System 12 board from the CPU's side: expansion region 1 and 3 reads and writes,
 * channel 5 DMA, gun outputs, bank selection, and the register writes that release the I/O CPU or
 * ask for a boot reset. A test normally boots a board variant, drives it through bus accesses or
 * direct `ReadEXP1`/`WriteEXP1`/`DMARead` calls, then checks the returned value, the `Board()`
 * state and the recorded log. The board, the arcade outputs and guest RAM are global, so steps
 * within a test build on one another and their order matters.
 */
#include "namco_system12_fixture.h"

#include "core/arcade_output_private.h"
#include "core/bus.h"
#include "core/dma.h"

#include "support/log_recorder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>

using Bus::MemoryAccessSize;
using NamcoSystem12::LoadedContent;

namespace
{

constexpr u32 EXP1 = 0x1F000000;
constexpr u32 MEMCTRL_EXP1_BASE = 0x1F801000;

class NamcoSystem12BusTest : public NamcoSystem12Fixture
{
protected:
  // The output list lives outside the board, so it is emptied here; otherwise entries sent earlier
  // could show up in `Outputs()`.
  void SetUp() override
  {
    NamcoSystem12Fixture::SetUp();
    Arcade::Output::Shutdown();
  }

  // These go through the bus and take offsets from the EXP1 base. The result stays 32 bits wide at
  // every size, so an unmapped halfword can be told from 0xFFFF. Tests call `ReadEXP1`/`WriteEXP1`
  // directly when they need the handled flag or an access that is not aligned.
  static u32 Read8(u32 offset) { return Read(MemoryAccessSize::Byte, EXP1 + offset); }
  static u32 Read16(u32 offset) { return Read(MemoryAccessSize::HalfWord, EXP1 + offset); }
  static u32 Read32(u32 offset) { return Read(MemoryAccessSize::Word, EXP1 + offset); }
  static void Write8(u32 offset, u32 value) { Write(MemoryAccessSize::Byte, EXP1 + offset, value); }
  static void Write16(u32 offset, u32 value) { Write(MemoryAccessSize::HalfWord, EXP1 + offset, value); }
  static void Write32(u32 offset, u32 value) { Write(MemoryAccessSize::Word, EXP1 + offset, value); }

  static std::map<std::string, s32> Outputs()
  {
    std::map<std::string, s32> outputs;
    for (const Arcade::Output::OutputEntry& entry : Arcade::Output::TakeSnapshot().entries)
    {
      EXPECT_EQ(entry.source, "Namco System 12 GUN I/F");
      // Keyed by name, so if a snapshot held a name twice the later entry would win.
      outputs[entry.name] = entry.value;
    }
    return outputs;
  }

  // `count` words of DMA channel 5 into a buffer of 0xEE bytes.
  static std::vector<u32> DMA5(u32 count, u32 buffer_words = 16)
  {
    // The fill shows which words the transfer left alone. `count` must not exceed `buffer_words`,
    // as the read gets only the pointer and the count.
    std::vector<u32> words(buffer_words, 0xEEEEEEEE);
    NamcoSystem12::DMARead(words.data(), count);
    return words;
  }
  // The expected banked ROM holds its 4 KiB page number in every byte, cut to 8 bits: position
  // 0x120004 is page 0x120, so the word is 0x20202020. Pages 0x100 apart therefore look alike.
  static u32 BankedWord(u32 position) { return 0x01010101u * static_cast<u8>(position >> 12); }
};

// No `Boot()` here: reads give all ones, writes report that nobody took them, and DMA leaves the
// buffer as it was.
TEST_F(NamcoSystem12BusTest, InactiveBoardAnswersAllOnes)
{
  EXPECT_EQ(NamcoSystem12::ReadEXP1(4, 0x080000), 0xFFFFFFFFu);
  EXPECT_FALSE(NamcoSystem12::WriteEXP1(4, 0x080000, 1));
  std::vector<u32> words = DMA5(4);
  EXPECT_EQ(words[0], 0xEEEEEEEEu);
}

TEST_F(NamcoSystem12BusTest, SharedRAMWindowAndUnmappedOffsets)
{
  ASSERT_TRUE(Boot());
  Write32(0x080000, 0x44332211);
  Write16(0x083FFE, 0xBBAA);
  // The window covers 0x4000 bytes, so this is the first byte behind it. The read at 0x083FFE then
  // collects AA, BB, CC; its fourth byte was never set here and is masked off.
  Board().SharedRAM()[0x4000] = 0xCC;
  EXPECT_EQ(Board().SharedRAM()[1], 0x22u);
  EXPECT_EQ(Read32(0x080000), 0x44332211u);
  EXPECT_EQ(Read8(0x080003), 0x44u);
  // A read that starts in the window runs on into the shared RAM behind it.
  EXPECT_EQ(Read32(0x083FFE) & 0xFFFFFF, 0xCCBBAAu);

  EXPECT_EQ(Read32(0x084000), 0xFFFFFFFFu);
  EXPECT_EQ(Read16(0x000000), 0xFFFFFFFFu);
  // The return value says whether the board takes the write, so these offsets accept one while
  // 0x020000 does not.
  for (const u32 offset : {0x008000u, 0x010002u, 0x018003u})
    EXPECT_TRUE(NamcoSystem12::WriteEXP1(1, offset, 0x12)) << offset;
  EXPECT_FALSE(NamcoSystem12::WriteEXP1(4, 0x020000, 0x12));
  EXPECT_FALSE(NamcoSystem12::WriteEXP1(2, 0x788002, 0)) << "only Golgo 13 takes it";
  ASSERT_TRUE(Boot({.machine_config = "golgo13"}));
  EXPECT_TRUE(NamcoSystem12::WriteEXP1(2, 0x788002, 0));
  EXPECT_FALSE(NamcoSystem12::WriteEXP1(2, 0x788002, 1));
}

// EEPROM byte n sits at window offset 2n and the odd bytes read 0xFF. The 0x1000-byte window
// repeats at 0x141000, so 0x140002 and 0x141002 both reach byte 1.
TEST_F(NamcoSystem12BusTest, AT28C16WindowUsesEvenAddresses)
{
  ASSERT_TRUE(Boot());
  Board().at28c16[1] = 0x5A;
  Board().at28c16_dirty = false;
  EXPECT_EQ(Read16(0x140002), 0xFF5Au);
  EXPECT_EQ(Read16(0x141002), 0xFF5Au);
  EXPECT_EQ(Read32(0x140FFC), 0xFF00FF00u | Board().at28c16[0x7FE] | (Board().at28c16[0x7FF] << 16));
  EXPECT_EQ(NamcoSystem12::ReadEXP1(4, 0x140FFE), 0xFFFFFF00u | Board().at28c16[0x7FF]);

  // Of the bytes 11 22 33 44, only those at offsets 0 and 2 are stored, as EEPROM bytes 0 and 1.
  Write32(0x140000, 0x44332211);
  EXPECT_EQ(Board().at28c16[0], 0x11u);
  EXPECT_EQ(Board().at28c16[1], 0x33u);
  EXPECT_EQ(Board().at28c16[2], 0xFFu);
  EXPECT_TRUE(Board().at28c16_dirty);
  // The same bytes again change nothing, so the EEPROM stays clean.
  Board().at28c16_dirty = false;
  // Differs from the first write only in the odd bytes, which are dropped, so 0x11 and 0x33 are
  // rewritten unchanged through the repeat.
  Write32(0x141000, 0x55335511);
  EXPECT_FALSE(Board().at28c16_dirty);
  // Odd addresses are ignored; a write stops at the end of the window.
  Write8(0x140005, 0x00);
  EXPECT_FALSE(Board().at28c16_dirty);
  // The low byte lands in the last EEPROM byte. The zero two bytes further on must not wrap round
  // to byte 0, which still holds 0x11.
  NamcoSystem12::WriteEXP1(4, 0x141FFE, 0x00000077);
  EXPECT_EQ(Board().at28c16[0x7FF], 0x77u);
  EXPECT_EQ(Board().at28c16[0], 0x11u);
}

TEST_F(NamcoSystem12BusTest, GunInterface)
{
  ASSERT_TRUE(Boot({.state_class = "ptblank2_state"}));
  Write8(0x788000, 0x0F);
  EXPECT_EQ(Outputs(),
            (std::map<std::string, s32>{
              {"P1_Start_lamp", 0}, {"P2_Start_lamp", 0}, {"Player1_Gun_Recoil", 0}, {"Player2_Gun_Recoil", 0}}));
  // Emptying the list lets the next snapshot show only what is sent afterwards. The latch is kept,
  // so going from 0x0F to 0x0E reports just the one output whose bit changed; a cleared bit means
  // on.
  Arcade::Output::Shutdown();
  Write8(0x788000, 0x0E);
  EXPECT_EQ(Outputs(), (std::map<std::string, s32>{{"Player2_Gun_Recoil", 1}}));
  EXPECT_EQ(Board().gun_output_latch, 0x0Eu);
  Arcade::Output::Shutdown();
  EXPECT_TRUE(NamcoSystem12::WriteEXP1(1, 0x788003, 0x00));
  EXPECT_TRUE(Outputs().empty());

  // Unset guns aim at the middle: X 562 and Y 162 in the normal ranges, X 527 and Y 146 for
  // "ghlpanic" (whose 146 ends in binary 10; 527 ends in 11 and reads 528).
  EXPECT_EQ(Read32(0x780000), 562u | (562u << 16));
  EXPECT_EQ(Read32(0x780004), 162u | (162u << 16));
  // The layout shows again eight bytes on: 0x0C gives Y as 0x04 does, and 0x08 below gives X as
  // 0x00 does.
  EXPECT_EQ(Read16(0x78000C), 162u);
  EXPECT_EQ(NamcoSystem12::ReadEXP1(2, 0x78000F), 0xFFFFFFFFu) << "an access past the block is not the gun's";
  ASSERT_TRUE(Boot({.state_class = "ptblank2_state", .input_profile = "ghlpanic"}));
  EXPECT_EQ(Read16(0x780008), 528u);
  EXPECT_EQ(Read16(0x78000E), 146u);

  ASSERT_TRUE(Boot());
  EXPECT_EQ(Read16(0x780000), 0xFFFFFFFFu) << "no gun interface";
  EXPECT_FALSE(NamcoSystem12::WriteEXP1(1, 0x788000, 0x0F));
}

TEST_F(NamcoSystem12BusTest, BankRegisterSchemes)
{
  struct Case
  {
    bool alternate;
    std::vector<u32> writes;
    u32 bank;
  };
  // The plain scheme keeps the low 16 bits of the value. In the alternate one two writes combine
  // in either order: a value with bit 3 set gives its lower bits shifted left by two, so 0x0A
  // gives 8 and 0x05 gives 5, together 13; 0x0C gives 16 and 0x02 gives 2, together 0x12.
  const std::vector<Case> cases = {
    {false, {0x12345}, 0x2345},
    {true, {0x05, 0x0A}, 13},
    {true, {0x0A, 0x05}, 13},
    {true, {0x0C, 0x02}, 0x12},
  };
  for (const Case& c : cases)
  {
    ASSERT_TRUE(Boot({.alternate_bank = c.alternate}));
    for (const u32 value : c.writes)
      Write32(0x000000, value);
    EXPECT_EQ(Board().bank_register, c.bank) << c.alternate << " " << c.writes[0];
  }
  // EXP3 shows the selected bank.
  ASSERT_TRUE(Boot());
  Write16(0x000002, 1);
  EXPECT_EQ(Board().bank_register, 1u);
  // A bank is 0x200000 bytes, so bank 1 at window offset 0x3000 is ROM position 0x203000. Bank 2
  // would start at 0x400000.
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0x1FA00000 + 0x3000), BankedWord(0x203000));
  Write16(0x000000, 2);
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0x1FA00000), 0xFFFFFFFFu) << "past the banked ROM";
}

TEST_F(NamcoSystem12BusTest, DMAChannel5)
{
  TestSupport::LogRecorder log;
  // The banked ROM is held to 0x200000 bytes so that source offsets beyond it are easy to reach;
  // the same size appears in the expected warning.
  ASSERT_TRUE(NamcoSystem12::Initialize(MakeContent({}, 0x200000), nullptr));
  // The written value becomes the upper half of the source and the register's own offset the lower
  // half: 0x0012 at 0x700004 gives 0x00120004. The write also raises the DMA request.
  Write16(0x700004, 0x0012);
  EXPECT_EQ(Board().dma_source_offset, 0x00120004u);
  EXPECT_TRUE(DMA::GetRequest(DMA::Channel::PIO));

  std::vector<u32> words = DMA5(2);
  EXPECT_EQ(words[0], BankedWord(0x120004));
  EXPECT_FALSE(DMA::GetRequest(DMA::Channel::PIO)) << "every request yields one transfer";

  // Past the banked ROM: nothing is copied and one warning is logged.
  Write16(0x700004, 0x0030);
  words = DMA5(16);
  EXPECT_EQ(words, std::vector<u32>(16, 0xEEEEEEEE));
  EXPECT_EQ(log.CountContaining("System12 DMA5 transfer truncated: requested=16 copied=0 source=00300004 "
                                "region_size=00200000"),
            1u);

  // 7 bytes left: one word.
  NamcoSystem12::WriteEXP1(2, 0x70FFF9, 0x001F);
  // The source is 0x1FFFF9 and the region ends at 0x200000. Only whole words are copied, so the
  // three bytes left after the first are not delivered.
  words = DMA5(4);
  EXPECT_EQ(words[0], BankedWord(0x1FFFF9));
  EXPECT_EQ(words[1], 0xEEEEEEEEu);

  // Bit 31, or the EXP1 base at 0x1F300000, read the program ROM.
  const LoadedContent reference = MakeContent();
  const auto program_word = [&reference](u32 position)
  {
    u32 value;
    std::memcpy(&value, reference.program_rom.data() + position, 4);
    return value;
  };
  // The source becomes 0x81230010. Bit 31 picks the program ROM and bit 24 drops out, leaving
  // position 0x230010.
  NamcoSystem12::WriteEXP1(2, 0x700010, 0x8123);
  EXPECT_EQ(DMA5(1)[0], program_word(0x230010));
  NamcoSystem12::WriteEXP1(2, 0x700010, 0x0023);
  Write(MemoryAccessSize::Word, MEMCTRL_EXP1_BASE, 0x1F300000);
  EXPECT_EQ(DMA5(1)[0], program_word(0x230010));
}

TEST_F(NamcoSystem12BusTest, DMAWarningsStopAfter64AndAlternateBankOffsetsTheSource)
{
  TestSupport::LogRecorder log;
  ASSERT_TRUE(Boot({.alternate_bank = true}));
  NamcoSystem12::WriteEXP1(2, 0x700000, 0x0011);
  Write32(0x000000, 0x01);
  // Source 0x110000 plus one bank of 0x200000 gives 0x310000.
  EXPECT_EQ(DMA5(1)[0], BankedWord(0x310000));
  // Bank 2 puts the source at 0x400000 or above, past the banked ROM, so the calls below have
  // nothing to copy. They call the read directly and need no new request.
  Board().bank_register = 2;
  for (u32 i = 0; i < 70; i++)
    DMA5(1);
  EXPECT_EQ(log.CountContaining("System12 DMA5 transfer truncated"), 63u);
  // A board reset starts the count again.
  NamcoSystem12::Reset();
  Board().bank_register = 2;
  DMA5(1);
  EXPECT_EQ(log.CountContaining("System12 DMA5 transfer truncated"), 64u);
}

TEST_F(NamcoSystem12BusTest, BoardConfigFeedReleasesTheIOCPUOnce)
{
  TestSupport::LogRecorder log;
  ASSERT_TRUE(Boot({.machine_config = "coh716", .board_config_feed = true}));
  constexpr u32 BULK = (0x400000 - 0x20200) / 4;
  ASSERT_EQ(BULK, 1015680u);
  const std::array<u16, 4> header = {0xA000, 0xA001, 0xA002, 0xA003};
  // Each halfword write counts as one word of the bulk. The first four become the header that must
  // be repeated later. Since the rest counts upwards, the same four values pass by again at i =
  // 0xA000 to 0xA003, which must not release the I/O CPU during the bulk phase.
  for (u32 i = 0; i < BULK; i++)
    Write16(0x1BFF0E, i < 4 ? header[i] : (i & 0xFFFF));
  EXPECT_TRUE(Board().feed_finalize_phase);
  EXPECT_TRUE(
    log.Contains("System12 board-config bulk feed complete machine='coh716' words=1015680 header=A000,A001,A002,A003"));

  // A mismatch restarts the match; one equal to the first header word counts as its first.
  for (const u16 word : {0xA000, 0xA001, 0xA000, 0xA001, 0xA002, 0x1234, 0xA000, 0xA001, 0xA002})
    Write16(0x1BFF0E, word);
  // The match position runs 1, 2, 1, 2, 3, 0, 1, 2, 3 over the nine words above, so one more word
  // completes it.
  EXPECT_FALSE(Board().io_cpu_released);
  EXPECT_EQ(Board().feed_finalize_position, 3u);
  Write16(0x1BFF0E, 0xA003);
  EXPECT_TRUE(Board().io_cpu_released);
  Write16(0x1BFF0E, 0xA000);
  EXPECT_EQ(log.CountContaining("System12 cold-boot H8 release machine='coh716' "
                                "reason='board-config-feed-complete' bulk_words=1015680 finalize_words=4"),
            1u);
  EXPECT_EQ(Board().feed_finalize_position, 4u) << "nothing is fed once released";
}

TEST_F(NamcoSystem12BusTest, OnlyFeedWritesOfFeedBoardsCount)
{
  struct Case
  {
    const char* what;
    Game game;
    MemoryAccessSize size;
    u32 offset;
  };
  // Each case misses one condition. The word write at 0x1BFF0C also covers 0x1BFF0E, yet only a
  // halfword write to that register feeds.
  const std::vector<Case> cases = {
    {"board without the feed", {}, MemoryAccessSize::HalfWord, 0x1BFF0E},
    {"byte write", {.board_config_feed = true}, MemoryAccessSize::Byte, 0x1BFF0E},
    {"word write", {.board_config_feed = true}, MemoryAccessSize::Word, 0x1BFF0C},
    {"other register", {.board_config_feed = true}, MemoryAccessSize::HalfWord, 0x1BFF0C},
  };
  for (const Case& c : cases)
  {
    ASSERT_TRUE(Boot(c.game));
    Write(c.size, EXP1 + c.offset, 0x1234);
    EXPECT_EQ(Board().feed_bulk_count, 0u) << c.what;
  }
  // The register block keeps what fits in it.
  Write32(0x1BFF08, 0x44332211);
  // The block is the eight bytes from 0x1BFF08, so four bytes at 0x1BFF0E would end two past it;
  // the write is accepted but dropped whole.
  EXPECT_TRUE(NamcoSystem12::WriteEXP1(4, 0x1BFF0E, 0x66665555));
  EXPECT_EQ(Board().RegisterBlock()[0], 0x11u);
  // Left by the loop's last case, which wrote 0x1234 at 0x1BFF0C to the board that is still
  // running.
  EXPECT_EQ(Board().RegisterBlock()[4], 0x34u);
  EXPECT_EQ(Board().RegisterBlock()[6], 0u) << "an access running past the block is not stored";
}

TEST_F(NamcoSystem12BusTest, BootResetRequestNeedsTheMarkerAndBothRegisters)
{
  struct Case
  {
    const char* what;
    Game game;
    bool marker;
    u16 a, b;
    bool requested;
  };
  const std::vector<Case> cases = {
    {"feed board with marker", {.machine_config = "golgo13", .board_config_feed = true}, true, 1, 3, true},
    {"board without the feed", {}, true, 1, 3, false},
    {"no marker", {.board_config_feed = true}, false, 1, 3, false},
    {"other values", {.board_config_feed = true}, true, 1, 2, false},
  };
  for (const Case& c : cases)
  {
    TestSupport::LogRecorder log;
    ASSERT_TRUE(Boot(c.game));
    // The marker is 12 bytes in guest RAM at 0x10000 that must equal the program ROM at 0x20280.
    // It is copied after `Boot()`, as the bytes come from the running board's content. The "no
    // marker" case flips one bit of the last byte, which shows that all 12 count.
    std::memcpy(Bus::g_unprotected_ram_base + 0x10000, Board().content.program_rom.data() + 0x20280, 12);
    if (!c.marker)
      Bus::g_unprotected_ram_base[0x1000B] ^= 1;
    Write16(0x1BFF0A, c.a);
    Write16(0x1BFF0C, c.b);
    EXPECT_EQ(Board().boot_reset_requested, c.requested) << c.what;
    if (!c.requested)
      continue;
    EXPECT_EQ(Board().boot_reset_count, 1u);
    EXPECT_TRUE(log.Contains("System12 RAM-preserving boot reset requested #1 machine='golgo13' "
                             "marker_source=guest ff0a=0001 ff0c=0003"));
    // While one is pending no second is asked for; the hooks hand the flags to the frame end.
    Write16(0x1BFF0C, 3);
    EXPECT_EQ(Board().boot_reset_count, 1u);
    const BoardHooks::NamcoSystem12* hooks = BoardHooks::g_installed.namco_system12;
    ASSERT_NE(hooks, nullptr);
    EXPECT_EQ(hooks->ram_preserving_reset_request, &Board().boot_reset_requested);
    EXPECT_EQ(hooks->warm_boot, &Board().warm_boot_resumed);
    EXPECT_STREQ(hooks->machine_name, "golgo13");
    // After the warm boot no request is made until a full board reset.
    Board().boot_reset_requested = false;
    Board().warm_boot_resumed = true;
    Write16(0x1BFF0C, 3);
    EXPECT_FALSE(Board().boot_reset_requested);
  }
}

} // namespace
