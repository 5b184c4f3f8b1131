// The Konami cabinets: the GQ gun and switch registers with the Crypt Killer lamps, the GV
// controls, trackballs and frame hook, and the Tokimeki unit (packet line, serial sensor, heart
// beat, busy line, stickers and page files).
#include "core/arcade/cabinet_latches.h"
#include "core/arcade/konami/konami_gq_board.h"
#include "core/arcade/konami/konami_gq_cabinet.h"
#include "core/arcade/konami/konami_gv_cabinet.h"
#include "core/arcade/konami/konami_gv.h"
#include "core/arcade_output_private.h"
#include "core/cpu/cpu_core.h"
#include "core/emu_folders.h"
#include "core/timing_event.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds what was sent since the last Arcade::Output::Shutdown, which the tests call to empty the
// list between steps.
std::vector<Arcade::Output::OutputEntry> Outputs()
{
  return Arcade::Output::TakeSnapshot().entries;
}

// Works on a bare board record: no disk, firmware or sound device is started, so the register
// answers come from the record and from g_gq_cabinet.
class GQCabinetTest : public ::testing::Test
{
protected:
  void SetUp() override { Start("cryptklr"); }
  void TearDown() override
  {
    Konami::g_gq_board.reset();
    Arcade::Output::Shutdown();
  }
  // The set name decides whether the lamps are driven, and without dispatchActive the registers
  // read as if there were no board. A test may call this again to switch sets on a fresh record.
  static void Start(const char* set)
  {
    Konami::g_gq_board.emplace();
    Konami::g_gq_board->canonicalSet = set;
    Konami::g_gq_board->dispatchActive = true;
    Konami::ResetGQCabinetState();
    Arcade::Output::Shutdown();
  }
  // Coordinates are fractions of the screen, 0 to 1. One lock covers both writes, so a reader
  // holding gunMutex cannot pair a new X with an old Y.
  static void Aim(u32 player, float x, float y)
  {
    std::lock_guard lock(Konami::g_gq_cabinet.gunMutex);
    Konami::g_gq_cabinet.gunX[player] = x;
    Konami::g_gq_cabinet.gunY[player] = y;
  }
};

TEST_F(GQCabinetTest, GunAndSwitchRegisters)
{
  struct Case
  {
    float x, y;
    u32 gun_x, gun_y;
  };
  // X maps to 125 + x * 319 and Y to y * 239, both cut to whole numbers: 0.5 gives 284.5, read as
  // 284, and 119.5, read as 119. Positions off the screen are clamped first, so -0.5 reads like 0
  // and 1.5 like 1.
  for (const Case c : {Case{0, 0, 125, 0}, Case{1, 1, 444, 239}, Case{-0.5f, 1.5f, 125, 239}, Case{0.5f, 0.5f, 284, 119}})
  {
    for (u32 player = 0; player < 3; player++)
    {
      // Players lie 0x10000 apart, with Y 0x8000 above X: the third player's gun is read at
      // 0x220000 and 0x228000.
      Aim(player, c.x, c.y);
      EXPECT_EQ(Konami::ReadGQEXP1(2, 0x200000 + 0x10000 * player), c.gun_x) << c.x << " " << player;
      EXPECT_EQ(Konami::ReadGQEXP1(4, 0x208000 + 0x10000 * player), c.gun_y) << c.y << " " << player;
    }
  }

  // The set upper bits must not leak into the register: only the low byte of each word is used,
  // player 1 in bits 0 to 7 and player 2 in bits 16 to 23.
  Konami::g_gq_cabinet.inputWords[0] = 0xFFFFFF11;
  Konami::g_gq_cabinet.inputWords[1] = 0xFFFFFF22;
  Konami::g_gq_cabinet.inputWords[2] = 0xFFFFFF33;
  EXPECT_EQ(Konami::ReadGQEXP1(4, 0x230000), 0x00220011u);
  EXPECT_EQ(Konami::ReadGQEXP1(2, 0x230002), 0x22u) << "player 2 byte";
  EXPECT_EQ(Konami::ReadGQEXP1(1, 0x230004), 0x33u) << "player 3 byte";
  Konami::ResetGQCabinetState();
  EXPECT_EQ(Konami::ReadGQEXP1(4, 0x230004), 0x00FF00FFu) << "all released";
  // Switches are active low, so holding test clears a bit: 0xFF in the upper halfword becomes
  // 0xDF.
  Konami::g_gq_cabinet.testSwitch = true;
  EXPECT_EQ(Konami::ReadGQEXP1(4, 0x230004), 0x00DF00FFu) << "test held";
  EXPECT_EQ(Konami::ReadGQEXP1(4, 0x238000), 0xFFFFFFFFu) << "not a cabinet register";

  Konami::g_gq_board->dispatchActive = false;
  EXPECT_EQ(Konami::ReadGQEXP1(4, 0x230000), 0xFFFFFFFFu) << "no board";
}

