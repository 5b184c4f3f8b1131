// The Acclaim RAX sound board: a DSP program encoded into a synthetic ROM boots, loads more code
// by BDMA, takes the host's command through IRQ2 and streams a sine through SPORT0.
#include "sony_zn_sound_test_util.h"

#include "core/cpu-cores/adsp2181.h"

#include "core/cpu/cpu_core.h"
#include "core/spu_private.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include "support/acclaim_rax_rom.h"
#include "support/machine_audio.h"
#include "support/log_recorder.h"
#include "support/zn_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace SonyZN::AcclaimRAX;
using namespace Dsp;

constexpr u32 EXP3 = 0x1FA00000;
constexpr size_t ROM_SIZE = TestSupport::RAX_ROM_SIZE;
constexpr u16 MAIN_AT = TestSupport::RAX_MAIN_AT;
// WriteEXP3 takes an offset from the EXP3 base, not a bus address: 0x1FBFFF80 - 0x1FA00000 gives
// 0x1FFF80.
constexpr u32 RAX_LATCH = 0x1FBFFF80 - EXP3;

constexpr u32 TABLE_FRAMES = TestSupport::RAX_TONE_FRAMES;
constexpr u32 TONE_RATE = TestSupport::RAX_TONE_RATE;
constexpr double TONE_AMPLITUDE = TestSupport::RAX_TONE_AMPLITUDE;

class AcclaimRAXTest : public ::testing::Test
{
protected:
  // The log level, the CPU state and the timing events are globals shared by the tests in this
  // process. The level is saved for TearDown and set to Dev for the tests that count log lines.
  // The other two are cleared so that a test does not start with the ticks or events of the one
  // before.
  void SetUp() override
  {
    m_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Dev);
    CPU::g_state = {};
    TimingEvents::Reset();
  }
  void TearDown() override
  {
    SonyZN::Shutdown();
    Log::SetLogLevel(m_level);
  }

  // The order matters: the board state is installed first, then the sound board is initialized
  // with the ROM, then the whole is reset. The ROM stays in m_rom because tests compare program
  // and data memory with its bytes.
  void Boot(const std::vector<u8>& rom)
  {
    m_rom = rom;
    SonyZN::BoardState state;
    state.boardType = SonyZN::KIND_ACCLAIM;
    state.acclaimVariant = 0;
    SonyZN::InstallContent(std::move(state));
    Error error;
    ASSERT_TRUE(Initialize(m_rom, &error)) << error.GetDescription();
    SonyZN::Reset();
  }

  // A ROM whose boot words are the given program and whose other bytes follow a pattern.
  void BootWith(const std::vector<u32>& program)
  {
    std::vector<u8> rom(ROM_SIZE);
    // The factor 7 is odd, so the low byte runs through 256 different values in any 256
    // neighbouring bytes. The shifted term makes equal offsets in neighbouring 64 KiB blocks
    // differ: byte 0 is 3, byte 0x10000 is 4. A transfer from a wrong address or page therefore
    // shows in the data.
    for (size_t i = 0; i < rom.size(); i++)
      rom[i] = static_cast<u8>(i * 7 + (i >> 16) + 3);
    std::vector<u32> boot = program;
    // The boot image is 32 words of 3 bytes, 96 bytes at the start of the ROM. Unused words become
    // Idle so that a program running off its end stops there; a program longer than 32 words would
    // be cut.
    boot.resize(32, Idle());
    TestSupport::PutDspWords(rom, 0, boot);
    Boot(rom);
  }

  // Takes the same path as the main CPU, a 16-bit write through EXP3, while tests that call
  // WriteHost reach the board directly.
  static void HostCommand(u16 value) { SonyZN::WriteEXP3(2, RAX_LATCH, value); }
  static void RunTo(u64 target) { SonyZN::AcclaimRAX::Run(target); }
  // Run takes an absolute DSP time, so a relative span has to be added to the time reached so far.
  static void RunFor(u64 cycles) { RunTo(GetDSPTime() + cycles); }
  static ADSP2181& Core() { return *GetCore(); }

  // An empty vector means that DoState refused to save; the tests rely on this to tell a refusal
  // from a state.
  static std::vector<u8> Save() { return ArcadeTest::SaveBoard(DoState); }
  static bool Load(std::vector<u8> buffer) { return ArcadeTest::LoadBoard(DoState, std::move(buffer)); }

  std::vector<u8> m_rom;
  LOGLEVEL m_level = LOGLEVEL::Info;
};

