// A System 12 board on the real bus with its own data folder; the board is shut down after each test.
#pragma once

#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade_boards.h"
#include "core/arcade_output.h"
#include "core/emu_folders.h"
#include "core/peripheral_fixture.h"

#include "common/file_system.h"
#include "common/path.h"

#include "support/temp_dir.h"

#include <string>
#include <vector>

// The strings of a synthetic set.
struct NamcoSystem12Game
{
  std::string set_name = "s12set";
  std::string machine_config = "coh700";
  std::string state_class = {};
  std::string input_profile = {};
  bool alternate_bank = false;
  bool board_config_feed = false;
};

// Boot builds content with MakeContent and hands it to NamcoSystem12::Initialize. A test calls it
// itself, since SetUp prepares only the base fixture and the data folder.
class NamcoSystem12Fixture : public PeripheralTest
{
protected:
  using Game = NamcoSystem12Game;

  void SetUp() override
  {
    // The base fixture comes up first and goes down last. The data root is redirected before a
    // test can boot, so board files go to the temporary folder.
    PeripheralTest::SetUp();
    m_saved_data_root = EmuFolders::DataRoot;
    EmuFolders::DataRoot = m_data.Path();
  }
  void TearDown() override
  {
    // The shutdowns run while the data root still points at the temporary folder, so whatever they
    // save lands there and not in the real one.
    NamcoSystem12::Shutdown();
    Arcade::Output::Shutdown();
    EmuFolders::DataRoot = m_saved_data_root;
    PeripheralTest::TearDown();
  }

  // Content of valid sizes; program ROM byte i is (i * 7) & 0xFF, banked ROM byte i is i >> 12.
  static NamcoSystem12::LoadedContent MakeContent(const Game& game = {}, u32 banked_size = 0x400000)
  {
    NamcoSystem12::LoadedContent content;
    content.set_name = game.set_name;
    content.machine_config = game.machine_config;
    content.state_class = game.state_class;
    content.input_profile = game.input_profile;
    content.alternate_bank = game.alternate_bank;
    content.board_config_feed = game.board_config_feed;
    content.program_rom.resize(NamcoSystem12::PROGRAM_ROM_SIZE);
    for (u32 i = 0; i < content.program_rom.size(); i++)
      content.program_rom[i] = static_cast<u8>(i * 7);
    content.banked_rom.resize(banked_size);
    // Each byte names its 4 KiB page, so a read shows which page was mapped: offset 0x3000 holds
    // 3. The values repeat every 1 MiB, as 0x100000 >> 12 is 0x100 and is cut to 0.
    for (u32 i = 0; i < content.banked_rom.size(); i++)
      content.banked_rom[i] = static_cast<u8>(i >> 12);
    content.sub_rom.assign(NamcoSystem12::SUB_ROM_SIZE, 0);
    content.c352_rom.assign(NamcoSystem12::C352_ROM_SIZE, 0);
    return content;
  }

  static bool Boot(const Game& game = {}, Error* error = nullptr)
  {
    return NamcoSystem12::Initialize(MakeContent(game), error);
  }
  // Valid only after a successful Boot, because the pointer is dereferenced unchecked.
  static NamcoSystem12::BoardState& Board() { return *NamcoSystem12::GetBoard(); }

  std::string EEPROMPath(const std::string& set_name = "s12set") const
  {
    return Path::Combine(Path::Combine(Path::Combine(m_data.Path(), "nvram"), set_name), "at28c16");
  }

  // A file that cannot be read and an empty file both give an empty vector.
  static std::vector<u8> ReadFile(const std::string& path)
  {
    std::optional<HeapByteArray> data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
    return data ? std::vector<u8>(data->data(), data->data() + data->size()) : std::vector<u8>();
  }
  static void WriteFile(const std::string& path, const std::vector<u8>& data)
  {
    // Creates the parent folders first, so a test can place an EEPROM file before the first boot.
    ASSERT_TRUE(FileSystem::CreateDirectory(std::string(Path::GetDirectory(path)).c_str(), true, nullptr));
    ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), data.data(), data.size(), nullptr));
  }

  TestSupport::TempDir m_data;
  std::string m_saved_data_root;
};
