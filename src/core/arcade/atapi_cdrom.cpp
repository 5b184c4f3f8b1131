// The ATAPI CD-ROM drive: task file, ATA commands, the packet commands and their replies.
#include "core/arcade/atapi_cdrom.h"
#include "core/cdrom/cd_image.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "util/cd_sector.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cstring>
#include <limits>

// Emulates a packet-command CD-ROM drive behind eight task-file registers. A PACKET command
// written to register 7 arms the drive, word writes to register 0 collect twelve bytes, and the
// dispatcher then builds a complete reply in one buffer or fails with sense data. The host drains
// that buffer through register 0 in blocks, each announced by an interrupt, or through the DMA
// reader in one go with an interrupt at the end. Interrupts pass through a timing event, so
// register values set just after a request are in place before delivery. Transfer state, position
// and limit are shared by all these paths and must change together.
LOG_CHANNEL(ATAPICDROM);

namespace {

constexpr std::string_view VENDOR = "MATSHITA";
constexpr std::string_view PRODUCT = "CD-ROM CR-589";
constexpr std::string_view REVISION = "GS0N";
constexpr u32 VENDOR_WIDTH = 8;
constexpr u32 PRODUCT_WIDTH = 16;
constexpr u32 REVISION_WIDTH = 4;

constexpr u8 STATUS_READY = 0x50;    // DRDY, DSC
constexpr u8 STATUS_DATA = 0x58;     // DRDY, DSC, DRQ
constexpr u8 STATUS_ERR = 0x01;
constexpr u8 STATUS_AFTER_RESET = 0x00;
constexpr u8 DEVICE_CONTROL_NIEN = 0x02;

constexpr u8 REASON_DATA_OUT = 0;
constexpr u8 REASON_PACKET = 1;
constexpr u8 REASON_DATA_IN = 2;
constexpr u8 REASON_COMPLETE = 3;

constexpr u8 ERROR_ABRT = 0x04;
constexpr u8 ERROR_SIGNATURE = 0x01;

constexpr u32 INTERRUPT_DELAY_US = 100;
constexpr u32 IDENTIFY_SIZE = 512;
// A byte count of zero in the task file selects this block size. Written back through SetByteCount
// it shows as zero again, because only the low 16 bits fit the two registers.
constexpr u32 PIO_BLOCK_FOR_ZERO = 0x10000;
// Serves two purposes: a transfer buffer with a larger capacity is freed when a transfer is
// cleared, and a loaded state may always carry a buffer up to this size, even without a disc.
constexpr u64 MIN_STATE_BUFFER = 0x1000000;
// Image positions count these sectors before the host's LBA 0, so host addresses have it added on
// the way to the image and subtracted on the way back.
constexpr u32 LEAD_IN = CDImage::PREGAP_SECTOR_COUNT;
constexpr u32 RAW = CDImage::RAW_SECTOR_SIZE;
constexpr u32 DATA = CDImage::DATA_SECTOR_SIZE;

constexpr ATAPICDROM::Sense SENSE_NOT_READY = {0x02, 0x3A, 0x00};        // medium not present
constexpr ATAPICDROM::Sense SENSE_MEDIUM_ERROR = {0x03, 0x11, 0x00};     // unrecovered read error
constexpr ATAPICDROM::Sense SENSE_INVALID_OPCODE = {0x05, 0x20, 0x00};
constexpr ATAPICDROM::Sense SENSE_LBA_OUT_OF_RANGE = {0x05, 0x21, 0x00};
constexpr ATAPICDROM::Sense SENSE_INVALID_FIELD = {0x05, 0x24, 0x00};
constexpr ATAPICDROM::Sense SENSE_UNIT_ATTENTION = {0x06, 0x28, 0x00};   // not ready to ready change

namespace Packet {
constexpr u8 TEST_UNIT_READY = 0x00;
constexpr u8 REQUEST_SENSE = 0x03;
constexpr u8 INQUIRY = 0x12;
constexpr u8 MODE_SELECT_6 = 0x15;
constexpr u8 MODE_SENSE_6 = 0x1A;
constexpr u8 READ_CAPACITY = 0x25;
constexpr u8 READ_10 = 0x28;
constexpr u8 READ_SUB_CHANNEL = 0x42;
constexpr u8 READ_TOC = 0x43;
constexpr u8 MODE_SELECT_10 = 0x55;
constexpr u8 MODE_SENSE_10 = 0x5A;
constexpr u8 READ_12 = 0xA8;
constexpr u8 READ_CD = 0xBE;
// START STOP UNIT, PREVENT ALLOW MEDIUM REMOVAL, SEEK (10), PLAY AUDIO (10), PLAY AUDIO MSF,
// PAUSE/RESUME, STOP PLAY/SCAN, PLAY AUDIO (12), SET CD SPEED.
constexpr std::array<u8, 9> ACCEPTED_WITHOUT_EFFECT = {0x1B, 0x1E, 0x2B, 0x45, 0x47, 0x4B, 0x4E, 0xA5, 0xBB};
} // namespace Packet

namespace ATACommand {
constexpr u8 DEVICE_RESET = 0x08;
constexpr u8 PACKET = 0xA0;
constexpr u8 IDENTIFY_PACKET_DEVICE = 0xA1;
constexpr u8 CHECK_POWER_MODE = 0xE5;
constexpr u8 IDENTIFY_DEVICE = 0xEC; // not for a packet device: aborted
// Power commands and SET FEATURES.
constexpr std::array<u8, 6> ACCEPTED = {0xE0, 0xE1, 0xE2, 0xE3, 0xE6, 0xEF};
} // namespace ATACommand

// Mode pages in the order page 0x3F returns them.
constexpr std::array<u8, 8> PAGE_ERROR_RECOVERY = {0x01, 0x06, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00};
// In each mode page the second byte is the length of what follows it: 0x0E here is 14, for an
// array of 16 bytes. Change both together.
constexpr std::array<u8, 16> PAGE_CD_AUDIO = {0x0E, 0x0E, 0x04, 0x00, 0x00, 0x00, 0x00, 0x4B,
                                              0x01, 0xFF, 0x02, 0xFF, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<u8, 20> PAGE_CAPABILITIES = {0x2A, 0x12, 0x00, 0x00, 0x71, 0x60, 0x29, 0x00, 0x05, 0x84,
                                                  0x00, 0x10, 0x00, 0x80, 0x05, 0x84, 0x00, 0x00, 0x00, 0x00};
constexpr u8 MODE_PAGE_ALL = 0x3F;

// Non-zero IDENTIFY PACKET DEVICE words besides the texts.
struct IdentifyWord
{
  u32 index;
  u16 value;
};
constexpr std::array<IdentifyWord, 6> IDENTIFY_WORDS = {{
  {0, 0x8580},  // ATAPI, CD-ROM, removable, 12-byte packets
  {49, 0x0300}, // DMA and LBA
  {53, 0x0006},
  {63, 0x0007},
  {64, 0x0003},
  {80, 0x001E},
}};
constexpr u32 IDENTIFY_REVISION_WORD = 23;
constexpr u32 IDENTIFY_MODEL_WORD = 27;
constexpr u32 IDENTIFY_MODEL_LENGTH = 40;

using CDSector::HEADER_OFFSET;
using CDSector::MODE_OFFSET;
using CDSector::SUBHEADER_OFFSET;
constexpr u32 MODE2_DATA_OFFSET = 24;
// The third byte of the mode 2 subheader, which starts at byte 16 of a raw sector. Its form 2 flag
// decides how much user data READ CD returns.
constexpr u32 SUBMODE_OFFSET = 18;
constexpr u32 FORM2_DATA_SIZE = 2324;

namespace ReadCDFlags {
constexpr u8 SYNC = 0x80;
constexpr u8 SUBHEADER = 0x40;
constexpr u8 HEADER = 0x20;
constexpr u8 USER_DATA = 0x10;
constexpr u8 EDC_ECC = 0x08;
} // namespace ReadCDFlags

constexpr u8 ADR_CONTROL_DATA = 0x14;
constexpr u8 ADR_CONTROL_AUDIO = 0x10;
constexpr u8 NO_AUDIO_STATUS = 0x15;

u32 BigEndian16(const u8* p)
{
  return (static_cast<u32>(p[0]) << 8) | p[1];
}
u32 BigEndian24(const u8* p)
{
  return (static_cast<u32>(p[0]) << 16) | (static_cast<u32>(p[1]) << 8) | p[2];
}
u32 BigEndian32(const u8* p)
{
  return (static_cast<u32>(p[0]) << 24) | BigEndian24(p + 1);
}
void PutBigEndian16(u8* p, u32 value)
{
  p[0] = static_cast<u8>(value >> 8);
  p[1] = static_cast<u8>(value);
}
void PutBigEndian32(u8* p, u32 value)
{
  // The narrowing cast in PutBigEndian16 drops the upper half, so the full value can be passed for
  // the low word.
  PutBigEndian16(p, value >> 16);
  PutBigEndian16(p + 2, value);
}

// Text space-padded or cut to its width.
void PutText(u8* out, std::string_view text, u32 width)
{
  for (u32 i = 0; i < width; i++)
    out[i] = static_cast<u8>(i < text.size() ? text[i] : ' ');
}

// 00 then minute, second, frame (binary) of a disc position, or the big-endian LBA of it.
void PutAddress(u8* out, u32 position, bool msf)
{
  if (!msf)
  {
    // The position must be at or past the lead-in, since the subtraction is unsigned. Minute,
    // second and frame addresses below keep the lead-in, so the first data sector is not at
    // 00:00:00 there.
    PutBigEndian32(out, position - LEAD_IN);
    return;
  }
  const CDImage::Position p = CDImage::Position::FromLBA(position);
  out[0] = 0;
  out[1] = p.minute;
  out[2] = p.second;
  out[3] = p.frame;
}

// The mode byte and user-data offset of a track mode whose sectors the image may store cooked.
struct CookedLayout
{
  u8 mode_byte;
  u32 data_offset;
};
// Returns nothing for audio and for modes already stored raw, which tells ShapeRawSector to leave
// the sector untouched.
std::optional<CookedLayout> GetCookedLayout(CDImage::TrackMode mode)
{
  switch (mode)
  {
    case CDImage::TrackMode::Mode1:
      return CookedLayout{1, SUBHEADER_OFFSET};
    case CDImage::TrackMode::Mode2Form1:
      return CookedLayout{2, MODE2_DATA_OFFSET};
    case CDImage::TrackMode::Mode2:
    case CDImage::TrackMode::Mode2Form2:
    case CDImage::TrackMode::Mode2FormMix:
      return CookedLayout{2, SUBHEADER_OFFSET};
    default:
      return std::nullopt;
  }
}

// Sync pattern, BCD address of the disc position and the mode byte.
void WriteSectorHeader(u8* sector, u32 position, u8 mode_byte)
{
  CDSector::WriteSync(sector);
  const CDImage::Position p = CDImage::Position::FromLBA(position);
  sector[HEADER_OFFSET + 0] = CDImage::BinaryToBCD(p.minute);
  sector[HEADER_OFFSET + 1] = CDImage::BinaryToBCD(p.second);
  sector[HEADER_OFFSET + 2] = CDImage::BinaryToBCD(p.frame);
  sector[MODE_OFFSET] = mode_byte;
}

// Compares sync, address and mode byte together. Because the address must match this very
// position, stored data that merely begins with a sync pattern is not taken for a finished sector.
bool HasSectorHeader(const u8* sector, u32 position, u8 mode_byte)
{
  u8 expected[HEADER_OFFSET + 4];
  WriteSectorHeader(expected, position, mode_byte);
  return std::memcmp(sector, expected, sizeof(expected)) == 0;
}

// Some readers hand cooked sectors over already rebuilt; others leave the stored data at the start of
// the buffer, which moves to its place behind a rebuilt header. The EDC/ECC area of a sector rebuilt
// here stays zero: READ CD with the EDC/ECC flag returns zeros there.
void ShapeRawSector(u8* sector, CDImage::TrackMode mode, u32 position)
{
  const std::optional<CookedLayout> layout = GetCookedLayout(mode);
  if (!layout || HasSectorHeader(sector, position, layout->mode_byte))
    return;
  // The cap keeps the moved data inside the raw sector: for mode 1 at most 2352 - 16 = 2336 bytes
  // can follow the header.
  const u32 size = std::min(CDImage::GetBytesPerSector(mode), RAW - layout->data_offset);
  // The move comes first and must be memmove, since source and destination overlap. Clearing the
  // front before it would destroy the stored data. The header goes in last because the clearing
  // covers its place.
  std::memmove(sector + layout->data_offset, sector, size);
  std::memset(sector, 0, layout->data_offset);
  std::memset(sector + layout->data_offset + size, 0, RAW - layout->data_offset - size);
  WriteSectorHeader(sector, position, layout->mode_byte);
}

bool IsMode2Sector(const u8* sector)
{
  return sector[MODE_OFFSET] == 2;
}

} // namespace

// The image may be null, which makes an empty drive: REQUEST SENSE and INQUIRY still answer, and
// every other packet fails as not ready.
ATAPICDROM::ATAPICDROM(std::unique_ptr<CDImage> image)
  : m_vendor(VENDOR), m_product(PRODUCT), m_revision(REVISION), m_image(std::move(image))
{
  // The product is formed in 64 bits, as a 32-bit tick rate times 100 can overflow. A rate of
  // 10,000,000 ticks a second gives 1000 ticks. The minimum of 1 keeps a very low rate from giving
  // an interval of zero.
  const u64 period = static_cast<u64>(System::GetTicksPerSecond()) * INTERRUPT_DELAY_US / 1000000;
  m_interrupt_period = static_cast<u32>(std::max<u64>(1, period));
  m_interrupt_event = std::make_unique<TimingEvent>("ATAPI CD-ROM interrupt", m_interrupt_period,
                                                    m_interrupt_period, &ATAPICDROM::OnInterruptEvent, this);
  // The delay at the fastest 32-bit tick rate: the clock may change while the drive exists.
  m_interrupt_event->SetMostTicksAhead(
    std::max<u64>(1, u64{std::numeric_limits<u32>::max()} * INTERRUPT_DELAY_US / 1000000));
  WriteSignature();
  m_status = STATUS_READY;
}

// The event holds a raw pointer to this drive, so it is stopped before the members go away.
ATAPICDROM::~ATAPICDROM()
{
  m_interrupt_event->Deactivate();
}

// Only stores the callbacks. Current line levels are not replayed, so a new receiver hears of the
// next change and not of a line that is already high.
void ATAPICDROM::SetCallbacks(const Callbacks& callbacks)
{
  m_callbacks = callbacks;
}

// Register 0 is the one 16-bit register and has side effects: each read consumes data. The others
// return a byte in the low half, and an index above 7 reads as all ones.
u16 ATAPICDROM::ReadRegister(u32 index)
{
  switch (index)
  {
    case 0:
      return ReadData();
    case 1:
      return m_error;
    case 2:
      return m_sector_count;
    case 3:
      return m_sector_number;
    case 4:
      return m_byte_count_low;
    case 5:
      return m_byte_count_high;
    case 6:
      return m_drive_select;
    case 7:
      // Reading the status acknowledges a delivered interrupt and drops the line. A request still
      // waiting in the timing event is not pending yet, so polling the status early does not
      // cancel it.
      if (m_interrupt_pending)
      {
        m_interrupt_pending = false;
        SetInterruptLine(0);
      }
      return m_status;
    default:
      return 0xFFFF;
  }
}

// The value matters in full only for register 0, which takes two packet or data bytes at a time.
// The other registers keep the low byte, and indices above 7 are ignored.
void ATAPICDROM::WriteRegister(u32 index, u16 value)
{
  const u8 low = static_cast<u8>(value);
  switch (index)
  {
    case 0:
      ExecutePacket(value);
      break;
    case 1:
      m_features = low;
      break;
    case 2:
      m_sector_count = low;
      break;
    case 3:
      m_sector_number = low;
      break;
    case 4:
      m_byte_count_low = low;
      break;
    case 5:
      m_byte_count_high = low;
      break;
    case 6:
      m_drive_select = low;
      break;
    case 7:
      ExecuteATACommand(low);
      break;
    default:
      break;
  }
}

// 0x14 and 0xEB in the byte-count registers are the standard mark by which a host tells a packet
// device from a plain ATA disk. The call overwrites the whole task file except status and device
// control, so callers set the status themselves.
void ATAPICDROM::WriteSignature()
{
  m_error = ERROR_SIGNATURE;
  m_features = 0x00;
  m_sector_count = 0x01;
  m_sector_number = 0x01;
  m_byte_count_low = 0x14;
  m_byte_count_high = 0xEB;
  m_drive_select = 0x00;
}

// Also zeroes the packet byte count, which FinishDataBlock uses to tell a packet reply from an
// IDENTIFY reply. Line levels, status and sense are left to the caller.
void ATAPICDROM::ClearTransfer()
{
  m_transfer_state = TransferState::Idle;
  m_packet_bytes = 0;
  // A whole-disc reply must not stay allocated once it is drained.
  if (m_transfer_buffer.capacity() > MIN_STATE_BUFFER)
    std::vector<u8>().swap(m_transfer_buffer);
  else
    m_transfer_buffer.clear();
  m_transfer_position = 0;
  m_transfer_limit = 0;
}

void ATAPICDROM::SetInterruptLine(u8 level)
{
  if (m_callbacks.interrupt_request)
    m_callbacks.interrupt_request(m_callbacks.user_data, level);
}

void ATAPICDROM::SetDMARequest(bool raised)
{
  // Reports edges only: a repeated request at the same level does not reach the callback.
  // SetInterruptLine has no such filter and passes on every call.
  if (m_dma_request_raised == raised)
    return;
  m_dma_request_raised = raised;
  if (m_callbacks.dma_request)
    m_callbacks.dma_request(m_callbacks.user_data, raised ? 1 : 0);
}

// The newest request wins: a pending delivery is replaced.
void ATAPICDROM::RaiseInterrupt()
{
  m_interrupt_event->Deactivate();
  m_interrupt_event->Schedule(m_interrupt_period);
}

void ATAPICDROM::OnInterruptEvent(void* parameter, u32, u32)
{
  ATAPICDROM* drive = static_cast<ATAPICDROM*>(parameter);
  // The event would otherwise repeat at its period, so each request is stopped after one delivery.
  drive->m_interrupt_event->Deactivate();
  drive->m_interrupt_pending = true;
  // With NIEN set the interrupt still becomes pending, but the line stays low.
  drive->SetInterruptLine((drive->m_device_control & DEVICE_CONTROL_NIEN) ? 0 : 1);
}

void ATAPICDROM::SetByteCount(u32 count)
{
  m_byte_count_low = static_cast<u8>(count);
  m_byte_count_high = static_cast<u8>(count >> 8);
}

// Ends every packet command, good or bad. The error register is not touched here: it was cleared
// when the ATA command was written, and FailCommand fills it in afterwards.
void ATAPICDROM::CompleteCommand()
{
  ClearTransfer();
  m_sector_count = REASON_COMPLETE;
  m_status = STATUS_READY;
  SetDMARequest(false);
  RaiseInterrupt();
}

// The error registers are set after CompleteCommand because that call overwrites the status. The
// host still sees them in time, as the interrupt is only scheduled. The sense data stays until
// REQUEST SENSE, a later failure or a reset replaces it.
void ATAPICDROM::FailCommand(const Sense& sense)
{
  CompleteCommand();
  m_sense = sense;
  // The sense key sits in the upper four bits beside the abort bit: key 5 gives 0x54.
  m_error = static_cast<u8>((sense.key << 4) | ERROR_ABRT);
  m_status |= STATUS_ERR;
}

// Takes the finished reply and cuts it to the host's allocation length, if the command has one.
// Replies are cut after their length fields are filled in, so those fields still tell the full
// size. A reply with nothing left completes at once, because no data read would ever come to end
// it.
void ATAPICDROM::BeginDataIn(std::vector<u8> buffer, std::optional<u32> allocation_length)
{
  if (allocation_length && buffer.size() > *allocation_length)
    buffer.resize(*allocation_length);
  if (buffer.empty())
  {
    CompleteCommand();
    return;
  }

  m_transfer_buffer = std::move(buffer);
  m_transfer_position = 0;
  m_transfer_state = TransferState::DataIn;
  m_sector_count = REASON_DATA_IN;
  m_status = STATUS_DATA;
  // DMA offers the whole reply as one block and raises only the request line. The interrupt
  // follows when the last byte is taken. PIO instead interrupts for every block: a 96-byte reply
  // with 64-byte blocks goes out as 64, then 32.
  if (m_dma_mode)
  {
    m_transfer_limit = m_transfer_buffer.size();
    SetDMARequest(true);
    return;
  }
  m_transfer_limit = std::min<u64>(m_transfer_buffer.size(), m_drq_block_size);
  SetByteCount(static_cast<u32>(m_transfer_limit));
  RaiseInterrupt();
}

// Used for the mode select parameter lists. The host's data is accepted and counted so that the
// command can end, whatever it contains. A length of zero would leave the drive waiting forever,
// so it completes directly.
void ATAPICDROM::BeginDataOut(u32 byte_count)
{
  if (byte_count == 0)
  {
    CompleteCommand();
    return;
  }
  m_transfer_buffer.assign(byte_count, 0);
  m_transfer_position = 0;
  m_transfer_limit = byte_count;
  m_transfer_state = TransferState::DataOut;
  m_sector_count = REASON_DATA_OUT;
  SetByteCount(byte_count);
  m_status = STATUS_DATA;
  RaiseInterrupt();
}

u16 ATAPICDROM::ReadData()
{
  // Reads outside a data-in phase return all ones and move nothing.
  if (m_transfer_state != TransferState::DataIn || m_transfer_position >= m_transfer_limit)
    return 0xFFFF;

  // The first byte goes to the low half. If the block ends on an odd byte, the high half stays
  // zero. The last byte triggers FinishDataBlock, which may clear the buffer, so the value is
  // collected before that.
  u16 value = m_transfer_buffer[m_transfer_position++];
  if (m_transfer_position < m_transfer_limit)
    value |= static_cast<u16>(m_transfer_buffer[m_transfer_position++] << 8);
  if (m_transfer_position >= m_transfer_limit)
    FinishDataBlock();
  return value;
}

// Fills all requested words whatever the drive holds. With an 18-byte reply and five words asked,
// 18 bytes are copied and the last two become 0xFF. The odd-byte zero cannot run past the end,
// because the wanted size is a multiple of four.
void ATAPICDROM::ReadDMAWords(u32* words, u32 word_count)
{
  u8* out = reinterpret_cast<u8*>(words);
  const u64 wanted = static_cast<u64>(word_count) * 4;
  u64 done = 0;
  if (m_transfer_state == TransferState::DataIn && m_dma_mode && m_transfer_position < m_transfer_limit)
  {
    // Whole halves: an odd final byte takes a zero high byte.
    const u64 available = m_transfer_limit - m_transfer_position;
    const u64 bytes = std::min(wanted, available);
    std::memcpy(out, m_transfer_buffer.data() + m_transfer_position, bytes);
    m_transfer_position += bytes;
    done = bytes;
    if (done & 1)
      out[done++] = 0;
    if (m_transfer_position >= m_transfer_limit)
      FinishDataBlock();
  }
  std::memset(out + done, 0xFF, wanted - done);
}

// The host took the last byte of the current block.
void ATAPICDROM::FinishDataBlock()
{
  // More data remains only in PIO, where the limit covers one block. The new limit is an absolute
  // offset in the buffer, not a block length.
  if (m_transfer_position < m_transfer_buffer.size())
  {
    const u64 remaining = m_transfer_buffer.size() - m_transfer_position;
    const u64 block = std::min<u64>(remaining, m_drq_block_size);
    m_transfer_limit = m_transfer_position + block;
    m_sector_count = REASON_DATA_IN;
    SetByteCount(static_cast<u32>(block));
    m_status = STATUS_DATA;
    RaiseInterrupt();
    return;
  }

  m_transfer_state = TransferState::Idle;
  // A packet reply has all twelve command bytes counted, whereas IDENTIFY sets the count to zero.
  // CompleteCommand resets the count, so it must be tested first.
  if (m_packet_bytes != 0)
  {
    CompleteCommand();
    return;
  }
  // The IDENTIFY PACKET DEVICE reply ends without an interrupt.
  m_status = STATUS_READY;
  m_transfer_buffer.clear();
  m_transfer_position = 0;
  m_transfer_limit = 0;
}

// Handles each word written to the data register according to the current phase, low byte first.
// Twelve packet bytes therefore take six writes. Words written while idle or during data-in are
// dropped.
void ATAPICDROM::ExecutePacket(u16 value)
{
  switch (m_transfer_state)
  {
    case TransferState::DataOut:
      // The received bytes are not used.
      for (u8 byte : {static_cast<u8>(value), static_cast<u8>(value >> 8)})
      {
        // The limit is checked for each byte, so with an odd length such as 5 the third write
        // stores one byte and drops the other.
        if (m_transfer_position < m_transfer_limit)
          m_transfer_buffer[m_transfer_position++] = byte;
      }
      if (m_transfer_position >= m_transfer_limit)
        CompleteCommand();
      break;

    case TransferState::ReceivingPacket:
      for (u8 byte : {static_cast<u8>(value), static_cast<u8>(value >> 8)})
      {
        if (m_packet_bytes < PACKET_SIZE)
          m_packet[m_packet_bytes++] = byte;
      }
      if (m_packet_bytes == PACKET_SIZE)
      {
        // Leaves the packet phase before dispatch. Handlers set the status again for data or
        // failure, so this must not move after the call.
        m_status = STATUS_READY;
        const std::array<u8, PACKET_SIZE>& p = m_packet;
        DEV_LOG("ATAPI packet {:02X} {:02X} {:02X} {:02X} {:02X} {:02X} {:02X} {:02X} {:02X} {:02X} {:02X} {:02X}{}",
                p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], m_dma_mode ? " (DMA)" : "");
        DispatchPacket();
      }
      break;

    case TransferState::Idle:
    case TransferState::DataIn:
      break;
  }
}