TEST_F(AcclaimRAXTest, BootLoadsCodeByBDMAAndACommandStreamsASine)
{
  Boot(TestSupport::MakeRAXToneROM());
  // Reset alone must have copied these words, since nothing has run yet. A program word is 24
  // bits, stored with its high byte first, so word n comes from ROM bytes 3n to 3n + 2.
  for (u32 n = 0; n < 32; n++)
  {
    const u32 expected = (u32{m_rom[3 * n]} << 16) | (m_rom[3 * n + 1] << 8) | m_rom[3 * n + 2];
    ASSERT_EQ(Core().GetProgramMemory()[n], expected) << n;
  }
  EXPECT_EQ(Core().GetProgramMemory()[MAIN_AT], 0u) << "the main code is not there before the boot code runs";

  // Mixing is what moves the DSP forward here. Within 100 output frames the boot code has loaded
  // the main code and that code has reached its Idle with IRQ2 enabled, ready for a command.
  ArcadeTest::MixFrames(100);
  EXPECT_EQ(Core().GetProgramMemory()[MAIN_AT], LoadReg(G_MISC, IMASK, ADSP2181::INT_IRQ2));
  EXPECT_TRUE(Core().IsIdle());

  HostCommand(2);
  const std::vector<s32> quiet = ArcadeTest::MixFrames(1000);
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](s32 v) { return v == 0; })) << "command 2 starts nothing";
  // The flag input still reads 1 because no reply has been sent. After command 1 below the same
  // register reads 0.
  EXPECT_EQ(ReadDataMemory(0x3FE5, 0), 1u);

  HostCommand(1);
  ArcadeTest::MixFrames(5);
  EXPECT_EQ(GetOutputRate(), TONE_RATE);
  EXPECT_EQ(ReadDataMemory(0x3FE5, 0), 0u) << "the reply clears the flag input";

  std::vector<s32> left, right;
  // The first 2000 frames cover the start of the tone and are left out of the analysis. The 44100
  // that follow are one second of output, long enough to place the peak within the 1 Hz tolerance.
  for (u32 i = 0; i < 2000 + 44100; i++)
  {
    s32 l = 0, r = 0;
    SonyZN::MixSoundBoardAudio(&l, &r);
    left.push_back(l);
    right.push_back(r);
  }
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse({left.begin() + 2000, left.end()});
  // One pass through the table is one period of the sine, so the frequency is the frame rate
  // divided by the frames in the table.
  const double expected_hz = static_cast<double>(TONE_RATE) / TABLE_FRAMES;
  EXPECT_NEAR(s.peakHz, expected_hz, 1.0);
  EXPECT_NEAR(s.peakHz, 1000.0, 5.0);
  // A sine's RMS is its peak divided by the square root of 2, so this checks that the volume
  // survives the way from SPORT0 to the mixer to within half a decibel.
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, TONE_AMPLITUDE / std::sqrt(2.0)), 0.0, 0.5);
  EXPECT_TRUE(std::equal(left.begin() + 2000, left.end(), right.begin() + 2000));
}

TEST_F(AcclaimRAXTest, HostWriteRaisesIRQ2AndRunsTheDSP84Cycles)
{
  // Spin with IRQ2 masked; the handler reads the latch and answers on port 3.
  BootWith({Jump(0), Nop(), Nop(), Nop(), IoRead(R::AX0, 3), IoWrite(R::AX0, 3), Jump(6)});
  // WriteHost itself runs the DSP, so the cycle counter is read before the first write. Two writes
  // give 84 + 84 = 168 cycles, with no RunFor in between.
  const u64 start = Core().GetCycleCounter();
  WriteHost(0x1111);
  EXPECT_EQ(Core().GetCycleCounter() - start, 84u);
  EXPECT_TRUE(Core().IsIRQ2Pending());
  WriteHost(0x2222);
  EXPECT_EQ(Core().GetCycleCounter() - start, 168u);
  EXPECT_TRUE(Core().IsIRQ2Pending()) << "still high: the DSP has not read port 3";

  // Unmasking lets the waiting interrupt in. The handler is words 4 to 6 of the program: it reads
  // port 3 into AX0, writes the value back and then jumps to itself, so a PC of 6 shows that both
  // port accesses are done.
  Core().WriteReg(G_MISC, IMASK, ADSP2181::INT_IRQ2);
  RunFor(10);
  EXPECT_EQ(Core().GetDataReg(R::AX0), 0x2222) << "the second word replaced the first";
  EXPECT_FALSE(Core().IsIRQ2Pending()) << "reading port 3 lowers the line";
  EXPECT_EQ(ReadDataMemory(0x3FE5, 0), 0u);
  EXPECT_EQ(Core().GetPC(), 6u);
}

