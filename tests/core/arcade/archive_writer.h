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
// One solid block, as libarchive writes 7z archives; "lzma1" also compresses the header, "store" leaves it plain.
bool Write7z(const std::string& path, const std::vector<Member>& members, const char* compression = "lzma1");

std::vector<u8> Bytes(size_t count, u8 seed);

} // namespace ArcadeTest
