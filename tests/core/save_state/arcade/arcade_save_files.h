// Arcade save files for tests: a metadata record and a file holding it with a few bytes of state.
#pragma once

#include "core/arcade_save_state.h"
#include "core/save_state.h"

#include "common/error.h"
#include "common/file_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ArcadeTest {

// Why a load over changed persistent memories is refused.
inline constexpr const char* NVRAM_MESSAGE =
  "This save state was created with different NVRAM data. Cabinet settings or bookkeeping may have changed since it "
  "was saved, including through the test menu. Loading has been blocked to preserve your current data.";

inline ArcadeSaveState::Metadata MakeSaveMetadata(std::string_view serial, s32 slot, s64 timestamp,
                                                  std::string_view name = {})
{
  ArcadeSaveState::Metadata md;
  md.handler_id = "taito_gnet";
  md.handler_state_version = 1;
  md.serial = serial;
  md.title = "Title";
  md.content_title = serial;
  md.timestamp = timestamp;
  md.slot = slot;
  md.name = name;
  md.save_id[0] = 0x5a;
  md.nvram.push_back({"at28c16", 2048, {1, 2, 3}});
  md.cpu_execution_mode = 2;
  return md;
}

inline std::vector<u8> SerializeSaveMetadata(const ArcadeSaveState::Metadata& md)
{
  std::vector<u8> block;
  Error error;
  EXPECT_TRUE(ArcadeSaveState::SerializeMetadata(md, &block, &error)) << error.GetDescription();
  return block;
}

// The buffer written as a state file, uncompressed, with 16 bytes of state data.
inline void WriteStateBufferFile(const std::string& path, SaveStateBuffer& buffer)
{
  buffer.state_data.resize(16);
  std::memset(buffer.state_data.data(), 0x11, 16);
  buffer.state_size = 16;
  std::FILE* fp = FileSystem::OpenCFile(path.c_str(), "wb", nullptr);
  ASSERT_NE(fp, nullptr);
  Error error;
  EXPECT_TRUE(System::WriteSaveStateBufferToFile(buffer, fp, &error, SaveStateCompressionMode::Uncompressed))
    << error.GetDescription();
  std::fclose(fp);
}

// Header, metadata block and 16 bytes of state data, uncompressed.
inline void WriteSaveFile(const std::string& path, const ArcadeSaveState::Metadata& md)
{
  SaveStateBuffer buffer;
  buffer.arcade = true;
  buffer.arcade_metadata = SerializeSaveMetadata(md);
  WriteStateBufferFile(path, buffer);
}

} // namespace ArcadeTest