TEST_F(GQCabinetTest, StartLampsFollowLatch0)
{
  // The latch already holds 0, so it is the unset written flag, not a changed value, that makes
  // this write send the lamps.
  Konami::WriteGQEXP1(4, 0x198000, 0);
  std::vector<Arcade::Output::OutputEntry> lamps = Outputs();
  ASSERT_EQ(lamps.size(), 3u) << "every lamp on the first write";
  for (u32 i = 0; i < 3; i++)
  {
    EXPECT_EQ(lamps[i].name, fmt::format("led{}", i));
    EXPECT_EQ(lamps[i].value, 0);
    EXPECT_EQ(lamps[i].source, "Crypt Killer Start lamp");
  }
  // Emptying the list leaves the latch and its written flag alone, so what follows shows the next
  // write by itself.
  Arcade::Output::Shutdown();
  Konami::WriteGQEXP1(4, 0x198000, 0);
  EXPECT_TRUE(Outputs().empty()) << "an identical write sends nothing";
  // From 0x00 to 0x05 bits 0 and 2 change, hence led0 and led2 but not led1.
  Konami::WriteGQEXP1(1, 0x198000, 0x05);
  lamps = Outputs();
  ASSERT_EQ(lamps.size(), 2u) << "only the changed lamps";
  EXPECT_EQ(lamps[0].name, "led0");
  EXPECT_EQ(lamps[1].name, "led2");

  // Byte lanes: a 16-bit write at byte 2 fills bytes 2 and 3; a 32-bit one at byte 3 only byte 3.
  Konami::WriteGQEXP1(2, 0x198002, 0xABCD);
  // The low halfword keeps the 0x0005 of the write before; 0xABCD lands in bits 16 to 31.
  EXPECT_EQ(Konami::g_gq_cabinet.outputLatch[0], 0xABCD0005u);
  Konami::WriteGQEXP1(4, 0x198003, 0x11223344);
  // The value's lowest byte goes to the addressed lane: 0x44 replaces 0xAB, while 0x33, 0x22 and
  // 0x11 would fall past the latch and are dropped.
  EXPECT_EQ(Konami::g_gq_cabinet.outputLatch[0], 0x44CD0005u);
  Konami::WriteGQEXP1(4, 0x1A0000, 0x07);
  EXPECT_EQ(Konami::g_gq_cabinet.outputLatch[1], 7u);
  EXPECT_TRUE(Konami::g_gq_cabinet.outputLatchWritten[1]);

  // A state load clears the written flags: the next write sends all three again.
  Arcade::Output::Shutdown();
  // The same value 0x05 is loaded and then written, so three entries can only come from the
  // cleared flag, not from a difference.
  Konami::SetGQOutputLatches(0x05, 0);
  Konami::WriteGQEXP1(4, 0x198000, 0x05);
  EXPECT_EQ(Outputs().size(), 3u);

  // Other sets drive no lamps.
  Start("othergq");
  Konami::WriteGQEXP1(4, 0x198000, 0x07);
  // For such a set the write is not even stored: the latch stays at the 0 that Start left.
  EXPECT_EQ(Konami::g_gq_cabinet.outputLatch[0], 0u);
  EXPECT_TRUE(Outputs().empty());
}

