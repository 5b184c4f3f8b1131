// The CD-XA board's ATAPI drive: the task file, the ATA commands, the packet commands over the
// attached image and the data-in phase the SH-2 or its DMA controller reads.
#include "core/arcade/namco_system12/namco_system12_cdxa.h"
#include "core/cdrom/cd_image.h"

#include "common/log.h"

#include <algorithm>
#include <cstring>

// Models the drive as a task file driven by transfer_state, which decides what an access to the
// data register means. Register writes reach ExecuteATACommand; the PACKET command opens a phase
// in which data writes fill the packet buffer, and the last byte runs ExecutePacketCommand at
// once. Answers go through BeginDataIn, which fills the data buffer and raises the DMA request,
// and ReadDataRegister drains them until EndTransfer lowers it. Failures leave either through
// CompleteCheckCondition, which reports a sense key, or through Abort.
LOG_CHANNEL(NamcoSystem12CDXA);

namespace Arcade::Namco
{
namespace
{

// These are ATA status bits: 0x58 is the ready value plus data request (0x08), and 0x51 is the
// ready value plus error (0x01).
constexpr u8 STATUS_READY = 0x50;
constexpr u8 STATUS_DATA = 0x58;
constexpr u8 STATUS_ERROR = 0x51;
constexpr u8 ERROR_ABORT = 0x04;
constexpr u32 DRIVE_DMA_CHANNEL = 1;

// The numbers are address bits 14 to 16, so the registers lie 0x4000 bytes apart: offset 0x1C000
// gives 7, the command register. Number 3 has no entry and its writes are ignored.
enum Register : u32
{
  REG_DATA = 0,
  REG_FEATURES = 1,
  REG_SECTOR_COUNT = 2,
  REG_BYTE_COUNT_LOW = 4,
  REG_BYTE_COUNT_HIGH = 5,
  REG_DRIVE_SELECT = 6,
  REG_COMMAND = 7,
};

constexpr u8 ATA_PACKET = 0xA0;
constexpr u8 ATA_IDENTIFY_PACKET_DEVICE = 0xA1;
constexpr u8 ATA_IDLE_IMMEDIATE = 0xE1;
constexpr u8 ATA_CHECK_POWER_MODE = 0xE5;

constexpr u8 PACKET_TEST_UNIT_READY = 0x00;
constexpr u8 PACKET_REQUEST_SENSE = 0x03;
constexpr u8 PACKET_START_STOP_UNIT = 0x1B;
constexpr u8 PACKET_PREVENT_ALLOW_REMOVAL = 0x1E;
constexpr u8 PACKET_SEEK = 0x2B;
constexpr u8 PACKET_READ_TOC = 0x43;
constexpr u8 PACKET_PAUSE_RESUME = 0x4B;
constexpr u8 PACKET_SET_CD_SPEED = 0xBB;
constexpr u8 PACKET_READ_CD = 0xBE;

constexpr u32 SENSE_LENGTH = 18;
constexpr u32 SENSE_DEFAULT_LENGTH = 4;
constexpr u8 SENSE_UNIT_ATTENTION = 0x06;
constexpr u8 ASC_MEDIUM_CHANGED = 0x28;

// Compared with byte 9 of the READ CD packet. 0x50 is the user data bit 0x10 plus 0x40, which asks
// for the subheader too.
constexpr u8 FIELDS_USER_DATA = 0x10;
constexpr u8 FIELDS_SUBHEADER_USER_DATA = 0x50;
// Both limits keep an answer within 64 KiB: 32 sectors of 2,048 bytes are 65,536, and 28 of at
// most 2,336 are 65,408, while a 29th would pass it. ReadCD writes straight into the data buffer,
// so raising either one needs a larger buffer.
constexpr u32 MAX_USER_DATA_SECTORS = 32;
constexpr u32 MAX_SUBHEADER_SECTORS = 28;
constexpr u32 SUBHEADER_SECTOR_BYTES = 2336;
constexpr u32 FORM2_USER_BYTES = 2328;
// A raw sector opens with 12 sync bytes and a 4-byte header, so the subheader starts at 16. It is
// 8 bytes long, a 4-byte group stored twice, which puts the user data at 24; the submode is the
// third byte of the group.
constexpr u32 RAW_SUBHEADER_OFFSET = 16;
constexpr u32 RAW_SUBMODE_OFFSET = 18;
constexpr u32 RAW_USER_DATA_OFFSET = 24;
constexpr u8 SUBMODE_FORM2 = 0x20;
constexpr u32 SUBHEADER_BYTES = 8;

constexpr u8 TOC_CONTROL_DATA_ADR1 = 0x14;
constexpr u32 TOC_HEADER_BYTES = 4;
constexpr u32 TOC_DESCRIPTOR_BYTES = 8;

// "TOSHIBA CD-ROM XM-6402B" padded to 40 characters, two to a word, the first in the high byte.
constexpr char MODEL_NAME[] = "TOSHIBA CD-ROM XM-6402B";
constexpr u32 MODEL_FIRST_WORD = 27;
constexpr u32 MODEL_WORDS = 20;

// Packet fields arrive with the most significant byte first, whatever the byte order of the host.
u32 ReadBE32(const u8* p)
{
  return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) | p[3];
}

} // namespace

