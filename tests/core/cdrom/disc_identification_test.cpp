/*
 * Checks how a disc is recognised from its configuration text, its executable and its licence
 * text. The rules are tested apart but build on each other: the configuration text gives an
 * executable name, and that name then leads to a game ID, a region or part of the disc hash. Where
 * a rule has many inputs, the test walks a local table and prints the failing input, so a new case
 * is usually one more row. No disc image is opened.
 */
#include "core/cdrom/disc_identification.h"
#include "core/settings.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(DiscIdentification, ExecutableNameFromSystemCNF)
{
  struct Case
  {
    // Nullopt stands for a disc without configuration text, which gives the same default name as a
    // text with no boot key.
    std::optional<std::string_view> cnf;
    std::string_view expected;
  };
  const Case cases[] = {
    {std::nullopt, "PSX.EXE"},
    {"BOOT = cdrom:\\SLUS_005.94;1\r\nTCB = 4\r\n", "SLUS_005.94"},
    {"\tboot\t=\tcdrom:\\\\/SCES_123.45;1", "SCES_123.45"},          // any case, separators stripped
    {"TCB=4\nEVENT=10\n", "PSX.EXE"},                                 // no boot key
    {"BOOT=cdrom:X.EXE=a;1\n", "X.EXE=a"},                            // later '=' belong to the value
    {"\n\r\n  \nBOOT=cdrom:\\A.EXE\n", "A.EXE"},                      // blank lines do nothing
    {"=cdrom:\\LOST\nBOOT=cdrom:\\B.EXE", "PSX.EXE"},                 // a keyless value swallows the next line
    {"BOOT=cdrom0:\\X.EXE", "cdrom0:\\X.EXE"},                        // unknown device prefix kept
    {"BOOT=cdrom", "cdrom"},                                          // too short for the prefix
  };
  for (const Case& c : cases)
    EXPECT_EQ(System::GetExecutableNameFromSystemCNF(c.cnf), c.expected) << (c.cnf ? *c.cnf : "<none>");
}

TEST(DiscIdentification, UnknownDevicePrefixIsLogged)
{
  // The recorder must exist before the call, since it is asked afterwards what was logged
  // meanwhile.
  TestSupport::LogRecorder log;
  System::GetExecutableNameFromSystemCNF("BOOT=cdrom0:\\X.EXE");
  EXPECT_TRUE(log.Contains("Unknown prefix in executable path: 'cdrom0:\\X.EXE'"));
}

TEST(DiscIdentification, GameIdFromTheExecutableName)
{
  struct Case
  {
    std::string_view name;
    u64 hash;
    std::string_view expected;
  };
  // The hash serves when the name yields no serial, printed in upper-case hex without leading
  // zeros: 0x0123456789ABCDEF becomes HASH-123456789ABCDEF. Otherwise folders and the dot are
  // dropped and letters raised, so DIR\SUB\scus_944.26 gives SCUS-94426.
  const Case cases[] = {
    {"SLUS_005.94", 0, "SLUS-00594"},
    {"slps_012.34", 0, "SLPS-01234"},
    {"DIR\\SUB\\scus_944.26", 0, "SCUS-94426"},
    {"PSX.EXE", 0x0123456789ABCDEFull, "HASH-123456789ABCDEF"},
    {"...", 0xFFull, "HASH-FF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(System::GetGameIdFromExecutable(c.name, c.hash), c.expected) << c.name;
}

TEST(DiscIdentification, DiscHashCoversEachPartInOrder)
{
  const std::vector<u8> exe = {1, 2, 3};
  const std::vector<u8> pvd(2048, 0x20);
  const u64 hash = System::CalculateDiscHash("SLUS_005.94", exe, pvd, 1000);
  EXPECT_EQ(hash, System::CalculateDiscHash("SLUS_005.94", exe, pvd, 1000));
  EXPECT_NE(hash, System::CalculateDiscHash("SLUS_005.94", exe, pvd, 1001));
  EXPECT_NE(hash, System::CalculateDiscHash("SLUS_005.9", std::vector<u8>{4, 1, 2, 3}, pvd, 1000));
}

TEST(DiscIdentification, RegionFromLicenceTextOrExecutablePrefix)
{
  struct LicenceCase
  {
    std::string_view text;
    std::optional<DiscRegion> expected;
  };
  // A region name that breaks off does not count: the text ending in "Euro pe" gives PAL, the one
  // ending in "Euro" gives no region.
  const LicenceCase licences[] = {
    {"          Licensed  by          Sony Computer Entertainment Amer  ica \x00 trailing", DiscRegion::NTSC_U},
    {"          Licensed  by          Sony Computer Entertainment Inc.", DiscRegion::NTSC_J},
    {"          Licensed  by          Sony Computer Entertainment Euro pe", DiscRegion::PAL},
    {"          Licensed  by          Sony Computer Entertainment Euro", std::nullopt},
    {"", std::nullopt},
  };
  for (const LicenceCase& c : licences)
  {
    const std::span<const u8> bytes(reinterpret_cast<const u8*>(c.text.data()), c.text.size());
    EXPECT_EQ(System::GetRegionForLicenseText(bytes), c.expected) << c.text;
  }

  struct PrefixCase
  {
    std::string_view name;
    DiscRegion expected;
  };
  // Four letters decide, in either case and after any folders, so slps_000.01 is NTSC_J and
  // DIR\SLUS_1 is NTSC_U. SLU is one letter short and falls to Other.
  const PrefixCase prefixes[] = {
    {"SCES_000.01", DiscRegion::PAL},   {"sced_000.01", DiscRegion::PAL},   {"SLES_000.01", DiscRegion::PAL},
    {"SLED_000.01", DiscRegion::PAL},   {"SCPS_000.01", DiscRegion::NTSC_J}, {"slps_000.01", DiscRegion::NTSC_J},
    {"SLPM_000.01", DiscRegion::NTSC_J}, {"SCZS_000.01", DiscRegion::NTSC_J}, {"PAPX_000.01", DiscRegion::NTSC_J},
    {"SCUS_000.01", DiscRegion::NTSC_U}, {"SLUS_005.94", DiscRegion::NTSC_U}, {"DIR\\SLUS_1", DiscRegion::NTSC_U},
    {"PSX.EXE", DiscRegion::Other},     {"", DiscRegion::Other},            {"SLU", DiscRegion::Other},
  };
  for (const PrefixCase& c : prefixes)
    EXPECT_EQ(System::GetRegionForExecutableName(c.name), c.expected) << c.name;
}

TEST(DiscIdentification, RegionNames)
{
  EXPECT_STREQ(Settings::GetConsoleRegionName(ConsoleRegion::NTSC_U), "NTSC-U");
  EXPECT_STREQ(Settings::GetDiscRegionName(DiscRegion::NonPS1), "Non-PS1");
  EXPECT_STREQ(Settings::GetDiscRegionName(DiscRegion::Other), "Other");
}

} // namespace
