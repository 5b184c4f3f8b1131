// One raw NAND chip of a MEM(N) cartridge: 528-byte pages (512 data and 16 spare bytes), 32 pages
// to an erase block, driven by command, address and data cycles.
#pragma once

#include "common/types.h"

#include <array>
#include <vector>

class Error;
class StateWrapper;

namespace NamcoSystem10 {

class NANDDevice
{
public:
  static constexpr u32 PAGE_SIZE = 528;
  static constexpr u32 PAGES_PER_BLOCK = 32;
  static constexpr u32 BLOCK_SIZE = PAGE_SIZE * PAGES_PER_BLOCK;
  static constexpr u32 SMALL_IMAGE_SIZE = 0x1080000; // 1024 blocks
  static constexpr u32 LARGE_IMAGE_SIZE = 0x2100000; // 2048 blocks

  // Takes the image; a size of neither chip leaves the device as it was.
  bool LoadImage(std::vector<u8> new_image, Error* error);

  void WriteCommand(u8 command);
  void WriteAddress(u8 value); // column cycle
  void WriteRowLow(u8 value);
  void WriteRowHigh(u8 value);
  void WriteData(u8 value);
  u8 ReadData();

  // The command state; the image, the geometry and the dirty flag stay.
  void ResetState();
  bool DoState(StateWrapper& sw);

  const std::vector<u8>& GetImage() const { return image; }
  bool IsDirty() const { return dirty; }
  void ClearDirty() { dirty = false; }

  // Fields in save order after the image.
  std::vector<u8> image;
  u8 mode = 0; // 0 idle, 1 read data, 2 read identifier, 3 read status
  u8 read_pointer = 0;
  u16 column = 0;
  u32 page = 0;
  u32 id_index = 0;
  bool id_address_ok = false;
  u8 pending = 0; // 0 none, 1 program, 2 erase
  std::array<u8, PAGE_SIZE> page_buffer = {};
  u16 block_count = 0;
  u8 device_code = 0xFF;
  u8 row_high_mask = 0;
  bool dirty = false;

private:
  bool IsPageUsable() const;
  void ConfirmProgram();
  void ConfirmErase();
};

} // namespace NamcoSystem10
