// A System 12 board for the benchmarks: the bus allocated with 2 MiB of RAM and the board's files
// in a temporary data folder while the object lives; Boot starts the board from a content record.
// Failures skip the benchmark with their error.
#pragma once

#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade_boards.h"
#include "core/bus.h"
#include "core/emu_folders.h"

#include "common/error.h"
#include "common/log.h"

#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <string>

namespace Bench {

class NamcoSystem12Board
{
public:
  explicit NamcoSystem12Board(benchmark::State& state) : m_state(state)
  {
    Log::SetLogLevel(LOGLEVEL::Error);
    Error error;
    m_bus_ready = Bus::AllocateMemory(false, &error) && Bus::SetRAMSize(Bus::RAM_2MB_SIZE);
    if (!m_bus_ready)
      state.SkipWithError(error.GetDescription().c_str());
    m_saved_root = EmuFolders::DataRoot;
    EmuFolders::DataRoot = m_data.Path();
  }
  NamcoSystem12Board(const NamcoSystem12Board&) = delete;
  NamcoSystem12Board& operator=(const NamcoSystem12Board&) = delete;
  ~NamcoSystem12Board()
  {
    NamcoSystem12::Shutdown();
    EmuFolders::DataRoot = m_saved_root;
    Bus::Shutdown();
    Bus::ReleaseMemory();
  }

  bool Boot(NamcoSystem12::LoadedContent content)
  {
    if (!m_bus_ready)
      return false;
    Error error;
    if (NamcoSystem12::Initialize(std::move(content), &error))
      return true;
    m_state.SkipWithError(error.GetDescription().c_str());
    return false;
  }

  const TestSupport::TempDir& Data() const { return m_data; }

private:
  benchmark::State& m_state;
  TestSupport::TempDir m_data;
  std::string m_saved_root;
  bool m_bus_ready = false;
};

} // namespace Bench
