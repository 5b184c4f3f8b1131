// The MGEXIO test firmware (tests/core/arcade/guest/ns10_mgexio.s) as a game lays it into the
// board's battery-backed RAM: the program, its register script and its mode byte.
#pragma once

#include "support/test_paths.h"

#include "common/types.h"

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace TestSupport {

struct MGEXIOFirmware
{
  static constexpr u32 BACKUP_SIZE = 0x8000;
  static constexpr u32 SCRIPT = 0x7E00;
  static constexpr u32 MODE = 0x7FF0;
  static constexpr u32 COUNTS = 0x10000; // a 32-bit interrupt count per vector, big-endian
  static constexpr u8 SLEEP = 0;
  static constexpr u8 PORT_LOOP = 1;

  // Register writes the firmware makes before it enables interrupts: (address, value).
  using Script = std::vector<std::pair<u32, u8>>;

  // Empty when the program is missing.
  static std::vector<u8> Image(const Script& script, u8 mode)
  {
    std::ifstream file(GuestProgramPath("ns10_mgexio.bin"), std::ios::binary);
    std::vector<u8> image(std::istreambuf_iterator<char>(file), {});
    if (image.empty())
      return image;
    image.resize(BACKUP_SIZE, 0);
    u32 at = SCRIPT;
    const auto put32 = [&](u32 value) {
      for (u32 i = 0; i < 4; i++)
        image[at++] = static_cast<u8>(value >> (24 - 8 * i));
    };
    for (const auto& [address, value] : script)
    {
      put32(address);
      put32(value);
    }
    put32(0);
    image[MODE] = mode;
    return image;
  }
};

} // namespace TestSupport