// Order matters here. REQUEST SENSE and INQUIRY come first because they must work with no disc.
// The image check comes next, so the handlers below may use the image without testing it.
void ATAPICDROM::DispatchPacket()
{
  const u8 opcode = m_packet[0];
  if (opcode == Packet::REQUEST_SENSE)
  {
    RequestSense();
    return;
  }
  if (opcode == Packet::INQUIRY)
  {
    Inquiry();
    return;
  }
  if (!m_image)
  {
    FailCommand(SENSE_NOT_READY);
    return;
  }
  // A reset makes the next TEST UNIT READY fail once with a medium change. Clearing the flag first
  // lets the following one succeed. Other commands neither report nor clear it.
  if (opcode == Packet::TEST_UNIT_READY && m_unit_attention)
  {
    m_unit_attention = false;
    FailCommand(SENSE_UNIT_ATTENTION);
    return;
  }

  switch (opcode)
  {
    case Packet::TEST_UNIT_READY:
      CompleteCommand();
      return;
    case Packet::MODE_SELECT_6:
      BeginDataOut(m_packet[4]);
      return;
    case Packet::MODE_SELECT_10:
      BeginDataOut(BigEndian16(&m_packet[7]));
      return;
    case Packet::MODE_SENSE_6:
      ModeSense(false);
      return;
    case Packet::MODE_SENSE_10:
      ModeSense(true);
      return;
    case Packet::READ_CAPACITY:
      ReadCapacity();
      return;
    case Packet::READ_10:
      ReadSectors(BigEndian32(&m_packet[2]), BigEndian16(&m_packet[7]));
      return;
    case Packet::READ_12:
      ReadSectors(BigEndian32(&m_packet[2]), BigEndian32(&m_packet[6]));
      return;
    case Packet::READ_SUB_CHANNEL:
      ReadSubChannel();
      return;
    case Packet::READ_TOC:
      ReadTOC();
      return;
    case Packet::READ_CD:
      ReadCD();
      return;
    default:
      break;
  }

  if (std::find(Packet::ACCEPTED_WITHOUT_EFFECT.begin(), Packet::ACCEPTED_WITHOUT_EFFECT.end(), opcode) !=
      Packet::ACCEPTED_WITHOUT_EFFECT.end())
  {
    CompleteCommand();
    return;
  }
  NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ExecutePacket", "ATAPI CD-ROM unsupported packet {:02X}", opcode);
  FailCommand(SENSE_INVALID_OPCODE);
}