TEST_F(AcclaimRAXTest, BDMAMovesEachTypeAndKeepsItsEdgeRules)
{
  // How a transfer ends: with the BDMA interrupt pending, with a context reset of the core instead
  // of the interrupt, or turned down with a log line and no data moved.
  enum Outcome
  {
    INTERRUPT,
    CONTEXT_RESET,
    REFUSED,
  };
  // The control word holds the type in bits 0 and 1, the direction in bit 2, the context reset in
  // bit 3 and the page in the high byte. So 0x0309 is type 1 from page 3 with a context reset. The
  // log text is set for refused transfers and null for the others.
  struct Case
  {
    const char* name;
    u16 control;
    u16 external;
    u16 internal;
    u16 count;
    u8 romBank;
    u16 overlay;
    Outcome outcome;
    const char* log;
  };
  const Case cases[] = {
    {"type 0 to program memory", 0x0100, 0x0010, 0x0100, 5, 0, 0, INTERRUPT, nullptr},
    {"type 1 across a page", 0x0001, 0x3FFE, 0x2100, 3, 0, 0, INTERRUPT, nullptr},
    {"type 1 into the overlay", 0x0201, 0x0040, 0x0010, 4, 0, 1, INTERRUPT, nullptr},
    {"type 2 high bytes", 0x0002, 0x0123, 0x2200, 4, 0, 0, INTERRUPT, nullptr},
    {"type 3 ends on the last ROM byte", 0xFF03, 0x3FFC, 0x2300, 4, 1, 0, INTERRUPT, nullptr},
    {"one byte past the ROM", 0xFF03, 0x3FFC, 0x2300, 5, 1, 0, REFUSED,
     "SonyZN.RAX BDMA source out of range bank=1 source=0x3FFFFC count=5 type=3"},
    {"write to byte memory", 0x0005, 0x0000, 0x2400, 2, 0, 0, REFUSED,
     "SonyZN.RAX unsupported BDMA byte-memory write control=0x0005 ext=0x0000 count=2"},
    {"count 0", 0x0301, 0x0123, 0x2500, 0, 0, 0, INTERRUPT, nullptr},
    {"count 0 with context reset", 0x0309, 0x0123, 0x2500, 0, 0, 0, CONTEXT_RESET, nullptr},
    {"context reset keeps the words", 0x000B, 0x0200, 0x2600, 3, 0, 0, CONTEXT_RESET, nullptr},
  };
  BootWith({Idle()});
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TestSupport::LogRecorder log;
    // Back to a known core for each row. One cycle executes the Idle at word 0, so the core
    // changes no registers of its own while the transfer runs.
    Reset();
    RunFor(1);
    ASSERT_TRUE(Core().IsIdle());
    WritePort(1, c.romBank);
    // Selects external bank 2 for the overlay row; rows with overlay 0 do not use it.
    WritePort(0, 2);
    Core().SetDMOVLAY(c.overlay);
    // A marker value: a context reset clears I3, while a transfer that ends with an interrupt
    // leaves it at 0x0123.
    Core().SetI(3, 0x0123);
    const u32 type = c.control & 3;
    const u32 bytes = type == 0 ? 3 : type == 1 ? 2 : 1;
    // ROM banks are 4 MiB and pages 16 KiB. The row that ends on the last byte has 0x400000 + 0xFF
    // * 0x4000 + 0x3FFC = 0x7FFFFC, so its four bytes end at 0x7FFFFF, and a count of 5 would need
    // 0x800000.
    const u32 source = c.romBank * 0x400000u + (c.control >> 8) * 0x4000u + c.external;
    // Data words are read through the board's map, with the core's own word as the fallback
    // argument, so the same lambda sees both the overlay and internal memory.
    const auto destination = [&](u32 n) {
      const u16 address = static_cast<u16>(c.internal + n);
      return type == 0 ? Core().GetProgramMemory()[address] :
                         ReadDataMemory(address, Core().GetDataMemory()[address]);
    };
    // Type 0 takes three bytes per word and type 1 two, high byte first; type 2 puts one byte in
    // the upper half and type 3 one in the lower half. It is called just for transfers that are
    // accepted, because the refused source range would index past m_rom.
    const auto expected = [&](u32 n) {
      const u8* b = &m_rom[source + bytes * n];
      return type == 0 ? (u32{b[0]} << 16) | (b[1] << 8) | b[2] : type == 1 ? (b[0] << 8) | b[1] : type == 2 ? b[0] << 8 : b[0];
    };
    const u32 before = destination(0);

    // Writing the count starts the transfer, so the addresses and the control word have to be in
    // place before it, and the start time is taken just ahead of it.
    WriteDataMemory(0x3FE1, c.internal);
    WriteDataMemory(0x3FE2, c.external);
    WriteDataMemory(0x3FE3, c.control);
    const u64 started = GetDSPTime();
    WriteDataMemory(0x3FE4, c.count);

    // A refused transfer reads as finished at once, raises no interrupt even after 100 cycles and
    // leaves its destination alone. Starting it a second time adds no second log line.
    if (c.outcome == REFUSED)
    {
      EXPECT_EQ(ReadDataMemory(0x3FE4, 0), 0u);
      RunFor(100);
      EXPECT_FALSE(Core().IsBDMAPending());
      EXPECT_EQ(destination(0), before);
      EXPECT_EQ(log.CountContaining(c.log), 1u);
      WriteDataMemory(0x3FE4, c.count);
      EXPECT_EQ(log.CountContaining("SonyZN.RAX"), 1u) << "logged once";
      continue;
    }
    // The words are compared before the DSP runs any further: the data moves when the count is
    // written, and just the completion is spread over time.
    for (u32 n = 0; n < c.count; n++)
      EXPECT_EQ(destination(n), expected(n)) << n;
    if (c.count != 0)
    {
      RunTo(started + c.count - 1);
      EXPECT_EQ(ReadDataMemory(0x3FE4, 0), c.count) << "completes count cycles after the start";
    }
    RunTo(started + std::max<u16>(c.count, 1)); // a count of 0 completes at the first step
    // The registers are left pointing behind the transfer, without the ROM bank. Three words of
    // type 1 from 0x3FFE end at 0x4004, which reads back as external 0x0004 and page 1. The row
    // ending at 0x400000 wraps to page 0.
    const u32 end = (c.control >> 8) * 0x4000u + c.external + bytes * c.count;
    EXPECT_EQ(ReadDataMemory(0x3FE4, 0), 0u);
    EXPECT_EQ(ReadDataMemory(0x3FE1, 0), (c.internal + c.count) & 0x3FFF);
    EXPECT_EQ(ReadDataMemory(0x3FE2, 0), end & 0x3FFF);
    EXPECT_EQ(ReadDataMemory(0x3FE3, 0), ((end >> 14) & 0xFF) << 8 | (c.control & 0x0F));
    EXPECT_EQ(Core().IsBDMAPending(), c.outcome == INTERRUPT);
    EXPECT_EQ(Core().GetI(3), c.outcome == INTERRUPT ? 0x0123 : 0);
    EXPECT_EQ(log.CountContaining("SonyZN.RAX"), 0u);
  }
}

