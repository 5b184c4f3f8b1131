// The cheat document reader and format over arbitrary bytes: every rejection carries a message, and a
// failed parse leaves the output list as it was.
#include "core/cheats/mame_cheats_file.h"

#include "common/error.h"

#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<MAMECheats::PackageEntry> list(1);
  list[0].desc = "kept";
  Error error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!MAMECheats::ParseXML("fuzz.xml", text, &list, &error) &&
      (error.GetDescription().empty() || list.size() != 1 || list[0].desc != "kept"))
  {
    __builtin_trap();
  }
  return 0;
}
