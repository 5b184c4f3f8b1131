// The ATA task file shared by the board hard-disk drives: registers, data-in and data-out bytes,
// commands, IDENTIFY, soft reset, the IRQ10 line and the DMA request of channel 5. Each drive
// keeps one at file scope and adds its own register map and extras around it.
#pragma once

#include "core/arcade/arcade_chd_hard_disk.h"

#include "common/state_wrapper.h"
#include "common/types.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

class Error;

namespace ATA {

inline constexpr u32 SECTOR_SIZE = ArcadeCHDHardDisk::SECTOR_SIZE;

namespace Status {
inline constexpr u8 BSY = 0x80;
inline constexpr u8 DRDY = 0x40;
inline constexpr u8 DSC = 0x10;
inline constexpr u8 DRQ = 0x08;
inline constexpr u8 ERR = 0x01;
inline constexpr u8 READY = DRDY | DSC;
inline constexpr u8 DATA = READY | DRQ;
inline constexpr u8 FAILED = READY | ERR;
inline constexpr u8 WAITING = BSY | DRDY | DSC;
} // namespace Status

namespace ErrorBits {
inline constexpr u8 ABRT = 0x04;
inline constexpr u8 IDNF = 0x10;
} // namespace ErrorBits

namespace DeviceControl {
inline constexpr u8 NIEN = 0x02;
inline constexpr u8 SRST = 0x04;
} // namespace DeviceControl

namespace DriveHead {
inline constexpr u8 LBA = 0x40;
}

enum TransferMode : u8
{
  MODE_IDLE = 0,
  MODE_IDENTIFY = 1,
  MODE_READ = 2,
  MODE_WRITE = 3,
};

// Everything of a drive that its save state carries, in the state's order.
struct Registers
{
  u8 error = 0x01;
  u8 features = 0x00;
  u8 sector_count = 0x01;
  u8 sector_number = 0x01;
  u8 cylinder_low = 0x00;
  u8 cylinder_high = 0x00;
  u8 drive_head = 0x00;
  u8 status = Status::READY;
  u8 device_control = 0x00;
  u8 multiple_count = 0;
  u8 transfer_mode = MODE_IDLE;
  std::array<u8, SECTOR_SIZE> buffer = {};
  u32 buffer_position = 0;
  u32 current_lba = 0;
  u32 sectors_remaining = 0;
  bool interrupt_pending = false;

  void DoState(StateWrapper& sw);
  // The load check: no transfer can run past the buffer.
  bool IsConsistent() const;
};

struct Identity
{
  const char* channel;      // log channel, also the start of the drive's log lines
  const char* game;         // named in the missing-path error and the block-count warning
  u32 expected_blocks;      // of the game's disk; another count is only a warning
  const char* ports;        // the end of the initialisation line: where the board shows the drive
  const char* model;        // ATA string order
  const char* serial;   // 20 bytes, stored as given at bytes 20-39
  const char* firmware; // 8 bytes, stored as given at bytes 46-53
};

// What differs between the drives beyond their identity.
struct Behaviour
{
  // Drive/head bit 6 clear selects CHS addressing.
  bool chs_addressing = false;
  // Reading the status acknowledges only while BSY is clear.
  bool status_ack_needs_ready = false;
  // Called before every command, and when SRST is released.
  void (*cancel_pending)() = nullptr;
  // Extra clearing when SRST is released.
  void (*on_soft_reset_release)() = nullptr;
  // Returns the drive's own registers to their defaults at initialisation, board reset and shutdown.
  void (*clear_extras)() = nullptr;
  // Delays the next sector of a read (status shows 0xD0 meanwhile); null loads it at once.
  void (*delay_next_sector)() = nullptr;
  // Closes the drive's disk at program exit, while the log still stands.
  void (*close_at_exit)() = nullptr;
};

class Drive
{
public:
  Drive(const Identity& identity, const Behaviour& behaviour) : m_identity(identity), m_behaviour(behaviour) {}

  Registers regs;
  ArcadeCHDHardDisk disk;
  std::string path;
  bool initialized = false;
  // IRQ10 also needs this (the Time Warner interrupt-control bit).
  bool irq_gate = true;

