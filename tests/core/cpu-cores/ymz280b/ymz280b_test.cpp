/*
 * Drives a sound chip through its registers and compares its output with a much simpler model kept
 * in the tests. Helpers program and key a voice, a small ADPCM codec supplies the decoded source
 * samples, and ExpectedOutputs turns those into the pitch-stepped, scaled values that Step has to
 * match. The fixture holds the chip and a log of interrupt line changes; Start must come before
 * any programming, as it installs the ROM, clock and callback and then resets. The state tests
 * start from a chip in mid-play and edit its saved bytes by offset.
 */
#include "core/cpu-cores/ymz280b.h"

#include "common/log.h"
#include "core/cpu-cores/zsg2_ymz280b_ymf271_state.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr u32 OUTPUT_RATE = 88200;
constexpr u32 BOARD_CLOCK = 10000000;
// An 11-byte header, eight voice records of 59 bytes and 36 bytes of chip-level fields: 519 in
// all. The damage tests find fields by these offsets, so a change of the saved layout must be
// followed here.
constexpr size_t STATE_SIZE = 11 + 8 * 59 + 36;
constexpr size_t VOICE_BASE = 11;
constexpr size_t VOICE_SIZE = 59;

// Bits of a voice's control register. The mode sits in bits 5 and 6, and bit 0 is left free for
// bit 8 of the pitch number.
enum : u8
{
  KEY = 0x80,
  ADPCM = 0x20,
  PCM8 = 0x40,
  PCM16 = 0x60,
  LOOP = 0x10,
};

// Nibble addresses go out in three bytes: bits 17-24, 9-16 and 1-8.
void SetAddress(YMZ280B& chip, u32 voice, u32 k, u32 nibble_address)
{
  // Bit 0 is dropped, so an address falls on a whole byte: byte 0x1234 is nibble 0x2468 and goes
  // out as 0x00, 0x12, 0x34. k picks the address: 0 start, 1 loop start, 2 loop end, 3 end.
  chip.WriteRegister(static_cast<u8>(0x20 + 4 * voice + k), static_cast<u8>(nibble_address >> 17));
  chip.WriteRegister(static_cast<u8>(0x40 + 4 * voice + k), static_cast<u8>(nibble_address >> 9));
  chip.WriteRegister(static_cast<u8>(0x60 + 4 * voice + k), static_cast<u8>(nibble_address >> 1));
}

// Addresses here are in bytes. By default one source sample is used per output and both sides get
// the full level.
struct VoiceSetup
{
  u32 start_byte = 0;
  u32 end_byte = 0;
  u32 loop_start_byte = 0;
  u32 loop_end_byte = 0;
  u16 fn = 0x1FF;
  u8 tl = 255;
  u8 pan = 8;
};

// Leaves the control register alone, so nothing starts here. Only the low eight bits of the pitch
// number are written; Key supplies bit 8.
void Program(YMZ280B& chip, u32 voice, const VoiceSetup& s)
{
  SetAddress(chip, voice, 0, s.start_byte * 2);
  SetAddress(chip, voice, 1, s.loop_start_byte * 2);
  SetAddress(chip, voice, 2, s.loop_end_byte * 2);
  SetAddress(chip, voice, 3, s.end_byte * 2);
  chip.WriteRegister(static_cast<u8>(4 * voice), static_cast<u8>(s.fn));
  chip.WriteRegister(static_cast<u8>(4 * voice + 2), s.tl);
  chip.WriteRegister(static_cast<u8>(4 * voice + 3), s.pan);
}

// The control register holds bit 8 of the pitch number, so each key write has to repeat the pitch
// or that bit is lost.
void Key(YMZ280B& chip, u32 voice, u8 control, u16 fn)
{
  chip.WriteRegister(static_cast<u8>(4 * voice + 1), static_cast<u8>(control | (fn >> 8)));
}

std::pair<s32, s32> Step(YMZ280B& chip)
{
  // One output sample's worth of board cycles.
  chip.GenerateSamples(1, OUTPUT_RATE);
  return {chip.GetLeftOutput(), chip.GetRightOutput()};
}

