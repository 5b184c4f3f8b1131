/*
 * Loads audio parameters from an in-memory settings store, one key at a time, and checks how
 * out-of-range numbers and unknown names are replaced.
 */
#include "util/audio_stream.h"

#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

namespace {

// A null key leaves the store empty, so the result holds the defaults.
AudioStreamParameters LoadWith(const char* key, const char* value)
{
  MemorySettingsInterface si;
  if (key)
    si.SetStringValue("Audio", key, value);
  AudioStreamParameters p;
  p.Load(si, "Audio");
  return p;
}

TEST(AudioParametersTest, ExpandBlockSizeIsAPowerOfTwoWithinRange)
{
  struct Case
  {
    const char* value;
    u16 expected;
  };
  EXPECT_EQ(LoadWith(nullptr, nullptr).expand_block_size, 2048);
  // Values round up to a power of two and stay within 128 to 8192: 3000 becomes 4096, and 20000
  // stops at 8192.
  for (const Case& c : {Case{"0", 128}, Case{"100", 128}, Case{"3000", 4096}, Case{"20000", 8192}, Case{"512", 512}})
    EXPECT_EQ(LoadWith("ExpandBlockSize", c.value).expand_block_size, c.expected) << c.value;
}

TEST(AudioParametersTest, UnknownModeNamesFallBack)
{
  EXPECT_EQ(LoadWith("StretchMode", "Bogus").stretch_mode, AudioStretchMode::LowLatency);
  // The lower-case spelling is not accepted and falls back like an unknown name.
  EXPECT_EQ(LoadWith("StretchMode", "resample").stretch_mode, AudioStretchMode::LowLatency);
  EXPECT_EQ(LoadWith("StretchMode", "TimeStretch").stretch_mode, AudioStretchMode::TimeStretch);
  EXPECT_EQ(LoadWith("ExpansionMode", "Surround99").expansion_mode, AudioExpansionMode::Disabled);
  EXPECT_EQ(LoadWith("ExpansionMode", "Surround71").expansion_mode, AudioExpansionMode::Surround71);
}

} // namespace