// Sector count 1 with byte count 0x14 and 0xEB is the signature by which a host recognizes a
// packet device, so these are not free defaults.
void System12CDXA::ResetDrive()
{
  transfer_state = TRANSFER_IDLE;
  error = 0;
  features = 0;
  sector_count = 0x01;
  byte_count_low = 0x14;
  byte_count_high = 0xEB;
  drive_select = 0;
  status = STATUS_READY;
  reserved = 0;
  // Makes the first TEST UNIT READY after a reset fail with "medium changed".
  unit_attention = true;
  sense_key = asc = ascq = 0;

  identify.fill(0);
  identify[0] = 0x8580;
  for (u32 i = 0; i < MODEL_WORDS; i++)
  {
    // Positions past the 23 letters, the terminator included, read as spaces. Word 11 of the name
    // therefore pairs the final 'B' with a space and becomes 0x4220.
    const auto character = [](u32 at) { return static_cast<u8>(at < sizeof(MODEL_NAME) - 1 ? MODEL_NAME[at] : ' '); };
    identify[MODEL_FIRST_WORD + i] = static_cast<u16>((character(2 * i) << 8) | character(2 * i + 1));
  }
  identify[49] = 0x0200;
  identify[53] = 0x0003;
  identify[63] = 0x0007;
  identify_index = 0;

  packet.fill(0);
  packet_length = 0;
  data.fill(0);
  data_length = 0;
  data_position = 0;
}

// Handles a write to one task file register. The data register uses all 16 bits, the others latch
// the low byte, and only the command register goes on to the second switch.
void System12CDXA::ExecuteATACommand(u32 address, u16 value)
{
  const u8 byte = static_cast<u8>(value);
  switch ((address & 0x1FFFF) >> 14)
  {
    case REG_DATA:
      // Data words count only after the PACKET command; at other times they are dropped.
      if (transfer_state != TRANSFER_PACKET)
        return;
      // The low byte comes first, so a first word of 0x00BE puts opcode 0xBE in packet[0] and 0 in
      // packet[1].
      for (const u8 b : {static_cast<u8>(value), static_cast<u8>(value >> 8)})
      {
        if (packet_length < PACKET_SIZE)
          packet[packet_length++] = b;
      }
      // Each path through ExecutePacketCommand moves transfer_state out of TRANSFER_PACKET, so a
      // further data write can't run the same packet again.
      if (packet_length == PACKET_SIZE)
        ExecutePacketCommand();
      return;
    case REG_FEATURES:
      features = byte;
      return;
    case REG_SECTOR_COUNT:
      sector_count = byte;
      return;
    case REG_BYTE_COUNT_LOW:
      byte_count_low = byte;
      return;
    case REG_BYTE_COUNT_HIGH:
      byte_count_high = byte;
      return;
    case REG_DRIVE_SELECT:
      drive_select = byte;
      return;
    case REG_COMMAND:
      break;
    default:
      return;
  }

  // An error lasts until the next command; of the cases below, just the unsupported one sets it
  // again.
  error = 0;
  switch (byte)
  {
    case ATA_PACKET:
      packet.fill(0);
      packet_length = 0;
      transfer_state = TRANSFER_PACKET;
      // For a packet device this register holds the interrupt reason: 1 asks the host for a
      // packet, 2 offers data to the host and 3 says the command has ended.
      sector_count = 1;
      status = STATUS_DATA;
      break;
    // The words are served from the identify array, not the data buffer, and no DMA request is
    // raised here. Restarting the index matters because EndTransfer leaves it at the end.
    case ATA_IDENTIFY_PACKET_DEVICE:
      identify_index = 0;
      transfer_state = TRANSFER_IDENTIFY;
      sector_count = 2;
      // 0x0200 is 512 bytes, the 256 words of an ATA identify block.
      byte_count_low = 0x00;
      byte_count_high = 0x02;
      status = STATUS_DATA;
      break;
    case ATA_IDLE_IMMEDIATE:
      status = STATUS_READY;
      break;
    case ATA_CHECK_POWER_MODE:
      // The standard answer for a drive that is active or idle, as opposed to one in standby.
      sector_count = 0xFF;
      status = STATUS_READY;
      break;
    default:
      WARNING_LOG("System12 CDXA ATA unsupported command={:02X}", byte);
      transfer_state = TRANSFER_IDLE;
      error = ERROR_ABORT;
      status = STATUS_ERROR;
      break;
  }
}