// The chip's output for a source sequence: linear interpolation at the pitch step, then the level.
std::vector<s32> ExpectedOutputs(const std::vector<s32>& source, u32 pitch_step, u32 level, size_t count)
{
  std::vector<s32> out;
  // Starting at 512 makes the first output fetch a source sample at once. That sample is only the
  // far end of the interpolation, so at step 512 the first output is 0 and output i shows source
  // sample i - 1.
  u32 phase = 512;
  s32 previous = 0, current = 0;
  size_t next = 0;
  while (out.size() < count)
  {
    // One fetch per output is enough while the step is at most 512: phase is below 512 after the
    // subtraction, so at most 1023 at the next check. Past the end of the source, zeros are fed
    // in.
    if (phase >= 512)
    {
      phase -= 512;
      previous = current;
      current = next < source.size() ? source[next++] : 0;
    }
    // The shift rounds down, while the level division below rounds toward zero: g = -1 at level
    // 255 gives -255 / 512 = 0.
    const s32 g = ((512 - static_cast<s32>(phase)) * previous + static_cast<s32>(phase) * current) >> 9;
    phase += pitch_step;
    out.push_back(static_cast<s32>(level) * g / 512);
  }
  return out;
}

// Step multipliers in 1/256: magnitudes 0 to 3 shrink the step to about 0.9 of itself, 4 to 7 grow
// it, at most about 2.4 times.
constexpr s32 FACTORS[8] = {230, 230, 230, 230, 307, 409, 512, 614};

// Decoder side of the test's ADPCM codec.
struct AdpcmModel
{
  s32 signal = 0;
  s32 step = 127;

  s32 Apply(u32 nibble)
  {
    const s32 m = nibble & 7;
    // The odd factor 2m + 1 means that no nibble stands for a zero change. From rest, nibble 7
    // adds 15 * 127 / 8 = 238 and raises the step to 127 * 614 >> 8 = 304, which counts only from
    // the next nibble.
    const s32 d = (nibble & 8) ? -(2 * m + 1) : (2 * m + 1);
    signal = std::clamp(signal + d * step / 8, -32768, 32767);
    step = std::clamp((step * FACTORS[m]) >> 8, 127, 24576);
    return signal;
  }
};

// Chooses, for every input, the nibble whose reconstruction is closest; returns the packed
// bytes (high nibble first) and the reconstruction.
std::pair<std::vector<u8>, std::vector<s32>> EncodeAdpcm(const std::vector<s32>& input)
{
  AdpcmModel model;
  std::vector<u8> bytes((input.size() + 1) / 2);
  std::vector<s32> recon;
  for (size_t i = 0; i < input.size(); i++)
  {
    u32 best = 0;
    s64 best_error = INT64_MAX;
    for (u32 n = 0; n < 16; n++)
    {
      // Each candidate runs on a copy, and only the winner advances the real model. The next
      // choice thus starts from what a decoder will hold, earlier error included. On a tie the
      // lower nibble stays.
      AdpcmModel trial = model;
      const s64 error = std::llabs(static_cast<s64>(trial.Apply(n)) - input[i]);
      if (error < best_error)
      {
        best_error = error;
        best = n;
      }
    }
    recon.push_back(model.Apply(best));
    bytes[i / 2] |= static_cast<u8>((i & 1) ? best : (best << 4));
  }
  return {bytes, recon};
}

class YMZ280BTest : public ::testing::Test
{
protected:
  // The callback is in place before the reset, so a line change made by the reset is recorded too.
  // irq_calls is not cleared here.
  void Start(std::vector<u8> rom)
  {
    chip.SetSampleROM(std::move(rom));
    chip.SetClock(16934400, OUTPUT_RATE);
    chip.SetInterruptCallback(&YMZ280BTest::OnInterrupt, this);
    chip.Reset();
  }

  static void OnInterrupt(void* user, bool state) { static_cast<YMZ280BTest*>(user)->irq_calls.push_back(state); }

  static std::vector<u8> Save(YMZ280B& from) { return SoundChipState::Save(from, STATE_SIZE); }
  static bool Load(YMZ280B& into, std::vector<u8> buffer) { return SoundChipState::Load(into, std::move(buffer)); }