// Runs the cabinet code on a bare board record, with the data root in a temporary folder so that
// saved pages stay out of the user's files. Board, test clock, data root and log level are global
// and must be put back after each test.
class GVCabinetTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Pulse moves time on through pending_ticks, so each test has to begin from a zeroed CPU
    // state.
    CPU::g_state = {};
    TimingEvents::Reset();
    m_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Dev);
    EmuFolders::DataRoot = m_dir.Path();
  }
  void TearDown() override
  {
    Konami::g_gv_board.reset();
    Konami::SetTokimekiClockForTest(nullptr);
    EmuFolders::DataRoot.clear();
    Log::SetLogLevel(m_level);
  }

  // The record is filled before the reset because the reset works from it: the sticker test finds
  // stickerMode set straight afterwards for tmoshsp, and nothing here sets it.
  static Konami::GVBoardState& Start(const char* set, const char* profile = "konamigv_standard")
  {
    Konami::GVBoardState& board = Konami::g_gv_board.emplace();
    board.canonicalSet = set;
    board.hardwareProfile = profile;
    board.dispatchActive = true;
    board.printer.tokimekiPresent = std::string_view(profile) == "konamigv_tokimeki";
    Konami::ResetGVCabinetState(board);
    return board;
  }

  static u32 Control(u32 offset) { return Konami::ReadGVControls(2, offset); }

  // Pulses of the packet line, widths in ticks; each write also carries the serial lines' bits.
  static void Pulse(u64 width)
  {
    // Bit 0 is the line. Its width is the emulated time between the rising and the falling write,
    // so adding pending ticks between them is enough and no CPU code has to run.
    Konami::WriteTokimekiPrinter(2, 0x680090, 1);
    CPU::g_state.pending_ticks += static_cast<u32>(width);
    Konami::WriteTokimekiPrinter(2, 0x680090, 0);
  }
  // Bytes go lowest bit first, the even ones with 7 bits and the odd ones with 8, which makes 45
  // pulses a packet. A bit 7 set in an even byte would never be sent.
  static void SendPacket(const u8 (&bytes)[6])
  {
    for (u32 i = 0; i < 6; i++)
    {
      for (u32 bit = 0; bit < ((i % 2 == 0) ? 7u : 8u); bit++)
        Pulse(((bytes[i] >> bit) & 1) ? 40000 : 20000);
    }
  }
  // A valid packet carries the command three times, each followed by 0xF9;
  // PacketPulseWidthsAndChecks shows that a differing copy or another trailer is refused.
  static void SendCommand(u8 command)
  {
    const u8 packet[6] = {command, 0xF9, command, 0xF9, command, 0xF9};
    SendPacket(packet);
  }

  // Sorted because a directory search promises no order. '.' sorts before '_', so tmosh_1234.png
  // comes ahead of tmosh_1234_1.png.
  static std::vector<std::string> PrintFiles(const std::string& set)
  {
    std::vector<std::string> names;
    std::vector<FileSystem::FindResult> results;
    FileSystem::FindFiles(Path::Combine(Path::Combine(EmuFolders::DataRoot, "prints"), set).c_str(), "*",
                          FileSystem::Files, &results);
    for (const FileSystem::FindResult& file : results)
      names.push_back(std::string(Path::GetFileName(file.file_name)));
    std::sort(names.begin(), names.end());
    return names;
  }

  TestSupport::TempDir m_dir;
  LOGLEVEL m_level = LOGLEVEL::None;
};