void ATAPICDROM::RequestSense()
{
  std::vector<u8> reply(18, 0);
  reply[0] = 0x70;
  reply[2] = m_sense.key;
  reply[7] = 0x0A;
  reply[12] = m_sense.asc;
  reply[13] = m_sense.ascq;
  // Sense is handed out once: it is cleared after being copied to the reply, so a second request
  // returns zeros. This happens even if the allocation length cuts the reply to nothing.
  m_sense = {};
  BeginDataIn(std::move(reply), m_packet[4]);
}

void ATAPICDROM::Inquiry()
{
  std::vector<u8> reply(96, 0);
  reply[0] = 0x05; // CD-ROM device
  reply[1] = 0x80; // removable
  reply[3] = 0x21;
  reply[4] = 0x5B; // additional length 91
  PutText(&reply[8], m_vendor, VENDOR_WIDTH);
  PutText(&reply[16], m_product, PRODUCT_WIDTH);
  PutText(&reply[32], m_revision, REVISION_WIDTH);
  BeginDataIn(std::move(reply), m_packet[4]);
}

void ATAPICDROM::ModeSense(bool long_header)
{
  // The top two bits select which kind of values the host wants. They are masked off, so every
  // kind gets the same pages.
  const u8 page = m_packet[2] & 0x3F;
  const u32 header_size = long_header ? 8 : 4;
  std::vector<u8> reply(header_size, 0);
  const auto append = [&reply, page](u8 code, const auto& bytes) {
    if (page == code || page == MODE_PAGE_ALL)
      reply.insert(reply.end(), bytes.begin(), bytes.end());
  };
  append(0x01, PAGE_ERROR_RECOVERY);
  append(0x0E, PAGE_CD_AUDIO);
  append(0x2A, PAGE_CAPABILITIES);
  // A reply that is still only a header means that no page matched, and the request is refused.
  if (reply.size() == header_size)
  {
    FailCommand(SENSE_INVALID_FIELD);
    return;
  }

  const u32 total = static_cast<u32>(reply.size());
  if (long_header)
  {
    // The length field does not count itself: two bytes in the long header, one in the short. All
    // pages with a long header make 8 + 8 + 16 + 20 = 52 bytes, reported as 50. The capabilities
    // page alone with a short header makes 24, reported as 23.
    PutBigEndian16(&reply[0], total - 2);
    reply[2] = 1; // medium type
    BeginDataIn(std::move(reply), BigEndian16(&m_packet[7]));
    return;
  }
  reply[0] = static_cast<u8>(total - 1);
  reply[1] = 1;
  BeginDataIn(std::move(reply), m_packet[4]);
}