  YMZ280B chip;
  std::vector<bool> irq_calls;
};

TEST_F(YMZ280BTest, AdpcmSineMatchesEncoderReconstruction)
{
  std::vector<s32> sine;
  for (u32 i = 0; i < 2000; i++)
    sine.push_back(static_cast<s32>(std::lround(30000.0 * std::sin(i * 2.0 * std::numbers::pi / 97.0))));
  auto [bytes, recon] = EncodeAdpcm(sine);
  // Taken before the 16 lead-in bytes go in, because the end address is start plus length. The
  // lead-in is all nibble 7, which would push the signal off course if the voice started too
  // early.
  const u32 length = static_cast<u32>(bytes.size());
  bytes.insert(bytes.begin(), 16, 0x77);
  Start(bytes);

  // FN bit 8 is ignored in ADPCM: 0x17F steps by 128.
  Program(chip, 3, {.start_byte = 16, .end_byte = 16 + length, .fn = 0x17F});
  chip.WriteRegister(0xFF, 0x80);
  Key(chip, 3, KEY | ADPCM, 0x17F);
  // Step 128 spreads each source sample over 512 / 128 = 4 outputs.
  const std::vector<s32> expected = ExpectedOutputs(recon, 128, 255, recon.size() * 4);
  for (size_t i = 0; i < expected.size(); i++)
  {
    const auto [left, right] = Step(chip);
    ASSERT_EQ(left, expected[i]) << i;
    ASSERT_EQ(right, expected[i]) << i;
  }
}

TEST_F(YMZ280BTest, AdpcmRunsReachTheClamps)
{
  struct Case
  {
    const char* name;
    std::vector<u8> nibbles;
    s32 last; // worked out by hand from the step table
  };
  std::vector<u8> to_top(40, 7);
  std::vector<u8> to_top_then_down(39, 7);
  to_top_then_down.push_back(0xF); // 32767 - 15 * 24576 / 8
  const Case cases[] = {
    {"positive run saturates", to_top, 32767},
    {"negative run saturates", std::vector<u8>(40, 0xF), -32768},
    {"full step down from the top", to_top_then_down, -13313},
    {"step floor at 127", std::vector<u8>(10, 0), 150},
    {"small negative steps", std::vector<u8>(4, 8), -60},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<u8> bytes((c.nibbles.size() + 1) / 2);
    AdpcmModel model;
    std::vector<s32> recon;
    for (size_t i = 0; i < c.nibbles.size(); i++)
    {
      bytes[i / 2] |= static_cast<u8>((i & 1) ? c.nibbles[i] : (c.nibbles[i] << 4));
      recon.push_back(model.Apply(c.nibbles[i]));
    }
    // Holds the model to the hand-worked value first; a mistake shared by model and chip would
    // otherwise go unseen. Ten zero nibbles add 127 / 8 = 15 each, as the step cannot fall below
    // 127, which gives 150.
    ASSERT_EQ(recon.back(), c.last);

    Start(bytes);
    Program(chip, 0, {.end_byte = 0, .fn = 0xFF});
    // Replaces the end that Program wrote with one counted in nibbles. The run lengths must be
    // even, since SetAddress would drop the last nibble of an odd one.
    SetAddress(chip, 0, 3, static_cast<u32>(c.nibbles.size()));
    chip.WriteRegister(0xFF, 0x80);
    Key(chip, 0, KEY | ADPCM, 0xFF);
    const std::vector<s32> expected = ExpectedOutputs(recon, 256, 255, 2 * c.nibbles.size());
    for (size_t i = 0; i < expected.size(); i++)
      ASSERT_EQ(Step(chip).first, expected[i]) << i;
  }
}

