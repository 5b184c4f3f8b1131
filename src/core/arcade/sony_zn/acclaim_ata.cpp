/*
 * Routes accesses in the EXP3 window to a single static ATA drive and to two 32-bit latches kept
 * beside it. ReadRegister and WriteRegister pick the data port, a latch or a task-file register by
 * offset, while the drive object does the transfers, commands and DMA. As long as the drive is not
 * initialized, reads give all ones and writes are dropped. The drive calls back through BEHAVIOUR
 * to clear the latches or close the disk, and the board's DMA reaches it through the hooks that
 * FillBoardHooks hands out.
 */
#include "core/arcade/sony_zn/acclaim_ata.h"
#include "core/arcade/ata_drive.h"

#include "core/board_hooks.h"

#include "common/state_wrapper.h"

namespace AcclaimATA {

namespace {

constexpr u32 EXPECTED_BLOCK_COUNT = 2113776;

// Offsets in the EXP3 window.
constexpr u32 LATCH0 = 0x1FFF18;
constexpr u32 LATCH_BYTES = 8;
constexpr u32 ALTERNATE_STATUS = 0x1FFF8C; // device control when written
constexpr u32 DATA_PORT = 0x1FFF90;
constexpr u32 ERROR_FEATURES = 0x1FFF92;
constexpr u32 SECTOR_COUNT = 0x1FFF94;
constexpr u32 SECTOR_NUMBER = 0x1FFF96;
constexpr u32 CYLINDER_LOW = 0x1FFF98;
constexpr u32 CYLINDER_HIGH = 0x1FFF9A;
constexpr u32 DRIVE_HEAD = 0x1FFF9C;
constexpr u32 STATUS_COMMAND = 0x1FFF9E;

// Declared ahead because BEHAVIOUR needs their addresses, while their bodies use s_state, which is
// itself built from BEHAVIOUR.
void ClearLatches();
void CloseAtExit();

constexpr ATA::Identity IDENTITY = {"AcclaimATA",
                                    "Judge Dredd",
                                    EXPECTED_BLOCK_COUNT,
                                    "cs1='0x1FBFFF80-8F' cs0='0x1FBFFF90-9F' irq='IRQ10'",
                                    "QUANTUM 2.1GB ATA HARD DISK",
                                    "DJERDDQ-AUTNMU0-00 1",
                                    ".1 0    "};
constexpr ATA::Behaviour BEHAVIOUR = {
  .on_soft_reset_release = ClearLatches, .clear_extras = ClearLatches, .close_at_exit = CloseAtExit};

struct Latches
{
  u32 values[2] = {};