void ATAPICDROM::ReadCapacity()
{
  std::vector<u8> reply(8);
  // The reply holds the last valid address, not a count: a disc with 1000 sectors after the
  // lead-in reports 999.
  PutBigEndian32(&reply[0], m_image->GetLBACount() - LEAD_IN - 1);
  PutBigEndian32(&reply[4], DATA);
  BeginDataIn(std::move(reply), std::nullopt);
}

// The sum is made in 64 bits, so an address near 0xFFFFFFFF cannot wrap round and pass. With 1000
// sectors after the lead-in, address 999 with count 1 passes and count 2 fails. Needs an image.
bool ATAPICDROM::IsRangeReadable(u32 lba, u32 count) const
{
  return static_cast<u64>(lba) + count + LEAD_IN <= m_image->GetLBACount();
}

// Hands each raw 2,352-byte sector of the range, shaped by its track's mode, to the function.
template<typename SectorFunction>
bool ATAPICDROM::ReadRawSectors(u32 lba, u32 count, SectorFunction&& sector_function)
{
  // A false result can come after some sectors were already handed over, so callers must discard
  // what they have gathered.
  if (!IsRangeReadable(lba, count) || !m_image->Seek(lba + LEAD_IN))
    return false;
  alignas(4) u8 sector[RAW];
  for (u32 i = 0; i < count; i++)
  {
    if (!m_image->ReadRawSector(sector, nullptr))
      return false;
    // The mode is looked up for every sector, so a range may cross into a track of another kind.
    ShapeRawSector(sector, m_image->GetCurrentIndex()->mode, lba + LEAD_IN + i);
    sector_function(static_cast<const u8*>(sector));
  }
  return true;
}