TEST_F(YMZ280BTest, AdpcmLoopRestoresTheStateCapturedAtTheLoopStart)
{
  std::vector<u8> rom(64);
  for (u32 i = 0; i < rom.size(); i++)
    rom[i] = static_cast<u8>(i * 0x5B + 0x3C);
  auto nibble = [&](u32 n) { return (n & 1) ? (rom[n / 2] & 0x0F) : (rom[n / 2] >> 4); };

  struct Case
  {
    const char* name;
    u32 loop_start; // nibble addresses; the voice starts at nibble 16
    u32 loop_end;
  };
  for (const Case& c : {Case{"captured inside the sample", 20, 28}, Case{"loop start before the start", 4, 28}})
  {
    SCOPED_TRACE(c.name);
    // Source samples: the first pass from the start, then each loop from the captured state,
    // or from signal 0 and step 127 when the loop start was never passed.
    AdpcmModel model;
    AdpcmModel captured;
    std::vector<s32> source;
    for (u32 n = 16; n < c.loop_end; n++)
    {
      source.push_back(model.Apply(nibble(n)));
      // For loop start 20 the capture comes after nibble 19, before nibble 20 is decoded, and
      // later passes do not renew it. The source is then 12 samples plus 3 * 8; with loop start 4
      // it is 12 plus 3 * 24.
      if (n + 1 == c.loop_start)
        captured = model;
    }
    for (u32 pass = 0; pass < 3; pass++)
    {
      AdpcmModel loop = captured;
      for (u32 n = c.loop_start; n < c.loop_end; n++)
        source.push_back(loop.Apply(nibble(n)));
    }

    Start(rom);
    Program(chip, 1, {.start_byte = 8, .end_byte = 60, .fn = 0xFF});
    SetAddress(chip, 1, 1, c.loop_start);
    SetAddress(chip, 1, 2, c.loop_end);
    chip.WriteRegister(0xFF, 0x80);
    Key(chip, 1, KEY | LOOP | ADPCM, 0xFF);
    const std::vector<s32> expected = ExpectedOutputs(source, 256, 255, 2 * source.size());
    for (size_t i = 0; i < expected.size(); i++)
      ASSERT_EQ(Step(chip).first, expected[i]) << i;
  }
}

TEST_F(YMZ280BTest, SampleCountIsExactOverRandomSlices)
{
  // 16-bit PCM ramp: sample n is 4n, so the latest output tells how many samples were made.
  constexpr u32 SAMPLES = 100000;
  std::vector<u8> rom(SAMPLES * 2);
  for (u32 n = 0; n < SAMPLES; n++)
  {
    // Low byte first. A slope of 4 survives the level, as 4 * 255 / 512 is about 1.99, so
    // neighbouring source samples give different outputs; a slope of 2 could give equal ones.
    rom[2 * n] = static_cast<u8>(4 * n);
    rom[2 * n + 1] = static_cast<u8>((4 * n) >> 8);
  }
  Start(rom);
  Program(chip, 0, {.end_byte = SAMPLES * 2, .fn = 0x1FF});
  chip.WriteRegister(0xFF, 0x80);
  Key(chip, 0, KEY | PCM16, 0x1FF);

  std::mt19937 rng(1234);
  std::vector<u32> cuts;
  for (u32 i = 0; i < 999; i++)
    cuts.push_back(std::uniform_int_distribution<u32>(0, BOARD_CLOCK)(rng));
  // The last cut closes exactly one second, 88200 outputs, which stays inside the 100000-sample
  // ramp. Equal cuts give empty slices, which must change nothing.
  cuts.push_back(BOARD_CLOCK);
  std::sort(cuts.begin(), cuts.end());

  u64 elapsed = 0;
  for (u32 cut : cuts)
  {
    chip.GenerateSamples(static_cast<u32>(cut - elapsed), BOARD_CLOCK);
    elapsed = cut;
    // Counted from the running total: the chip has to carry the fraction left by each call, or
    // samples would go missing over the 1000 slices. The product needs 64 bits, as 10000000 *
    // 88200 does not fit in 32.
    const u64 made = elapsed * OUTPUT_RATE / BOARD_CLOCK;
    // After c outputs the mix shows source sample c - 2.
    const s32 shown = made >= 2 ? static_cast<s16>(static_cast<u16>(4 * (made - 2))) : 0;
    ASSERT_EQ(chip.GetLeftOutput(), 255 * shown / 512) << "after " << elapsed << " cycles";
  }
  EXPECT_EQ(elapsed * OUTPUT_RATE / BOARD_CLOCK, 88200u);
}

