// Reverb, the output pipeline and the mixing of CD and board sound.
#include "spu_fixture.h"

#include "core/board_hooks.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using SPUMixing = SPUTest;

TEST(SPUReverb, KernelIsSymmetricAndVectorFormsAgree)
{
  const auto& c = SPU::REVERB_FILTER;
  for (u32 k = 0; k < 39; k++)
    EXPECT_EQ(c[k], c[38 - k]) << k;
  // The loop compares the centre coefficient, index 19, with itself, so its value needs a check of
  // its own.
  EXPECT_EQ(c[19], 16384);

  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> dist(-32768, 32767);
  s16 window[48];
  for (int round = 0; round < 200; round++)
  {
    for (s16& v : window)
      v = static_cast<s16>(dist(rng));
    // A window full of the lowest sample value pushes the sums to an extreme, where saturation or
    // wrapping in the vector form would part from the scalar result.
    if (round == 0)
      std::fill(std::begin(window), std::end(window), static_cast<s16>(-32768));
    EXPECT_EQ(SPU::ReverbDownsample(window), SPU::ReverbDownsampleScalar(window));
    EXPECT_EQ(SPU::ReverbUpsample(window), SPU::ReverbUpsampleScalar(window));
  }
}

// A reverb set-up with every address register pointing into the work area and loud volumes.
void ConfigureReverb(u16 base)
{
  // The base counts units of 8 bytes, so 0xC000 starts the work area at byte 0x60000.
  SPUTest::Write(0x1A2, base);
  // The first two entries are all-pass offsets, the next eight are filter volumes, the following
  // twenty are work-area addresses and the last two are input volumes.
  const u16 regs[32] = {0x10, 0x08, 0x7000, 0x4000, 0x3000, 0x2000, 0x1000, 0x6000, 0x5000, 0x4000,
                        0x20,  0x22, 0x24,   0x26,   0x28,   0x2A,   0x2C,   0x2E,   0x30,   0x32,
                        0x34,  0x36, 0x38,   0x3A,   0x3C,   0x3E,   0x40,   0x42,   0x44,   0x46,
                        0x7FFF, 0x7FFF};
  for (u32 i = 0; i < 32; i++)
    SPUTest::Write(0x1C0 + i * 2, regs[i]);
  SPUTest::Write(0x184, 0x7FFF);
  SPUTest::Write(0x186, 0x7FFF);
  SPUTest::Write(0x180, 0x3FFF);
  SPUTest::Write(0x182, 0x3FFF);
}

TEST_F(SPUMixing, ReverbSilentInSilentOut)
{
  ConfigureReverb(0xC000);
  // Bit 7 enables reverb writes and bit 2 sends CD audio to the reverb, but the CD queue is empty,
  // so the input is silence.
  Write(0x1AA, 0xC084);
  for (s16 sample : Frames(256))
    EXPECT_EQ(sample, 0);
}

TEST_F(SPUMixing, ReverbWithoutMasterEnableReadsButNeverWrites)
{
  // Fill the whole work area (0x60000-0x7FFFF) with data.
  std::vector<u16> pattern(0x10000);
  // The factor 37 is odd, so the 0x10000 halfwords all differ and even a moved value would show up
  // in the comparison.
  for (u32 i = 0; i < pattern.size(); i++)
    pattern[i] = static_cast<u16>(i * 37);
  StoreRAM(0x60000, pattern);
  const std::vector<u8> before(SPU::GetRAM().begin() + 0x60000, SPU::GetRAM().end());

  ConfigureReverb(0xC000);
  Write(0x1AA, 0xC000); // bit 7 clear
  const std::vector<s16> frames = Frames(512);
  const std::vector<u8> after(SPU::GetRAM().begin() + 0x60000, SPU::GetRAM().end());
  EXPECT_EQ(before, after);
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](s16 v) { return v != 0; }));

  // With the master enable the area changes.
  Write(0x1AA, 0xC080);
  Frames(64);
  const std::vector<u8> written(SPU::GetRAM().begin() + 0x60000, SPU::GetRAM().end());
  EXPECT_NE(before, written);
}

