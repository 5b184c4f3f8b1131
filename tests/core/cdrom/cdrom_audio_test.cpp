// CD audio from the controller through the SPU's CD input into its output stream.
#include "cdrom_test_disc.h"
#include "core/spu/spu_fixture.h"

#include "support/audio_test_stream.h"

#include "core/cdrom/cdrom.h"
#include "core/core_types.h"
#include "core/machine_clock.h"
#include "core/settings.h"
#include "core/spu.h"
#include "core/spu_private.h"
#include "core/system_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr u32 SECOND = MachineClock::MASTER_CLOCK;

// Mode 2 form 2 XA-ADPCM sectors, 4-bit stereo at 37.8 kHz: every eighth sector is file 1
// channel 1, the others channel 2. Every sample nibble is 1 on the left and -2 on the right with
// shift and filter 0, so the channels decode to constant 4096 and -8192.
class XADisc : public TestDisc
{
public:
  explicit XADisc(u32 sectors) : TestDisc(sectors) {}

protected:
  bool ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index) override
  {
    const u32 lba = index.start_lba_on_disc + lba_in_index;
    u8* out = static_cast<u8*>(buffer);
    MakeDataSector(out, lba);
    out[16] = out[20] = 1;                          // file
    out[17] = out[21] = (lba % 8 == 0) ? 1 : 2;     // channel
    out[18] = out[22] = 0x64;                       // audio, real-time, form 2
    out[19] = out[23] = 0x01;                       // stereo, 37.8 kHz, 4-bit
    for (u32 group = 0; group < 18; group++)
    {
      u8* g = out + 24 + group * 128;
      std::memset(g, 0, 16);                        // shift 0, filter 0 for every unit
      std::memset(g + 16, 0xE1, 112);
    }
    return true;
  }
};

class CDROMAudioTest : public SPUTest
{
protected:
  void SetUp() override
  {
    SPUTest::SetUp();
    CDROMTestDrive::UseTestSettings();
    AudioStreamParameters params;
    params.stretch_mode = AudioStretchMode::None;
    g_settings.audio_stream_parameters = params;

    CDROM::Initialize();
    SPU::SetOutputStreamForTest(TestAudioStream::Create(params));
    SPU::UpdateEventInterval(true);
    m_stream = static_cast<TestAudioStream*>(SPU::GetOutputStream());

    // SPU on and unmuted with CD input; full main and CD volume.
    SPU::WriteRegister(0x180, 0x3FFF);
    SPU::WriteRegister(0x182, 0x3FFF);
    SPU::WriteRegister(0x1B0, 0x7FFF);
    SPU::WriteRegister(0x1B2, 0x7FFF);
    SPU::WriteRegister(0x1AA, 0xC001);
  }

  void TearDown() override
  {
    CDROM::Shutdown();
    SPUTest::TearDown();
  }

  static void Command(u8 command, std::initializer_list<u8> params = {})
  {
    CDROMTestDrive::Command(command, params);
  }

  // Runs until the next interrupt, then acknowledges it and drops its response.
  static u8 Next()
  {
    CDROM::WriteRegister(0, 1);
    u32 t = 0;
    while ((CDROM::ReadRegister(3) & 0x1F) == 0 && t < 4 * SECOND)
    {
      RunCycles(100);
      t += 100;
    }
    const u8 irq = CDROM::ReadRegister(3) & 0x1F;
    while (CDROM::ReadRegister(0) & 0x20)
      CDROM::ReadRegister(1);
    CDROM::WriteRegister(0, 1);
    CDROM::WriteRegister(3, 0x1F);
    return irq;
  }

  void Insert(std::unique_ptr<TestDisc> disc)
  {
    CDROM::InsertMedia(std::move(disc), ConsoleRegion::NTSC_U);
    RunCycles(SECOND + 10);
    Command(0x01);
    Next();
  }