// Returns the next word of the running transfer and closes the transfer with the last one. With
// nothing to deliver it returns 0xFFFF and changes no state.
u16 System12CDXA::ReadDataRegister()
{
  if (transfer_state == TRANSFER_IDENTIFY && identify_index < IDENTIFY_WORDS)
  {
    const u16 word = identify[identify_index++];
    if (identify_index == IDENTIFY_WORDS)
      EndTransfer();
    return word;
  }
  if (transfer_state == TRANSFER_DATA_IN && data_position < data_length)
  {
    const u16 low = data[data_position];
    // An odd length is padded with a zero byte: of 5 bytes, the third word carries the fifth in
    // its low half.
    const u16 high = (data_position + 1 < data_length) ? data[data_position + 1] : 0;
    // Capped at the length, since the test below looks for equality: 5 bytes would otherwise step
    // from 4 to 6 and the transfer would never end. Both bytes are fetched beforehand because
    // EndTransfer clears the position and length.
    data_position = std::min(data_position + 2, data_length);
    if (data_position == data_length)
      EndTransfer();
    return static_cast<u16>(low | (high << 8));
  }
  return 0xFFFF;
}

// Brings the registers to "command complete" and lowers the DMA request. It leaves error and the
// sense values alone, so callers can still report them.
void System12CDXA::EndTransfer()
{
  transfer_state = TRANSFER_IDLE;
  sh7014.SetDMARequest(DRIVE_DMA_CHANNEL, false);
  packet_length = 0;
  data_length = 0;
  data_position = 0;
  sector_count = 3;
  byte_count_low = 0;
  byte_count_high = 0;
  status = STATUS_READY;
}

// An empty data phase would ask the host for bytes that never come: it completes at once.
void System12CDXA::BeginDataIn(const u8* bytes, u32 n)
{
  // Reached by a READ TOC whose allocation length is 0.
  if (n == 0)
  {
    CompleteGood();
    return;
  }
  data_length = std::min<u32>(n, DATA_BUFFER_SIZE);
  // ReadCD passes the data buffer itself, and memcpy must not be given overlapping ranges.
  if (bytes != data.data())
    std::memcpy(data.data(), bytes, static_cast<size_t>(data_length));
  data_position = 0;
  transfer_state = TRANSFER_DATA_IN;
  sh7014.SetDMARequest(DRIVE_DMA_CHANNEL, true);
  sector_count = 2;
  // Tells the host how much to read: one 2,048-byte sector gives low 0x00 and high 0x08.
  byte_count_low = static_cast<u8>(data_length);
  byte_count_high = static_cast<u8>(data_length >> 8);
  status = STATUS_DATA;
}

void System12CDXA::CompleteGood()
{
  EndTransfer();
}

// EndTransfer has to come first, because it sets the ready status that is replaced here. The sense
// key goes in the upper half of error, so unit attention (6) reads as 0x60; the sense values stay
// for a later REQUEST SENSE.
void System12CDXA::CompleteCheckCondition()
{
  EndTransfer();
  error = static_cast<u8>(sense_key << 4);
  status = STATUS_ERROR;
}

// Rejects a packet with the abort bit in error, where CompleteCheckCondition would put a sense
// key.
void System12CDXA::Abort()
{
  transfer_state = TRANSFER_IDLE;
  error = ERROR_ABORT;
  packet_length = 0;
  sector_count = 3;
  status = STATUS_ERROR;
}

