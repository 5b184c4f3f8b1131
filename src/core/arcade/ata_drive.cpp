/*
 * Emulates the register side of an ATA hard disk backed by a CHD image: registers are filled, a
 * command is written and data moves through a one-sector buffer. WriteCommand leads to
 * ExecuteCommand, which prepares the buffer; the data functions then step through it, and the byte
 * that completes a sector stores it or brings in the next. The transfer state lives in regs, and
 * the interrupt line and PIO DMA request are derived from it. Reset, the DMA functions and state
 * saving do nothing until Initialize has succeeded. Hooks and flags in m_behaviour adapt
 * addressing, timing and resets.
 */
#include "core/arcade/ata_drive.h"

#include "core/dma.h"
#include "core/interrupt_controller.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ATA {

namespace {

constexpr u32 IRQ_LINE = static_cast<u32>(InterruptController::IRQ::EXTERNAL);

namespace Command {
constexpr u8 RECALIBRATE = 0x10;
constexpr u8 READ_SECTORS = 0x20;
constexpr u8 WRITE_SECTORS = 0x30;
constexpr u8 SEEK = 0x70;
constexpr u8 READ_MULTIPLE = 0xC4;
constexpr u8 WRITE_MULTIPLE = 0xC5;
constexpr u8 SET_MULTIPLE_MODE = 0xC6;
constexpr u8 IDENTIFY_DEVICE = 0xEC;
constexpr u8 SET_FEATURES = 0xEF;
} // namespace Command

constexpr u8 FEATURE_SET_TRANSFER_MODE = 0x03;
// Serves both as the limit for SET_MULTIPLE_MODE and as the value reported in identify word 47, so
// the two stay in step.
constexpr u8 MAX_MULTIPLE = 8;

// Stores the low byte first whatever the host's byte order: word 1 with value 0x1234 puts 0x34 in
// byte 2 and 0x12 in byte 3.
void PutWord(std::array<u8, SECTOR_SIZE>& buffer, u32 word, u16 value)
{
  buffer[word * 2] = static_cast<u8>(value);
  buffer[word * 2 + 1] = static_cast<u8>(value >> 8);
}

// Saturates instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464.
u16 Clamp16(u32 value)
{
  return static_cast<u16>(std::min<u32>(value, 0xFFFF));
}

} // namespace

// Fills the bytes above an 8-bit register with ones, so 0x50 reads as 0xFF50 at size 2 and
// 0xFFFFFF50 at size 4. An unknown size loses the value and gives all ones.
u32 WidenRegister(u32 size, u8 value)
{
  switch (size)
  {
    case 1: return value;
    case 2: return 0xFF00u | value;
    case 4: return 0xFFFFFF00u | value;
    default: return 0xFFFFFFFFu;
  }
}

u32 Unmapped(u32 size)
{
  return (size == 1) ? 0xFFu : (size == 2) ? 0xFFFFu : 0xFFFFFFFFu;
}

// The order of these calls is the layout of the saved state, so moving or adding a field changes
// what older states mean.
void Registers::DoState(StateWrapper& sw)
{
  sw.Do(&error);
  sw.Do(&features);
  sw.Do(&sector_count);
  sw.Do(&sector_number);
  sw.Do(&cylinder_low);
  sw.Do(&cylinder_high);
  sw.Do(&drive_head);
  sw.Do(&status);
  sw.Do(&device_control);
  sw.Do(&multiple_count);
  sw.Do(&transfer_mode);
  sw.DoBytes(buffer.data(), buffer.size());
  sw.Do(&buffer_position);
  sw.Do(&current_lba);
  sw.Do(&sectors_remaining);
  sw.Do(&interrupt_pending);
}

// Guards against a loaded state that would break the data functions. They index the buffer before
// checking its end and decrement sectors_remaining before testing it for zero, so an active
// transfer needs a position below SECTOR_SIZE and, except for identify, a sector left. Without
// one, a position equal to SECTOR_SIZE is accepted.
bool Registers::IsConsistent() const
{
  if (transfer_mode > MODE_WRITE)
    return false;
  if ((status & Status::DRQ) && transfer_mode != MODE_IDLE)
    return buffer_position < SECTOR_SIZE && (transfer_mode == MODE_IDENTIFY || sectors_remaining > 0);
  return buffer_position <= SECTOR_SIZE;
}

