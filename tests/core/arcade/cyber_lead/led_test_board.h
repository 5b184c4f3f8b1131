// The LED board tests' fixtures: the assembled test firmware as a flash image, and a running board.
#pragma once

#include "core/arcade/cyber_lead/led_board.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace CyberLeadTest {

// The guest program padded with 0xFF to the flash's size.
inline std::vector<u8> FirmwareImage(const char* name = "cyber_lead_led_pattern")
{
  const std::string path = std::string(VORLAX_GUEST_DIR) + "/" + name + ".bin";
  std::vector<u8> image(CyberLead::LED_FLASH_SIZE, 0xFF);
  const std::optional<HeapByteArray> program = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  EXPECT_TRUE(program.has_value()) << path;
  if (program)
    std::copy_n(program->begin(), std::min<size_t>(program->size(), image.size()), image.begin());
  return image;
}

// A present board started from `image`.
inline std::unique_ptr<CyberLead::LEDBoard> StartBoard(const std::vector<u8>& image)
{
  auto board = std::make_unique<CyberLead::LEDBoard>();
  std::copy(image.begin(), image.end(), board->flash.begin());
  board->present = true;
  CyberLead::ResetLEDCPU(board.get());
  return board;
}

// The JVS LED block command: id, 64 data bytes and 3 more, then their sum and XOR check (the check
// spoiled when asked).
inline std::vector<u8> BlockCommand(u8 id, bool bad_check = false)
{
  std::vector<u8> block = {0x71, 0x05, id};
  for (u32 i = 0; i < 67; i++)
    block.push_back(static_cast<u8>(i * 7 + id));
  u8 sum = 0, check = 0;
  for (size_t i = 2; i < block.size(); i++)
  {
    sum += block[i];
    check ^= block[i];
  }
  block.push_back(sum);
  block.push_back(static_cast<u8>(check ^ (bad_check ? 1 : 0)));
  return block;
}

inline u16 Word(const CyberLead::LEDBoard& board, u32 address)
{
  const u32 offset = address - 0xC000;
  return static_cast<u16>((board.work_ram[offset] << 8) | board.work_ram[offset + 1]);
}

} // namespace CyberLeadTest
