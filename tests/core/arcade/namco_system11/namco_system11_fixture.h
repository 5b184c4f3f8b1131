// A System 11 board on the real bus with its own data folder; the board is shut down after each test.
#pragma once

#include "core/arcade/namco_system11/namco_system11_board.h"
#include "core/arcade_boards.h"
#include "core/emu_folders.h"
#include "core/peripheral_fixture.h"
#include "core/system.h"

#include "common/path.h"
#include "common/state_wrapper.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The attributes of a synthetic game.
struct NamcoSystem11Game
{
  std::string set_name = "s11set";
  NamcoSystem11::InputLayout layout = NamcoSystem11::InputLayout::Standard;
  bool c443 = false;
  bool gun_interface = false;
  bool family_bowl = false;
};

// No board is started here: a test passes MakeContent's result to NamcoSystem11::Initialize. A
// derived fixture that overrides SetUp or TearDown has to call these versions too.
class NamcoSystem11Fixture : public PeripheralTest
{
protected:
  using Game = NamcoSystem11Game;

  void SetUp() override
  {
    PeripheralTest::SetUp();
    m_saved_data_root = EmuFolders::DataRoot;
    // The data root is global, so from here on the paths built from it lead into this test's
    // temporary folder.
    EmuFolders::DataRoot = m_data.Path();
  }
  void TearDown() override
  {
    // Shutdown goes first, while the data root still points at the temporary folder, so that
    // whatever the board saves on its way out lands there.
    NamcoSystem11::Shutdown();
    EmuFolders::DataRoot = m_saved_data_root;
    // The clock ratio belongs to System, not to the board; left changed, it would carry over into
    // the next test.
    System::SetCPUClockRatio(1, 1);
    PeripheralTest::TearDown();
  }

  // Content of valid sizes; the first byte of every banked 1 MiB page is its page number, the C76
  // reset vector points at 0xC000.
  static NamcoSystem11::LoadedContent MakeContent(const Game& game = {})
  {
    NamcoSystem11::LoadedContent content;
    content.set_name = game.set_name;
    content.c443 = game.c443;
    content.input_layout = game.layout;
    content.gun_interface = game.gun_interface;
    content.family_bowl = game.family_bowl;
    content.program.assign(NamcoSystem11::PROGRAM_SIZE, 0);
    for (u32 i = 0; i < 16; i++)
      content.program[i] = static_cast<u8>(0xA0 + i);
    content.banked.assign(game.c443 ? NamcoSystem11::C443_BANKED_SIZE : NamcoSystem11::BANKED_SIZE, 0);
    // The shift counts whole 1 MiB pages: page 3 starts at 3 << 20 = 0x300000 and holds the byte
    // 3.
    for (u32 page = 0; page < content.banked.size() >> 20; page++)
      content.banked[page << 20] = static_cast<u8>(page);
    content.c76_internal.assign(NamcoSystem11::C76_INTERNAL_SIZE, 0);
    // High byte of the little-endian reset vector; the low byte at 0x3FFE stays 0, which gives
    // 0xC000.
    content.c76_internal[0x3FFF] = 0xC0;
    content.c76.assign(NamcoSystem11::C76_SIZE, 0);
    content.c352.assign(NamcoSystem11::C352_SIZE, 0);
    if (game.family_bowl)
      content.iomcu.assign(NamcoSystem11::IOMCU_SIZE, 0);
    content.valid = true;
    return content;
  }

  // The pointer is not checked, so this needs a board that Initialize has set up.
  static NamcoSystem11::BoardState& Board() { return *NamcoSystem11::GetBoard(); }

  // The board's state sections.
  static std::vector<u8> SaveState()
  {
    std::vector<u8> buffer(1 << 20);
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
    EXPECT_TRUE(NamcoSystem11::DoState(sw));
    // Cut to the length written, so that the result holds no unused tail of the 1 MiB buffer.
    buffer.resize(sw.GetPosition());
    return buffer;
  }
  static bool LoadState(std::vector<u8> bytes)
  {
    StateWrapper sw(bytes.data(), bytes.size(), StateWrapper::Mode::Read, 1);
    return NamcoSystem11::DoState(sw);
  }

  std::string EEPROMPath(const std::string& set_name = "s11set") const
  {
    return Path::Combine(Path::Combine(Path::Combine(m_data.Path(), "nvram"), set_name), "at28c16");
  }

  TestSupport::TempDir m_data;
  std::string m_saved_data_root;
};