bool Drive::Initialize(std::string_view chd_path, Error* error)
{
  Shutdown();
  if (chd_path.empty())
  {
    Error::SetStringFmt(error, "{} is missing its ATA hard-disk CHD path.", m_identity.game);
    return false;
  }

  path = chd_path;
  if (!disk.Open(path.c_str(), error))
  {
    path.clear();
    return false;
  }
  // An atexit handler cannot be withdrawn, so the flag outlives Shutdown and keeps a later
  // Initialize from registering it again.
  if (!m_close_at_exit_registered && m_behaviour.close_at_exit)
  {
    std::atexit(m_behaviour.close_at_exit);
    m_close_at_exit_registered = true;
  }

  const u32 blocks = disk.GetBlockCount();
  // A different size is only worth a warning; the range checks use the image's real block count.
  if (blocks != m_identity.expected_blocks)
  {
    Log::WriteFormattedWithFunction(m_identity.channel, "Initialize", LOGLEVEL::Warning,
                                    "{} {} CHD block count is {}, expected {} (0x{:08X}).", m_identity.channel,
                                    m_identity.game, blocks, m_identity.expected_blocks, m_identity.expected_blocks);
  }

  if (m_behaviour.clear_extras)
    m_behaviour.clear_extras();
  initialized = true;
  Acknowledge();
  ResetTaskFile();
  DMA::SetRequest(DMA::Channel::PIO, false);

  const ArcadeCHDHardDisk::Geometry geometry = disk.GetGeometry();
  GENERIC_LOG(m_identity.channel, LOGLEVEL::Verbose, "{} initialized path='{}' geometry={}/{}/{} blocks={} {}",
              m_identity.channel, path, geometry.cylinders, geometry.heads, geometry.sectors, disk.GetBlockCount(),
              m_identity.ports);
  return true;
}

void Drive::Reset()
{
  if (!initialized)
    return;

  if (m_behaviour.clear_extras)
    m_behaviour.clear_extras();
  // ResetTaskFile leaves device_control alone because a soft reset must keep the value just
  // written, so a full reset clears it here.
  regs.device_control = 0;
  Acknowledge();
  ResetTaskFile();
  DMA::SetRequest(DMA::Channel::PIO, false);
}

// Works on the caller's Registers and not on regs, so a damaged state can be turned down before it
// replaces anything. When saving, the caller has to pass in the current values.
bool Drive::DoRegisterState(StateWrapper& sw, const char* marker, Registers* loaded)
{
  if (!initialized || !sw.DoMarker(marker))
    return false;
  loaded->DoState(sw);
  return true;
}

// Second half of a load or save, after DoRegisterState. The registers are checked before the
// disk's state is touched, and regs is replaced only once the disk has accepted its part. The
// interrupt line and DMA request are not refreshed here.
bool Drive::Commit(StateWrapper& sw, const Registers& loaded)
{
  if (sw.IsReading() && (sw.HasError() || !loaded.IsConsistent()))
    return false;
  if (!disk.DoState(sw))
    return false;
  if (sw.IsReading())
    regs = loaded;
  return !sw.HasError();
}

// Leaves device_control, interrupt_pending and the buffer's bytes as they are; callers pair it
// with Acknowledge and with dropping the DMA request.
void Drive::ResetTaskFile()
{
  const Registers defaults;
  regs.error = defaults.error;
  regs.features = defaults.features;
  regs.sector_count = defaults.sector_count;
  regs.sector_number = defaults.sector_number;
  regs.cylinder_low = defaults.cylinder_low;
  regs.cylinder_high = defaults.cylinder_high;
  regs.drive_head = defaults.drive_head;
  regs.status = defaults.status;
  regs.multiple_count = 0;
  regs.transfer_mode = MODE_IDLE;
  regs.buffer_position = 0;
  regs.current_lba = 0;
  regs.sectors_remaining = 0;
}

void Drive::Shutdown()
{
  if (!initialized && !disk.IsOpen())
    return;

  if (m_behaviour.clear_extras)
    m_behaviour.clear_extras();
  DMA::SetRequest(DMA::Channel::PIO, false);
  Acknowledge();
  disk.Close();
  regs = Registers();
  path.clear();
  initialized = false;
}

void Drive::Acknowledge()
{
  regs.interrupt_pending = false;
  InterruptController::SetLineState(IRQ_LINE, false);
}

// The line is high only while an interrupt is pending, NIEN is clear and irq_gate is open. A
// masked interrupt stays pending, so the line can still rise when the mask is lifted.
void Drive::UpdateIRQ()
{
  InterruptController::SetLineState(
    IRQ_LINE, regs.interrupt_pending && !(regs.device_control & DeviceControl::NIEN) && irq_gate);
}