TEST_F(YMZ280BTest, PanLawAndZeroArgumentsDoNothing)
{
  Start(std::vector<u8>(4096, 0x40)); // 8-bit PCM: every sample 16384
  for (u32 pan = 0; pan < 16; pan++)
  {
    chip.Reset();
    Program(chip, 5, {.end_byte = 4096, .fn = 0x1FF, .pan = static_cast<u8>(pan)});
    chip.WriteRegister(0xFF, 0x80);
    Key(chip, 5, KEY | PCM8, 0x1FF);
    chip.GenerateSamples(0, BOARD_CLOCK);
    chip.GenerateSamples(1000, 0);
    // The first output after a key-on is 0. Had either call above made a sample, this one would
    // already show the full level.
    EXPECT_EQ(Step(chip).first, 0);
    Step(chip);
    const auto [left, right] = Step(chip);
    // Pan 8 is the centre with both sides full, and moving away from it lowers one side in
    // sevenths: pan 3 gives right 2 * 255 / 7 = 72. The factor 32 below is the sample over the
    // level divisor, 16384 / 512.
    const u32 expect_left = pan <= 8 ? 255 : (15 - pan) * 255 / 7;
    const u32 expect_right = pan == 0 ? 0 : (pan >= 8 ? 255 : (pan - 1) * 255 / 7);
    EXPECT_EQ(left, static_cast<s32>(expect_left * 32)) << "pan " << pan;
    EXPECT_EQ(right, static_cast<s32>(expect_right * 32)) << "pan " << pan;
  }
}

TEST_F(YMZ280BTest, KeyOnEnableRulesAndKeyRelease)
{
  Start(std::vector<u8>(4096, 0x40));
  Program(chip, 0, {.end_byte = 4096, .loop_start_byte = 0, .loop_end_byte = 4000, .pan = 0});   // left only
  Program(chip, 1, {.end_byte = 4096, .pan = 15});                                                 // right only
  Key(chip, 0, KEY | LOOP | PCM8, 0x1FF);
  Key(chip, 1, KEY | PCM8, 0x1FF);
  for (u32 i = 0; i < 4; i++)
    EXPECT_EQ(Step(chip), std::make_pair(0, 0));

  // Enabling starts only the voice with key and loop set.
  chip.WriteRegister(0xFF, 0x80);
  Step(chip);
  Step(chip);
  EXPECT_EQ(Step(chip), std::make_pair(255 * 32, 0));

  // Mode bits 0 with the key bit set is a release: the voice fades by 15/16 per source sample.
  chip.WriteRegister(0x01, KEY | LOOP | 0x01);
  // The first output still shows 16384, since the mix trails the decoder; then come 15360, 14400
  // and so on. A result of 1 or -1 counts as 0, so 2 goes to 30 / 16 = 1 and straight to silence.
  for (s32 x = 16384; x != 0;)
  {
    ASSERT_EQ(Step(chip), std::make_pair(255 * x / 512, 0));
    const s32 faded = 15 * x / 16;
    x = (faded >= -1 && faded <= 1) ? 0 : faded;
  }
  EXPECT_EQ(Step(chip), std::make_pair(0, 0));
  EXPECT_EQ(Step(chip), std::make_pair(0, 0));

  // A key-on with the enable set starts at once; clearing the enable stops it.
  Key(chip, 1, 0, 0x1FF);
  Key(chip, 1, KEY | PCM8, 0x1FF);
  Step(chip);
  Step(chip);
  EXPECT_EQ(Step(chip), std::make_pair(0, 255 * 32));
  chip.WriteRegister(0xFF, 0x00);
  Step(chip);
  // 15360 is 15 / 16 of 16384: clearing the enable starts the same fade and does not cut the voice
  // off. It also sets no end status.
  EXPECT_EQ(Step(chip).second, 255 * 15360 / 512);
  EXPECT_EQ(chip.ReadStatus(), 0);
}