TEST_F(SPUMixing, ReverbAreaAtTopWrapsInEightHalfwords)
{
  // Base 0xFFFE is byte 0x7FFF0, or halfword 0x3FFF8, which leaves eight halfwords before the end
  // of sound RAM. The address read back counts halfwords.
  ConfigureReverb(0xFFFE);
  Write(0x1AA, 0xC080);
  EXPECT_EQ(SPU::GetReverbCurrentAddress(), 0x3FFF8u);
  std::vector<u32> seen;
  for (u32 i = 0; i < 18; i++)
  {
    Frames(2); // one work-area step per two samples
    seen.push_back(SPU::GetReverbCurrentAddress());
  }
  for (u32 address : seen)
    EXPECT_TRUE(address >= 0x3FFF8 && address <= 0x3FFFF) << std::hex << address;
  // The first entry is taken after one step, so index 7 is the eighth step, where the address has
  // wrapped to the base. Index 15 is the second wrap.
  EXPECT_EQ(seen[7], 0x3FFF8u);
  EXPECT_EQ(seen[15], 0x3FFF8u);
}

// The controller's CD audio as a known signal: full CD volume, main volume 0x7FFE.
class SPUBoardMixing : public SPUTest
{
protected:
  void SetUp() override
  {
    SPUTest::SetUp();
    Write(0x1AA, 0xC001);
    Write(0x1B0, 0x7FFF);
    Write(0x1B2, 0x7FFF);
    Write(0x180, 0x3FFF);
    Write(0x182, 0x3FFF);
  }

  void TearDown() override
  {
    // Board hooks are installed as pointers to locals of the tests. Removing them here also covers
    // a test that a failed ASSERT ends early.
    BoardHooks::RemoveAll();
    g_settings.cdrom_mute_cd_audio = false;
    SPUTest::TearDown();
  }

  // Queues one CD frame, and a board frame unless it is 0, then returns the single output frame
  // they produce.
  static std::pair<s32, s32> MixOne(s16 cd_left, s16 cd_right, u32 board_frame = 0)
  {
    // Left goes in the low half and right in the high half. The casts through u16 stop sign
    // extension, since a negative left sample would otherwise set all the bits of the right one.
    CDROM::s_cd_audio_fifo.Push(static_cast<u16>(cd_left) | (static_cast<u32>(static_cast<u16>(cd_right)) << 16));
    if (board_frame != 0)
      CDROM::s_board_cd_audio_fifo.Push(board_frame);
    const std::vector<s16> frame = Frames(1);
    return {frame[0], frame[1]};
  }
};

TEST_F(SPUBoardMixing, ControllerCDThroughMatrix)
{
  const auto plain = MixOne(10000, -8000);
  // Each volume step truncates: 10000 becomes 9999 after the CD volume and 9998 after the main
  // volume.
  EXPECT_EQ(plain.first, ((10000 * 0x7FFF >> 15) * 0x7FFE) >> 15);
  CDROM::s_cd_mix_matrix = {0, 0x80, 0x80, 0}; // swap
  const auto swapped = MixOne(10000, -8000);
  EXPECT_EQ(swapped.first, plain.second);
  EXPECT_EQ(swapped.second, plain.first);

  // CD disabled: silent, but the frame is consumed.
  Write(0x1AA, 0xC000);
  MixOne(10000, 10000);
  EXPECT_TRUE(CDROM::s_cd_audio_fifo.IsEmpty());
  // This is the third frame since set-up, so its left sample sits at halfword 2. It is the full
  // 10000 and not 9999, so capture happens before the CD volume.
  EXPECT_EQ(RAMHalfword(0x000 + 2 * 2), 10000) << "the capture buffer still holds the CD sample";
}