// Reads the entire range before any data is offered, so a read error fails the command cleanly
// instead of breaking off a running transfer. A count of zero succeeds without looking at the
// address.
void ATAPICDROM::ReadSectors(u32 lba, u32 count)
{
  if (count == 0)
  {
    CompleteCommand();
    return;
  }
  if (!IsRangeReadable(lba, count))
  {
    FailCommand(SENSE_LBA_OUT_OF_RANGE);
    return;
  }

  // Allocated only after the range check, which bounds the size by the disc rather than by the
  // 32-bit count of READ (12).
  std::vector<u8> reply(static_cast<size_t>(count) * DATA);
  u8* out = reply.data();
  const bool ok = ReadRawSectors(lba, count, [&out](const u8* sector) {
    std::memcpy(out, sector + (IsMode2Sector(sector) ? MODE2_DATA_OFFSET : SUBHEADER_OFFSET), DATA);
    out += DATA;
  });
  if (!ok)
  {
    FailCommand(SENSE_MEDIUM_ERROR);
    return;
  }
  BeginDataIn(std::move(reply), std::nullopt);
}

// Builds each sector from the parts chosen by the flag byte, in the order they have on disc. If
// the flags choose no part, the reply is empty and BeginDataIn completes the command without data.
void ATAPICDROM::ReadCD()
{
  const u32 lba = BigEndian32(&m_packet[2]);
  const u32 count = BigEndian24(&m_packet[6]);
  const u8 flags = m_packet[9];
  if (count == 0)
  {
    CompleteCommand();
    return;
  }
  if (!IsRangeReadable(lba, count) || m_packet[10] != 0)
  {
    FailCommand(SENSE_LBA_OUT_OF_RANGE);
    return;
  }

  std::vector<u8> reply;
  const auto take = [&reply](const u8* sector, u32 begin, u32 end) {
    reply.insert(reply.end(), sector + begin, sector + end);
  };
  const bool ok = ReadRawSectors(lba, count, [&](const u8* sector) {
    const bool mode2 = IsMode2Sector(sector);
    const u32 data_offset = mode2 ? MODE2_DATA_OFFSET : SUBHEADER_OFFSET;
    // Form 2 sectors carry 2324 bytes of user data instead of 2048, and what follows is
    // correspondingly shorter. With all parts chosen, both forms add up to the raw 2352 bytes: 24
    // + 2048 + 280 or 24 + 2324 + 4.
    const u32 data_size = (mode2 && (sector[SUBMODE_OFFSET] & CDSector::SUBMODE_FORM2)) ? FORM2_DATA_SIZE : DATA;
    if (flags & ReadCDFlags::SYNC)
      take(sector, 0, HEADER_OFFSET);
    if (flags & ReadCDFlags::HEADER)
      take(sector, HEADER_OFFSET, SUBHEADER_OFFSET);
    if ((flags & ReadCDFlags::SUBHEADER) && mode2)
      take(sector, SUBHEADER_OFFSET, MODE2_DATA_OFFSET);
    if (flags & ReadCDFlags::USER_DATA)
      take(sector, data_offset, data_offset + data_size);
    if (flags & ReadCDFlags::EDC_ECC)
      take(sector, data_offset + data_size, RAW);
  });
  if (!ok)
  {
    FailCommand(SENSE_MEDIUM_ERROR);
    return;
  }
  BeginDataIn(std::move(reply), std::nullopt);
}