TEST_F(AcclaimRAXTest, BDMAOverCodeThatRanReplacesIt)
{
  // Call a subroutine, load a new first word over it by BDMA, call it again.
  constexpr u16 SUBROUTINE = 0x18;
  // A byte offset into the ROM, behind the 96 bytes of boot words, so the replacement is not
  // loaded by the boot itself.
  constexpr u32 SOURCE = 0x100;
  std::vector<u32> program = {Call(SUBROUTINE)};
  TestSupport::AppendRAXBDMAWait(program, 0, SUBROUTINE, SOURCE, 0, 1);
  TestSupport::AppendDsp(program, {Call(SUBROUTINE), Idle()});
  // Padding places the subroutine at word 0x18. The calls and the transfer before it have to fit
  // in 24 words, since a longer list would be cut here.
  program.resize(SUBROUTINE, Idle());
  TestSupport::AppendDsp(program, {LoadData(R::AX1, 0x1111), Rts()});
  program.resize(32, Idle());
  std::vector<u8> rom(ROM_SIZE);
  TestSupport::PutDspWords(rom, 0, program);
  const u32 replacement[] = {LoadData(R::AX1, 0x2222)};
  TestSupport::PutDspWords(rom, SOURCE, replacement);
  Boot(rom);

  RunFor(200);
  // The program reaches Idle after the second call. The first call has already executed the old
  // word, so a core that kept a decoded copy of it would leave 0x1111 in AX1.
  ASSERT_TRUE(Core().IsIdle());
  EXPECT_EQ(Core().GetProgramMemory()[SUBROUTINE], replacement[0]);
  EXPECT_EQ(Core().GetDataReg(R::AX1), 0x2222);
}