TEST_F(GVCabinetTest, DeadEyeGunsAndButtons)
{
  Start("kdeadeye", "konamigv_kdeadeye");
  Konami::GVCabinetState& cabinet = Konami::g_gv_cabinet;
  {
    std::lock_guard lock(cabinet.gunMutex);
    cabinet.gunX = {0.0f, 1.0f};
    cabinet.gunY = {1.0f, 0.5f};
    cabinet.gunTrigger = {1, 0};
  }
  // This game's X runs from 76 to 443 and its Y from 0 to 239. The rows are X and Y of player 1,
  // then X and Y of player 2; 0x6800B2 shows that the second halfword of a row answers too.
  EXPECT_EQ(Control(0x680080), 76u);
  EXPECT_EQ(Control(0x680090), 239u);
  EXPECT_EQ(Control(0x6800A0), 443u);
  EXPECT_EQ(Control(0x6800B2), 119u);
  // Triggers are active low: player 1 pulls bit 0 down, giving 0xFFFE, and player 2's released
  // trigger stays 1.
  EXPECT_EQ(Control(0x6800C0), 0xFFFEu);
  EXPECT_EQ(Control(0x6800E0), 0u);
  EXPECT_EQ(Control(0x680010), 0u);
  EXPECT_EQ(Control(0x6800D0), 0xFFFFFFFFu) << "left to the other rows";
  for (const u8 offscreen : {1, 0})
  {
    {
      // The scope ends before the reads, since a std::mutex must not be locked again by a thread
      // that holds it.
      std::lock_guard lock(cabinet.gunMutex);
      cabinet.gunOffscreen[0] = offscreen;
    }
    // An offscreen gun reports X 0 and Y 240, one below the last line. The stored position is
    // untouched, so clearing the flag brings back 76 and 239.
    EXPECT_EQ(Control(0x680080), offscreen ? 0u : 76u);
    EXPECT_EQ(Control(0x680090), offscreen ? 240u : 239u);
  }
}

TEST_F(GVCabinetTest, TrackballLatchesSaturateAndKeepTheRest)
{
  Start("gvgame");
  Konami::AddTrackballDelta(0, -5000, 1); // the general layout counts X the other way
  // This read latches both axes. At most 2047 (0x7FF) of the 5000 counts are taken: the low byte
  // 0xFF appears in bits 8 to 15 here, and the high nibble 7 at 0x6800C2. The other 2953 wait for
  // the next latch.
  EXPECT_EQ(Control(0x6800C0), 0xFF00u) << "2047";
  EXPECT_EQ(Control(0x6800C2), 0x0700u);
  EXPECT_EQ(Control(0x6800C4), 0x0100u) << "Y latched with X";
  // X counts the other way, so this lowers the waiting 2953 to 2853.
  Konami::AddTrackballDelta(0, 100, 0);
  EXPECT_EQ(Control(0x6800C2), 0x0700u) << "the same latch despite new motion";
  // If this odd address latched, it would use up 2047 counts and the next read would already show
  // the 806 expected after that.
  EXPECT_EQ(Control(0x6800C1), 0xFF00u) << "no latching";
  EXPECT_EQ(Control(0x6800C0), 0xFF00u) << "2047 of the 2853 left";
  // 2853 - 2047 = 806 = 0x326, whose low byte gives 0x2600. Nothing is left, so the next motion of
  // 1 latches as -1.
  EXPECT_EQ(Control(0x6800C0), (806u & 0xFF) << 8);
  Konami::AddTrackballDelta(0, 1, 0);
  EXPECT_EQ(Control(0x6800C0), 0xFF00u);
  EXPECT_EQ(Control(0x6800C2), 0x0F00u) << "-1 latches as 0xFFF";
  EXPECT_EQ(Control(0x6800C8), 0u);
  EXPECT_EQ(Control(0x6800CA), 0xFFFFFFFFu);
}

TEST_F(GVCabinetTest, BattleChampTrackballsAndTheirLatchReset)
{
  Start("btchamp", "konamigv_btchamp");
  Konami::AddTrackballDelta(0, 0x123, 0x45);
  Konami::AddTrackballDelta(1, 0x678, -1);
  // In this layout 0x680086 is the latching read and has to come first; the other three then show
  // the same moment. Player 1's Y 0x045 has high nibble 0 and player 2's -1 is 0xFFF, hence
  // 0x000F.
  EXPECT_EQ(Control(0x680086), 0x000Fu) << "latches all four, then the Y high nibbles";
  // Player 1 fills the upper byte and player 2 the lower: X values 0x123 and 0x678 give low bytes
  // 0x2378 here and high nibbles 0x0106 at the next address.
  EXPECT_EQ(Control(0x680080), 0x2378u);
  EXPECT_EQ(Control(0x680082), 0x0106u);
  EXPECT_EQ(Control(0x680084), 0x45FFu);
  EXPECT_EQ(Control(0x680088), 0u);

  // A 0 bit clears the latches once; again only after bit 0 returned to 1.
  Konami::WriteTokimekiPrinter(2, 0x680088, 0);
  // Despite its name, WriteTokimekiPrinter also takes the control writes of this profile, and here
  // it drops the latched counts.
  EXPECT_EQ(Control(0x680080), 0u);
  Konami::AddTrackballDelta(0, 5, 0);
  // Read only for its side effect: it latches the new 5 counts, which the next write must fail to
  // clear.
  Control(0x680086);
  Konami::WriteTokimekiPrinter(2, 0x68008A, 0);
  EXPECT_EQ(Control(0x680080), 0x0500u) << "still latched from the first reset";
  Konami::WriteTokimekiPrinter(2, 0x680088, 1);
  Konami::WriteTokimekiPrinter(2, 0x680088, 0);
  EXPECT_EQ(Control(0x680080), 0u);
}