void System12CDXA::ExecutePacketCommand()
{
  const u8 opcode = packet[0];
  switch (opcode)
  {
    case PACKET_TEST_UNIT_READY:
      if (!unit_attention)
      {
        CompleteGood();
        return;
      }
      // Cleared before reporting, so the condition is raised once: the first test after a reset
      // fails with key 6 and code 0x28, the next one succeeds.
      unit_attention = false;
      sense_key = SENSE_UNIT_ATTENTION;
      asc = ASC_MEDIUM_CHANGED;
      ascq = 0;
      CompleteCheckCondition();
      return;
    case PACKET_REQUEST_SENSE:
      RequestSense();
      return;
    // These are accepted so that the host can go on, but they change nothing in the drive beyond
    // ending the command.
    case PACKET_START_STOP_UNIT:
    case PACKET_PREVENT_ALLOW_REMOVAL:
    case PACKET_SEEK:
    case PACKET_PAUSE_RESUME:
    case PACKET_SET_CD_SPEED:
      CompleteGood();
      return;
    case PACKET_READ_TOC:
      ReadTOC();
      return;
    case PACKET_READ_CD:
      ReadCD();
      return;
    default:
      WARNING_LOG("System12 CDXA ATAPI unsupported packet opcode={:02X}", opcode);
      Abort();
      return;
  }
}

void System12CDXA::RequestSense()
{
  std::array<u8, SENSE_LENGTH> sense = {};
  sense[0] = 0x70;
  sense[2] = sense_key & 0x0F;
  // Counts the bytes after this one: 8 + 10 is the full 18.
  sense[7] = 0x0A;
  sense[12] = asc;
  sense[13] = ascq;
  // A requested length of 0 means 4 bytes, enough for the key in byte 2 but not for the code in
  // byte 12; 0xFF is cut to 18.
  const u32 length = std::min<u32>(packet[4] == 0 ? SENSE_DEFAULT_LENGTH : packet[4], SENSE_LENGTH);
  // Reading the sense consumes it, so this must follow the copies into the array.
  sense_key = asc = ascq = 0;
  error = 0;
  BeginDataIn(sense.data(), length);
}

// Describes a disc with a single data track: track 1 at address 0, then the lead-out at the end of
// the image. The image's own track list is not consulted.
void System12CDXA::ReadTOC()
{
  if (!cd_image)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ExecutePacketCommand", "System12 CDXA ATAPI READ-TOC without attached media");
    Abort();
    return;
  }
  const bool msf = (packet[1] & 0x02) != 0;
  const u32 format = packet[2] & 0x0F;
  const u8 start_track = packet[6];
  const u32 allocation = (static_cast<u32>(packet[7]) << 8) | packet[8];
  // Starting at 0 or 1 gives both descriptors, starting at the lead-out number gives that one
  // alone.
  if (format != 0 || (start_track != 0 && start_track != 1 && start_track != CDImage::LEAD_OUT_TRACK_NUMBER))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ExecutePacketCommand",
                       "System12 CDXA ATAPI READ-TOC unsupported format={} start_track={:02X} msf={}", format,
                       start_track, msf ? 1 : 0);
    Abort();
    return;
  }

  std::array<u8, TOC_HEADER_BYTES + 2 * TOC_DESCRIPTOR_BYTES> toc = {};
  u32 total = TOC_HEADER_BYTES;
  // Appends one descriptor at total and moves total on, so the calls below set the order in the
  // answer.
  const auto descriptor = [&](u8 track, u32 address) {
    u8* d = &toc[total];
    d[1] = TOC_CONTROL_DATA_ADR1;
    d[2] = track;
    if (msf)
    {
      // Minute, second and frame addresses include the two-second pregap: address 0 becomes frame
      // 150, which is 00:02:00.
      const u32 n = address + CDImage::PREGAP_SECTOR_COUNT;
      d[5] = static_cast<u8>(n / CDImage::FRAMES_PER_MINUTE);
      d[6] = static_cast<u8>((n / CDImage::FRAMES_PER_SECOND) % CDImage::SECONDS_PER_MINUTE);
      d[7] = static_cast<u8>(n % CDImage::FRAMES_PER_SECOND);
    }
    else
    {
      for (u32 i = 0; i < 4; i++)
        d[4 + i] = static_cast<u8>(address >> (24 - 8 * i));
    }
    total += TOC_DESCRIPTOR_BYTES;
  };
  if (start_track != CDImage::LEAD_OUT_TRACK_NUMBER)
    descriptor(1, 0);
  descriptor(CDImage::LEAD_OUT_TRACK_NUMBER, cd_image->GetLBACount());
  // The length field leaves out its own two bytes: two descriptors make 20 bytes and store 18, the
  // lead-out alone makes 12 and stores 10.
  toc[0] = static_cast<u8>((total - 2) >> 8);
  toc[1] = static_cast<u8>(total - 2);
  toc[2] = 1;
  toc[3] = 1;
  // A short allocation cuts the bytes sent, while the header still gives the full length, so the
  // host can ask again with more room.
  BeginDataIn(toc.data(), std::min(allocation, total));
}