TEST_F(AcclaimRAXTest, DataMemoryAndPortsFollowTheBoardsMap)
{
  BootWith({Idle()});
  TestSupport::LogRecorder log;
  struct Case
  {
    u16 address;
    u16 written;
    u16 read;
  };
  // The address registers keep 14 bits, so 0xC123 reads as 0x0123. The control register drops bits
  // 4 to 7, so 0xFFF7 reads as 0xFF07. The flag register returns its input, not the written word.
  // Passing 0 as the core's word shows that the board gave the answer.
  for (const Case& c : {Case{0x3FE1, 0xFFFF, 0x3FFF}, Case{0x3FE2, 0xC123, 0x0123}, Case{0x3FE3, 0xFFF7, 0xFF07},
                        Case{0x3FE5, 0x1234, 0x0001}, Case{0x3FF0, 0xBEEF, 0xBEEF}})
  {
    WriteDataMemory(c.address, c.written);
    EXPECT_EQ(ReadDataMemory(c.address, 0), c.read) << std::hex << c.address;
    EXPECT_EQ(Core().GetDataMemory()[c.address], c.written) << "the core's own word keeps the value";
  }

  WriteDataMemory(0x0010, 0x1111);
  EXPECT_EQ(Core().GetDataMemory()[0x0010], 0x1111) << "no overlay: internal memory";
  // The bank number is taken from the low two bits, so 7 selects bank 3. Going to bank 0 then
  // shows 0 at the same address, and the internal word written earlier is untouched under the
  // overlay.
  WritePort(0, 7);
  Core().SetDMOVLAY(1);
  WriteDataMemory(0x0010, 0x3333);
  EXPECT_EQ(ReadDataMemory(0x0010, 0x1111), 0x3333);
  WritePort(0, 0);
  EXPECT_EQ(ReadDataMemory(0x0010, 0x1111), 0u) << "bank 3 held the word";
  EXPECT_EQ(Core().GetDataMemory()[0x0010], 0x1111);
  WriteDataMemory(0x2000, 0x4444);
  EXPECT_EQ(Core().GetDataMemory()[0x2000], 0x4444);
  EXPECT_EQ(ReadDataMemory(0x2000, 0x5555), 0x5555) << "above the overlay the core answers";

  // The overlay and ROM bank warnings appear once although each is provoked twice, even with
  // another bank number. The compressed mode is logged at each write. Its register number is the
  // offset from 0x3FE0: 0x3FF6 is 22.
  Core().SetDMOVLAY(2);
  ReadDataMemory(0x0010, 0);
  ReadDataMemory(0x0011, 0);
  WritePort(1, 2);
  WritePort(1, 3);
  WriteDataMemory(0x3FF6, 0x0020);
  WriteDataMemory(0x3FF6, 0x0020);
  EXPECT_EQ(log.CountContaining("SonyZN.RAX DMOVLAY 2 is outside the RAX board's populated mapping"), 1u);
  EXPECT_EQ(log.CountContaining("SonyZN.RAX ROM bank 2 exceeds populated 8MiB region"), 1u);
  EXPECT_EQ(log.CountContaining("SonyZN.RAX ROM bank"), 1u);
  EXPECT_EQ(log.CountContaining("SonyZN.RAX compressed SPORT mode requested reg=22 value=0x0020"), 2u);

  // An unhandled port gives back the value passed in, while port 3 ignores it and returns the
  // latch.
  EXPECT_EQ(ReadPort(2, 0x77), 0x77u);
  EXPECT_EQ(ReadPort(3, 0), 0xFFFFu) << "the latch after reset";
}

