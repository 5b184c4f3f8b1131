/*
 * Builds small WAV files in memory and checks how they are parsed and played. MakeWAV turns a
 * Shape into RIFF bytes with the Put helpers, and its defaults describe a valid 16-bit mono file,
 * so a case names only what it changes. ParseWAV is tested on the bytes directly; the player test
 * first writes them to a temporary directory, since PlaySoundAsync takes a path.
 */
#include "common/error.h"
#include "common/file_system.h"
#include "common/platform_misc.h"
#include "common/wav_reader.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Shape
{
  u16 format = 1;
  u16 channels = 1;
  u32 rate = 8000;
  u16 bits = 16;
  u32 frames = 10;
  std::string extra_chunk; // a chunk of this many 'x' bytes before the data
  bool data_first = false;
  u32 cut = 0; // bytes taken off the end of the file
};

void Put16(std::vector<u8>& out, u16 v)
{
  out.push_back(static_cast<u8>(v));
  out.push_back(static_cast<u8>(v >> 8));
}

// Low half first, to give RIFF's little-endian order: 0x12345678 is written as 78 56 34 12.
void Put32(std::vector<u8>& out, u32 v)
{
  Put16(out, static_cast<u16>(v));
  Put16(out, static_cast<u16>(v >> 16));
}

void PutChunk(std::vector<u8>& out, const char* id, const std::vector<u8>& body)
{
  out.insert(out.end(), id, id + 4);
  Put32(out, static_cast<u32>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  // RIFF chunks start at even offsets, so an odd body gets a pad byte that its size field does not
  // count: "abc" has size 3 but takes 4 bytes.
  if (body.size() & 1)
    out.push_back(0);
}

std::vector<u8> MakeWAV(const Shape& shape)
{
  std::vector<u8> fmt;
  // Bytes per frame over all channels: 2 channels of 8 bits give 2, so 7 frames make 14 data
  // bytes.
  const u16 block = static_cast<u16>(shape.channels * shape.bits / 8);
  Put16(fmt, shape.format);
  Put16(fmt, shape.channels);
  Put32(fmt, shape.rate);
  Put32(fmt, shape.rate * block);
  Put16(fmt, block);
  Put16(fmt, shape.bits);
  std::vector<u8> data(static_cast<size_t>(shape.frames) * block);
  // The pattern wraps at 256, so byte 1 is 37 and byte 7 is 3.
  for (size_t i = 0; i < data.size(); i++)
    data[i] = static_cast<u8>(i * 37);

  std::vector<u8> body = {'W', 'A', 'V', 'E'};
  if (shape.data_first)
    PutChunk(body, "data", data);
  PutChunk(body, "fmt ", fmt);
  if (!shape.extra_chunk.empty())
    PutChunk(body, "LIST", std::vector<u8>(shape.extra_chunk.begin(), shape.extra_chunk.end()));
  if (!shape.data_first)
    PutChunk(body, "data", data);
  std::vector<u8> file = {'R', 'I', 'F', 'F'};
  Put32(file, static_cast<u32>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  // The cut comes after the sizes are written, so the headers still promise the full length. With
  // cut = 3 the default data chunk claims 20 bytes and holds 17.
  file.resize(file.size() - shape.cut);
  return file;
}

TEST(WAVReader, ReadsPCMFormsAndRefusesTheRest)
{
  struct Case
  {
    const char* name;
    Shape shape;
    bool valid;
  };
  const Case cases[] = {
    {"16-bit mono", {}, true},
    {"8-bit stereo", {.channels = 2, .rate = 44100, .bits = 8, .frames = 7}, true},
    {"16-bit stereo at 11025 Hz", {.channels = 2, .rate = 11025}, true},
    {"odd chunk before the data", {.extra_chunk = "abc"}, true},
    {"8-bit mono with an odd data size", {.bits = 8, .frames = 5}, true},
    {"float samples", {.format = 3, .bits = 32}, false},
    {"24-bit", {.bits = 24}, false},
    {"three channels", {.channels = 3}, false},
    {"rate 0", {.rate = 0}, false},
    {"data before format", {.data_first = true}, false},
    {"data cut short", {.cut = 3}, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Error error;
    const std::optional<WAVSound> sound = ParseWAV(MakeWAV(c.shape), &error);
    ASSERT_EQ(sound.has_value(), c.valid) << error.GetDescription();
    if (!c.valid)
    {
      EXPECT_FALSE(error.GetDescription().empty());
      continue;
    }
    EXPECT_EQ(sound->channels, c.shape.channels);
    EXPECT_EQ(sound->sample_rate, c.shape.rate);
    EXPECT_EQ(sound->bits_per_sample, c.shape.bits);
    // A fatal check, because the next line reads the second byte of the data.
    ASSERT_EQ(sound->data.size(), size_t{c.shape.frames} * c.shape.channels * c.shape.bits / 8);
    EXPECT_EQ(sound->data[1], 37);
  }

  EXPECT_FALSE(ParseWAV(std::vector<u8>{'R', 'I', 'F', 'F'}, nullptr).has_value());
  std::vector<u8> not_wave = MakeWAV({});
  // Offset 8 holds the form type, after the RIFF tag and the size; the rest of the file stays
  // valid.
  std::memcpy(not_wave.data() + 8, "AVI ", 4);
  EXPECT_FALSE(ParseWAV(not_wave, nullptr).has_value());
  // The header alone, with no data chunk.
  EXPECT_FALSE(ParseWAV(std::span<const u8>(MakeWAV({}).data(), 36), nullptr).has_value());
}

TEST(WAVPlayer, PlaysOnTheDummyDriverAndEnds)
{
  // Set before the first sound is played, so that SDL picks its dummy driver and the test needs no
  // audio device.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  TestSupport::TempDir dir;
  const std::string path = dir.File("tone.wav");
  // 1100 frames at 22050 Hz last about 50 ms, which keeps the wait below short.
  const std::vector<u8> wav = MakeWAV({.channels = 2, .rate = 22050, .frames = 1100});
  ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), wav.data(), wav.size(), nullptr));
  const std::string broken = dir.File("broken.wav");
  const std::vector<u8> cut = MakeWAV({.cut = 5});
  ASSERT_TRUE(FileSystem::WriteBinaryFile(broken.c_str(), cut.data(), cut.size(), nullptr));

  TestSupport::LogRecorder log;
  EXPECT_TRUE(PlatformMisc::PlaySoundAsync(path.c_str()));
  EXPECT_TRUE(PlatformMisc::PlaySoundAsync(path.c_str())); // two at once
  PlatformMisc::WaitForSounds();
  EXPECT_THAT(log.Messages(), testing::IsEmpty());

  // A file that cannot be parsed and one that does not exist end alike: the call returns false and
  // adds exactly one log entry, which names the path.
  for (const std::string& bad : {broken, dir.File("missing.wav")})
  {
    const size_t before = log.Entries().size();
    EXPECT_FALSE(PlatformMisc::PlaySoundAsync(bad.c_str()));
    ASSERT_EQ(log.Entries().size(), before + 1);
    EXPECT_NE(log.Entries().back().message.find(bad), std::string::npos);
  }
}

} // namespace
