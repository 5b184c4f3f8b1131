#pragma once

#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/arcade_boards.h"
#include "core/emu_folders.h"
#include "core/interrupt_controller.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

// A MEM(N) set of the profile with two erased small chips, and a P-DRIVE firmware image when given.
inline Arcade::Namco::System10MEMNContent MakeSystem10MemN(std::string_view profile, std::vector<u8> pdrive = {})
{
  Arcade::Namco::System10MEMNContent content;
  content.set_name = "cabinetset";
  content.profile = NamcoSystem10::FindMemNProfile(profile);
  for (int i = 0; i < 2; i++)
    content.nand_images.emplace_back(NamcoSystem10::NANDDevice::SMALL_IMAGE_SIZE, u8{0xFF});
  content.pdrive_program = std::move(pdrive);
  return content;
}

// The Mr. Driller 2 MEM(M) cartridge with an erased program flash.
inline Arcade::Namco::System10MEMMContent MakeSystem10MemM()
{
  Arcade::Namco::System10MEMMContent content;
  content.set_name = "mrdrilr2";
  content.profile_id = 1;
  content.program_flash.assign(NamcoSystem10::PROGRAM_FLASH_SIZE, 0xFF);
  content.mask_data.assign(0x2000000, 0x22);
  return content;
}

// A System 10 test with its own data folder; the board is shut down after each test.
class NamcoSystem10Fixture : public testing::Test
{
protected:
  void SetUp() override
  {
    InterruptController::Reset();
    m_saved_data_root = EmuFolders::DataRoot;
    EmuFolders::DataRoot = m_data.Path();
  }
  void TearDown() override
  {
    NamcoSystem10::SavePersistence();
    EmuFolders::DataRoot = m_saved_data_root;
  }

  TestSupport::TempDir m_data;
  std::string m_saved_data_root;
};
