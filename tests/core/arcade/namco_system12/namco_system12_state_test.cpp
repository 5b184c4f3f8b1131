// The System 12 board's save state on a running board: round trips, the boards it refuses, the
// load checks, and a state taken between the bulk feed and the I/O CPU's release.
#include "namco_system12_cdxa_fixture.h"

#include "core/board_hooks.h"

#include "common/state_wrapper.h"

#include "support/zn_boot_set.h"

namespace
{

constexpr u32 SLICE_TICKS = 33868;
constexpr size_t STATE_CAPACITY = 0x100000;
constexpr u32 FEED_WORDS = (NamcoSystem12::PROGRAM_ROM_SIZE - 0x20200) / 4;

// Gives the bytes one save wrote, or nullopt when the board refuses. The buffer starts at full
// capacity and is cut to the final position, so tests can compare two saves whole and reach the
// state's last field through back().
std::optional<std::vector<u8>> Save()
{
  std::vector<u8> state(STATE_CAPACITY);
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 0);
  if (!NamcoSystem12::DoState(sw))
  {
    EXPECT_EQ(sw.GetPosition(), 0u) << "a refused save writes nothing";
    return std::nullopt;
  }
  state.resize(sw.GetPosition());
  return state;
}

// Takes the bytes by value: the wrapper is given a writable pointer, and callers load the same
// saved state several times.
bool Load(std::vector<u8> state)
{
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 0);
  return NamcoSystem12::DoState(sw);
}

class NamcoSystem12StateTest : public NamcoSystem12CDXAFixture
{
protected:
  // Boots a board whose I/O CPU has a real program to run and whose C352 has samples to play. The
  // multiplier 37 is odd, so the sample bytes run through all 256 values before repeating (0, 37,
  // 74 and so on, with i = 7 wrapping from 259 to 3).
  static bool BootRunning(const Game& game = {})
  {
    NamcoSystem12::LoadedContent content = MakeContent(game);
    const std::vector<u8> sub = TestSupport::ReadGuestProgram("s12_io_sub.bin");
    std::copy(sub.begin(), sub.end(), content.sub_rom.begin());
    for (u32 i = 0; i < 0x1000; i++)
      content.c352_rom[i] = static_cast<u8>(i * 37);
    Error error;
    const bool booted = NamcoSystem12::Initialize(std::move(content), &error);
    // EXPECT, since gtest's ASSERT macros need a function returning void. Callers assert on the
    // returned bool instead.
    EXPECT_TRUE(booted) << error.GetDescription();
    return booted;
  }
  // A few slices of the sub ROM with a vertical blank and a sounding C352 voice between them.
  static void Run(u32 slices)
  {
    for (u32 i = 0; i < slices; i++)
    {
      NamcoSystem12::H8SchedulerCallback(&Board(), SLICE_TICKS, 0);
      // The blank is on for even slices and off for odd ones, counted from zero in each call. Two
      // calls with the same count therefore feed the board the same inputs.
      NamcoSystem12::SetVBlank(i % 2 == 0);
      s32 left, right;
      for (u32 n = 0; n < 40; n++)
        NamcoSystem12::RenderAudio(&left, &right);
    }
  }
  static void KeyVoice()
  {
    // A register word goes out as two byte writes, high byte at the even address, in the H8's
    // big-endian order.
    const auto write = [](u32 offset, u16 word) {
      NamcoSystem12::WriteH8Memory(&Board(), 0x280000 + offset, static_cast<u8>(word >> 8));
      NamcoSystem12::WriteH8Memory(&Board(), 0x280001 + offset, static_cast<u8>(word));
    };
    write(0x000, 0xFFFF);
    write(0x004, 0x3000);
    write(0x00C, 0x0FFF);
    write(0x006, C352::KEYON | C352::LOOP);
    // Comes last, once voice 0's words and its key-on flag are in place.
    NamcoSystem12::WriteH8Memory(&Board(), 0x280405, 0);
  }
};

TEST_F(NamcoSystem12StateTest, RunningBoardRoundTripsByteForByteAndContinuesAlike)
{
  for (const bool cyber_lead : {false, true})
  {
    SCOPED_TRACE(cyber_lead ? "Cyber Lead" : "no serial device");
    ASSERT_TRUE(BootRunning());
    if (cyber_lead)
    {
      // The flag is set after the boot, so the H8 is reset to start over with the device present.
      Board().cyber_lead_present = true;
      NamcoSystem12::ResetH8(true);
    }
    Run(4);
    KeyVoice();
    // One slice is enough to start the ramp and too short to finish it. The assertions on
    // current_volume below fail if that stops being true, as the state would then miss the moving
    // volume.
    Run(1);
    // Saved with the voice's volume still ramping up.
    const std::optional<std::vector<u8>> saved = Save();
    ASSERT_TRUE(saved.has_value());
    // Shows that the I/O CPU really ran; a state of an idle board would prove little.
    ASSERT_GT(Board().io.timers.now, 0u);
    const u8 ramp = Board().c352.chip.voices[0].current_volume[0];
    ASSERT_GT(ramp, 0);
    ASSERT_LT(ramp, 0xFF);

    Run(5);
    const std::optional<std::vector<u8>> later = Save();
    // The two states must differ, or the load below could do nothing and still pass.
    ASSERT_NE(*later, *saved);
    ASSERT_TRUE(Load(*saved));
    EXPECT_EQ(Save(), saved);
    // The same five slices as before the load. A field missing from the state would not show in
    // the byte comparison above, but can show here once it changes how the board runs.
    Run(5);
    EXPECT_EQ(Save(), later) << "the loaded board runs on as the saved one did";
    NamcoSystem12::Shutdown();
  }
}

