#pragma once

#include "core/arcade_boards.h"
#include "core/emu_folders.h"
#include "core/interrupt_controller.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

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