// A ramp in internal memory 0x2000-0x203F walked by I0 with M1 = 1 and L0 = 64.
class AcclaimRAXSportTest : public AcclaimRAXTest
{
protected:
  void StartSport(u16 sclkdiv)
  {
    BootWith({Idle()});
    // Each word holds its own offset, so a frame's values tell where it was read. The ramp has 65
    // words because blocks that begin at 0x2001 do not line up with the 64-word buffer: the fourth
    // spans 0x2031 to 0x2040.
    for (u16 n = 0; n <= 64; n++)
      Core().GetDataMemory()[0x2000 + n] = n;
    Core().SetI(0, 0x2001); // the program sent word 0 itself
    Core().SetM(1, 1);
    Core().SetL(0, 64);
    WriteDataMemory(0x3FF5, sclkdiv);
    // Bit 1 switches transmit autobuffering on and bit 7 picks M1 as the step; the zero bits above
    // pick I0. The serial port is enabled after that, and the transmit write at the end is what
    // starts the blocks.
    WriteDataMemory(0x3FF3, 0x0082);
    WriteDataMemory(0x3FFF, 0x1000);
    m_start = GetDSPTime();
    TransmitWritten(0);
  }
  u64 m_start = 0;
};

TEST_F(AcclaimRAXSportTest, RateFollowsTheSerialClockDivisor)
{
  // A frame takes 16 * (divisor + 1) DSP cycles: 16670000 / 16 = 1041875, and 16670000 / (16 * 23)
  // = 45298.9, cut to 45298.
  for (const auto& [sclkdiv, rate] : {std::pair<u16, u32>{0, 1041875}, {22, 45298}})
  {
    StartSport(sclkdiv);
    EXPECT_EQ(GetOutputRate(), rate);
  }
  WriteDataMemory(0x3FF3, 0x0080);
  EXPECT_EQ(GetOutputRate(), 0u) << "clearing the transmit autobuffer bit stops it";
  WriteDataMemory(0x3FF3, 0x0082);
  Core().SetM(1, 0);
  TransmitWritten(0);
  EXPECT_EQ(GetOutputRate(), 0u) << "no step";
}

TEST_F(AcclaimRAXSportTest, BlocksMoveAQuarterOfTheBufferAndWrapToItsStart)
{
  // A quarter of 64 words is 16 words, or 8 stereo frames. At 16 cycles a frame that makes 128
  // cycles, and nothing is queued one cycle earlier.
  StartSport(0); // 128 cycles per block
  RunTo(m_start + 127);
  EXPECT_TRUE(GetQueuedFrames().empty());
  RunTo(m_start + 128);
  std::vector<Frame> frames = GetQueuedFrames();
  ASSERT_EQ(frames.size(), 8u);
  for (u32 n = 0; n < 8; n++)
    EXPECT_EQ(frames[n].left * 1000 + frames[n].right, (1 + 2 * n) * 1000 + 2 + 2 * n);
  EXPECT_EQ(Core().GetI(0), 0x2011);

  // Four blocks move I0 by 64, from 0x2001 to 0x2041. It goes back to 0x2000 and not to 0x2001, so
  // the fifth block starts with the pair 0, 1.
  RunTo(m_start + 4 * 128);
  EXPECT_EQ(Core().GetI(0), 0x2000) << "past the buffer: back at its start";
  RunTo(m_start + 5 * 128);
  frames = GetQueuedFrames();
  ASSERT_EQ(frames.size(), 40u);
  for (u32 n = 0; n < 8; n++)
    EXPECT_EQ(frames[32 + n].left * 1000 + frames[32 + n].right, (2 * n) * 1000 + 2 * n + 1);

  // 1,100 blocks: the queue keeps the newest 8,192 frames.
  RunTo(m_start + 1100 * 128);
  frames = GetQueuedFrames();
  ASSERT_EQ(frames.size(), 8192u);
  // 1100 blocks give 8800 frames, so the oldest 608, or 76 blocks, are gone. Block 76 starts at
  // the buffer's beginning, hence left 0, and the last block ends on word 63.
  EXPECT_EQ(frames.front().left, 0);
  EXPECT_EQ(frames.back().right, 63);

  // RenderAudio pops 23 frames per call at this rate and holds the last.
  s32 left = 0, right = 0;
  RenderAudio(&left, &right);
  EXPECT_EQ(right, left + 1);
  EXPECT_NE(left | right, 0);
  WriteDataMemory(0x3FF3, 0);
  RenderAudio(&left, &right);
  EXPECT_EQ(left | right, 0) << "SPORT off drops the held pair";
  EXPECT_TRUE(GetQueuedFrames().empty());
}

