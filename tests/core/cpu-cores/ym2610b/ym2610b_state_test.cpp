/*
 * Saves the chip in the middle of a busy passage and checks that a restored copy plays on
 * identically and that a damaged state is refused without touching the chip. The tests share one
 * setup that starts the FM, ADPCM and SSG parts, then run frames to move internal counters off
 * their starting values. Blobs are edited at fixed byte offsets, so those offsets must follow the
 * save layout.
 */
#include "ym2610b_support.h"

#include "common/error.h"

#include <cstring>

namespace {

using namespace YM2610BTest;

constexpr size_t HEADER_SIZE = 4 + 7 + 4; // marker text and version
constexpr size_t TIMER_A_OFFSET = HEADER_SIZE + 6;

// A note mid-attack on two FM channels, an ADPCM-A sample, ADPCM-B and SSG tone with envelope.
void StartEverything(Fixture& f)
{
  f.intf.rom.resize(0x4000);
  for (size_t i = 0; i < f.intf.rom.size(); i++)
    f.intf.rom[i] = static_cast<u8>(i * 37 + (i >> 5));
  for (const u32 ch : {0u, 5u})
  {
    f.SetUpVoice(ch, 0xF, 2, 5);
    // Replaces the faster attack that SetUpVoice wrote, so it has to come after that call and
    // before the key-on.
    for (u32 op = 0; op < 4; op++)
      f.WriteOp(ch, op, 0x50, 0x0C);
    f.WriteOp(ch, 0, 0x90, 0x0E);
    f.WriteChannel(ch, 0xB4, 0xF7);
    f.SetFrequency(ch, 900 + ch, 4);
    f.KeyOn(ch, 0xF);
  }
  f.Write(0, 0x22, 0x0D);
  f.Write(1, 0x20, 0x1F);
  f.Write(1, 0x08, 0xDF);
  f.Write(1, 0x01, 0x3F);
  f.Write(1, 0x00, 0x01);
  // End page 0x3F is the last of the 0x4000-byte ROM, and 0x90 below adds repeat to the start bit,
  // so this channel does not run out.
  f.Write(0, 0x14, 0x3F);
  f.Write(0, 0x1A, 0x45);
  f.Write(0, 0x1B, 0xFF);
  f.Write(0, 0x11, 0xC0);
  f.Write(0, 0x10, 0x90);
  f.Write(0, 0x00, 0x40);
  f.Write(0, 0x06, 0x05);
  f.Write(0, 0x07, 0x30);
  f.Write(0, 0x08, 0x10);
  f.Write(0, 0x0B, 0x20);
  f.Write(0, 0x0D, 0x0E);
}

std::vector<s32> RunFrames(Fixture& f, u32 frames)
{
  std::vector<s32> values;
  for (u32 i = 0; i < frames; i++)
  {
    const auto out = f.Frame();
    values.insert(values.end(), {out.left, out.right, out.ssg});
  }
  return values;
}

TEST(YM2610BState, RoundTripMidNoteContinuesIdentically)
{
  Fixture f;
  StartEverything(f);
  RunFrames(f, 700);
  const std::vector<u8> blob = f.chip.SaveState();
  ASSERT_LE(blob.size(), OPN::YM2610B::MAX_STATE_SIZE);
  const auto expected = RunFrames(f, 3000);

  Fixture g;
  // The owner supplies the ROM, so the second chip needs the same contents for its samples to
  // match.
  g.intf.rom = f.intf.rom;
  Error error;
  ASSERT_TRUE(g.chip.RestoreState(blob, &error)) << error.GetDescription();
  EXPECT_EQ(RunFrames(g, 3000), expected);
  // Also compares state that may not have reached the output yet.
  EXPECT_EQ(g.chip.SaveState(), f.chip.SaveState());
}

TEST(YM2610BState, DamagedBlobsAreRefusedWithoutChangingTheChip)
{
  Fixture f;
  StartEverything(f);
  RunFrames(f, 300);
  const std::vector<u8> blob = f.chip.SaveState();

  struct Case
  {
    const char* name;
    std::vector<u8> data;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"truncated", std::vector<u8>(blob.begin(), blob.end() - 1)});
  cases.push_back({"header only", std::vector<u8>(blob.begin(), blob.begin() + HEADER_SIZE)});
  std::vector<u8> trailing = blob;
  trailing.push_back(0);
  cases.push_back({"trailing byte", trailing});
  std::vector<u8> version = blob;
  version[HEADER_SIZE - 4] = 2;
  cases.push_back({"version", version});
  std::vector<u8> timer = blob;
  // Sets the high byte, so the value is at least 0x400 whatever the low byte holds, while the
  // timer has 10 bits.
  timer[TIMER_A_OFFSET + 1] = 0x04; // timer A 1024
  cases.push_back({"timer A range", timer});
  cases.push_back({"too large", std::vector<u8>(OPN::YM2610B::MAX_STATE_SIZE + 1, 0)});

  // Every single-byte change past the header either loads a valid state or is refused; the
  // range checks catch the fields whose every value is not meaningful.
  u32 refused = 0;
  for (size_t i = HEADER_SIZE; i < blob.size(); i++)
  {
    std::vector<u8> damaged = blob;
    damaged[i] ^= 0xFF;
    Fixture g;
    refused += !g.chip.RestoreState(damaged, nullptr);
  }
  EXPECT_GT(refused, 100u);

  // An identical run that sees no bad blob; a trace that a refused load leaves in f shows as a
  // difference from it.
  Fixture reference;
  StartEverything(reference);
  RunFrames(reference, 300);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Error error;
    EXPECT_FALSE(f.chip.RestoreState(c.data, &error));
    EXPECT_FALSE(error.GetDescription().empty());
  }
  EXPECT_EQ(f.chip.SaveState(), reference.chip.SaveState());
  EXPECT_EQ(RunFrames(f, 200), RunFrames(reference, 200));
}

TEST(YM2610BState, PlayingSamplePositionsOutsideTheirRangeAreRefused)
{
  Fixture f;
  StartEverything(f);
  RunFrames(f, 30);
  std::vector<u8> blob = f.chip.SaveState();
  // The blob ends with the ADPCM-B nibble address, position, accumulator and step, four bytes each.
  const size_t b_nibble = blob.size() - 4 * 4;
  u32 nibble;
  std::memcpy(&nibble, &blob[b_nibble], 4);
  ASSERT_GT(nibble, 0u);
  ASSERT_LE(nibble, 0x3Fu << 9 | 0x200);
  // A page holds 512 nibbles, so pages 0 to 0x3F end at 64 x 512 = 32768; this is one beyond.
  nibble = (0x40u << 9) + 1;
  std::memcpy(&blob[b_nibble], &nibble, 4);
  EXPECT_FALSE(f.chip.RestoreState(blob, nullptr));
}

} // namespace