// Identify data is left out on purpose: it is read through the data register and makes no DMA
// request.
void Drive::UpdateDMARequest()
{
  const bool transfer = regs.transfer_mode == MODE_READ || regs.transfer_mode == MODE_WRITE;
  DMA::SetRequest(DMA::Channel::PIO, initialized && transfer && (regs.status & Status::DRQ));
}

// Pass true when the command leaves nothing for DMA to move, and false when UpdateDMARequest has
// just set the request for the next sector.
void Drive::RaiseInterrupt(bool drop_dma_request)
{
  if (drop_dma_request)
    DMA::SetRequest(DMA::Channel::PIO, false);
  regs.interrupt_pending = true;
  UpdateIRQ();
}

// Ends the transfer but signals nothing; the caller still has to raise the interrupt and settle
// the DMA request.
void Drive::Fail(u8 error)
{
  regs.error = error;
  regs.status = Status::FAILED;
  regs.transfer_mode = MODE_IDLE;
  regs.buffer_position = 0;
  regs.sectors_remaining = 0;
}

void Drive::Succeed()
{
  regs.error = 0;
  regs.status = Status::READY;
}

// Raises no interrupt. For reads it came when the sector was loaded; for writes WriteDataByte
// raises it afterwards.
void Drive::FinishTransfer()
{
  regs.transfer_mode = MODE_IDLE;
  regs.buffer_position = 0;
  regs.status = Status::READY;
  DMA::SetRequest(DMA::Channel::PIO, false);
}

u32 Drive::GetStartLBA() const
{
  if (!m_behaviour.chs_addressing || (regs.drive_head & DriveHead::LBA))
  {
    // The low four bits of drive_head are the top of a 28-bit address: head bits 1 and registers
    // 0x02, 0x03, 0x04 give 0x01020304.
    return (static_cast<u32>(regs.drive_head & 0x0F) << 24) | (static_cast<u32>(regs.cylinder_high) << 16) |
           (static_cast<u32>(regs.cylinder_low) << 8) | regs.sector_number;
  }

  const ArcadeCHDHardDisk::Geometry geometry = disk.GetGeometry();
  const u32 cylinder = regs.cylinder_low | (static_cast<u32>(regs.cylinder_high) << 8);
  const u32 head = regs.drive_head & 0x0F;
  const u32 sector = regs.sector_number;
  // Sectors count from 1, so 0 is invalid. The all-ones result for a bad address can never be
  // below the block count, so RangeOnDisk rejects it.
  if (geometry.heads == 0 || geometry.sectors == 0 || cylinder >= geometry.cylinders || head >= geometry.heads ||
      sector == 0 || sector > geometry.sectors)
  {
    return 0xFFFFFFFFu;
  }
  // With 16 heads and 63 sectors, cylinder 2, head 3, sector 4 gives (2 * 16 + 3) * 63 + 4 - 1 =
  // 2208.
  const u64 lba = (static_cast<u64>(cylinder) * geometry.heads + head) * geometry.sectors + sector - 1;
  return (lba > 0xFFFFFFFFu) ? 0xFFFFFFFFu : static_cast<u32>(lba);
}

// Moves to the next sector and writes its address back to the registers in the same addressing
// mode GetStartLBA reads, keeping the upper four bits of drive_head.
void Drive::AdvanceLBA()
{
  const u32 lba = ++regs.current_lba;
  if (!m_behaviour.chs_addressing || (regs.drive_head & DriveHead::LBA))
  {
    regs.sector_number = static_cast<u8>(lba);
    regs.cylinder_low = static_cast<u8>(lba >> 8);
    regs.cylinder_high = static_cast<u8>(lba >> 16);
    regs.drive_head = static_cast<u8>((regs.drive_head & 0xF0) | ((lba >> 24) & 0x0F));
    return;
  }

  const ArcadeCHDHardDisk::Geometry geometry = disk.GetGeometry();
  if (geometry.heads == 0 || geometry.sectors == 0)
    return;
  const u64 per_cylinder = static_cast<u64>(geometry.heads) * geometry.sectors;
  const u64 in_cylinder = lba % per_cylinder;
  const u64 cylinder = lba / per_cylinder;
  // Reverses the GetStartLBA sum: with 16 heads and 63 sectors, block 2209 is cylinder 2 with 193
  // left over, which is head 3, sector 5.
  regs.sector_number = static_cast<u8>(in_cylinder % geometry.sectors + 1);
  regs.cylinder_low = static_cast<u8>(cylinder);
  regs.cylinder_high = static_cast<u8>(cylinder >> 8);
  regs.drive_head = static_cast<u8>((regs.drive_head & 0xF0) | ((in_cylinder / geometry.sectors) & 0x0F));
}

