// The Konami boards' NCR53CF96 controllers on the real bus, DMA and interrupt controllers, with a
// stand-in board record that routes EXP1 to the controller under test.
#pragma once

#include "core/peripheral_fixture.h"

#include "core/arcade/arcade_chd_hard_disk.h"
#include "core/arcade/konami/ncr53cf96.h"

#include "core/board_hooks.h"
#include "core/interrupt_controller.h"
#include "core/system.h"

#include "core/arcade/drive_test_util.h"
#include "support/host_error_reports.h"
#include "support/temp_dir.h"

#include <csetjmp>
#include <initializer_list>
#include <vector>

namespace ScsiTest {

struct GQ
{
  using Controller = KonamiGQScsi;
  using Record = BoardHooks::KonamiGQ;
  static constexpr const char* NAME = "GQ";
  static constexpr u32 RESPONSE_SIZE = 512;
};

struct GV
{
  using Controller = KonamiGVScsi;
  using Record = BoardHooks::KonamiGV;
  static constexpr const char* NAME = "GV";
  static constexpr u32 RESPONSE_SIZE = 255;
};

// Register numbers.
inline constexpr u32 COUNT_LOW = 0, COUNT_MID = 1, FIFO = 2, COMMAND = 3, STATUS = 4, INTERRUPT = 5, SEQUENCE = 6,
                     FIFO_FLAGS = 7, CONFIG1 = 8, CLOCK = 9, CONFIG2 = 11, COUNT_HIGH = 14;
inline constexpr u32 EXP1 = 0x1F000000;

// Installs a board record whose SCSI members are the controller's.
template<typename Record, typename Controller>
void InstallBoard(Record& record)
{
  record = {};
  record.set_name = "testset";
  Controller::FillBoardHooks(&record);
  BoardHooks::Install(&record);
}

struct Result
{
  u8 interrupt = 0;
  u8 status = 0xFF;
  std::vector<u8> data;
};

template<typename Board>
class ControllerFixture : public PeripheralTest
{
protected:
  using C = typename Board::Controller;

  void SetUp() override
  {
    PeripheralTest::SetUp();
    InstallBoard<typename Board::Record, C>(m_record);
    C::Initialize();
    TestSupport::TakeHostErrorReports();
  }

  void TearDown() override
  {
    C::Shutdown();
    BoardHooks::RemoveAll();
    KonamiGQHDD::GetDisk().Close();
    System::SetCPUClockRatio(1, 1);
    PeripheralTest::TearDown();
  }

  static typename C::State& S() { return C::GetState(); }
  static u32 Get(u32 reg, u32 width = 1) { return C::ReadRegister(width, reg * 2); }
  static void Set(u32 reg, u32 value, u32 width = 1) { C::WriteRegister(width, reg * 2, value, 0x80010000); }
  static bool Line() { return (InterruptController::GetLineState() & (1u << 10)) != 0; }

  static void SetCount(u32 count)
  {
    Set(COUNT_LOW, count & 0xFF);
    Set(COUNT_MID, (count >> 8) & 0xFF);
    Set(COUNT_HIGH, (count >> 16) & 0xFF);
  }

  // Identify message, command block, select with ATN, and the selection delay.
  static void Select(std::initializer_list<u8> bytes)
  {
    for (const u8 b : bytes)
      Set(FIFO, b);
    Set(COMMAND, 0x42);
    TestSupport::RunCPUCycles(C::SelectionDelay());
  }
  static void SelectCDB(const std::vector<u8>& cdb)
  {
    Set(FIFO, 0x80);
    for (const u8 b : cdb)
      Set(FIFO, b);
    Set(COMMAND, 0x42);
    TestSupport::RunCPUCycles(C::SelectionDelay());
  }

  // DMA blocks of block_bytes until the transfer ends or max_bytes have moved.
  static std::vector<u8> ReadDMA(u32 max_bytes, u32 block_bytes = 128)
  {
    std::vector<u8> data;
    std::vector<u32> words(block_bytes / 4);
    while (S().dmaActive && data.size() < max_bytes)
    {
      C::LoadReadSector(words.data(), static_cast<u32>(words.size()));
      const u8* bytes = reinterpret_cast<const u8*>(words.data());
      data.insert(data.end(), bytes, bytes + block_bytes);
    }
    return data;
  }

  static void WriteDMA(const std::vector<u8>& data, u32 block_bytes = 128)
  {
    for (size_t offset = 0; offset < data.size() && S().dmaActive; offset += block_bytes)
    {
      std::vector<u32> words(block_bytes / 4, 0);
      std::memcpy(words.data(), data.data() + offset, std::min<size_t>(block_bytes, data.size() - offset));
      C::DMAWrite(words.data(), static_cast<u32>(words.size()));
    }
  }

  // Status and message bytes, then message accepted and the disconnect.
  static u8 FinishCommand()
  {
    Get(INTERRUPT);
    Set(COMMAND, 0x11);
    const u32 status = Get(FIFO);
    Get(FIFO);
    Get(INTERRUPT);
    Set(COMMAND, 0x12);
    TestSupport::RunCPUCycles(C::DisconnectDelay());
    Get(INTERRUPT);
    return static_cast<u8>(status);
  }

  // One command from selection to disconnect; data in is read with a transfer count of count.
  static Result Run(const std::vector<u8>& cdb, u32 count = 0, const std::vector<u8>& out = {})
  {
    Result r;
    SelectCDB(cdb);
    r.interrupt = static_cast<u8>(Get(INTERRUPT));
    if (S().phase == 1)
    {
      SetCount(count);
      Set(COMMAND, 0x90);
      r.data = ReadDMA(count + Board::RESPONSE_SIZE);
      r.data.resize(std::min<size_t>(r.data.size(), count));
      Get(INTERRUPT);
    }
    else if (S().phase == 2)
    {
      SetCount(static_cast<u32>(out.size()));
      Set(COMMAND, 0x90);
      WriteDMA(out);
      Get(INTERRUPT);
    }
    Set(COMMAND, 0x11);
    r.status = static_cast<u8>(Get(FIFO));
    Get(FIFO);
    Get(INTERRUPT);
    Set(COMMAND, 0x12);
    TestSupport::RunCPUCycles(C::DisconnectDelay());
    Get(INTERRUPT);
    return r;
  }

  // Runs one access through the expansion window; true when it left guest execution. No object
  // with a destructor lives in this frame across the jump.
  static bool AccessLeavesExecution(u32 reg)
  {
    if (setjmp(CPU::g_exit_jump_buffer) != 0)
      return true;
    Read(Bus::MemoryAccessSize::Byte, EXP1 + reg * 2);
    return false;
  }

  typename Board::Record m_record;
};

} // namespace ScsiTest
