// SYSTEM.CNF contents, executable names and licence sectors of a disc.
#include "core/cdrom/disc_identification.h"

#include <cstdint>
#include <span>
#include <string_view>

// One input serves as SYSTEM.CNF text, as the bytes to hash and as licence text; no result is
// checked, so only a crash fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  System::ParseSystemCNF(text);
  const std::string executable = System::GetExecutableNameFromSystemCNF(text);
  System::GetRegionForExecutableName(executable);
  // The name parsed from the text goes into the hash, and both into the game ID.
  const u64 hash = System::CalculateDiscHash(executable, std::span<const u8>(data, size), {}, static_cast<u32>(size));
  System::GetGameIdFromExecutable(executable, hash);
  System::GetRegionForLicenseText(std::span<const u8>(data, size));
  return 0;
}