TEST_F(YMZ280BTest, EndAddressSetsStatusAndTheVoiceFadesFromItsLastSample)
{
  std::vector<u8> rom(64, 0x00);
  std::fill(rom.begin(), rom.begin() + 8, 0x40);
  Start(rom);
  Program(chip, 4, {.end_byte = 8, .fn = 0x1FF});
  chip.WriteRegister(0xFF, 0x80);
  Key(chip, 4, KEY | PCM8, 0x1FF);

  // The eighth decode reaches the end and still returns its sample; later ones fade by 15/16.
  std::vector<s32> source(8, 16384);
  for (s32 x = 16384; x != 0;)
  {
    const s32 faded = 15 * x / 16;
    x = (faded >= -1 && faded <= 1) ? 0 : faded;
    source.push_back(x);
  }
  const std::vector<s32> expected = ExpectedOutputs(source, 512, 255, source.size() + 4);
  for (size_t i = 0; i < expected.size(); i++)
  {
    ASSERT_EQ(Step(chip).first, expected[i]) << i;
    // At step 512 each output decodes one source sample, so the eighth decode falls on i = 7 and
    // sets bit 4, for voice 4. The empty read at i = 6 shows that the bit does not come early.
    if (i == 6 || i == 7)
    {
      EXPECT_EQ(chip.ReadStatus(), i == 7 ? 0x10 : 0x00) << i;
    }
  }
}

TEST_F(YMZ280BTest, InterruptCallbackSequence)
{
  Start(std::vector<u8>(64, 0x10));
  Program(chip, 2, {.end_byte = 8, .fn = 0x1FF});
  chip.WriteRegister(0xFE, 0x04);
  // 0x90 joins the key enable 0x80 with the interrupt enable 0x10. The line goes high only when
  // status, mask and interrupt enable all allow it.
  chip.WriteRegister(0xFF, 0x90);
  Key(chip, 2, KEY | PCM8, 0x1FF);
  for (u32 i = 0; i < 12; i++)
    Step(chip);
  EXPECT_EQ(irq_calls, std::vector<bool>{true});
  EXPECT_TRUE(chip.GetInterruptLine());
  // Reading returns the status bit, clears it and so drops the line, which the callback reports as
  // a change.
  EXPECT_EQ(chip.ReadStatus(), 0x04);
  EXPECT_EQ(irq_calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(chip.ReadStatus(), 0x00);

  // Masked: the status bit is set but the line stays low until the mask lets it through.
  chip.WriteRegister(0xFE, 0x00);
  Key(chip, 2, 0, 0x1FF);
  Key(chip, 2, KEY | PCM8, 0x1FF);
  for (u32 i = 0; i < 12; i++)
    Step(chip);
  EXPECT_EQ(irq_calls.size(), 2u);
  chip.WriteRegister(0xFE, 0x04);
  EXPECT_EQ(irq_calls, (std::vector<bool>{true, false, true}));
  // The status bit is still pending, so switching the enable off and on lowers and raises the line
  // again.
  chip.WriteRegister(0xFF, 0x80); // interrupt enable off
  chip.WriteRegister(0xFF, 0x90);
  EXPECT_EQ(irq_calls, (std::vector<bool>{true, false, true, false, true}));

  chip.Reset();
  EXPECT_EQ(irq_calls, (std::vector<bool>{true, false, true, false, true, false}));
  EXPECT_FALSE(chip.GetInterruptLine());
  chip.Reset();
  EXPECT_EQ(irq_calls.size(), 6u);
}

TEST_F(YMZ280BTest, UnsupportedWriteIsLoggedOnceEvenWhenFiltered)
{
  Start({});
  const LOGLEVEL saved = Log::GetLogLevel();
  Log::SetLogLevel(LOGLEVEL::Dev);
  {
    TestSupport::LogRecorder log;
    // 0x83 is written first, yet the single entry names 0x90: 0x83 does not count as unsupported.
    chip.WriteRegister(0x83, 0x00);
    chip.WriteRegister(0x90, 0x12);
    chip.WriteRegister(0x83, 0x34);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].channel, "SonyZNYMZ280B");
    EXPECT_EQ(log.Entries()[0].level, LOGLEVEL::Dev);
    EXPECT_EQ(log.Entries()[0].message, "YMZ280B first unsupported register write reg=0x90 value=0x12");
  }
  {
    chip.Reset();
    TestSupport::LogRecorder log;
    Log::SetLogLevel(LOGLEVEL::Info);
    // The Info level hides this message, but it still uses up the one report, so the write to 0x88
    // stays quiet until a reset allows another.
    chip.WriteRegister(0xFD, 0x01);
    Log::SetLogLevel(LOGLEVEL::Dev);
    chip.WriteRegister(0x88, 0x02);
    EXPECT_TRUE(log.Entries().empty());
    chip.Reset();
    chip.WriteRegister(0x88, 0x03);
    EXPECT_TRUE(log.Contains("YMZ280B first unsupported register write reg=0x88 value=0x03"));
  }
  Log::SetLogLevel(saved);
}