TEST_F(AcclaimRAXTest, StateRoundTripContinuesIdenticallyAndDamageIsRefused)
{
  Boot(TestSupport::MakeRAXToneROM());
  ArcadeTest::MixFrames(100);
  HostCommand(1);
  // An odd number of frames puts the save in the middle of the tone, with queued frames and a
  // fractional resampling position to restore.
  ArcadeTest::MixFrames(1234);
  const std::vector<u8> state = Save();
  ASSERT_FALSE(state.empty());
  const std::vector<s32> expected = ArcadeTest::MixFrames(3000);

  SonyZN::Shutdown();
  Boot(TestSupport::MakeRAXToneROM());
  ASSERT_TRUE(Load(state));
  EXPECT_EQ(ArcadeTest::MixFrames(3000), expected);

  // Offsets behind the marker and the core's own section.
  u32 core_size = 0;
  // The callback just adds up the sizes it is handed, which measures the core's section without
  // touching its data.
  Core().DoState(
    false, [](void* user, void*, u32 size) { return (*static_cast<u32*>(user) += size), true; }, &core_size);
  const auto marker = std::search(state.begin(), state.end(), "AcclaimRAX", "AcclaimRAX" + 10);
  ASSERT_NE(marker, state.end());
  const size_t board = static_cast<size_t>(marker - state.begin()) + 10 + core_size;
  // The first term is the external RAM: four banks of 0x2000 words of 2 bytes are 0x10000 bytes.
  // These offsets mirror the order in which DoState writes its fields, so a change there has to be
  // followed here.
  const size_t banks = board + 0x10000 + 64 + 4 + 1;
  const size_t sport = banks + 2 + 56 + 13;
  const size_t queue = sport + 1 + 1 + 4 + 2 + 2 + 4 + 8 + 8 + 8;
  u32 queued = 0;
  std::memcpy(&queued, &state[queue], 4);
  ASSERT_GT(queued, 0u);
  // The queue is a count, 4 bytes per frame and 8 more bytes. Matching the full size proves the
  // offsets before the damage cases use them.
  ASSERT_EQ(state.size(), queue + 4 + 4 * queued + 8);
  const size_t timing = banks + 2;
  const size_t bdma = timing + 56;
  struct Damage
  {
    size_t offset;
    u64 value;
    size_t size;
  };
  // Also refused: a running autobuffer without a step or a period, which would never move on, and a
  // hold phase of a whole output frame, which RenderAudio never leaves behind. And times the board
  // never reaches: an audio remainder of a whole frame, an audio target granted in hours, a byte DMA
  // that ended before the DSP time, an autobuffer whose rate or period no divisor gives (hundreds of
  // thousands of frames a sample, a block every cycle) or whose next block lies behind.
  for (const Damage& d : {Damage{banks, 4, 1}, Damage{sport + 1, 8, 1}, Damage{queue, 8193, 4},
                          Damage{static_cast<size_t>(marker - state.begin()), 'X', 1}, Damage{sport + 2, 0, 4},
                          Damage{sport + 14, 0, 4}, Damage{sport + 30, 44100, 4}, Damage{timing, 44100, 8},
                          Damage{timing + 8, u64{1} << 50, 8}, Damage{bdma, 1, 1}, Damage{sport + 10, 1u << 31, 4},
                          Damage{sport + 14, 1, 8}, Damage{sport + 22, 0, 8}})
  {
    std::vector<u8> bad = state;
    // Copies the low bytes of the value, as many as the field has; this relies on a little-endian
    // host.
    std::memcpy(&bad[d.offset], &d.value, d.size);
    // The extra bytes supply data for 8193 frames, so the refusal comes from the count being over
    // 8192 and not from the buffer running out.
    if (d.offset == queue)
      bad.resize(bad.size() + 4 * 8193);
    EXPECT_FALSE(Load(bad)) << d.offset;
  }
  EXPECT_TRUE(Load(state));
}