  // Runs the machine for the ticks, draining the output stream as a device would.
  std::vector<s16> Play(u32 ticks)
  {
    std::vector<s16> out;
    for (u32 t = 0; t < ticks; t += 768 * 256)
    {
      RunCycles(768 * 256);
      SPU::GeneratePendingSamples();
      const std::vector<s16> part = m_stream->Read(m_stream->GetBufferedFrames());
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }

  // A CD sample through CD volume 0x7FFF and main volume 0x3FFF (doubled to 0x7FFE).
  static s16 Output(s32 sample) { return static_cast<s16>((((sample * 0x7FFF) >> 15) * 0x7FFE) >> 15); }

  TestAudioStream* m_stream = nullptr;
};

TEST_F(CDROMAudioTest, PlayedCDDATrackReachesTheOutputSampleForSample)
{
  // The audio disc's frame f of sector lba holds left (2f) % 1000 and right -(lba & 0x7FF).
  Insert(std::make_unique<TestDisc>(600, TestDisc::Kind::Audio));
  Command(0x03, {0x01});
  EXPECT_EQ(Next(), 3);
  const std::vector<s16> out = Play(SECOND / 5);

  size_t first = 0;
  while (first < out.size() && out[first] == 0 && out[first + 1] == 0)
    first += 2;
  ASSERT_LT(first + 3 * 588 * 2, out.size()) << "CD-DA never reached the SPU output";

  // The first sector heard starts at its frame 0; three whole sectors follow sample for sample.
  u32 lba = 150;
  while (lba < 2048 && Output(-static_cast<s32>(lba)) != out[first + 1])
    lba++;
  ASSERT_LT(lba, 2048u);
  for (u32 i = 0; i < 3 * 588; i++)
  {
    const u32 sector = lba + i / 588, f = i % 588;
    ASSERT_EQ(out[first + i * 2], Output(static_cast<s32>((2 * f) % 1000))) << "frame " << i;
    ASSERT_EQ(out[first + i * 2 + 1], Output(-static_cast<s32>(sector))) << "frame " << i;
  }

  // Muting the CD input keeps the frames flowing but silent (past those the stream still held).
  SPU::WriteRegister(0x1AA, 0xC000);
  const std::vector<s16> muted = Play(SECOND / 20);
  ASSERT_GT(muted.size(), 2u * AudioStream::CHUNK_SIZE);
  for (size_t i = 2 * AudioStream::CHUNK_SIZE; i < muted.size(); i++)
    ASSERT_EQ(muted[i], 0) << i;
}

TEST_F(CDROMAudioTest, XAADPCMSectorsReachTheOutput)
{
  Insert(std::make_unique<XADisc>(600));
  Command(0x0D, {0x01, 0x01});   // Setfilter file 1 channel 1
  EXPECT_EQ(Next(), 3);
  Command(0x0E, {0xC8});         // double speed, XA-ADPCM, XA filter
  EXPECT_EQ(Next(), 3);
  Command(0x02, {0x00, 0x02, 0x00});
  EXPECT_EQ(Next(), 3);
  Command(0x06);                 // ReadN
  EXPECT_EQ(Next(), 3);
  // The speed change and the seek come first.
  for (u32 t = 0; CDROM::GetDriveState() != CDROM::DriveState::Reading && t < 3 * SECOND; t += 10000)
    RunCycles(10000);
  ASSERT_EQ(CDROM::GetDriveState(), CDROM::DriveState::Reading);
  const std::vector<s16> out = Play(SECOND / 2);

  // Past the resampler's start the constant channels come out at their decoded levels times the
  // interpolation tables' DC gain (29675/32768), within half a percent for the taps' rounding.
  const s32 left = Output(4096 * 29675 / 32768), right = Output(-8192 * 29675 / 32768);
  u32 steady = 0;
  for (size_t i = 0; i + 1 < out.size(); i += 2)
  {
    if (std::abs(out[i] - left) <= left / 200 && std::abs(out[i + 1] - right) <= -right / 200)
      steady++;
  }
  EXPECT_GT(steady, 44100u / 4) << "XA audio did not reach the SPU output";
}

TEST_F(CDROMAudioTest, MuteCDAudioSettingKeepsTheOutputSilent)
{
  g_settings.cdrom_mute_cd_audio = true;
  Insert(std::make_unique<TestDisc>(600, TestDisc::Kind::Audio));
  Command(0x03, {0x01});
  EXPECT_EQ(Next(), 3);
  const std::vector<s16> out = Play(SECOND / 10);
  ASSERT_FALSE(out.empty());
  for (s16 v : out)
    ASSERT_EQ(v, 0);
  EXPECT_TRUE(CDROM::s_cd_audio_fifo.IsEmpty());
  g_settings.cdrom_mute_cd_audio = false;
}

} // namespace