TEST_F(YMZ280BTest, DataReadPort)
{
  std::vector<u8> rom(0x30000);
  for (size_t i = 0; i < rom.size(); i++)
    rom[i] = static_cast<u8>(i * 7);
  Start(rom);

  // Access disabled: 0x86 sets the address without latching, 0x87 and reads change nothing.
  chip.WriteRegister(0x84, 0x02);
  chip.WriteRegister(0x85, 0xFF);
  chip.WriteRegister(0x86, 0xFE);
  chip.WriteRegister(0x87, 0);
  EXPECT_EQ(chip.ReadData(), 0);
  EXPECT_EQ(chip.ReadData(), 0);

  chip.WriteRegister(0xFF, 0x40);
  // Only the low byte is written again; 0x02 and 0xFF come from the writes made while access was
  // off. This time the write also latches the byte at 0x2FFFE.
  chip.WriteRegister(0x86, 0xFE);
  // The latch is reloaded from the address before it moves on, so the first byte comes twice.
  EXPECT_EQ(chip.ReadData(), static_cast<u8>(0x2FFFE * 7));
  EXPECT_EQ(chip.ReadData(), static_cast<u8>(0x2FFFE * 7));
  EXPECT_EQ(chip.ReadData(), static_cast<u8>(0x2FFFF * 7));
  EXPECT_EQ(chip.ReadData(), 0xFF); // beyond the ROM
  chip.WriteRegister(0x87, 0);
  chip.WriteRegister(0x84, 0x00);
  chip.WriteRegister(0x85, 0x00);
  chip.WriteRegister(0x86, 0x05);
  // Steps the port as a read would: the latch is reloaded from address 5 and the address moves to
  // 6. The reads below therefore give bytes 5 and 6 with no repeat.
  chip.WriteRegister(0x87, 0);
  EXPECT_EQ(chip.ReadData(), static_cast<u8>(5 * 7));
  EXPECT_EQ(chip.ReadData(), static_cast<u8>(6 * 7));
}

class YMZ280BStateTest : public YMZ280BTest
{
protected:
  void SetUp() override
  {
    std::vector<s32> wave;
    for (u32 i = 0; i < 3000; i++)
      wave.push_back(static_cast<s32>(20000.0 * std::sin(i * 0.05) * std::cos(i * 0.003)));
    auto [bytes, recon] = EncodeAdpcm(wave);
    rom = bytes;
    rom.resize(0x1000 + 4000);
    for (u32 i = 0; i < 4000; i++)
      rom[0x1000 + i] = static_cast<u8>(i * 13);
    Start(rom);
    Program(chip, 0, {.end_byte = 1500, .loop_start_byte = 200, .loop_end_byte = 1400, .fn = 0x5A, .pan = 3});
    Program(chip, 6, {.start_byte = 0x1000, .end_byte = 0x1000 + 4000, .loop_start_byte = 0x1100,
                      .loop_end_byte = 0x1F00, .fn = 0x133, .tl = 200, .pan = 12});
    chip.WriteRegister(0xFE, 0xFF);
    chip.WriteRegister(0xFF, 0xD0);
    Key(chip, 0, KEY | LOOP | ADPCM, 0x5A);
    Key(chip, 6, KEY | LOOP | PCM16, 0x133);
    // 123457 cycles make 1088 outputs and leave a fraction, so the saved time accumulator is not
    // zero. At step 91 voice 0 is near nibble 193, short of its loop start at nibble 400, so its
    // loop capture is still to come after the save.
    chip.GenerateSamples(123457, BOARD_CLOCK);
  }