TEST_F(GVCabinetTest, WatchdogRecoveryAndPlayerInputs)
{
  Konami::GVBoardState& board = Start("gvgame");
  EXPECT_FALSE(Konami::UpdateGVFrame()) << "disarmed";
  // The countdown drops by one a frame and the call returns true when it runs out; 0 means
  // disarmed. The loop adds up frame numbers, so another expiry after frame 120 would raise the
  // sum above 120.
  board.watchdogCountdown = 120;
  u32 resets = 0;
  for (u32 frame = 1; frame <= 200; frame++)
    resets += Konami::UpdateGVFrame() ? frame : 0;
  EXPECT_EQ(resets, 120u) << "once, at the 120th frame";

  board.sharpFlash.present = true;
  // State 3 asks for a restart at the next frame, whatever the watchdog still holds: the 50 frames
  // are discarded and the state moves on to 4, so that the restart is asked for once.
  board.sharpFlash.recoveryState = 3;
  board.watchdogCountdown = 50;
  TestSupport::LogRecorder log;
  EXPECT_TRUE(Konami::UpdateGVFrame());
  EXPECT_EQ(board.sharpFlash.recoveryState, 4);
  EXPECT_EQ(board.watchdogCountdown, 0u);
  EXPECT_TRUE(log.Contains("KonamiGV.SharpFlash btchamp_first_boot_recovery_started canonical_set='gvgame'"));
  for (const bool data_out : {false, true})
  {
    // In state 4 bit 12 is held at 0, while bit 13 follows the EEPROM's data line: 0xFFFFEFFF with
    // the line high, 0xFFFFCFFF with it low. Leaving the recovery releases bit 12.
    board.eeprom.doLevel = data_out;
    EXPECT_EQ(Konami::ReadGVPlayerInputs(4, 0x100000), data_out ? 0xFFFFEFFFu : 0xFFFFCFFFu) << data_out;
  }
  board.sharpFlash.recoveryState = 0;
  EXPECT_EQ(Konami::ReadGVPlayerInputs(4, 0x100000), 0xFFFFFFFFu);

  // The deferred-access line is written once per category.
  for (u32 i = 0; i < 2; i++)
  {
    Konami::LogDeferredAccess(1, 0x1F780000, 4, 0, 0);
    Konami::LogDeferredAccess(2, 0x1F680020, 2, 1, 0x12);
  }
  EXPECT_EQ(log.CountContaining("deferred_access canonical_set='gvgame' category='watchdog' address=0x1F780000 width=4 "
                                "direction='read' value=0x00000000"),
            1u);
  EXPECT_EQ(log.CountContaining("category='game_specific' address=0x1F680020 width=2 direction='write' value=0x00000012"),
            1u);
}

