// The G-Net PC Card: a CHD hard disk answering ATA commands at once, seen through the RF5C296
// controller's host I/O window in EXP3 and its attribute memory in EXP1.
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_gnet.h"

#include "common/log.h"

#include <algorithm>

// Runs each ATA command inside the register write that issues it, so the host sees ready, data
// request or error but no busy state. A host access is split into byte lanes: LanePort picks a
// port for each, and ReadRegister or WriteRegister passes it to the task file, the sector buffer
// or the controller's index and data ports. RunCommand prepares the 512-byte buffer, then ReadData
// and WriteData move it bytewise and fetch or store a sector each time it is used up. The state
// lives in GNetCard, and the ATA ports answer only while the controller's I/O enable bit is set.
LOG_CHANNEL(SonyZN);

namespace SonyZN {
namespace {

constexpr u32 CARD_IO_BASE = 0x100000;
constexpr u32 LOG_LIMIT = 64;
constexpr u8 STATUS_READY = 0x50;
constexpr u8 STATUS_DRQ = 0x58;
constexpr u8 STATUS_ERROR = 0x51;
constexpr u8 ERROR_ABORT = 0x04;
constexpr u8 DRQ = 0x08;
constexpr u8 SRST = 0x04;

// GNetATA keeps its state as a plain u8, so these values must agree with the numbering given
// there; its default of 0 has to mean idle.
enum TransferState : u8
{
  IDLE = 0,
  IDENTIFY = 1,
  READING = 2,
  WRITING = 3,
};

// Null unless the installed board is a G-Net with its devices present. The entry points below turn
// null into all-ones reads and dropped writes.
GNetCard* InstalledCard()
{
  BoardState* board = GetInstalledBoard();
  return board && board->boardType == KIND_TAITO_GNET && board->gnet ? &board->gnet->card : nullptr;
}

bool IsValidWidth(u32 width)
{
  return width == 1 || width == 2 || width == 4;
}

// The count stops at the limit and so cannot wrap. ResetGNetCard leaves the counters alone, so a
// card reset does not renew the budget.
bool TakeLogLine(u32& count)
{
  if (count >= LOG_LIMIT)
    return false;
  count++;
  return true;
}

// While this bit is clear, ports 0x00-0x0F read 0xFF and ignore writes. The controller ports 0x3E0
// and 0x3E1 must not depend on it, because the host sets the bit through them.
bool HostIOEnabled(const GNetCard& card)
{
  return (card.rf5c296[0x06] & 0x40) != 0;
}

// Clears DRQ, which makes ReadData and WriteData refuse further bytes. The address registers stay
// as they are and so still name the sector that failed.
void Abort(GNetATA& ata)
{
  ata.error = ERROR_ABORT;
  ata.status = STATUS_ERROR;
  ata.transferState = IDLE;
  ata.sectorsRemaining = 0;
}

// Builds the 28-bit sector address: drive/head 0xE1, cylinder 0x02 and 0x03, sector 0x04 give
// 0x01020304.
u32 CommandLBA(const GNetATA& ata)
{
  return (static_cast<u32>(ata.driveHead & 0x0F) << 24) | (static_cast<u32>(ata.cylinderHigh) << 16) |
         (static_cast<u32>(ata.cylinderLow) << 8) | ata.sectorNumber;
}

// The next sector of a transfer is in the buffer: count and LBA registers follow it.
void AdvanceSector(GNetATA& ata)
{
  // Needs at least one sector remaining, as during a transfer; from 0 the count would wrap. A
  // 256-sector transfer shows 255 in the count register after its first sector.
  ata.sectorsRemaining--;
  ata.sectorCount = static_cast<u8>(ata.sectorsRemaining);
  ata.currentLBA++;
  ata.sectorNumber = static_cast<u8>(ata.currentLBA);
  ata.cylinderLow = static_cast<u8>(ata.currentLBA >> 8);
  ata.cylinderHigh = static_cast<u8>(ata.currentLBA >> 16);
  // Only the low nibble holds address bits, so the drive and mode bits above it are kept. Going
  // from 0x00FFFFFF to 0x01000000 carries into this nibble.
  ata.driveHead = static_cast<u8>((ata.driveHead & 0xF0) | ((ata.currentLBA >> 24) & 0x0F));
  ata.bufferIndex = 0;
}

bool ReadCurrentSector(GNetCard& card)
{
  GNetATA& ata = card.ata;
  // The range test comes before the disk read. On failure Abort has already set status and state,
  // so callers can ignore the result.
  if (card.disk.IsOpen() && ata.currentLBA < card.disk.GetBlockCount() &&
      card.disk.ReadSector(ata.currentLBA, ata.buffer.data()))
  {
    ata.bufferIndex = 0;
    ata.status = STATUS_DRQ;
    return true;
  }
  Abort(ata);
  return false;
}

void RunCommand(GNetCard& card, u8 command)
{
  GNetATA& ata = card.ata;
  ata.error = 0;
  switch (command)
  {
    case 0x20:
      ata.currentLBA = CommandLBA(ata);
      // A count register of 0 asks for 256 sectors.
      ata.sectorsRemaining = ata.sectorCount == 0 ? 256 : ata.sectorCount;
      // Set before the first sector is fetched: a failed fetch returns the state to idle, and
      // setting it afterwards would undo that.
      ata.transferState = READING;
      if (TakeLogLine(card.commandLogCount))
        DEV_LOG("SonyZN.GNet ATA READ SECTORS lba={} count={}", ata.currentLBA, ata.sectorsRemaining);
      ReadCurrentSector(card);
      return;
    case 0x30:
      ata.currentLBA = CommandLBA(ata);
      ata.sectorsRemaining = ata.sectorCount == 0 ? 256 : ata.sectorCount;
      ata.transferState = WRITING;
      // The address is not checked yet; a write beyond the end of the disk aborts when its first
      // 512 bytes are in.
      ata.buffer.fill(0);
      ata.bufferIndex = 0;
      ata.status = STATUS_DRQ;
      if (TakeLogLine(card.commandLogCount))
        DEV_LOG("SonyZN.GNet ATA WRITE SECTORS lba={} count={} overlay_only=true", ata.currentLBA, ata.sectorsRemaining);
      return;
    case 0xEC:
      // The data must fill the buffer exactly. With any other size the command ends in an abort,
      // like an unsupported one.
      if (card.identify.size() == ata.buffer.size())
      {
        std::copy(card.identify.begin(), card.identify.end(), ata.buffer.begin());
        ata.transferState = IDENTIFY;
        ata.bufferIndex = 0;
        ata.sectorsRemaining = 0;
        ata.status = STATUS_DRQ;
        if (TakeLogLine(card.commandLogCount))
          DEV_LOG("SonyZN.GNet ATA IDENTIFY DEVICE -> DRQ bytes={}", ata.buffer.size());
        return;
      }
      break;
    default:
      break;
  }
  Abort(ata);
  ata.bufferIndex = 0;
  if (TakeLogLine(card.commandLogCount))
    DEV_LOG("SonyZN.GNet ATA unsupported command=0x{:02X} -> ABRT", command);
}

u8 ReadData(GNetCard& card)
{
  GNetATA& ata = card.ata;
  // Outside a read transfer the port gives 0xFF and no state moves.
  if (!(ata.status & DRQ) || (ata.transferState != IDENTIFY && ata.transferState != READING) ||
      ata.bufferIndex >= ata.buffer.size())
  {
    return 0xFF;
  }
  // Taken out before anything else, since fetching the next sector overwrites the buffer.
  const u8 byte = ata.buffer[ata.bufferIndex++];
  if (ata.bufferIndex < ata.buffer.size())
    return byte;
  if (ata.transferState == IDENTIFY)
  {
    ata.transferState = IDLE;
    ata.bufferIndex = 0;
    ata.status = STATUS_READY;
    return byte;
  }
  // Must come before the next fetch, which reads from currentLBA. If that fetch fails, this last
  // byte is still returned and the error shows in the status register.
  AdvanceSector(ata);
  if (ata.sectorsRemaining == 0)
  {
    ata.transferState = IDLE;
    ata.status = STATUS_READY;
  }
  else
  {
    ReadCurrentSector(card);
  }
  return byte;
}

void WriteData(GNetCard& card, u8 byte)
{
  GNetATA& ata = card.ata;
  if (!(ata.status & DRQ) || ata.transferState != WRITING || ata.bufferIndex >= ata.buffer.size())
    return;
  ata.buffer[ata.bufferIndex++] = byte;
  // Nothing reaches the disk until all 512 bytes of a sector are in.
  if (ata.bufferIndex < ata.buffer.size())
    return;
  // Writes stay in the disk's overlay: the CHD file never changes.
  if (!card.disk.IsOpen() || ata.currentLBA >= card.disk.GetBlockCount() ||
      !card.disk.WriteSector(ata.currentLBA, ata.buffer.data()))
  {
    Abort(ata);
    return;
  }
  AdvanceSector(ata);
  if (ata.sectorsRemaining == 0)
  {
    ata.transferState = IDLE;
    ata.status = STATUS_READY;
    return;
  }
  ata.buffer.fill(0);
  ata.status = STATUS_DRQ;
}

void WriteDeviceControl(GNetCard& card, u8 value)
{
  GNetATA& ata = card.ata;
  const u8 old = ata.deviceControl;
  ata.deviceControl = value;
  DEV_LOG("SonyZN.GNet ATA DEVICE CONTROL 0x{:02X}->0x{:02X} nIEN={} SRST={}", old, value, (value >> 1) & 1,
          (value >> 2) & 1);
  // The reset happens when SRST falls: 0x04 followed by 0x00 resets once, and another 0x00 does
  // nothing. The fresh task file would lose the control value, so it is put back.
  if ((old & SRST) && !(value & SRST))
  {
    ata = GNetATA{};
    ata.deviceControl = value;
    DEV_LOG("SonyZN.GNet ATA software reset completed");
  }
}

void WriteRF5C296(GNetCard& card, u8 value)
{
  const u8 index = card.rf5c296Index;
  // The host can select any index up to 0xFF, but there are 64 registers; writes beyond them are
  // dropped and reads give 0xFF.
  if (index >= card.rf5c296.size())
    return;
  const u8 old = card.rf5c296[index];
  card.rf5c296[index] = value;
  if (old != value && TakeLogLine(card.hostLogCount))
    DEV_LOG("SonyZN.GNet RF5C296 reg[0x{:02X}] 0x{:02X}->0x{:02X}", index, old, value);
  // Bit 6 clear holds the card in reset: every such write resets it, not only the change.
  if (index == 0x03 && !(value & 0x40))
    ResetGNetCard(card);
}

// The port a lane addresses: the command block wraps its lanes modulo 8, the lane that wraps to the
// data port answering nothing (-1); accesses that the window does not decode keep their own port.
s32 LanePort(const GNetCard& card, u32 start, u32 lane)
{
  const u32 port = start + lane;
  if (!HostIOEnabled(card) || start >= 0x10)
    return static_cast<s32>(port);
  if (start < 0x08)
  {
    // A 4-byte access at port 6 reaches ports 6, 7, none and 1.
    const u32 wrapped = port & 7;
    return lane != 0 && wrapped == 0 ? -1 : static_cast<s32>(wrapped);
  }
  return static_cast<s32>(port);
}

// Register values come from `before`, the task file as it stood when the access began, so one lane
// cannot see changes made by another.
u8 ReadRegister(GNetCard& card, const GNetATA& before, u32 start, s32 port)
{
  if (port < 0)
    return 0xFF;
  const bool decoded = HostIOEnabled(card) && port < 0x10;
  // Every lane of an access at the data port moves a data byte.
  if (decoded && start == 0)
    return ReadData(card);
  if (decoded)
  {
    switch (port)
    {
      case 0x01:
        return before.error;
      case 0x02:
        return before.sectorCount;
      case 0x03:
        return before.sectorNumber;
      case 0x04:
        return before.cylinderLow;
      case 0x05:
        return before.cylinderHigh;
      case 0x06:
        return before.driveHead;
      case 0x07:
      case 0x0E:
        return before.status;
      case 0x0F:
        return 0x01;
      default:
        return 0xFF;
    }
  }
  if (port == 0x3E0)
    return card.rf5c296Index;
  if (port == 0x3E1)
    return card.rf5c296Index < card.rf5c296.size() ? card.rf5c296[card.rf5c296Index] : u8{0xFF};
  if (TakeLogLine(card.hostLogCount))
    DEV_LOG("SonyZN.GNet RF5C296 host I/O read pending ATA offset=0x{:04X}", port);
  return 0xFF;
}

void WriteRegister(GNetCard& card, u32 start, s32 port, u8 byte)
{
  if (port < 0)
    return;
  GNetATA& ata = card.ata;
  if (HostIOEnabled(card) && port < 0x10)
  {
    // Tests the start, not the lane's port: a 16-bit write at port 0 is two data bytes, not data
    // plus features.
    if (start == 0)
    {
      WriteData(card, byte);
      return;
    }
    switch (port)
    {
      case 0x01:
        ata.features = byte;
        break;
      case 0x02:
        ata.sectorCount = byte;
        break;
      case 0x03:
        ata.sectorNumber = byte;
        break;
      case 0x04:
        ata.cylinderLow = byte;
        break;
      case 0x05:
        ata.cylinderHigh = byte;
        break;
      case 0x06:
        ata.driveHead = byte;
        break;
      case 0x07:
        RunCommand(card, byte);
        break;
      case 0x0E:
        WriteDeviceControl(card, byte);
        break;
      default:
        break;
    }
    return;
  }
  if (port == 0x3E0)
  {
    card.rf5c296Index = byte;
    return;
  }
  if (port == 0x3E1)
  {
    WriteRF5C296(card, byte);
    return;
  }
  if (TakeLogLine(card.hostLogCount))
    DEV_LOG("SonyZN.GNet RF5C296 host I/O write pending ATA offset=0x{:04X} value=0x{:02X}", port, byte);
}

u8 ReadAttributeByte(const GNetCard& card, u32 address)
{
  // The CIS is stored packed while the card shows it on even addresses only, so address 0x0A
  // returns cis[5]. The registers at 0x200-0x204 take precedence over CIS bytes that would fall
  // there.
  if (address & 1)
    return 0xFF;
  switch (address)
  {
    case 0x200:
      return card.cor;
    case 0x202:
      return card.ccsr;
    case 0x204:
      return card.prr;
    default:
      return address / 2 < card.cis.size() ? card.cis[address / 2] : u8{0xFF};
  }
}

// Only 0x200 and 0x202 store a value; the CIS and the register at 0x204 keep theirs.
void WriteAttributeByte(GNetCard& card, u32 address, u8 byte)
{
  if (address == 0x200)
  {
    card.cor = byte;
    DEV_LOG("SonyZN.GNet PCMCIA COR <- 0x{:02X}", byte);
  }
  else if (address == 0x202)
  {
    card.ccsr = byte;
    DEV_LOG("SonyZN.GNet PCMCIA CCSR <- 0x{:02X}", byte);
  }
  else if (address == 0x0E && TakeLogLine(card.attributeLogCount))
  {
    DEV_LOG("SonyZN.GNet PCMCIA attribute 0x000E <- 0x{:02X}", byte);
  }
}

} // namespace

// Walks tuples of code, length and body over the packed bytes. For example, 20 04 45 00 followed
// by two more bytes yields 0x0045, the installer's code.
u16 ReadGNetCISManufacturer(std::span<const u8> cis)
{
  size_t pos = 0;
  while (pos < cis.size())
  {
    const u8 code = cis[pos];
    // A null tuple is a single byte without a length.
    if (code == 0x00)
    {
      pos++;
      continue;
    }
    if (code == 0xFF || pos + 1 == cis.size())
      break;
    const u32 link = cis[pos + 1];
    // Written as a subtraction from the size; pos + 2 is within it here, so this cannot wrap. A
    // body running past the end stops the walk.
    if (cis.size() - (pos + 2) < link)
      break;
    if (code == 0x20 && link >= 4)
      return static_cast<u16>(cis[pos + 2] | (cis[pos + 3] << 8));
    pos += link + 2;
  }
  return 0xFFFF;
}

// Drops a transfer in progress together with any partly filled sector. The disk, CIS, IDENTIFY
// data and log counters are kept.
void ResetGNetCard(GNetCard& card)
{
  card.ata = GNetATA{};
  card.cor = 0;
  card.ccsr = 0;
  card.prr = 0x2E;
}

u32 ReadCardIO(GNetCard& card, u32 width, u32 port)
{
  if (!IsValidWidth(width))
    return 0xFFFFFFFFu;
  const GNetATA before = card.ata;
  u32 value = 0;
  for (u32 lane = 0; lane < width; lane++)
    value |= static_cast<u32>(ReadRegister(card, before, port, LanePort(card, port, lane))) << (8 * lane);
  return value;
}

void WriteCardIO(GNetCard& card, u32 width, u32 port, u32 value)
{
  if (!IsValidWidth(width))
    return;
  // Lanes run from low to high, and the order matters: 0x20E0 written at port 6 sets drive/head to
  // 0xE0, then runs command 0x20 with it. Likewise 0x4003 at port 0x3E0 selects register 3 and
  // writes 0x40 to it.
  for (u32 lane = 0; lane < width; lane++)
    WriteRegister(card, port, LanePort(card, port, lane), static_cast<u8>(value >> (8 * lane)));
}

u32 ReadCardAttribute(const GNetCard& card, u32 width, u32 address)
{
  if (!IsValidWidth(width))
    return 0xFFFFFFFFu;
  u32 value = 0;
  for (u32 lane = 0; lane < width; lane++)
    value |= static_cast<u32>(ReadAttributeByte(card, address + lane)) << (8 * lane);
  return value;
}

bool WriteCardAttribute(GNetCard& card, u32 width, u32 address, u32 value)
{
  if (!IsValidWidth(width))
    return false;
  // Odd lanes are dropped, so a 32-bit write at 0x200 puts byte 0 in cor and byte 2 in ccsr.
  for (u32 lane = 0; lane < width; lane++)
  {
    const u32 a = address + lane;
    if (!(a & 1))
      WriteAttributeByte(card, a, static_cast<u8>(value >> (8 * lane)));
  }
  return true;
}

// The offset must be at least CARD_IO_BASE because the subtraction is unsigned; 0x1003E0 becomes
// port 0x3E0.
u32 ReadGNetCardIO(u32 width, u32 offset)
{
  GNetCard* card = InstalledCard();
  return card ? ReadCardIO(*card, width, offset - CARD_IO_BASE) : 0xFFFFFFFFu;
}

void WriteGNetCardIO(u32 width, u32 offset, u32 value)
{
  if (GNetCard* card = InstalledCard())
    WriteCardIO(*card, width, offset - CARD_IO_BASE, value);
}

u32 ReadPCCardAttribute(u32 width, u32 address)
{
  const GNetCard* card = InstalledCard();
  return card ? ReadCardAttribute(*card, width, address) : 0xFFFFFFFFu;
}

// False means no G-Net card or an unsupported width; true does not mean that the address stored
// anything.
bool WritePCCardAttribute(u32 width, u32 address, u32 value)
{
  GNetCard* card = InstalledCard();
  return card && WriteCardAttribute(*card, width, address, value);
}

} // namespace SonyZN