u8 ATAPICDROM::TrackControl(u32 track) const
{
  return (m_image->GetTrackMode(track) == CDImage::TrackMode::Audio) ? ADR_CONTROL_AUDIO : ADR_CONTROL_DATA;
}

void ATAPICDROM::ReadTOC()
{
  u8 format = m_packet[2] & 0x0F;
  // When the low bits of byte 2 are zero, the format is taken from the top two bits of the
  // last-but-two packet byte: 0x40 there selects format 1.
  if (format == 0)
    format = m_packet[9] >> 6;
  const bool msf = (m_packet[1] & 0x02) != 0;
  const u8 starting_track = m_packet[6];
  const u32 allocation_length = BigEndian16(&m_packet[7]);
  const u32 track_count = m_image->GetTrackCount();
  if (format > 1)
  {
    FailCommand(SENSE_INVALID_FIELD);
    return;
  }

  std::vector<u8> reply(4, 0);
  const auto descriptor = [&](u8 control, u8 number, u32 position) {
    const size_t at = reply.size();
    reply.resize(at + 8, 0);
    reply[at + 1] = control;
    reply[at + 2] = number;
    PutAddress(&reply[at + 4], position, msf);
  };
  reply[2] = 1;
  if (format == 1)
  {
    // Session information: the first track of the only session.
    reply[3] = 1;
    descriptor(TrackControl(1), 1, m_image->GetTrackStartPosition(1));
  }
  else
  {
    reply[3] = static_cast<u8>(track_count);
    if (starting_track != CDImage::LEAD_OUT_TRACK_NUMBER)
    {
      // Track 0 means from the beginning and is raised to 1. A start beyond the last track lists
      // no tracks, leaving just the lead-out.
      for (u32 t = std::max<u32>(starting_track, 1); t <= track_count; t++)
        descriptor(TrackControl(t), static_cast<u8>(t), m_image->GetTrackStartPosition(t));
    }
    descriptor(TrackControl(track_count), CDImage::LEAD_OUT_TRACK_NUMBER, m_image->GetLBACount());
  }
  // The length leaves out its own two bytes. Two tracks and the lead-out make 4 + 3 * 8 = 28
  // bytes, so 26 is stored.
  PutBigEndian16(&reply[0], static_cast<u32>(reply.size()) - 2);
  BeginDataIn(std::move(reply), allocation_length);
}