TEST_F(GVCabinetTest, PacketPulseWidthsAndChecks)
{
  Konami::GVBoardState& board = Start("tmosh", "konamigv_tokimeki");
  struct Case
  {
    u64 width;
    u8 bit;
  };
  // A pulse of 32000 to 44807 ticks is a 1 and the neighbours on both sides are 0. The index has
  // already moved on when Pulse returns, so the bit just received is at packetBitIndex - 1.
  for (const Case c : {Case{40000, 1}, Case{32000, 1}, Case{44807, 1}, Case{31999, 0}, Case{44808, 0}})
  {
    Pulse(c.width);
    EXPECT_EQ(board.printer.packetBytes[0] >> (board.printer.packetBitIndex - 1) & 1, c.bit) << c.width;
  }
  EXPECT_EQ(board.printer.packetBitIndex, 5);
  // A much longer pulse works as a framing mark. It drops the five bits received so far, so the
  // packets below start on a byte boundary.
  Pulse(72000);
  EXPECT_EQ(board.printer.packetBitIndex, 0) << "the byte restarts";

  TestSupport::LogRecorder log;
  const u8 mismatched[6] = {16, 0xF9, 16, 0xF9, 17, 0xF9};
  SendPacket(mismatched);
  EXPECT_EQ(log.CountContaining("KonamiGV.TokimekiPrinter rejected_mismatched_packet canonical_set='tmosh'"), 1u);
  EXPECT_FALSE(board.printer.captureRequested);
  EXPECT_FALSE(board.printer.printing);
  const u8 trailer[6] = {16, 0xF8, 16, 0xF8, 16, 0xF8};
  SendPacket(trailer);
  // Three wrong trailers give a single line, and the next command is understood again, so a
  // refused packet leaves no half-read byte behind.
  EXPECT_EQ(log.CountContaining("rejected_invalid_packet_byte canonical_set='tmosh' byte=F8"), 1u);
  SendCommand(0x42);
  EXPECT_EQ(log.CountContaining("unknown_command canonical_set='tmosh' command=42"), 1u);
  SendCommand(16);
  EXPECT_EQ(log.CountContaining("memory_in canonical_set='tmosh'"), 1u);
  // The command only asks for a capture; UpdateGVFrame carries it out later.
  EXPECT_TRUE(board.printer.captureRequested);
}

TEST_F(GVCabinetTest, PrintIsBusyForSixtyFramesAndSavesOnePage)
{
  Konami::GVBoardState& board = Start("tmosh", "konamigv_tokimeki");
  // A fixed clock makes the file name predictable and forces the name clash tested below.
  Konami::SetTokimekiClockForTest([]() -> u64 { return 1234; });
  SendCommand(17);
  u32 busy = 0;
  for (u32 frame = 0; frame < 100; frame++)
  {
    // The busy bit is sampled before each frame update, so the frame right after the command
    // counts as the first of the 60.
    busy += (Control(0x680080) & 0x40) ? 1 : 0;
    Konami::UpdateGVFrame();
  }
  EXPECT_EQ(busy, 60u);
  EXPECT_EQ(PrintFiles("tmosh"), (std::vector<std::string>{"tmosh_1234.png"}));

  // Two more prints in the same millisecond.
  SendCommand(17);
  Konami::UpdateGVFrame();
  // A print is accepted while the line is still busy from the one before: a single frame has
  // passed, and a further page is saved nevertheless.
  SendCommand(17);
  Konami::UpdateGVFrame();
  EXPECT_EQ(PrintFiles("tmosh"), (std::vector<std::string>{"tmosh_1234.png", "tmosh_1234_1.png", "tmosh_1234_2.png"}));
  EXPECT_EQ(board.printerImages.page, std::vector<u32>(800 * 600, 0xFFFFFFFFu)) << "saving keeps the page";
}

