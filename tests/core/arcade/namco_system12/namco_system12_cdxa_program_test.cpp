// The CD-XA board running code: a MIPS main program uploads an SH-2 program through the host
// window and starts it; the SH-2 raises the host interrupt, reads a sector by DMA and streams a
// 440 Hz tone through its serial transmitter into the SPU's mix. The SPU runs on its own sample
// event as in a machine; what its mix step takes from the board hook at each output sample is
// recorded (with its voices silent that is the SPU's output, as its own mixing tests show).
#include "namco_system12_cdxa_fixture.h"

#include "core/board_hooks.h"
#include "core/machine_clock.h"
#include "core/system.h"
#include "core/spu.h"
#include "core/spu_private.h"
#include "core/system_hooks.h"

#include "common/state_wrapper.h"

#include "support/allocation_counter.h"
#include "support/cpu_harness.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <utility>

namespace
{

using Arcade::Namco::System12CDXA;

constexpr u32 PARAMS = 0x20000;
constexpr u32 IMAGE = 0x100000;
constexpr u32 PAYLOAD = 0x110000;
constexpr u32 TABLE_OFFSET = 0x8000;
constexpr u32 TABLE_BYTES_OFFSET = 0x3F8;
constexpr u32 MUTE_REQUEST = 0x0F02;
// 4725 stereo frames at 2362.5 frames a second hold 880 periods of 440 Hz exactly.
constexpr u32 TABLE_FRAMES = 4725;
constexpr double FRAME_RATE = 9450.0 / 4.0;
constexpr double AMPLITUDE = 20000.0;
constexpr u32 LEFT_LEVEL = 57;  // -3 dB
constexpr u32 RIGHT_LEVEL = 51; // -6 dB
constexpr u32 SECTOR = 1;

class NamcoSystem12CDXAProgramTest : public NamcoSystem12CDXAFixture
{
protected:
  void SetUp() override
  {
    NamcoSystem12CDXAFixture::SetUp();
    m_harness = std::make_unique<TestSupport::CPUHarness>();
    ASSERT_TRUE(BootCDXA());
    m_saved_hooks = SystemHooks::g_installed;
    SystemHooks::g_installed = {};
    MachineClock::SetEffectiveRatio({1, 1});
    g_settings.audio_backend = AudioBackend::Null;
    SPU::Initialize();
    SPU::SetOutputStreamForTest(nullptr);
    m_hooks = *BoardHooks::g_installed.namco_system12;
    m_hooks.render_cdxa_audio = &RecordCDXAAudio;
    BoardHooks::Install(&m_hooks);
    s_recorded.clear();
  }
  void TearDown() override
  {
    SPU::Shutdown();
    SystemHooks::g_installed = m_saved_hooks;
    NamcoSystem12::Shutdown();
    m_harness.reset();
    NamcoSystem12CDXAFixture::TearDown();
  }

  static s16 TableSample(u32 frame)
  {
    return static_cast<s16>(
      std::lround(AMPLITUDE * std::cos(2.0 * std::numbers::pi * 440.0 * (frame % TABLE_FRAMES) / FRAME_RATE)));
  }
  static u32 Gain(u32 level) { return static_cast<u32>(std::lround(65536.0 * std::pow(10.0, -0.5 * (63 - level) / 20.0))); }

  // Output sample k of the renderer once it plays: the captured frames, interpolated at
  // 9450/176400 steps, times 3/10.
  static std::pair<s16, s16> ExpectedOutput(u64 k)
  {
    const u64 position = 9450 * k;
    const u64 frame = position / 176400;
    const s64 phase = static_cast<s64>(position % 176400);
    const auto channel = [&](u32 gain) {
      const s64 a = (static_cast<s64>(TableSample(static_cast<u32>(frame))) * gain) >> 16;
      const s64 b = (static_cast<s64>(TableSample(static_cast<u32>(frame + 1))) * gain) >> 16;
      return static_cast<s16>((a * (176400 - phase) + b * phase) / 176400 * 3 / 10);
    };
    return {channel(Gain(LEFT_LEVEL)), channel(Gain(RIGHT_LEVEL))};
  }

  // The SH-2 program with the table behind it, as the MIPS program uploads it.
  static std::vector<u8> Image()
  {
    std::ifstream file(TestSupport::GuestProgramPath("s12_cdxa_stream.bin"), std::ios::binary);
    std::vector<u8> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(image.empty());
    EXPECT_LE(image.size(), TABLE_OFFSET);
    image.resize(TABLE_OFFSET + TABLE_FRAMES * 4);
    const u32 table_bytes = TABLE_FRAMES * 4;
    for (u32 i = 0; i < 4; i++)
      image[TABLE_BYTES_OFFSET + i] = static_cast<u8>(table_bytes >> (24 - 8 * i));
    for (u32 f = 0; f < TABLE_FRAMES; f++)
    {
      const u16 sample = static_cast<u16>(TableSample(f));
      for (u32 c = 0; c < 2; c++)
      {
        image[TABLE_OFFSET + f * 4 + c * 2] = static_cast<u8>(sample >> 8);
        image[TABLE_OFFSET + f * 4 + c * 2 + 1] = static_cast<u8>(sample);
      }
    }
    return image;
  }

