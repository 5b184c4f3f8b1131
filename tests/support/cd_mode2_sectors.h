// 2048-byte ISO sectors wrapped into Mode 2 Form 1 raw sectors, the way console discs store them.
#pragma once

#include "util/cd_sector.h"

#include "common/types.h"

#include <cstring>
#include <vector>

namespace TestSupport {

inline std::vector<u8> WrapMode2Form1(const std::vector<u8>& iso)
{
  const u32 count = static_cast<u32>(iso.size() / 2048);
  std::vector<u8> raw(static_cast<size_t>(count) * 2352);
  for (u32 i = 0; i < count; i++)
  {
    u8* sector = &raw[static_cast<size_t>(i) * 2352];
    sector[18] = sector[22] = CDSector::SUBMODE_DATA;
    std::memcpy(sector + 24, &iso[static_cast<size_t>(i) * 2048], 2048);
    CDSector::BuildMode2FormSector(sector, 150 + i);
  }
  return raw;
}

} // namespace TestSupport