TEST_F(GVCabinetTest, StickersFillSixteenSlotsUntilSourceReset)
{
  Konami::GVBoardState& board = Start("tmoshsp", "konamigv_tokimeki");
  ASSERT_TRUE(board.printer.stickerMode);
  // Without a GPU the capture fails and the composition takes the last capture: a test pattern.
  std::vector<u8>& capture = board.printerImages.capture;
  capture.resize(640 * 480 * 4);
  // Each source pixel holds its own index, row * 640 + column, so a page pixel tells which source
  // pixel it was copied from.
  for (u32 i = 0; i < 640 * 480; i++)
    std::memcpy(&capture[i * 4], &i, 4);
  TestSupport::LogRecorder log;
  for (u32 k = 0; k < 17; k++)
  {
    SendCommand(16);
    Konami::UpdateGVFrame();
    if (k >= 16)
      continue;
    // Slots fill row by row, four to a row. Slot 5, for example, begins at x 241, y 191. The
    // picture is shrunk from source row 40 and column 1: pixel (77, 50) comes from row 240, column
    // 311.
    const u32 left = 81 + 160 * (k % 4), top = 80 + 111 * (k / 4);
    for (const auto& [px, py] : {std::pair<u32, u32>{0, 0}, {153, 105}, {77, 50}})
      EXPECT_EQ(board.printerImages.page[(top + py) * 800 + left + px], (40 + 4 * py) * 640 + 1 + px * 310 / 77)
        << k << " " << px << " " << py;
  }
  EXPECT_EQ(board.printer.stickerCount, 16u);
  // The capture is attempted for the 17th sticker as well; only afterwards is the full page
  // noticed and the picture dropped.
  EXPECT_EQ(log.CountContaining("capture_failed_no_gpu canonical_set='tmoshsp'"), 17u);
  EXPECT_EQ(log.CountContaining("stored_sticker_image canonical_set='tmoshsp' image=16 capacity=16"), 1u);
  EXPECT_EQ(log.CountContaining("ignored_sticker_beyond_page_capacity canonical_set='tmoshsp'"), 1u);

  SendCommand(23);
  EXPECT_EQ(board.printer.stickerCount, 0u);
  EXPECT_EQ(board.printerImages.page, std::vector<u32>(800 * 600, 0xFFFFFFFFu));
}

TEST_F(GVCabinetTest, SerialSensorValueAndHeartBeat)
{
  Konami::GVBoardState& board = Start("tmosh", "konamigv_tokimeki");
  // Data is bit 4 and the clock bit 5. The data is set up with the clock low, then held while the
  // clock rises.
  const auto clock = [](u32 data) {
    Konami::WriteTokimekiPrinter(2, 0x680090, data << 4);
    Konami::WriteTokimekiPrinter(2, 0x680090, (data << 4) | 0x20);
  };
  // One exchange: bit 1 is raised, the 5-bit command goes out highest bit first, one clock passes
  // idle, then eight reply bits are collected highest first from bit 3 of 0x680080.
  const auto read_value = [&clock](u8 command) {
    Konami::WriteTokimekiPrinter(2, 0x680090, 2);
    for (u32 i = 0; i < 5; i++)
      clock((command >> (4 - i)) & 1);
    clock(0); // the 6th clock moves nothing
    u32 value = 0;
    for (u32 i = 0; i < 8; i++)
    {
      clock(0);
      value = (value << 1) | ((Control(0x680080) >> 3) & 1);
    }
    return value;
  };
  Konami::g_gv_cabinet.heartLevel = 7;
  Konami::g_gv_cabinet.heartLevelChanged = true;
  EXPECT_EQ(read_value(0x1A), 128u);
  EXPECT_EQ(board.printer.heartRateBpm, 105u);
  EXPECT_EQ(read_value(0x1B), 0u) << "other commands read zeros";

  Konami::g_gv_cabinet.heartLevel = 0;
  Konami::g_gv_cabinet.heartLevelChanged = true;
  EXPECT_EQ(read_value(0x1A), 32u);
  std::vector<u32> low_frames;
  // At 60 frames a second 70 bpm is 51.4 frames a beat, so one comes every 52. The loop stops at
  // frame 206, just before the beat of frame 207, which leaves three beats of four low frames.
  for (u32 frame = 0; frame < 52 * 4 - 1; frame++) // beats start after frames 51, 103 and 155
  {
    Konami::UpdateGVFrame();
    if (!(Control(0x680080) & 0x04))
      low_frames.push_back(frame);
  }
  EXPECT_EQ(low_frames.size(), 12u) << "4 of every 52 frames at 70 bpm";
  ASSERT_FALSE(low_frames.empty());
  // Entry 4 opens the second group of four, so the difference is the distance between two beats.
  EXPECT_EQ(low_frames[4] - low_frames[0], 52u);
}

} // namespace