  static void RecordCDXAAudio(s32* left, s32* right)
  {
    NamcoSystem12::RenderCDXAAudio(left, right);
    s_recorded.emplace_back(static_cast<s16>(std::clamp(*left, -32768, 32767)),
                            static_cast<s16>(std::clamp(*right, -32768, 32767)));
  }
  // Nothing mixed before this point is returned by the next Play.
  static void ListenFromHere() { s_recorded.clear(); }

  void WriteRAM(u32 address, const std::vector<u8>& bytes) const
  {
    std::memcpy(Bus::g_ram_base + address, bytes.data(), bytes.size());
  }

  // The samples mixed over the next milliseconds.
  std::vector<std::pair<s16, s16>> Play(u32 milliseconds)
  {
    m_harness->RunFor(static_cast<u64>(System::GetTicksPerSecond()) * milliseconds / 1000);
    return std::exchange(s_recorded, {});
  }

  std::unique_ptr<TestSupport::CPUHarness> m_harness;
  SystemHooks::Hooks m_saved_hooks;
  BoardHooks::NamcoSystem12 m_hooks = {};
  static inline std::vector<std::pair<s16, s16>> s_recorded;
};

TEST_F(NamcoSystem12CDXAProgramTest, UploadedProgramReadsASectorAndPlaysATone)
{
  ASSERT_TRUE(m_harness->LoadProgram("s12_cdxa_host"));
  const std::vector<u8> image = Image();
  WriteRAM(IMAGE, image);
  const std::array<u32, 3> params = {static_cast<u32>(image.size()), LEFT_LEVEL, RIGHT_LEVEL};
  std::memcpy(Bus::g_ram_base + PARAMS, params.data(), sizeof(params));
  std::vector<u8> payload(2048);
  for (u32 j = 0; j < payload.size(); j++)
    payload[j] = RawByte(SECTOR, 24 + j);
  WriteRAM(PAYLOAD, payload);

  m_harness->RunUntilHalt(400'000'000);
  ASSERT_TRUE(m_harness->Halted());
  const std::vector<u32> results = m_harness->ReadResults(4);
  EXPECT_EQ(results[0], 1u) << "one host interrupt, taken on line 10";
  EXPECT_EQ(results[1], 0x400u);
  EXPECT_EQ(results[2], 0u) << "words of the sector that differ from the disc";
  EXPECT_EQ(results[3], 1u);
  EXPECT_FALSE(CDXA().host_interrupt_pending);

  // The tone: silent until 2048 frames are buffered, then the captured frames exactly.
  ListenFromHere();
  const double frames_at_halt = static_cast<double>(CDXA().serial_byte_count / 4);
  ASSERT_LT(frames_at_halt, 2048.0);
  std::vector<std::pair<s16, s16>> audio = Play(1500);
  const auto first = std::find_if(audio.begin(), audio.end(), [](const auto& s) { return s.first != 0; });
  ASSERT_NE(first, audio.end());
  const size_t start = static_cast<size_t>(first - audio.begin());
  EXPECT_NEAR(static_cast<double>(start), (2048.0 - frames_at_halt) * 44100.0 / FRAME_RATE, 1500.0);
  for (size_t k = 0; start + k < audio.size(); k++)
    ASSERT_EQ(audio[start + k], ExpectedOutput(k)) << "sample " << k;
  const size_t played = audio.size() - start;

  // Saved mid-stream and loaded again, the board plays the same samples once more.
  std::vector<u8> state(1 << 20);
  StateWrapper save(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(NamcoSystem12::DoCDXAState(Board(), save));
  ListenFromHere();
  const std::vector<std::pair<s16, s16>> before = Play(500);
  StateWrapper load(state.data(), save.GetPosition(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(NamcoSystem12::DoCDXAState(Board(), load));
  ListenFromHere();
  const std::vector<std::pair<s16, s16>> after = Play(500);
  ASSERT_GT(before.size(), 20000u);
  const size_t common = std::min(before.size(), after.size());
  EXPECT_LE(std::max(before.size(), after.size()) - common, 64u);
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + common, before.begin()));
  for (size_t k = 0; k < common; k++)
    ASSERT_EQ(before[k], ExpectedOutput(played + k)) << "sample " << k;

  // Port B pin 6 mutes the capture: the buffered frames drain, then silence.
  NamcoSystem12::WriteEXP1(2, 0x7C0000 + MUTE_REQUEST, 1);
  audio = Play(1500);
  EXPECT_TRUE(CDXA().mute);
  ASSERT_GT(audio.size(), 44100u);
  EXPECT_TRUE(std::all_of(audio.end() - 11025, audio.end(), [](const auto& s) { return s.first == 0 && s.second == 0; }));

  // Stepping the SH-2 with its DMA and serial line, and rendering, allocate nothing.
  const u64 allocations = TestSupport::g_allocation_count.load();
  for (u32 ms = 0; ms < 20; ms++)
  {
    CDXA().RunCycles(14745);
    for (u32 i = 0; i < 44; i++)
    {
      s32 left, right;
      CDXA().RenderAudio(&left, &right);
    }
  }
  EXPECT_EQ(TestSupport::g_allocation_count.load(), allocations);
}

} // namespace
