/*
 * Puts a shared ATA drive behind a board's register window and adds what the board has around it:
 * an interrupt gate, a small indexed register file and a short wait between the sectors of a read.
 * ReadRegister and WriteRegister hand data port accesses to the drive at full width and split all
 * others into bytes. The drive calls back through BEHAVIOUR to start or cancel the wait, and the
 * timing event then loads the next sector. Everything lives in s_state, so the drive, the bridge
 * and the event must be kept in step.
 */
#include "core/arcade/sony_zn/time_warner_ata.h"
#include "core/arcade/ata_drive.h"

#include "core/board_hooks.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <array>
#include <memory>

namespace TimeWarnerATA {

namespace {

constexpr u32 EXPECTED_BLOCK_COUNT = 2112768;

// Offsets in the EXP1 window: the bridge block, its 32-bit data mirror and interrupt control.
constexpr u32 BRIDGE_BLOCK = 0x7E4000;
constexpr u32 DATA_BLOCK = 0x7F4000;
constexpr u32 BLOCK_SIZE = 0x1000;
constexpr u32 DATA_PORT = 0x7E41F0;
constexpr u32 DATA_PORT_32 = 0x7F41F0;
constexpr u32 ERROR_FEATURES = 0x7E41F1;
constexpr u32 SECTOR_COUNT = 0x7E41F2;
constexpr u32 SECTOR_NUMBER = 0x7E41F3;
constexpr u32 CYLINDER_LOW = 0x7E41F4;
constexpr u32 CYLINDER_HIGH = 0x7E41F5;
constexpr u32 DRIVE_HEAD = 0x7E41F6;
constexpr u32 STATUS_COMMAND = 0x7E41F7;
constexpr u32 ALTERNATE_STATUS = 0x7E43F6; // device control when written
constexpr u32 INTERRUPT_CONTROL = 0x7E8000;
constexpr u32 INTERRUPT_CONTROL_BYTES = 4;
// Bridge registers 0-3 sit in the first byte of four 4-byte slots, seen twice.
constexpr u32 BRIDGE_REGISTERS = 0x30;
// Cleared from an offset before decoding, so 0x30-0x3F and 0xB0-0xBF reach the same registers.
constexpr u32 BRIDGE_MIRROR = 0x80;
constexpr u32 BRIDGE_FILE_SIZE = 16;

// 400 ns between the sectors of a read.
constexpr u64 NEXT_SECTOR_DELAY_NS = 400;

// Declared ahead because BEHAVIOUR below takes their addresses.
void CancelNextSector();
void DelayNextSector();
void ClearBridge();
void CloseAtExit();

constexpr ATA::Identity IDENTITY = {
  "TimeWarnerATA",
  "Primal Rage II",
  EXPECTED_BLOCK_COUNT,
  "bridge='0x1F7E4000' irqctrl='0x1F7E8000' data32='0x1F7F4000' irq='IRQ10 gate bit0'",
  "QUANTUM FIREBALL1080A",
  "                    ",
  "        "};
constexpr ATA::Behaviour BEHAVIOUR = {.chs_addressing = true,
                                      .status_ack_needs_ready = true,
                                      .cancel_pending = CancelNextSector,
                                      .clear_extras = ClearBridge,
                                      .delay_next_sector = DelayNextSector,
                                      .close_at_exit = CloseAtExit};

// Plain values only, so that ClearBridge can reset it by assignment and a loaded copy can replace
// it whole.
struct Bridge
{
  u16 interrupt_control = 0;
  u8 latch = 0;
  u8 index = 0;
  std::array<u8, BRIDGE_FILE_SIZE> file = {};
  bool next_sector_pending = false;
  bool next_sector_event_active = false; // in save states only