// The drive keeps no play position: the current position is always the start of track 1.
void ATAPICDROM::ReadSubChannel()
{
  const bool msf = (m_packet[1] & 0x02) != 0;
  std::vector<u8> reply = {0x00, NO_AUDIO_STATUS, 0x00, 0x00};
  // Without this bit the host gets just the four-byte header with a data length of zero. With it
  // the reply is 16 bytes and the length is 12.
  if (m_packet[2] & 0x40)
  {
    reply.resize(16, 0);
    reply[4] = m_packet[3];
    reply[5] = TrackControl(1);
    reply[6] = 0x01; // track
    reply[7] = 0x01; // index
    PutAddress(&reply[8], m_image->GetTrackStartPosition(1), msf);
    if (msf)
      reply[14] = 0x02; // relative 00:02:00
  }
  PutBigEndian16(&reply[2], static_cast<u32>(reply.size()) - 4);
  BeginDataIn(std::move(reply), BigEndian16(&m_packet[7]));
}

// Every command first clears the error register and withdraws the DMA request, so nothing from an
// earlier command shows through. Most then raise an interrupt, but DEVICE RESET and PACKET return
// without one.
void ATAPICDROM::ExecuteATACommand(u8 command)
{
  DEV_LOG("ATA command {:02X} features={:02X} byte count={:02X}{:02X}", command, m_features, m_byte_count_high,
          m_byte_count_low);
  m_error = 0;
  SetDMARequest(false);

  if (std::find(ATACommand::ACCEPTED.begin(), ATACommand::ACCEPTED.end(), command) != ATACommand::ACCEPTED.end())
  {
    m_status = STATUS_READY;
    RaiseInterrupt();
    return;
  }

  switch (command)
  {
    case ATACommand::DEVICE_RESET:
      WriteSignature();
      ClearTransfer();
      m_dma_mode = false;
      m_unit_attention = true;
      m_sense = {};
      // Cancels a delivery still in the event as well as one already pending; otherwise an old
      // interrupt would arrive after the reset.
      m_interrupt_event->Deactivate();
      m_interrupt_pending = false;
      SetInterruptLine(0);
      m_status = STATUS_AFTER_RESET;
      return;

    case ATACommand::PACKET:
    {
      m_dma_mode = (m_features & 0x01) != 0;
      // The low bit is dropped so that blocks hold whole 16-bit words, and only the last block of
      // a reply can be odd. A count of 0x0801 becomes 0x0800, while 1 becomes 0 and selects the 64
      // KiB block.
      const u32 byte_count = ((static_cast<u32>(m_byte_count_high) << 8) | m_byte_count_low) & ~1u;
      m_drq_block_size = (byte_count == 0) ? PIO_BLOCK_FOR_ZERO : byte_count;
      m_packet = {};
      m_packet_bytes = 0;
      m_transfer_state = TransferState::ReceivingPacket;
      m_sector_count = REASON_PACKET;
      // The data request bit is raised at once and without an interrupt, so the host finds out by
      // reading the status that it can send the packet.
      m_status = STATUS_DATA;
      return;
    }

    case ATACommand::IDENTIFY_PACKET_DEVICE:
      IdentifyPacketDevice();
      return;

    case ATACommand::CHECK_POWER_MODE:
      m_sector_count = 0xFF;
      m_status = STATUS_READY;
      RaiseInterrupt();
      return;

    case ATACommand::IDENTIFY_DEVICE:
      AbortATACommand();
      return;

    default:
      WARNING_LOG("ATAPI CD-ROM unsupported ATA command {:02X}", command);
      AbortATACommand();
      return;
  }
}

void ATAPICDROM::IdentifyPacketDevice()
{
  std::array<u16, IDENTIFY_SIZE / 2> words = {};
  for (const IdentifyWord& word : IDENTIFY_WORDS)
    words[word.index] = word.value;

  // Two characters a word, the first in the high byte.
  const auto put_text = [&words](u32 first_word, std::string_view text, u32 length) {
    for (u32 i = 0; i < length; i++)
    {
      const u8 c = static_cast<u8>(i < text.size() ? text[i] : ' ');
      u16& word = words[first_word + i / 2];
      // Each half is merged with the other, so an odd length would keep the low byte already
      // there. These words are then stored low byte first, so the text "MA" reaches the buffer as
      // "AM", the usual ATA string order.
      word = (i & 1) ? static_cast<u16>((word & 0xFF00) | c) : static_cast<u16>((word & 0x00FF) | (c << 8));
    }
  };
  // The vendor is padded to its full width before the product is joined to it, so the product
  // starts at the same column whatever the vendor's length.
  u8 vendor[VENDOR_WIDTH];
  PutText(vendor, m_vendor, VENDOR_WIDTH);
  std::string model(reinterpret_cast<const char*>(vendor), VENDOR_WIDTH);
  model.append(m_product);
  put_text(IDENTIFY_REVISION_WORD, m_revision, 8);
  put_text(IDENTIFY_MODEL_WORD, model, IDENTIFY_MODEL_LENGTH);

  // Forces PIO and a packet count of zero. FinishDataBlock relies on that count to end this reply
  // without a second interrupt. One block covers the whole 512 bytes.
  m_dma_mode = false;
  m_packet_bytes = 0;
  m_drq_block_size = IDENTIFY_SIZE;
  m_transfer_buffer.resize(IDENTIFY_SIZE);
  for (u32 i = 0; i < words.size(); i++)
  {
    m_transfer_buffer[i * 2] = static_cast<u8>(words[i]);
    m_transfer_buffer[i * 2 + 1] = static_cast<u8>(words[i] >> 8);
  }
  m_transfer_position = 0;
  m_transfer_limit = IDENTIFY_SIZE;
  m_transfer_state = TransferState::DataIn;
  m_status = STATUS_DATA;
  RaiseInterrupt();
}