TEST_F(NamcoSystem12StateTest, BoardsThatCannotBeSavedWriteNothing)
{
  std::vector<u8> nothing(16);
  StateWrapper sw(nothing.data(), nothing.size(), StateWrapper::Mode::Write, 0);
  EXPECT_FALSE(NamcoSystem12::DoState(sw)) << "no board";
  Game kartduel;
  kartduel.machine_config = "kartduel";
  ASSERT_TRUE(BootRunning(kartduel));
  ASSERT_TRUE(Board().hsc) << "the board with the HSC ring";
  // Save() also checks that the refusal left the write position at 0.
  EXPECT_EQ(Save(), std::nullopt);
}

TEST_F(NamcoSystem12StateTest, LoadChecks)
{
  ASSERT_TRUE(BootRunning());
  Run(2);
  const std::vector<u8> saved = *Save();
  ASSERT_EQ(saved.back(), 0) << "the CD-XA tail: no board";

  std::vector<u8> with_cdxa = saved;
  // The last byte is the flag for the CD-XA board. Setting it to 1 claims a board that this one
  // lacks.
  with_cdxa.back() = 1;
  EXPECT_FALSE(Load(with_cdxa)) << "a state of a board with the CD-XA board";
  EXPECT_FALSE(Load(std::vector<u8>(saved.begin(), saved.end() - 1))) << "truncated";
  std::vector<u8> bad_marker = saved;
  // Byte 2 lies in the marker that opens the state.
  bad_marker[2] ^= 0xFF;
  EXPECT_FALSE(Load(bad_marker));

  // Saving does not check the timer fields, so an edited board yields a well-formed state with one
  // bad value. The refusal has to come from the load.
  Board().io.timers.channels[2].clear_source = 5;
  const std::vector<u8> bad_clear = *Save();
  EXPECT_FALSE(Load(bad_clear));
  // Put back first, so the next state carries the bad shift without the bad clear source.
  Board().io.timers.channels[2].clear_source = -1;
  Board().io.timers.channels[4].shift = 4;
  const std::vector<u8> bad_shift = *Save();
  EXPECT_FALSE(Load(bad_shift));
  EXPECT_TRUE(Load(saved));
}