  // The order of these calls is the layout of the saved data; reordering them makes existing
  // states load wrongly.
  void DoState(StateWrapper& sw)
  {
    sw.Do(&interrupt_control);
    sw.Do(&latch);
    sw.Do(&index);
    sw.DoBytes(file.data(), file.size());
    sw.Do(&next_sector_pending);
    sw.Do(&next_sector_event_active);
  }
};

struct State
{
  ATA::Drive drive{IDENTITY, BEHAVIOUR};
  Bridge bridge;
  // Null until the first wait, or a load that needs one, and again after CloseAtExit.
  std::unique_ptr<TimingEvent> next_sector_event;
};

State s_state;

// The one place that changes the gate: bit 0 of the value is copied to the drive, so 0x0003 opens
// it and 0x0002 closes it. The interrupt line itself is not refreshed here.
void SetInterruptControl(u16 value)
{
  s_state.bridge.interrupt_control = value;
  s_state.drive.irq_gate = (value & 1) != 0;
}

// Interrupt control, the bridge registers and any next-sector wait.
void ClearBridge()
{
  CancelNextSector();
  s_state.bridge = Bridge();
  // The gate copy sits in the drive, which the assignment above does not touch.
  SetInterruptControl(0);
}

void OnNextSectorEvent(void*, u32, u32)
{
  // Makes the event fire once per wait instead of repeating.
  s_state.next_sector_event->Deactivate();
  const ATA::Registers& regs = s_state.drive.regs;
  // The transfer may have changed during the wait, so a sector is loaded only if a read with
  // sectors left is still in progress.
  const bool waiting = s_state.drive.initialized && s_state.bridge.next_sector_pending &&
                       regs.transfer_mode == ATA::MODE_READ && regs.sectors_remaining > 0;
  // Cleared before the load, so a new wait requested from within it keeps its flag.
  s_state.bridge.next_sector_pending = false;
  if (waiting)
    s_state.drive.LoadReadSector();
}

u32 NextSectorDelay()
{
  const u64 ticks_per_second = System::GetTicksPerSecond();
  // Rounds up so the wait is never shorter than asked: at 33,868,800 ticks per second, 400 ns is
  // 13.55 ticks and gives 14. The product needs 64 bits.
  const u64 ticks = (ticks_per_second * NEXT_SECTOR_DELAY_NS + 999'999'999) / 1'000'000'000;
  return static_cast<u32>(std::max<u64>(ticks, 1));
}

// Made on first use; each use re-reads the delay at the clock of the moment, the farthest it schedules.
void CreateNextSectorEvent()
{
  if (!s_state.next_sector_event)
  {
    s_state.next_sector_event =
      std::make_unique<TimingEvent>("Time Warner ATA Next Sector", 1, 1, OnNextSectorEvent, nullptr);
  }
  s_state.next_sector_event->SetMostTicksAhead(NextSectorDelay());
}

void CancelNextSector()
{
  // The event may not exist yet. It is only stopped here, and kept for the next wait.
  if (s_state.next_sector_event && s_state.next_sector_event->IsActive())
    s_state.next_sector_event->Deactivate();
  s_state.bridge.next_sector_pending = false;
}

void DelayNextSector()
{
  s_state.bridge.next_sector_pending = true;
  CreateNextSectorEvent();
  s_state.next_sector_event->Schedule(NextSectorDelay());
}

bool IsValidSize(u32 size)
{
  return size == 1 || size == 2 || size == 4;
}

// Bridge register number of a block offset, or -1 outside the registers' first bytes.
int BridgeRegister(u32 block_offset)
{
  // For example 0xB8 becomes 0x38, which is register 2, while 0x39 is not the first byte of a slot
  // and gives -1.
  const u32 slot = block_offset & ~BRIDGE_MIRROR;
  if (slot < BRIDGE_REGISTERS || slot >= BRIDGE_REGISTERS + 16 || (slot % 4) != 0)
    return -1;
  return static_cast<int>((slot - BRIDGE_REGISTERS) / 4);
}

// Register 2 selects an entry of the file and register 3 accesses it; the index does not advance
// by itself. Register 0 reads as zero.
u8 ReadBridge(int reg)
{
  const Bridge& bridge = s_state.bridge;
  switch (reg)
  {
    case 1: return bridge.latch;
    case 2: return bridge.index;
    case 3: return (bridge.index < BRIDGE_FILE_SIZE) ? bridge.file[bridge.index] : 0;
    default: return 0;
  }
}

void WriteBridge(int reg, u8 value)
{
  Bridge& bridge = s_state.bridge;
  switch (reg)
  {
    case 1: bridge.latch = value; break;
    // Stored unmasked: an index of 16 or more reads back as written, but then register 3 reads
    // zero and drops writes.
    case 2: bridge.index = value; break;
    case 3:
      if (bridge.index < BRIDGE_FILE_SIZE)
        bridge.file[bridge.index] = value;
      break;
    default: break;
  }
}

u8 ReadByteRegister(u32 offset)
{
  ATA::Drive& drive = s_state.drive;
  const ATA::Registers& regs = drive.regs;
  // Tested before the ranges below, because the drive's registers lie inside the bridge block.
  switch (offset)
  {
    case DATA_PORT: return drive.ReadDataByte();
    case ERROR_FEATURES: return regs.error;
    case SECTOR_COUNT: return regs.sector_count;
    case SECTOR_NUMBER: return regs.sector_number;
    case CYLINDER_LOW: return regs.cylinder_low;
    case CYLINDER_HIGH: return regs.cylinder_high;
    case DRIVE_HEAD: return regs.drive_head;
    case STATUS_COMMAND: return drive.ReadStatus();
    // Returns the status without going through ReadStatus, so looking here does not acknowledge an
    // interrupt.
    case ALTERNATE_STATUS: return regs.status;
    default: break;
  }

  // Unsigned subtraction checks both ends at once: an offset below the base wraps to a huge value
  // and fails.
  if (offset - INTERRUPT_CONTROL < INTERRUPT_CONTROL_BYTES)
  {
    const u32 byte = offset - INTERRUPT_CONTROL;
    // Low byte first: 0x1234 reads as 0x34, then 0x12. The upper two bytes read as 0xFF.
    return (byte < 2) ? static_cast<u8>(s_state.bridge.interrupt_control >> (8 * byte)) : 0xFF;
  }
  if (offset - BRIDGE_BLOCK < BLOCK_SIZE)
  {
    const int reg = BridgeRegister(offset - BRIDGE_BLOCK);
    if (reg >= 0)
      return ReadBridge(reg);
  }
  return 0xFF;
}

void WriteByteRegister(u32 offset, u8 value)
{
  ATA::Drive& drive = s_state.drive;
  ATA::Registers& regs = drive.regs;
  switch (offset)
  {
    case DATA_PORT: drive.WriteDataByte(value); return;
    case ERROR_FEATURES: regs.features = value; return;
    case SECTOR_COUNT: regs.sector_count = value; return;
    case SECTOR_NUMBER: regs.sector_number = value; return;
    case CYLINDER_LOW: regs.cylinder_low = value; return;
    case CYLINDER_HIGH: regs.cylinder_high = value; return;
    case DRIVE_HEAD: regs.drive_head = value; return;
    case STATUS_COMMAND: drive.WriteCommand(value); return;
    case ALTERNATE_STATUS: drive.WriteDeviceControl(value); return;
    default: break;
  }

  if (offset - INTERRUPT_CONTROL < INTERRUPT_CONTROL_BYTES)
  {
    const u32 byte = offset - INTERRUPT_CONTROL;
    if (byte >= 2)
      return;
    // Replaces one byte and keeps the other: writing 0x01 to byte 0 turns 0xAB00 into 0xAB01.
    const u16 mask = static_cast<u16>(0xFFu << (8 * byte));
    SetInterruptControl(
      static_cast<u16>((s_state.bridge.interrupt_control & ~mask) | (static_cast<u16>(value) << (8 * byte))));
    // Must follow the gate change, so that the interrupt line reflects the new gate at once.
    drive.UpdateIRQ();
    return;
  }
  if (offset - BRIDGE_BLOCK < BLOCK_SIZE)
  {
    const int reg = BridgeRegister(offset - BRIDGE_BLOCK);
    if (reg >= 0)
      WriteBridge(reg, value);
  }
}

void CloseAtExit()
{
  s_state.drive.disk.Close();
  CancelNextSector();
  // Destroys the event too, which cancelling alone leaves allocated.
  s_state.next_sector_event.reset();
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
  if (!s_state.drive.initialized || !IsValidSize(size))
    return 0xFFFFFFFFu;
  // Must come before the block test, since the 32-bit port lies inside the data block and would
  // read as unmapped.
  if (offset == DATA_PORT || offset == DATA_PORT_32)
    return s_state.drive.ReadData(size);
  if (offset - DATA_BLOCK < BLOCK_SIZE)
    return ATA::Unmapped(size);

  u32 value = 0;
  // Bytes are read in ascending order with their side effects: a 4-byte read at 0x7E41F4 ends with
  // a status read at 0x7E41F7.
  for (u32 k = 0; k < size; k++)
    value |= static_cast<u32>(ReadByteRegister(offset + k)) << (8 * k);
  return value;
}

void WriteRegister(u32 size, u32 offset, u32 value)
{
  if (!s_state.drive.initialized || !IsValidSize(size))
    return;
  if (offset == DATA_PORT || offset == DATA_PORT_32)
  {
    s_state.drive.WriteData(size, value);
    return;
  }
  if (offset - DATA_BLOCK < BLOCK_SIZE)
    return;

  // Low byte first, so a 4-byte write at 0x7E41F4 sets the cylinder and drive registers before the
  // command byte starts anything.
  for (u32 k = 0; k < size; k++)
    WriteByteRegister(offset + k, static_cast<u8>(value >> (8 * k)));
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
  // Sampled just before saving, as the event itself is not stored. On a load the stored flag
  // replaces it.
  s_state.bridge.next_sector_event_active = s_state.next_sector_event && s_state.next_sector_event->IsActive();
  return s_state.drive.DoState(sw, "TWATA", s_state.bridge, [](const Bridge& loaded) {
    s_state.bridge = loaded;
    // Sets the drive's gate again from the loaded value.
    SetInterruptControl(loaded.interrupt_control);
    // The remaining delay is not kept: a waiting sector arrives one tick after the load.
    if (loaded.next_sector_event_active)
    {
      CreateNextSectorEvent();
      s_state.next_sector_event->Schedule(1);
    }
    else if (s_state.next_sector_event && s_state.next_sector_event->IsActive())
    {
      // A wait that was running before the load must not fire into the loaded state.
      s_state.next_sector_event->Deactivate();
    }
  });
}

void FillBoardHooks(BoardHooks::ATADrives* hooks)
{
  // Passes the address of the flag, not its value, so the board sees later changes; s_state is
  // static, so the pointer stays valid.
  hooks->time_warner = {&s_state.drive.initialized, DMARead, DMAWrite};
}

} // namespace TimeWarnerATA