bool Drive::RangeOnDisk(u32 lba, u32 count) const
{
  const u32 blocks = disk.GetBlockCount();
  // Subtracting avoids the overflow that lba + count could have, and testing lba first keeps the
  // subtraction from wrapping. With 100 blocks, lba 99 and count 2, one block is left and the
  // range fails.
  return disk.IsOpen() && lba < blocks && blocks - lba >= count;
}

// Raises an interrupt whether or not the read worked, so the guest learns of errors too. The DMA
// request is worked out after the status, which it depends on.
void Drive::LoadReadSector()
{
  if (!disk.IsOpen() || regs.current_lba >= disk.GetBlockCount())
  {
    Fail(ErrorBits::IDNF);
  }
  else if (disk.ReadSector(regs.current_lba, regs.buffer.data()))
  {
    regs.buffer_position = 0;
    regs.status = Status::DATA;
  }
  else
  {
    Fail(ErrorBits::ABRT);
  }

  UpdateDMARequest();
  RaiseInterrupt(false);
}

u8 Drive::ReadDataByte()
{
  if (!(regs.status & Status::DRQ) || (regs.transfer_mode != MODE_IDENTIFY && regs.transfer_mode != MODE_READ))
    return 0xFF;

  // The byte is taken out before anything else because loading the next sector overwrites the
  // buffer and rewinds the position.
  const u8 value = regs.buffer[regs.buffer_position++];
  if (regs.buffer_position < SECTOR_SIZE)
    return value;

  if (regs.transfer_mode == MODE_IDENTIFY)
  {
    FinishTransfer();
    return value;
  }

  regs.sector_count = static_cast<u8>(--regs.sectors_remaining);
  if (regs.sectors_remaining == 0)
  {
    FinishTransfer();
    return value;
  }

  AdvanceLBA();
  if (!m_behaviour.delay_next_sector)
  {
    LoadReadSector();
    return value;
  }

  // The next sector is left to the hook. The mode stays MODE_READ and current_lba already names
  // that sector, so a later LoadReadSector can carry on from here.
  regs.buffer_position = 0;
  regs.status = Status::WAITING;
  DMA::SetRequest(DMA::Channel::PIO, false);
  Acknowledge();
  m_behaviour.delay_next_sector();
  return value;
}

void Drive::WriteDataByte(u8 value)
{
  if (!(regs.status & Status::DRQ) || regs.transfer_mode != MODE_WRITE)
    return;

  regs.buffer[regs.buffer_position++] = value;
  if (regs.buffer_position < SECTOR_SIZE)
    return;

  StoreWrittenSector();
  UpdateDMARequest();
  RaiseInterrupt(false);
}

// Runs when the buffer is full and writes it out at once, so sectors stored before a later failure
// stay on the disk. WriteDataByte then refreshes the DMA request and raises the interrupt for each
// outcome.
void Drive::StoreWrittenSector()
{
  const u32 blocks = disk.GetBlockCount();
  if (!disk.IsOpen() || regs.current_lba >= blocks)
  {
    // If the address is within range, the closed disk must be what led here, hence ABRT rather
    // than IDNF.
    Fail((regs.current_lba < blocks) ? ErrorBits::ABRT : ErrorBits::IDNF);
    return;
  }
  if (!disk.WriteSector(regs.current_lba, regs.buffer.data()))
  {
    Fail(ErrorBits::ABRT);
    return;
  }

  regs.sector_count = static_cast<u8>(--regs.sectors_remaining);
  if (regs.sectors_remaining == 0)
  {
    FinishTransfer();
    return;
  }

  AdvanceLBA();
  regs.buffer.fill(0);
  regs.buffer_position = 0;
  regs.status = Status::DATA;
}

// The first byte read becomes the lowest: 0x11, 0x22, 0x33, 0x44 give 0x44332211. Going byte by
// byte lets an access cross into the next sector. Other sizes consume nothing.
u32 Drive::ReadDataBytes(u32 size)
{
  if (size != 1 && size != 2 && size != 4)
    return 0xFFFFFFFFu;

  u32 value = 0;
  for (u32 i = 0; i < size; i++)
    value |= static_cast<u32>(ReadDataByte()) << (8 * i);
  return value;
}

