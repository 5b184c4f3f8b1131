// A GV board record installed as the active board, with its persistence folder in a temporary folder.
#pragma once

#include "core/arcade/konami/konami_gv.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/types.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KonamiGVTest {

// A file that is missing or can't be read gives an empty vector, the same as an empty file.
inline std::vector<u8> ReadFile(const std::string& path)
{
  const std::optional<HeapByteArray> data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  return data ? std::vector<u8>(data->begin(), data->end()) : std::vector<u8>();
}

// Makes the parent folders first, so a test can place a file before any board exists. The path
// needs a '/' in it. A failed write marks the test as failed but returns to the caller, which
// carries on.
inline void WriteFile(const std::string& path, const std::vector<u8>& data)
{
  FileSystem::CreateDirectory(std::string(path.substr(0, path.rfind('/'))).c_str(), true, nullptr);
  ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), data.data(), data.size(), nullptr));
}

class BoardFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Dev);
    // CPU state and timing events are global, so cycles and events of an earlier test would
    // otherwise carry over.
    CPU::g_state = {};
    TimingEvents::Reset();
  }
  void TearDown() override
  {
    Konami::g_gv_board.reset();
    Log::SetLogLevel(m_level);
  }

  // A fresh active board for the set; its files go to <temp>/nvram/<set>.
  Konami::GVBoardState& MakeBoard(const std::string& set, const std::string& profile)
  {
    // Ends the previous board, so a reference from an earlier call is no longer valid. Its files
    // stay, as the temporary folder lives as long as the fixture.
    Konami::g_gv_board.reset();
    Konami::GVBoardState& board = Konami::g_gv_board.emplace();
    board.canonicalSet = set;
    board.hardwareProfile = profile;
    board.persistenceDirectory = m_dir.File("nvram/" + set);
    board.dispatchActive = true;
    return board;
  }

  // Needs an earlier MakeBoard, as does FilePath, since neither checks that a board is there.
  static Konami::GVBoardState& Board() { return *Konami::g_gv_board; }
  static std::string FilePath(const std::string& name) { return Board().persistenceDirectory + "/" + name; }

  TestSupport::TempDir m_dir;

private:
  LOGLEVEL m_level = LOGLEVEL::None;
};

} // namespace KonamiGVTest