// Checks the whole packet before it touches the image, then collects the sectors and offers them
// as one transfer.
void System12CDXA::ReadCD()
{
  const u32 lba = ReadBE32(&packet[2]);
  const u32 sectors = (static_cast<u32>(packet[6]) << 16) | (static_cast<u32>(packet[7]) << 8) | packet[8];
  const u8 fields = packet[9];
  const u8 sub = packet[10];
  if (!cd_image || sub != 0 || sectors == 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ExecutePacketCommand",
                       "System12 CDXA ATAPI READ-CD unsupported/media-missing lba={} sectors={} fields={:02X} "
                       "sub={:02X} media={}",
                       lba, sectors, fields, sub, cd_image ? 1 : 0);
    Abort();
    return;
  }
  if (fields != FIELDS_USER_DATA && fields != FIELDS_SUBHEADER_USER_DATA)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ExecutePacketCommand",
                       "System12 CDXA ATAPI READ-CD unsupported fields lba={} sectors={} fields={:02X} sub={:02X}",
                       lba, sectors, fields, sub);
    Abort();
    return;
  }
  const bool user_data = (fields == FIELDS_USER_DATA);
  if (user_data && sectors > MAX_USER_DATA_SECTORS)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ExecutePacketCommand",
                       "System12 CDXA ATAPI READ-CD transfer too large lba={} sectors={} bytes={} fields={:02X}", lba,
                       sectors, static_cast<u64>(sectors) * CDImage::DATA_SECTOR_SIZE, fields);
    Abort();
    return;
  }
  if (!user_data && sectors > MAX_SUBHEADER_SECTORS)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ExecutePacketCommand",
                       "System12 CDXA ATAPI READ-CD transfer too large lba={} sectors={} max_bytes={} fields={:02X}",
                       lba, sectors, static_cast<u64>(sectors) * SUBHEADER_SECTOR_BYTES, fields);
    Abort();
    return;
  }

  // The sectors are assembled in the data buffer itself; the bounds above keep them inside it.
  std::array<u8, CDImage::RAW_SECTOR_SIZE> raw;
  // Address 0 of the packet is the start of track 1 in the image. The sum is 64 bits wide because
  // an address near the top would wrap in 32: 0xFFFFFFFF + 150 would land on sector 149.
  const u64 start = static_cast<u64>(cd_image->GetTrackStartPosition(1)) + lba;
  bool ok = start <= UINT32_MAX && cd_image->Seek(static_cast<u32>(start));
  u32 length = 0;
  // A failed seek skips the loop and a failed read leaves it; either way the command aborts, and
  // sectors already copied are not offered.
  for (u32 i = 0; ok && i < sectors; i++)
  {
    ok = cd_image->ReadRawSector(raw.data(), nullptr);
    if (!ok)
      break;
    if (user_data)
    {
      std::memcpy(&data[length], &raw[RAW_USER_DATA_OFFSET], CDImage::DATA_SECTOR_SIZE);
      length += CDImage::DATA_SECTOR_SIZE;
      continue;
    }
    // The form is decided sector by sector, so the size varies: a Form 1 sector adds 8 + 2,048 =
    // 2,056 bytes, a Form 2 sector 2,336, and one of each 4,392. That is why length is summed as
    // the loop runs.
    const u32 user_bytes = (raw[RAW_SUBMODE_OFFSET] & SUBMODE_FORM2) ? FORM2_USER_BYTES : CDImage::DATA_SECTOR_SIZE;
    std::memcpy(&data[length], &raw[RAW_SUBHEADER_OFFSET], SUBHEADER_BYTES);
    std::memcpy(&data[length + SUBHEADER_BYTES], &raw[RAW_USER_DATA_OFFSET], user_bytes);
    length += SUBHEADER_BYTES + user_bytes;
  }
  if (!ok)
  {
    if (user_data)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ExecutePacketCommand",
                         "System12 CDXA ATAPI READ-CD failed lba={} sectors={} fields={:02X}", lba, sectors, fields);
    }
    else
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ExecutePacketCommand",
                         "System12 CDXA ATAPI READ-CD raw read failed lba={} sectors={} fields={:02X}", lba, sectors,
                         fields);
    }
    Abort();
    return;
  }
  BeginDataIn(data.data(), length);
}

} // namespace Arcade::Namco