  void DoState(StateWrapper& sw)
  {
    sw.Do(&values[0]);
    sw.Do(&values[1]);
  }
};

struct State
{
  ATA::Drive drive{IDENTITY, BEHAVIOUR};
  Latches latches;
};

State s_state;

void ClearLatches()
{
  s_state.latches = Latches();
}

bool IsValidSize(u32 size)
{
  return size == 1 || size == 2 || size == 4;
}

u32 ReadLatch(u32 size, u32 offset)
{
  // The caller has checked the range, so the index is 0 for the first four bytes and 1 for the
  // next four.
  const u32 latch = s_state.latches.values[(offset - LATCH0) / 4];
  const u32 byte = offset % 4;
  switch (size)
  {
    // A 32-bit read gives the latch only when aligned; at another byte offset it gives all ones.
    case 4: return (byte == 0) ? latch : 0xFFFFFFFFu;
    case 2: return (latch >> (8 * byte)) & 0xFFFFu;
    case 1: return (latch >> (8 * byte)) & 0xFFu;
    default: return 0xFFFFFFFFu;
  }
}

void WriteLatch(u32 size, u32 offset, u32 value)
{
  const u32 byte = offset % 4;
  // An access that would run past its 32-bit latch is dropped whole, such as 2 bytes at byte
  // offset 3.
  if (!IsValidSize(size) || byte + size > 4)
    return;

  u32& latch = s_state.latches.values[(offset - LATCH0) / 4];
  for (u32 i = 0; i < size; i++)
  {
    // Replaces just the addressed byte lanes: a 2-byte write of 0xABCD at byte offset 2 sets bits
    // 16-31 and keeps bits 0-15.
    const u32 shift = 8 * (byte + i);
    latch = (latch & ~(0xFFu << shift)) | (((value >> (8 * i)) & 0xFFu) << shift);
  }
  // The drive looks at its DMA request again after an accepted latch write.
  s_state.drive.UpdateDMARequest();
}

void CloseAtExit()
{
  s_state.drive.disk.Close();
}

} // namespace

bool Initialize(std::string_view chd_path, Error* error)
{
  return s_state.drive.Initialize(chd_path, error);
}

void Shutdown()
{
  s_state.drive.Shutdown();
}

void Reset()
{
  s_state.drive.Reset();
}

u32 ReadRegister(u32 size, u32 offset)
{
  ATA::Drive& drive = s_state.drive;
  if (!drive.initialized)
    return 0xFFFFFFFFu;
  // The data port first: sector transfers are nearly all of the drive's accesses.
  if (offset == DATA_PORT)
    return drive.ReadData(size);
  // Unsigned subtraction makes this a full range check: an offset below LATCH0 wraps to a huge
  // value and fails.
  if (offset - LATCH0 < LATCH_BYTES)
    return ReadLatch(size, offset);

  const ATA::Registers& regs = drive.regs;
  switch (offset)
  {
    // Alternate status reads the plain register, without the side effects of a status read.
    case ALTERNATE_STATUS: return ATA::WidenRegister(size, regs.status);
    case ERROR_FEATURES: return ATA::WidenRegister(size, regs.error);
    case SECTOR_COUNT: return ATA::WidenRegister(size, regs.sector_count);
    case SECTOR_NUMBER: return ATA::WidenRegister(size, regs.sector_number);
    case CYLINDER_LOW: return ATA::WidenRegister(size, regs.cylinder_low);
    case CYLINDER_HIGH: return ATA::WidenRegister(size, regs.cylinder_high);
    case DRIVE_HEAD: return ATA::WidenRegister(size, regs.drive_head);
    // An ATA status read also acknowledges the interrupt, so ReadStatus is not called for an
    // invalid size.
    case STATUS_COMMAND: return IsValidSize(size) ? ATA::WidenRegister(size, drive.ReadStatus()) : 0xFFFFFFFFu;
    default: return ATA::Unmapped(size);
  }
}

void WriteRegister(u32 size, u32 offset, u32 value)
{
  ATA::Drive& drive = s_state.drive;
  if (!drive.initialized)
    return;
  if (offset == DATA_PORT)
  {
    drive.WriteData(size, value);
    return;
  }
  if (offset - LATCH0 < LATCH_BYTES)
  {
    WriteLatch(size, offset, value);
    return;
  }

  ATA::Registers& regs = drive.regs;
  // The task-file registers are 8 bits wide; higher bits of the written value are ignored.
  const u8 byte = static_cast<u8>(value);
  switch (offset)
  {
    case ALTERNATE_STATUS:
      if (IsValidSize(size))
        drive.WriteDeviceControl(byte);
      break;
    case ERROR_FEATURES: regs.features = byte; break;
    case SECTOR_COUNT: regs.sector_count = byte; break;
    case SECTOR_NUMBER: regs.sector_number = byte; break;
    case CYLINDER_LOW: regs.cylinder_low = byte; break;
    case CYLINDER_HIGH: regs.cylinder_high = byte; break;
    case DRIVE_HEAD: regs.drive_head = byte; break;
    case STATUS_COMMAND: drive.WriteCommand(byte); break;
    default: break;
  }
}

void DMARead(u32* words, u32 word_count)
{
  s_state.drive.DMARead(words, word_count);
}

void DMAWrite(const u32* words, u32 word_count)
{
  s_state.drive.DMAWrite(words, word_count);
}

bool DoState(StateWrapper& sw)
{
  // The latches travel with the drive's state, and the callback puts the loaded values in place.
  return s_state.drive.DoState(sw, "AcclaimATA", s_state.latches,
                               [](const Latches& loaded) { s_state.latches = loaded; });
}

void FillBoardHooks(BoardHooks::ATADrives* hooks)
{
  // Passes the flag's address, so the holder sees later changes; s_state is static, so the pointer
  // stays valid.
  hooks->acclaim = {&s_state.drive.initialized, DMARead, DMAWrite};
}

} // namespace AcclaimATA