  std::vector<u8> rom;
};

TEST_F(YMZ280BStateTest, RoundTripContinuesIdentically)
{
  const std::vector<u8> state = Save(chip);
  YMZ280B restored;
  // The ROM has to be supplied separately, since a 519-byte state cannot hold it.
  restored.SetSampleROM(rom);
  restored.SetClock(16934400, OUTPUT_RATE);
  ASSERT_TRUE(Load(restored, state));
  EXPECT_EQ(restored.GetLeftOutput(), chip.GetLeftOutput());
  for (u32 i = 0; i < 300; i++)
  {
    chip.GenerateSamples(3331, BOARD_CLOCK);
    restored.GenerateSamples(3331, BOARD_CLOCK);
    ASSERT_EQ(restored.GetLeftOutput(), chip.GetLeftOutput()) << i;
    ASSERT_EQ(restored.GetRightOutput(), chip.GetRightOutput()) << i;
  }
  // Comparing the saves as well catches differences in fields that have not reached the output.
  EXPECT_EQ(Save(restored), Save(chip));
}

TEST_F(YMZ280BStateTest, DamagedStatesAreRefused)
{
  const std::vector<u8> good = Save(chip);
  // The untouched state has to load, or the refusals below would say nothing about the changed
  // field.
  ASSERT_TRUE(Load(chip, good));

  struct Case
  {
    const char* name;
    size_t offset; // within voice 3, or from the end of the voices when chip-level
    bool chip_level;
    u64 value;
    u32 width;
  };
  // Voice 3 was never keyed, so the ranges are enforced on idle voices too. Its record starts at
  // 11 + 3 * 59 = 188, which puts the signal at byte 217.
  const Case cases[] = {
    {"signal above range", 29, false, 32768, 4},
    {"saved signal below range", 37, false, static_cast<u32>(-32769), 4},
    {"step below 127", 33, false, 126, 4},
    {"saved step above 24576", 41, false, 24577, 4},
    {"mode 4", 4, false, 4, 1},
    {"pan 16", 8, false, 16, 1},
    {"pitch step 0", 45, false, 0, 2},
    {"pitch step 513", 45, false, 513, 2},
    {"phase 1024", 51, false, 1024, 4},
    {"time accumulator of 2^32", 20, true, 0x100000000ull, 8},
  };
  for (const Case& c : cases)
  {
    std::vector<u8> bad = good;
    const size_t at = c.chip_level ? VOICE_BASE + 8 * VOICE_SIZE + c.offset : VOICE_BASE + 3 * VOICE_SIZE + c.offset;
    // Takes the low bytes of the 64-bit value, which relies on a little-endian host.
    std::memcpy(&bad[at], &c.value, c.width);
    EXPECT_FALSE(Load(chip, bad)) << c.name;
  }

  // The largest legal values load.
  std::vector<u8> edge = good;
  // A step of 512 is one source sample per output, and 1023 is 511 + 512, the highest phase one
  // step can reach.
  const u16 pitch = 512;
  const u32 phase = 1023;
  const u64 time = 0xFFFFFFFFull;
  std::memcpy(&edge[VOICE_BASE + 3 * VOICE_SIZE + 45], &pitch, 2);
  std::memcpy(&edge[VOICE_BASE + 3 * VOICE_SIZE + 51], &phase, 4);
  std::memcpy(&edge[VOICE_BASE + 8 * VOICE_SIZE + 20], &time, 8);
  EXPECT_TRUE(Load(chip, edge));

  std::vector<u8> bad_marker = good;
  // Byte 5 lies in the header. Of the two shortened buffers below, one lacks its last byte and the
  // other ends 29 bytes into voice 0.
  bad_marker[5] = 'X';
  EXPECT_FALSE(Load(chip, bad_marker));
  EXPECT_FALSE(Load(chip, std::vector<u8>(good.begin(), good.end() - 1)));
  EXPECT_FALSE(Load(chip, std::vector<u8>(good.begin(), good.begin() + 40)));
}

} // namespace