// Puts the packet-device signature back in the registers along with the abort error, so a host
// that tried IDENTIFY DEVICE can recognise the drive and send the packet version instead.
void ATAPICDROM::AbortATACommand()
{
  m_sector_count = 0x01;
  m_sector_number = 0x01;
  m_byte_count_low = 0x14;
  m_byte_count_high = 0xEB;
  m_transfer_state = TransferState::Idle;
  m_error = ERROR_ABRT;
  m_status = STATUS_READY | STATUS_ERR;
  RaiseInterrupt();
}

// Unlike the DEVICE RESET command, it leaves the status ready and lowers the DMA request itself,
// as no command write has done so. The disc and the device control register are kept.
void ATAPICDROM::Reset()
{
  WriteSignature();
  ClearTransfer();
  m_status = STATUS_READY;
  m_dma_mode = false;
  m_unit_attention = true;
  m_sense = {};
  m_interrupt_event->Deactivate();
  SetDMARequest(false);
  m_interrupt_pending = false;
  SetInterruptLine(0);
}

// The largest reply the drive can build over this image: a whole-disc READ CD of raw sectors.
u64 ATAPICDROM::MaxTransferBufferSize() const
{
  const u64 lba_count = m_image ? m_image->GetLBACount() : 0;
  // Discs no longer than the lead-in count as empty, which keeps the unsigned subtraction from
  // wrapping. Raw sectors are the largest unit that any read command returns.
  const u64 whole_disc = (lba_count > LEAD_IN) ? (lba_count - LEAD_IN) * RAW : 0;
  return std::max(MIN_STATE_BUFFER, whole_disc);
}

// Fields go through local copies, so a load that fails at any point leaves the drive as it was.
// Saving and loading have separate branches after the buffer size, and both must list the same
// fields in the same order and width.
bool ATAPICDROM::DoState(StateWrapper& sw)
{
  if (!sw.DoMarker("ATAPICDROM"))
    return false;

  u8 transfer_state = static_cast<u8>(m_transfer_state);
  std::array<u8, 9> task_file = {m_error,           m_features,        m_sector_count, m_sector_number, m_byte_count_low,
                                 m_byte_count_high, m_drive_select,    m_status,       m_device_control};
  bool interrupt_pending = m_interrupt_pending;
  bool dma_mode = m_dma_mode;
  bool dma_request_raised = m_dma_request_raised;
  std::array<u8, PACKET_SIZE> packet = m_packet;
  u32 packet_bytes = m_packet_bytes;
  u32 buffer_size = static_cast<u32>(m_transfer_buffer.size());

  sw.Do(&transfer_state);
  sw.DoByteArray(task_file.data(), task_file.size());
  sw.DoBool(&interrupt_pending);
  sw.DoBool(&dma_mode);
  sw.DoBool(&dma_request_raised);
  sw.DoByteArray(packet.data(), packet.size());
  sw.Do(&packet_bytes);
  sw.Do(&buffer_size);
  if (sw.HasError())
    return false;

  if (sw.IsWriting())
  {
    sw.DoBytes(m_transfer_buffer.data(), m_transfer_buffer.size());
    sw.Do(&m_transfer_position);
    sw.Do(&m_transfer_limit);
    sw.Do(&m_drq_block_size);
    sw.DoBool(&m_unit_attention);
    sw.Do(&m_sense.key);
    sw.Do(&m_sense.asc);
    sw.Do(&m_sense.ascq);
    bool event_active = m_interrupt_event->IsActive();
    sw.DoBool(&event_active);
    return !sw.HasError();
  }

  // A size the drive could never have built is refused before anything is allocated.
  if (buffer_size > MaxTransferBufferSize())
    return false;
  std::vector<u8> buffer(buffer_size);
  u64 position = 0, limit = 0;
  u32 drq_block_size = 0;
  bool unit_attention = false, event_active = false;
  Sense sense = {};
  sw.DoBytes(buffer.data(), buffer.size());
  sw.Do(&position);
  sw.Do(&limit);
  sw.Do(&drq_block_size);
  sw.DoBool(&unit_attention);
  sw.Do(&sense.key);
  sw.Do(&sense.asc);
  sw.Do(&sense.ascq);
  sw.DoBool(&event_active);
  // Checks the values that would otherwise index outside an array: the position and limit against
  // the buffer, and the packet count against the packet. The state number is checked before it is
  // cast to the enum.
  if (sw.HasError() || transfer_state > static_cast<u8>(TransferState::DataOut) || position > buffer_size ||
      limit > buffer_size || packet_bytes > PACKET_SIZE)
  {
    return false;
  }

  m_transfer_state = static_cast<TransferState>(transfer_state);
  m_error = task_file[0];
  m_features = task_file[1];
  m_sector_count = task_file[2];
  m_sector_number = task_file[3];
  m_byte_count_low = task_file[4];
  m_byte_count_high = task_file[5];
  m_drive_select = task_file[6];
  m_status = task_file[7];
  m_device_control = task_file[8];
  m_interrupt_pending = interrupt_pending;
  m_dma_mode = dma_mode;
  m_dma_request_raised = dma_request_raised;
  m_packet = packet;
  m_packet_bytes = packet_bytes;
  m_transfer_buffer = std::move(buffer);
  m_transfer_position = position;
  m_transfer_limit = limit;
  m_drq_block_size = drq_block_size;
  m_unit_attention = unit_attention;
  m_sense = sense;
  // The timing-event section restores the exact due time by the event's name.
  m_interrupt_event->Deactivate();
  // The one-tick time is a placeholder that makes the event active again, so that its saved due
  // time has something to apply to.
  if (event_active)
    m_interrupt_event->Schedule(1);
  return true;
}