TEST_F(SPUBoardMixing, MuteBitSilencesVoicesButPassesCD)
{
  // One 16-byte ADPCM block whose flag byte, 0x07, marks loop start, loop end and repeat, so the
  // voice replays this block without end.
  StoreRAM(0x2000, {0x0700, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777});
  for (u32 reg : {0x0u, 0x2u})
    Write(reg, 0x3FFF);
  Write(0x4, 0x1000);
  // The start address also counts units of 8 bytes: 0x0400 is byte 0x2000, where the block was
  // stored.
  Write(0x6, 0x0400);
  Write(0x8, 0x000F);
  Write(0xA, 0x1FC0);
  Write(0x188, 1);
  // Gives the keyed-on voice a few frames to start and raise its envelope before the comparison.
  Frames(8);

  const s32 cd_only = ((4000 * 0x7FFF >> 15) * 0x7FFE) >> 15;
  EXPECT_NE(MixOne(4000, 4000).first, cd_only) << "the voice is heard";
  Write(0x1AA, 0x8001);
  EXPECT_EQ(MixOne(4000, 4000).first, cd_only) << "bit 14 clear: CD only";
}

// The render_audio lambda captures nothing, so its sample list and read position have to be
// static.
struct Recorded
{
  static inline std::vector<std::pair<s32, s32>> s11_samples;
  static inline u32 s11_index = 0;
};

TEST_F(SPUBoardMixing, BoardTable)
{
  const s32 base = MixOne(8000, 8000).first;
  ASSERT_NE(base, 0);

  // Sony ZN, every board kind: Atlus, Bust a Move 2 and FX-1B at full, G-Net at half, the others
  // (and unknown kinds) at 35 %; the board's own output unscaled.
  struct ZNCase
  {
    u32 type;
    s32 expected;
  };
  // The expected values multiply before the integer division. The base of 7998 gives 2799 here,
  // and 3999 for the board at half.
  const s32 low = base * 350 / 1000;
  for (const ZNCase& c : {ZNCase{0, low}, ZNCase{1, low}, ZNCase{2, base * 500 / 1000}, ZNCase{3, low},
                          ZNCase{4, base}, ZNCase{5, low}, ZNCase{6, base}, ZNCase{7, low}, ZNCase{8, low},
                          ZNCase{9, low}, ZNCase{10, base}, ZNCase{11, low}, ZNCase{200, low}})
  {
    BoardHooks::SonyZN zn{};
    zn.board_type = c.type;
    zn.mix_sound_board_audio = [](s32* l, s32* r) {
      *l = 123;
      *r = -5;
    };
    // The previous pass installed a zn that has since gone out of scope, so it must be removed
    // before anything is mixed again.
    BoardHooks::RemoveAll();
    BoardHooks::Install(&zn);
    EXPECT_EQ(MixOne(8000, 8000).first, c.expected + 123) << "ZN type " << c.type;
  }
  BoardHooks::RemoveAll();

  // Namco System 10: three quarters.
  BoardHooks::NamcoSystem10 s10{};
  BoardHooks::Install(&s10);
  EXPECT_EQ(MixOne(8000, 8000).first, base * 3 / 4);
  BoardHooks::RemoveAll();

  // Namco System 11: two C352 samples averaged toward zero.
  BoardHooks::NamcoSystem11 s11{};
  s11.render_audio = [](s32* l, s32* r) {
    const auto sample = Recorded::s11_samples[Recorded::s11_index++];
    *l = sample.first;
    *r = sample.second;
  };
  BoardHooks::Install(&s11);
  // One output frame takes both samples. The sums 7 and -7 halve to 3 and -3, where an arithmetic
  // shift would give -4 on the right. The index has no bounds check, so mixing more frames needs
  // more entries.
  Recorded::s11_samples = {{3, -3}, {4, -4}};
  Recorded::s11_index = 0;
  const auto s11_mix = MixOne(0, 0);
  EXPECT_EQ(s11_mix.first, 3);
  EXPECT_EQ(s11_mix.second, -3);
  BoardHooks::RemoveAll();

  // Namco System 12: C352 plus CD-XA, clamped together.
  BoardHooks::NamcoSystem12 s12{};
  s12.render_audio = [](s32* l, s32* r) {
    *l = 30000;
    *r = -100;
  };
  s12.render_cdxa_audio = [](s32* l, s32* r) {
    *l = 30000;
    *r = 50;
  };
  BoardHooks::Install(&s12);
  const auto s12_mix = MixOne(0, 0);
  EXPECT_EQ(s12_mix.first, 32767);
  EXPECT_EQ(s12_mix.second, -50);
  BoardHooks::RemoveAll();

  // Namco System 10 MP3: the decoder's pair joins the mix, which keeps its final clamp.
  BoardHooks::NamcoSystem10 s10_mp3{};
  s10_mp3.render_mp3 = [](s32* l, s32* r) {
    *l = 40000;
    *r = -7;
  };
  BoardHooks::Install(&s10_mp3);
  // The right value stays -7, so the three-quarter scale of this board does not touch the MP3
  // pair.
  EXPECT_EQ(MixOne(0, 0), (std::pair<s32, s32>{32767, -7}));
  BoardHooks::RemoveAll();
}