// What the I/O CPU's next slice would run, and the C352's next access make, from a loaded state: a slice
// grants at most 8 ms of states, and the chip owes at most a second of them.
TEST_F(NamcoSystem12StateTest, LoadRefusesTimingBeyondWhatASliceReaches)
{
  ASSERT_TRUE(BootRunning());
  Run(2);
  const std::vector<u8> saved = *Save();
  // 8 ms of the I/O CPU clock: 16934400 * 8 / 1000 = 135475.2, cut to whole states.
  constexpr s64 SLICE = 135475;
  constexpr u64 SECOND = NamcoSystem12::IO_CPU_CLOCK_HZ;
  struct Case
  {
    const char* label;
    void (*edit)(NamcoSystem12::BoardState& board);
    // A part of the message is enough; the test searches for it in the wrapper's refusal text.
    const char* refusal; // null: loads
  };
  // The limits are inclusive, so the budget is tried at exactly plus and minus a slice as well as
  // beyond. For the C352 the accepted case subtracts c352.clock, so that the owed states and the
  // clock together come to exactly one second.
  const Case cases[] = {
    {"a slice's budget", [](auto& b) { b.io.state_budget = SLICE; }, nullptr},
    {"an overrun of a slice", [](auto& b) { b.io.state_budget = -SLICE; }, nullptr},
    {"a budget past a slice", [](auto& b) { b.io.state_budget = SLICE + 1; },
     "a budget of 135476 states and 0 owed to the cabinet, beyond a slice's 135475."},
    {"an overrun past a slice", [](auto& b) { b.io.state_budget = -(s64{1} << 62); }, "a budget of -4611686018427387904"},
    {"a faulted core's unspent budget",
     [](auto& b) {
       // A core stopped on an error is exempt from the budget limit: 2^40 loads here, while SLICE
       // + 1 on a running core is refused.
       b.io.state_budget = s64{1} << 40;
       b.io_cpu->error_code = H8Core::InvalidInstruction;
     },
     nullptr},
    {"cabinet states past a slice", [](auto& b) { b.io.cyber_lead_owed_states = u64{1} << 50; },
     "states and 1125899906842624 owed to the cabinet"},
    {"a second owed to the C352", [](auto& b) { b.io.c352_owed_states = SECOND - b.c352.clock; }, nullptr},
    {"past a second owed to the C352", [](auto& b) { b.io.c352_owed_states = SECOND + 1; },
     "not yet handed over, more than a second's 16934400."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    // Every case starts from the good state, so edits do not pile up.
    ASSERT_TRUE(Load(saved));
    c.edit(Board());
    std::vector<u8> edited = *Save();
    // Takes the edit off the live board again, so the verdict below is on the saved bytes alone.
    ASSERT_TRUE(Load(saved));
    // A wrapper of its own instead of Load(), as the refusal text is read from it afterwards.
    StateWrapper sw(edited.data(), edited.size(), StateWrapper::Mode::Read, 0);
    EXPECT_EQ(NamcoSystem12::DoState(sw), c.refusal == nullptr);
    if (c.refusal)
    {
      EXPECT_NE(sw.GetRefusal().find(c.refusal), std::string::npos) << sw.GetRefusal();
    }
  }
  ASSERT_TRUE(Load(saved));
  Run(2);
}

TEST_F(NamcoSystem12StateTest, TheCDXAFlagMustMatchTheBoardBothWays)
{
  ASSERT_TRUE(BootRunning());
  Run(2);
  const std::vector<u8> plain = *Save();
  ASSERT_FALSE(plain.empty());
  NamcoSystem12::Shutdown();

  ASSERT_TRUE(BootCDXA());
  Run(2);
  const std::optional<std::vector<u8>> with_cdxa = Save();
  ASSERT_TRUE(with_cdxa.has_value());
  ASSERT_GT(with_cdxa->size(), plain.size());
  ASSERT_EQ((*with_cdxa)[plain.size() - 1], 1) << "the tail's flag stands where the plain board's state ends";
  EXPECT_FALSE(Load(plain)) << "a state of a board without the CD-XA board";
  // Cut to the plain board's length with the flag cleared, this is a complete state of the running
  // board except for its claim to have no CD-XA board.
  std::vector<u8> absent(with_cdxa->begin(), with_cdxa->begin() + static_cast<std::ptrdiff_t>(plain.size()));
  absent.back() = 0;
  EXPECT_FALSE(Load(absent)) << "this board's own state, saying it has none";
  EXPECT_TRUE(Load(*with_cdxa));
  EXPECT_EQ(Save(), with_cdxa);
  NamcoSystem12::Shutdown();

  ASSERT_TRUE(BootRunning());
  EXPECT_FALSE(Load(*with_cdxa)) << "a state with the CD-XA board on a board without";
}

TEST_F(NamcoSystem12StateTest, StateBetweenTheBulkFeedAndTheReleaseKeepsTheIOCPUHeld)
{
  Game game;
  game.board_config_feed = true;
  ASSERT_TRUE(BootRunning(game));
  // The words count up from 0, so the first four, kept as feed_header, are 0, 1, 2 and 3.
  for (u32 i = 0; i < FEED_WORDS; i++)
    NamcoSystem12::WriteEXP1(2, 0x1BFF0E, i & 0xFFFF);
  ASSERT_TRUE(Board().feed_finalize_phase);
  const std::vector<u8> saved = *Save();

  // Clears the feed phase, so that what is checked after the load can only have come from the
  // state.
  BoardHooks::g_installed.namco_system12->reset();
  ASSERT_FALSE(Board().feed_finalize_phase);
  ASSERT_TRUE(Load(saved));
  EXPECT_TRUE(Board().feed_finalize_phase);
  EXPECT_EQ(Board().feed_bulk_count, FEED_WORDS);
  EXPECT_EQ(Board().feed_header, (std::array<u16, 4>{0, 1, 2, 3}));
  EXPECT_FALSE(Board().io_cpu_released);
  // Three slices pass without the I/O CPU's timers moving, so the hold works and is not merely a
  // restored flag.
  RunCycles(3 * SLICE_TICKS);
  EXPECT_EQ(Board().io.timers.now, 0u) << "still held";

  // Sending the four header words again ends the finalize phase and releases the I/O CPU, which
  // then runs in the next slice.
  for (u16 word = 0; word < 4; word++)
    NamcoSystem12::WriteEXP1(2, 0x1BFF0E, word);
  EXPECT_TRUE(Board().io_cpu_released);
  RunCycles(SLICE_TICKS);
  EXPECT_GT(Board().io.timers.now, 0u);
}

} // namespace