  // Opens the game's disk (a wrong block count is only a warning), then starts from the defaults.
  bool Initialize(std::string_view chd_path, Error* error);
  // Board reset: device control 0, register defaults, lines low; buffer and overlay kept.
  void Reset();
  // Back to defaults: disk closed with its overlay, buffer zeroed, lines low.
  void Shutdown();
  // Register defaults and zeroed transfer fields, buffer kept.
  void ResetTaskFile();
  // The common part of a drive's state section: registers, the drive's extras, then the overlay.
  // A load takes nothing unless the whole section is valid; `commit` takes the loaded extras.
  template<typename Extras, typename CommitExtras>
  bool DoState(StateWrapper& sw, const char* marker, const Extras& extras, CommitExtras&& commit);

  u8 ReadDataByte();
  void WriteDataByte(u8 value);
  // A 1, 2 or 4-byte data-port access; all ones for another size.
  u32 ReadData(u32 size);
  void WriteData(u32 size, u32 value);
  u8 ReadStatus();
  void WriteCommand(u8 command);
  void WriteDeviceControl(u8 value);
  void DMARead(u32* words, u32 word_count);
  void DMAWrite(const u32* words, u32 word_count);
  void LoadReadSector();

  void Acknowledge();
  void UpdateIRQ();
  void UpdateDMARequest();
  // The starting LBA of the registers; 0xFFFFFFFF for a CHS address outside the disk.
  u32 GetStartLBA() const;

private:
  // Data bytes that can move before the one that ends the current sector; 0 outside a transfer.
  u32 BytesBeforeSectorEnd(bool reading) const;
  // The byte-by-byte path of a data-port access that ends a sector or finds no transfer.
  u32 ReadDataBytes(u32 size);
  void WriteDataBytes(u32 size, u32 value);
  bool DoRegisterState(StateWrapper& sw, const char* marker, Registers* loaded);
  bool Commit(StateWrapper& sw, const Registers& loaded);
  void RaiseInterrupt(bool drop_dma_request);
  void Fail(u8 error);
  void Succeed();
  void FinishTransfer();
  void AdvanceLBA();
  void StoreWrittenSector();
  bool RangeOnDisk(u32 lba, u32 count) const;
  void BuildIdentify();
  void ExecuteCommand(u8 command);

  const Identity& m_identity;
  const Behaviour& m_behaviour;
  bool m_close_at_exit_registered = false;
};

template<typename Extras, typename CommitExtras>
bool Drive::DoState(StateWrapper& sw, const char* marker, const Extras& extras, CommitExtras&& commit)
{
  Registers loaded_regs = regs;
  Extras loaded = extras;
  if (!DoRegisterState(sw, marker, &loaded_regs))
    return false;
  loaded.DoState(sw);
  if (!Commit(sw, loaded_regs))
    return false;
  if (sw.IsReading())
    commit(loaded);
  return true;
}

// The data port is the drive's hot path: accesses inside a sector are plain copies.
ALWAYS_INLINE u32 Drive::BytesBeforeSectorEnd(bool reading) const
{
  const bool transfer = reading ? (regs.transfer_mode == MODE_IDENTIFY || regs.transfer_mode == MODE_READ) :
                                  regs.transfer_mode == MODE_WRITE;
  if (!(regs.status & Status::DRQ) || !transfer || regs.buffer_position >= SECTOR_SIZE)
    return 0;
  return SECTOR_SIZE - 1 - regs.buffer_position;
}

ALWAYS_INLINE u32 Drive::ReadData(u32 size)
{
  if ((size == 4 || size == 2) && size <= BytesBeforeSectorEnd(true))
  {
    const u8* bytes = &regs.buffer[regs.buffer_position];
    regs.buffer_position += size;
    if (size == 2)
      return static_cast<u32>(bytes[0]) | (static_cast<u32>(bytes[1]) << 8);
    u32 value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
  }
  return ReadDataBytes(size);
}

ALWAYS_INLINE void Drive::WriteData(u32 size, u32 value)
{
  if ((size == 4 || size == 2) && size <= BytesBeforeSectorEnd(false))
  {
    u8* bytes = &regs.buffer[regs.buffer_position];
    regs.buffer_position += size;
    bytes[0] = static_cast<u8>(value);
    bytes[1] = static_cast<u8>(value >> 8);
    if (size == 4)
    {
      bytes[2] = static_cast<u8>(value >> 16);
      bytes[3] = static_cast<u8>(value >> 24);
    }
    return;
  }
  WriteDataBytes(size, value);
}

// Value of a 1, 2 or 4-byte read of an 8-bit register; all ones for other sizes.
u32 WidenRegister(u32 size, u8 value);
// All ones of the access's width.
u32 Unmapped(u32 size);

} // namespace ATA