void Drive::WriteDataBytes(u32 size, u32 value)
{
  if (size != 1 && size != 2 && size != 4)
    return;

  for (u32 i = 0; i < size; i++)
    WriteDataByte(static_cast<u8>(value >> (8 * i)));
}

// Reading the status also clears the pending interrupt, except while BSY is set on machines with
// status_ack_needs_ready.
u8 Drive::ReadStatus()
{
  if (!m_behaviour.status_ack_needs_ready || !(regs.status & Status::BSY))
    Acknowledge();
  return regs.status;
}

void Drive::DMARead(u32* words, u32 word_count)
{
  if (!words || !initialized)
    return;

  for (u32 i = 0; i < word_count;)
  {
    // Whole words inside the sector are copied at once; the byte that ends it goes alone.
    const u32 run = std::min(word_count - i, BytesBeforeSectorEnd(true) / 4);
    if (run > 0)
    {
      std::memcpy(&words[i], &regs.buffer[regs.buffer_position], run * 4);
      regs.buffer_position += run * 4;
      i += run;
      continue;
    }
    // The copy above only moves the position. The word that ends a sector has to go through
    // ReadDataByte, which counts the sector and fetches the next; with no data ready it yields
    // 0xFFFFFFFF.
    u32 word = 0;
    for (u32 b = 0; b < 4; b++)
      word |= static_cast<u32>(ReadDataByte()) << (8 * b);
    words[i++] = word;
  }
  UpdateDMARequest();
}

void Drive::DMAWrite(const u32* words, u32 word_count)
{
  if (!words || !initialized)
    return;

  for (u32 i = 0; i < word_count;)
  {
    const u32 run = std::min(word_count - i, BytesBeforeSectorEnd(false) / 4);
    if (run > 0)
    {
      // On a little-endian host this stores the same bytes as the loop below, low byte first.
      std::memcpy(&regs.buffer[regs.buffer_position], &words[i], run * 4);
      regs.buffer_position += run * 4;
      i += run;
      continue;
    }
    for (u32 b = 0; b < 4; b++)
      WriteDataByte(static_cast<u8>(words[i] >> (8 * b)));
    i++;
  }
  UpdateDMARequest();
}

void Drive::WriteDeviceControl(u8 value)
{
  const u8 old_value = regs.device_control;
  regs.device_control = value;
  const bool srst = (value & DeviceControl::SRST) != 0;
  const bool old_srst = (old_value & DeviceControl::SRST) != 0;

  // Reset acts on changes of SRST: setting it stops the transfer and shows BSY, and clearing it
  // restores the registers. Writing the same level again repeats neither.
  if (srst && !old_srst)
  {
    Acknowledge();
    regs.transfer_mode = MODE_IDLE;
    regs.status = Status::BSY;
    DMA::SetRequest(DMA::Channel::PIO, false);
  }
  else if (!srst && old_srst)
  {
    if (m_behaviour.cancel_pending)
      m_behaviour.cancel_pending();
    Acknowledge();
    ResetTaskFile();
    // Runs after ResetTaskFile so that registers the hook sets are not overwritten.
    if (m_behaviour.on_soft_reset_release)
      m_behaviour.on_soft_reset_release();
    DMA::SetRequest(DMA::Channel::PIO, false);
  }
  else
  {
    // NIEN may have changed, so a pending interrupt can now reach the line or has to leave it.
    UpdateIRQ();
  }
}

void Drive::WriteCommand(u8 command)
{
  // Runs before the registers change, so that whatever it cancels cannot finish inside the new
  // command.
  if (m_behaviour.cancel_pending)
    m_behaviour.cancel_pending();
  Acknowledge();
  ExecuteCommand(command);
}