TEST_F(SPUBoardMixing, KonamiGVCDBalance)
{
  const s32 base = MixOne(8000, 8000).first;
  // The values are channel masks: 1 takes the left channel alone, while 3 takes both and averages
  // them, which gives (3000 - 1000) / 2 = 1000 for the right port.
  static constexpr u8 CHANNELS[2] = {1, 3};
  static constexpr u8 VOLUMES[2] = {255, 255};
  struct Case
  {
    const char* set;
    s32 multiplier;
    s32 divisor;
  };
  const Case cases[] = {{"gvgame", 1, 4},  {"tmosh", 1, 2},     {"kdeadeye", 1, 5},
                        {"simpbowl", 1, 6}, {"nagano98", 2, 3}};
  const u32 board_frame = 3000u | (static_cast<u32>(static_cast<u16>(-1000)) << 16);
  BoardHooks::KonamiGV gv{};
  for (const Case& c : cases)
  {
    gv.set_name = c.set;
    gv.ensure_cd_image_open = [](u32* lba) {
      *lba = 1000;
      return true;
    };
    gv.cd_port_channel = CHANNELS;
    gv.cd_port_volume = VOLUMES;
    BoardHooks::RemoveAll();
    BoardHooks::Install(&gv);
    const auto mix = MixOne(8000, 8000, board_frame);
    // With an image open the console's mix is doubled and the board's CD is scaled by game. For
    // nagano98 the board adds 3000 * 2 / 3 = 2000 on the left and 1000 * 2 / 3 = 666 on the right.
    EXPECT_EQ(mix.first, base * 2 + 3000 * c.multiplier / c.divisor) << c.set;
    EXPECT_EQ(mix.second, base * 2 + (3000 - 1000) / 2 * c.multiplier / c.divisor) << c.set;
  }

  // MuteCDAudio: the board frame is consumed but silent.
  g_settings.cdrom_mute_cd_audio = true;
  const auto muted = MixOne(8000, 8000, board_frame);
  // The controller's CD signal is still heard at double level, so in this path the setting
  // silences the board's CD alone.
  EXPECT_EQ(muted.first, base * 2);
  EXPECT_TRUE(CDROM::s_board_cd_audio_fifo.IsEmpty());
  g_settings.cdrom_mute_cd_audio = false;

  // No image open: no scaling, the board CD passes through the default ports.
  BoardHooks::RemoveAll();
  const auto plain = MixOne(8000, 8000, board_frame);
  // Without hooks the board frame is added at full level, left to left and right to right: 7998 +
  // 3000 and 7998 - 1000.
  EXPECT_EQ(plain.first, base + 3000);
  EXPECT_EQ(plain.second, base - 1000);
}

} // namespace
