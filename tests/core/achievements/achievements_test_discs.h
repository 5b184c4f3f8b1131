// Console discs for the achievements tests: a PS-X EXE of given length and size field, and a disc made
// by xorriso whose SYSTEM.CNF boots it, as a one-track cue sheet of Mode 2 sectors.
#pragma once

#include "support/cd_mode2_sectors.h"
#include "support/temp_dir.h"
#include "support/zn_media.h"

#include "common/types.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace AchievementsTest {

inline std::vector<u8> MakeExe(size_t length, u32 size_field)
{
  std::vector<u8> data(length);
  for (size_t i = 0; i < length; i++)
    data[i] = static_cast<u8>(i * 13 + 5);
  if (length >= 8)
    std::memcpy(data.data(), "PS-X EXE", 8);
  if (length >= 0x20)
    std::memcpy(data.data() + 0x1C, &size_field, 4);
  return data;
}

// The ISO 9660 file system whose SYSTEM.CNF boots `exe`, in 2048-byte sectors.
inline std::vector<u8> MakeDiscFiles(TestSupport::TempDir& dir, const std::string& name, const std::vector<u8>& exe)
{
  const std::string cnf = "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n";
  const std::vector<TestSupport::NamedFile> files = {
    {"SYSTEM.CNF", std::vector<u8>(cnf.begin(), cnf.end())},
    {"SLUS_123.45", exe},
  };
  std::vector<u8> iso = TestSupport::MakeISO9660(dir.File(name + "_files"), files, "TESTDISC");
  EXPECT_FALSE(iso.empty());
  return iso;
}

inline std::string MakeDisc(TestSupport::TempDir& dir, const std::string& name, const std::vector<u8>& exe)
{
  const std::vector<u8> iso = MakeDiscFiles(dir, name, exe);
  TestSupport::WriteBytes(dir.File(name + ".bin"), TestSupport::WrapMode2Form1(iso));
  const std::string cue = fmt::format("FILE \"{}.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n", name);
  const std::string cue_path = dir.File(name + ".cue");
  TestSupport::WriteBytes(cue_path, std::vector<u8>(cue.begin(), cue.end()));
  return cue_path;
}

} // namespace AchievementsTest
