// Writes small zip and 7z archives for the ROM loader tests.
#pragma once

#include "common/types.h"

#include <optional>
#include <string>
#include <vector>

namespace ArcadeTest {

struct Member
{
  std::string name;
  std::vector<u8> data;
  std::optional<u32> stored_crc = std::nullopt; // zip only: written as is, whatever the data
};

bool WriteZip(const std::string& path, const std::vector<Member>& members);
// One solid block with LZMA, as libarchive writes 7z archives.
bool Write7z(const std::string& path, const std::vector<Member>& members);

std::vector<u8> Bytes(size_t count, u8 seed);

} // namespace ArcadeTest