TEST_F(AcclaimRAXTest, SaveIsRefusedWhileASliceRuns)
{
  BootWith({IoWrite(R::AX0, 5), Idle()});
  struct Attempt
  {
    bool tried = false;
    bool saved = false;
  } attempt;
  ADSP2181::Hooks hooks;
  hooks.user = &attempt;
  // The hook runs while the DSP is executing its I/O write, which puts the save attempt inside a
  // slice. The tried flag is needed because saved would stay false as well if the hook were not
  // reached.
  hooks.io_write = [](void* user, u16, u16) {
    Attempt& a = *static_cast<Attempt*>(user);
    a.tried = true;
    a.saved = !ArcadeTest::SaveBoard(DoState).empty();
  };
  Core().SetHooks(hooks);
  RunFor(10);
  EXPECT_TRUE(attempt.tried);
  EXPECT_FALSE(attempt.saved);
  EXPECT_FALSE(Save().empty());
}

TEST_F(AcclaimRAXTest, InitializeChecksTheROMAndNamesTheCore)
{
  Error error;
  EXPECT_FALSE(Initialize(std::vector<u8>(16), &error));
  EXPECT_EQ(error.GetDescription(), "Acclaim RAX ROM has size 16; expected 8388608 bytes.");
  EXPECT_FALSE(IsActive());
  // Starting from 1 shows that RenderAudio writes zeros itself when no board is active.
  s32 left = 1, right = 1;
  RenderAudio(&left, &right);
  EXPECT_EQ(left | right, 0);
  EXPECT_TRUE(Save().empty());

  TestSupport::LogRecorder log;
  ASSERT_TRUE(Initialize(std::vector<u8>(ROM_SIZE), &error));
  EXPECT_TRUE(log.Contains(fmt::format("SonyZN.RAX initialized adsp2181_clock=16670000 rom=8388608 "
                                       "adsp2181_core='{} revision {}'",
                                       ADSP2181::GetName(), ADSP2181::GetRevision())));
}

// The whole machine: the set's BIOS sends the command through EXP3 and the SPU's output stream
// carries the board's tone.
TEST(AcclaimRAXMachine, ASyntheticSetSendsACommandAndItsAudioStreamCarriesTheTone)
{
  TestSupport::ZNMachine machine;
  Error error;
  ASSERT_TRUE(machine.Boot(TestSupport::MakeZNAcclaimRAXSet(), &error)) << error.GetDescription();

  // The first 4000 frames give the BIOS time to boot and send the command. The checks use the last
  // 44100 frames, counted from the end, since the recording may be longer than asked for.
  const TestSupport::MachineAudio audio = TestSupport::RecordMachineAudio(4000 + 44100);
  const std::vector<s32>& left = audio.left;
  const std::vector<s32>& right = audio.right;
  ASSERT_GE(left.size(), 4000u + 44100u);
  EXPECT_EQ(GetOutputRate(), TONE_RATE);
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse({left.end() - 44100, left.end()});
  EXPECT_NEAR(s.peakHz, 1000.0, 5.0);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, TONE_AMPLITUDE / std::sqrt(2.0)), 0.0, 0.5);
  EXPECT_TRUE(std::equal(left.end() - 44100, left.end(), right.end() - 44100));
}

} // namespace