void Drive::ExecuteCommand(u8 command)
{
  const u32 lba = GetStartLBA();
  // A sector count of 0 asks for 256 sectors; after the first one the register reads 255.
  const u32 count = (regs.sector_count == 0) ? 256u : regs.sector_count;

  switch (command)
  {
    case Command::READ_SECTORS:
    case Command::READ_MULTIPLE:
      regs.error = 0;
      regs.transfer_mode = MODE_READ;
      regs.current_lba = lba;
      regs.sectors_remaining = count;
      // The whole range is checked up front, so a read running past the end fails before any data
      // moves. LoadReadSector raises the interrupt itself, hence the return.
      if (RangeOnDisk(lba, count))
      {
        LoadReadSector();
        return;
      }
      Fail(ErrorBits::IDNF);
      break;

    case Command::WRITE_SECTORS:
    case Command::WRITE_MULTIPLE:
      regs.error = 0;
      regs.transfer_mode = MODE_WRITE;
      regs.current_lba = lba;
      regs.sectors_remaining = count;
      if (RangeOnDisk(lba, count))
      {
        regs.buffer.fill(0);
        regs.buffer_position = 0;
        regs.status = Status::DATA;
        // No interrupt announces the first sector: DRQ in the status and the DMA request ask for
        // it, and the first interrupt follows once that sector is stored.
        Acknowledge();
        UpdateDMARequest();
        return;
      }
      Fail(ErrorBits::IDNF);
      break;

    case Command::SET_MULTIPLE_MODE:
      // Tests the raw register, so 0 is refused here and does not mean 256.
      if (regs.sector_count >= 1 && regs.sector_count <= MAX_MULTIPLE)
      {
        regs.multiple_count = regs.sector_count;
        Succeed();
      }
      else
      {
        Fail(ErrorBits::ABRT);
      }
      break;

    case Command::RECALIBRATE:
    case Command::SEEK:
      Succeed();
      break;

    case Command::IDENTIFY_DEVICE:
      regs.error = 0;
      BuildIdentify();
      regs.transfer_mode = MODE_IDENTIFY;
      regs.buffer_position = 0;
      regs.sectors_remaining = 1;
      regs.status = Status::DATA;
      break;

    case Command::SET_FEATURES:
      if (regs.features == FEATURE_SET_TRANSFER_MODE)
        Succeed();
      else
        Fail(ErrorBits::ABRT);
      break;

    default:
      GENERIC_LOG(m_identity.channel, LOGLEVEL::Dev, "{} unsupported command 0x{:02X} lba=0x{:08X} count={}",
                  m_identity.channel, command, lba, count);
      Fail(ErrorBits::ABRT);
      break;
  }

  // Reached by failures and by commands without a DMA transfer, so any request left from before is
  // dropped.
  RaiseInterrupt(true);
}

// Builds the reply in regs.buffer, the same buffer sectors use, so whatever it held is lost.
void Drive::BuildIdentify()
{
  std::array<u8, SECTOR_SIZE>& id = regs.buffer;
  id.fill(0);

  const ArcadeCHDHardDisk::Geometry geometry = disk.GetGeometry();
  const u32 blocks = disk.GetBlockCount();
  PutWord(id, 0, 0x0040);
  PutWord(id, 1, Clamp16(geometry.cylinders));
  PutWord(id, 3, Clamp16(geometry.heads));
  PutWord(id, 6, Clamp16(geometry.sectors));
  // Copied byte for byte, so the serial must supply 20 bytes and the firmware text 8, already in
  // the order they are to be read.
  std::memcpy(&id[20], m_identity.serial, 20);
  std::memcpy(&id[46], m_identity.firmware, 8);

  char model[40];
  // The model is cut or padded with spaces to 40 characters, and each pair is swapped: "AB"
  // becomes word 0x4142, stored as B then A. The casts to u8 keep characters above 0x7F from
  // spilling into the other half.
  std::memset(model, ' ', sizeof(model));
  std::memcpy(model, m_identity.model, std::min<size_t>(std::strlen(m_identity.model), sizeof(model)));
  for (u32 k = 0; k < 20; k++)
    PutWord(id, 27 + k, static_cast<u16>((static_cast<u8>(model[2 * k]) << 8) | static_cast<u8>(model[2 * k + 1])));

  PutWord(id, 47, 0x8000 | MAX_MULTIPLE);
  PutWord(id, 49, 0x0200);
  PutWord(id, 53, 0x0001);
  PutWord(id, 54, Clamp16(geometry.cylinders));
  PutWord(id, 55, Clamp16(geometry.heads));
  PutWord(id, 56, Clamp16(geometry.sectors));
  // The block count is split with the low word first: 0x00123456 gives 0x3456, then 0x0012.
  PutWord(id, 57, static_cast<u16>(blocks));
  PutWord(id, 58, static_cast<u16>(blocks >> 16));
  PutWord(id, 59, static_cast<u16>(0x0100 + regs.multiple_count));
  PutWord(id, 60, static_cast<u16>(blocks));
  PutWord(id, 61, static_cast<u16>(blocks >> 16));
  PutWord(id, 64, 0x0003);
  PutWord(id, 67, 0x0078);
  PutWord(id, 68, 0x0078);
}

} // namespace ATA
