/*
 * Plays the hard disk on the SCSI bus. Execute picks a handler by the first command byte, and the
 * handler completes at once, sends a reply from the shared response buffer, or opens a block
 * transfer. For block transfers StartRead and StartWrite only set up the media record; ReadRun and
 * WriteRun then move the bytes in runs of any length, sector by sector, until no blocks remain.
 * The command bytes, sense data and phase live in the controller's state, which the handlers
 * change directly.
 */
#include "core/arcade/konami/konami_gq_scsi_target.h"

#include "core/arcade/arcade_chd_hard_disk.h"

#include "core/board_hooks.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

LOG_CHANNEL(KonamiGQScsi);

namespace Konami {

namespace {

constexpr u32 BLOCK_SIZE = 512;
// Stands in for the last block address when no disk is open.
constexpr u32 NO_DISK_LAST_BLOCK = 0xFFFFFFFFu;

constexpr u8 SENSE_NOT_READY = 0x02;
constexpr u8 SENSE_MEDIUM_ERROR = 0x03;
constexpr u8 SENSE_ILLEGAL_REQUEST = 0x05;
constexpr u8 ASC_MEDIUM_NOT_PRESENT = 0x3A;
constexpr u8 ASC_INVALID_FIELD = 0x24;
constexpr u8 ASC_LUN_NOT_SUPPORTED = 0x25;
constexpr u8 ASC_ADDRESS_OUT_OF_RANGE = 0x21;
constexpr u8 ASC_WRITE_ERROR = 0x0C;
constexpr u8 ASCQ_WRITE_ERROR = 0x02;

constexpr u8 STATUS_COUNT_ZERO = 0x10;
constexpr u8 STOP_TARGET_COMMAND = 4;

constexpr u8 INQUIRY_HEADER[8] = {0x00, 0x00, 0x05, 0x01, 0x34, 0x00, 0x00, 0x00};
constexpr char INQUIRY_IDENTITY[] = " SEAGATE          ST225N1.00";
constexpr u8 INQUIRY_VENDOR[20] = {0x00, 0x08, 0x00, 0x99, 0xA0, 0x27, 0x34, 0x01, 0x04, 0xA0,
                                   0x01, 0x18, 0x07, 0x00, 0xA0, 0x00, 0x00, 0xFF, 0x00, 0x00};
constexpr u32 INQUIRY_LENGTH = 56;
// The -1 leaves out the string's terminating zero: 8 + 28 + 20 makes 56. Inquiry relies on these
// sizes when it copies the last part to offset 36.
static_assert(sizeof(INQUIRY_HEADER) + sizeof(INQUIRY_IDENTITY) - 1 + sizeof(INQUIRY_VENDOR) == INQUIRY_LENGTH);

constexpr u8 DIAGNOSTIC_REPLY[8] = {0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Pages of MODE SENSE's "all pages" request, in reply order.
constexpr u8 ALL_PAGES[] = {0x08, 0x04, 0x03, 0x02, 0x01, 0x00};

// Thins out the read log and has no effect on the transfers.
u32 s_readLogCounter = 0;

GQHardDiskMedia& MediaBlock()
{
  return KonamiGQScsi::GetState().media;
}

ArcadeCHDHardDisk& Disk()
{
  return KonamiGQHDD::GetDisk();
}

const char* Set()
{
  return KonamiGQScsi::CanonicalSet();
}

u32 LastBlockAddress()
{
  ArcadeCHDHardDisk& disk = Disk();
  // An address, not a count: a disk of 1000 blocks gives 999.
  return disk.IsOpen() ? disk.GetBlockCount() - 1 : NO_DISK_LAST_BLOCK;
}

void PutBE16(u8* p, u32 value)
{
  p[0] = static_cast<u8>(value >> 8);
  p[1] = static_cast<u8>(value);
}

// Each wider writer stores its top byte and leaves the rest to the next narrower one, so PutBE32
// turns 0x00000200 into 00 00 02 00.
void PutBE24(u8* p, u32 value)
{
  p[0] = static_cast<u8>(value >> 16);
  PutBE16(p + 1, value);
}

void PutBE32(u8* p, u32 value)
{
  p[0] = static_cast<u8>(value >> 24);
  PutBE24(p + 1, value);
}

u32 GetBE16(const u8* p)
{
  return (static_cast<u32>(p[0]) << 8) | p[1];
}

u32 GetBE32(const u8* p)
{
  return (GetBE16(p) << 16) | GetBE16(p + 2);
}

// The replies share one buffer. Because it is zeroed first, handlers need to store only the bytes
// that differ from 0, and nothing of an earlier reply is left.
u8* ClearedResponse()
{
  auto& s = KonamiGQScsi::GetState();
  std::memset(s.response, 0, sizeof(s.response));
  return s.response;
}

void ClearSense()
{
  auto& s = KonamiGQScsi::GetState();
  s.senseKey = 0;
  s.senseCode = 0;
  s.senseQualifier = 0;
}

void TestUnitReady()
{
  const bool ready = GQHardDiskTarget::IsMediumPresent();
  if (!ready)
  {
    KonamiGQScsi::CompleteWithCheckCondition(SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT);
    return;
  }
  ClearSense();
  KonamiGQScsi::CompleteWithGood();
  DEV_LOG("KonamiGQ.NCR53CF96 test_unit_ready canonical_set='{}' ready={}", Set(), ready ? 1 : 0);
}

// Accepts the command as successful without acting on its parameters.
void NoDataCommand(u8 opcode)
{
  KonamiGQScsi::CompleteWithGood();
  DEV_LOG("KonamiGQ.NCR53CF96 no_data_command canonical_set='{}' opcode=0x{:02X}", Set(), opcode);
}

void RequestSense(const u8* cdb)
{
  auto& s = KonamiGQScsi::GetState();
  const u32 allocation = cdb[4];
  u8* reply = ClearedResponse();
  // Each field is filled only if the allocation reaches it.
  if (allocation >= 1)
    reply[0] = 0x70;
  if (allocation >= 3)
    reply[2] = s.senseKey;
  // The additional length counts the bytes after this one: 8 + 10 gives the 18 bytes that cap the
  // reply.
  if (allocation >= 8)
    reply[7] = 10;
  if (allocation >= 13)
    reply[12] = s.senseCode;
  if (allocation >= 14)
    reply[13] = s.senseQualifier;
  const u32 length = std::min<u32>(allocation, 18);
  KonamiGQScsi::StartDataIn(length);
  // Sense data is reported once; it may be cleared only after the reply above has taken it.
  ClearSense();
  DEV_LOG("KonamiGQ.NCR53CF96 request_sense canonical_set='{}' allocation={} length={}", Set(), allocation, length);
}

void Inquiry(const u8* cdb)
{
  // Vital product data and page codes are not offered, so asking for them is an invalid field.
  if ((cdb[1] & 1) || cdb[2] != 0)
  {
    KonamiGQScsi::CompleteWithCheckCondition(SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD);
    return;
  }
  u8* reply = ClearedResponse();
  std::memcpy(reply, INQUIRY_HEADER, sizeof(INQUIRY_HEADER));
  // The top three bits of byte 1 are the logical unit. Unit 0 is the disk; from 0x20 up another
  // unit is addressed and 0x7F says that no device is there.
  reply[0] = (cdb[1] < 0x20) ? 0x00 : 0x7F;
  std::memcpy(reply + 8, INQUIRY_IDENTITY, sizeof(INQUIRY_IDENTITY) - 1);
  std::memcpy(reply + 36, INQUIRY_VENDOR, sizeof(INQUIRY_VENDOR));
  // The host's allocation may cut the reply short: 36 bytes bring the header and identity but none
  // of the vendor bytes.
  const u32 length = std::min<u32>(cdb[4], INQUIRY_LENGTH);
  KonamiGQScsi::StartDataIn(length);
  DEV_LOG("KonamiGQ.NCR53CF96 inquiry canonical_set='{}' lun={} allocation={} length={}", Set(), cdb[1] >> 5, cdb[4],
          length);
}

// Appends one mode page at reply + offset; the page's length, or 0 for a page the disk lacks.
u32 AppendModePage(u8* page, u8 code)
{
  // The second byte of each page counts the bytes behind it, so the returned length is that value
  // plus 2: 0x16 is 22, which gives 24. Bytes not set here are 0 from the cleared response.
  const ArcadeCHDHardDisk::Geometry geometry = Disk().GetGeometry();
  switch (code)
  {
    case 0x00:
      page[0] = 0x80;
      page[1] = 0x02;
      return 4;
    case 0x01:
      page[0] = 0x01;
      page[1] = 0x0A;
      page[2] = 0x26;
      return 12;
    case 0x02:
      page[0] = 0x02;
      page[1] = 0x0E;
      return 16;
    case 0x03:
      page[0] = 0x83;
      page[1] = 0x16;
      // The track count is multiplied in 64 bits and then capped, so a large disk reports 0xFFFF
      // instead of a wrapped number; 615 cylinders with 4 heads give 2460.
      PutBE16(page + 2, std::min<u64>(static_cast<u64>(geometry.cylinders) * geometry.heads, 0xFFFF));
      PutBE16(page + 10, geometry.sectors & 0xFFFF);
      PutBE16(page + 12, geometry.bytes_per_sector & 0xFFFF);
      return 24;
    case 0x04:
      page[0] = 0x84;
      page[1] = 0x16;
      PutBE24(page + 2, geometry.cylinders & 0xFFFFFF);
      page[5] = static_cast<u8>(geometry.heads);
      PutBE16(page + 20, 10000);
      return 24;
    case 0x08:
      page[0] = 0x08;
      page[1] = 0x0A;
      return 12;
    default:
      return 0;
  }
}

void ModeSense(const u8* cdb)
{
  if (cdb[1] >= 0x20)
  {
    KonamiGQScsi::CompleteWithCheckCondition(SENSE_ILLEGAL_REQUEST, ASC_LUN_NOT_SUPPORTED);
    return;
  }
  const u8 page = cdb[2] & 0x3F;
  const u32 allocation = cdb[4];
  u8* reply = ClearedResponse();
  u32 total = 4;
  // Bit 3 asks for the reply without a block descriptor. With one, the pages start at offset 12
  // instead of 4.
  if (!(cdb[1] & 0x08))
  {
    reply[3] = 8;
    // The field has three bytes, so larger addresses, and the value used for a closed disk, are
    // capped at 0xFFFFFF.
    PutBE24(reply + 5, std::min<u32>(LastBlockAddress(), 0xFFFFFF));
    PutBE24(reply + 9, BLOCK_SIZE);
    total += 8;
  }
  // Every page fits: the largest reply is 104 bytes.
  bool supported = true;
  if (page == 0x3F)
  {
    // Each page lands directly behind the one before, because total grows by the length just
    // returned.
    for (const u8 code : ALL_PAGES)
      total += AppendModePage(reply + total, code);
  }
  else
  {
    const u32 length = AppendModePage(reply + total, page);
    supported = (length != 0);
    total += length;
  }
  if (!supported)
  {
    KonamiGQScsi::CompleteWithCheckCondition(SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD);
    return;
  }
  // The length byte does not count itself: a 104-byte reply stores 103. It tells the full length
  // even when the allocation cuts the transfer.
  reply[0] = static_cast<u8>(total - 1);
  const u32 length = std::min(total, allocation);
  KonamiGQScsi::StartDataIn(length);
  DEV_LOG("KonamiGQ.NCR53CF96 mode_sense6 canonical_set='{}' page=0x{:02X} allocation={} length={}", Set(), page,
          allocation, length);
}

void ModeSelect(const u8* cdb)
{
  KonamiGQScsi::StartDataOut(cdb[4]);
  DEV_LOG("KonamiGQ.NCR53CF96 mode_select6 canonical_set='{}' length={}", Set(), cdb[4]);
}

void ReceiveDiagnostic(const u8* cdb)
{
  const u32 allocation = GetBE16(cdb + 3);
  std::memcpy(ClearedResponse(), DIAGNOSTIC_REPLY, 7);
  KonamiGQScsi::StartDataIn(std::min<u32>(allocation, 7));
  DEV_LOG("KonamiGQ.NCR53CF96 receive_diagnostic canonical_set='{}' allocation={}", Set(), allocation);
}

void SendDiagnostic(const u8* cdb)
{
  const u32 selfTest = (cdb[1] >> 2) & 1;
  const u32 length = GetBE16(cdb + 3);
  if (selfTest || length == 0)
  {
    KonamiGQScsi::CompleteWithGood();
  }
  else
  {
    std::memcpy(ClearedResponse(), DIAGNOSTIC_REPLY, sizeof(DIAGNOSTIC_REPLY));
    KonamiGQScsi::StartDataIn(std::min<u32>(length, sizeof(DIAGNOSTIC_REPLY)));
  }
  DEV_LOG("KonamiGQ.NCR53CF96 send_diagnostic canonical_set='{}' self_test={} length={}", Set(), selfTest, length);
}

void ReadCapacity()
{
  u8* reply = ClearedResponse();
  const u32 last = LastBlockAddress();
  // READ CAPACITY reports the last address, so a disk of 1000 blocks answers 999 and 512.
  PutBE32(reply, last);
  PutBE32(reply + 4, BLOCK_SIZE);
  KonamiGQScsi::StartDataIn(8);
  DEV_LOG("KonamiGQ.NCR53CF96 read_capacity canonical_set='{}' last_lba={} block_size={}", Set(), last, BLOCK_SIZE);
}

void Verify(const u8* cdb)
{
  // Comparing bytes would need data from the host, so that form is refused; the plain form
  // succeeds without reading the disk.
  if (cdb[1] & 0x02)
    KonamiGQScsi::CompleteWithCheckCondition(SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD);
  else
    KonamiGQScsi::CompleteWithGood();
}

void FormatUnit()
{
  Disk().ClearOverlay();
  KonamiGQScsi::CompleteWithGood();
  DEV_LOG("KonamiGQ.NCR53CF96 format_unit canonical_set='{}' action='overlay_cleared'", Set());
}

struct BlockRange
{
  u32 address;
  u32 count;
};

BlockRange DecodeBlockRange(const u8* cdb)
{
  // Opcodes below 0x20 are six-byte commands with a 21-bit address, where a count of 0 means 256:
  // 08 01 02 03 00 is address 0x010203, 256 blocks. In the ten-byte form 0 stays 0 and the callers
  // deal with it.
  if (cdb[0] < 0x20)
    return {(static_cast<u32>(cdb[1] & 0x1F) << 16) | GetBE16(cdb + 2), cdb[4] ? cdb[4] : 256u};
  return {GetBE32(cdb + 2), GetBE16(cdb + 7)};
}

// The range lies on the disk; otherwise the command ends with CHECK CONDITION.
bool AcceptRange(const BlockRange& range)
{
  ArcadeCHDHardDisk& disk = Disk();
  const u64 blocks = disk.IsOpen() ? disk.GetBlockCount() : 0;
  // The sum is taken in 64 bits so it cannot wrap. With 1000 blocks, address 998 and count 2 pass,
  // while count 3 fails. A closed disk counts as 0 blocks and refuses every range.
  if (range.count != 0 && blocks != 0 && range.address < blocks && u64{range.address} + range.count <= blocks)
    return true;
  KonamiGQScsi::CompleteWithCheckCondition(SENSE_ILLEGAL_REQUEST, ASC_ADDRESS_OUT_OF_RANGE);
  return false;
}

void EnterMediaPhase(u8 phase, u8 statusBits)
{
  auto& s = KonamiGQScsi::GetState();
  s.targetStatus = 0;
  s.targetMessage = 0;
  s.phase = phase;
  // The low three bits carry the bus phase, 1 for data in and 0 for data out; the other status
  // bits are kept. This is done before the interrupt is raised, so the status already shows the
  // new phase.
  s.status = static_cast<u8>((s.status & ~0x07) | statusBits);
  s.sequenceStep = 4;
  KonamiGQScsi::RaiseInterrupt(0x18);
}

void StartRead(const u8* cdb)
{
  const BlockRange range = DecodeBlockRange(cdb);
  // A ten-byte read of no blocks is a success, but AcceptRange would refuse the count, so it is
  // answered first.
  if (cdb[0] == 0x28 && range.count == 0)
  {
    KonamiGQScsi::CompleteWithGood();
    return;
  }
  if (!AcceptRange(range))
    return;
  GQHardDiskMedia& m = MediaBlock();
  // Nothing is read from the disk yet; ReadRun loads the sectors as the host takes the data. The
  // largest count, 65535 blocks, is 33553920 bytes and fits in 32 bits.
  m.readLba = range.address;
  m.readBlocks = static_cast<u16>(range.count);
  m.readBytes = range.count * BLOCK_SIZE;
  m.readDone = 0;
  m.sectorPosition = 0;
  m.readActive = true;
  m.sectorLoaded = false;
  KonamiGQScsi::GetState().dataInActive = false;
  EnterMediaPhase(NCR53CF96Phase::DATA_IN, 1);

  const u32 n = ++s_readLogCounter;
  // Logs the first eight reads and after that those numbered by a power of two: 16, 32, 64 and so
  // on.
  if (n <= 8 || std::has_single_bit(n))
    DEV_LOG("KonamiGQ.NCR53CF96 read_started index={} canonical_set='{}' opcode=0x{:02X} lba={} blocks={} bytes={}", n,
            Set(), cdb[0], range.address, range.count, m.readBytes);
}

void StartWrite(const u8* cdb)
{
  const BlockRange range = DecodeBlockRange(cdb);
  if (cdb[0] == 0x2A && range.count == 0)
  {
    KonamiGQScsi::CompleteWithGood();
    return;
  }
  if (!AcceptRange(range))
    return;
  GQHardDiskMedia& m = MediaBlock();
  m.writeLba = range.address;
  m.writeBlocks = static_cast<u16>(range.count);
  m.writeBytes = range.count * BLOCK_SIZE;
  m.writeDone = 0;
  m.writePosition = 0;
  // Reads and writes share this buffer, so what an earlier read left is cleared first.
  std::memset(m.sectorBuffer, 0, sizeof(m.sectorBuffer));
  m.writeActive = true;
  auto& s = KonamiGQScsi::GetState();
  // Stays set until WriteRun has stored the last block and clears it.
  s.dataOutActive = true;
  s.statusReady = false;
  EnterMediaPhase(NCR53CF96Phase::DATA_OUT, 0);
  DEV_LOG("KonamiGQ.NCR53CF96 write_started canonical_set='{}' opcode=0x{:02X} lba={} blocks={} bytes={} "
          "persistence='memory_only'",
          Set(), cdb[0], range.address, range.count, m.writeBytes);
}

std::string FormatCDB(const u8* cdb, u32 length)
{
  std::string text;
  for (u32 i = 0; i < length; i++)
    fmt::format_to(std::back_inserter(text), "{}{:02X}", i ? " " : "", cdb[i]);
  return text;
}

void Unsupported(u32 pc)
{
  const auto& s = KonamiGQScsi::GetState();
  // The level is tested here so that the command text is not built when the message would be
  // dropped.
  if (LOGLEVEL::Error <= Log::GetLogLevel())
    Log::WriteFormattedWithFunction(
      vorlax_log_channel, "CaptureCDB", LOGLEVEL::Error,
      "KonamiGQ.NCR53CF96 next_unsupported_cdb canonical_set='{}' opcode=0x{:02X} cdb='{}' length={} pc=0x{:08X}", Set(),
      s.cdb[0], FormatCDB(s.cdb, s.cdbLength), s.cdbLength, pc);
  // The command is handed over as deferred; neither a good status nor a check condition is set
  // here.
  KonamiGQScsi::DeferCommand("unimplemented_target_command", STOP_TARGET_COMMAND, pc);
}

} // namespace

void GQHardDiskTarget::Initialize()
{
  s_readLogCounter = 0;
}

bool GQHardDiskTarget::IsMediumPresent()
{
  return Konami::IsGQActive() && Disk().IsOpen();
}

void GQHardDiskTarget::Execute(u32 pc)
{
  const u8* cdb = KonamiGQScsi::GetState().cdb;
  switch (cdb[0])
  {
    case 0x00:
      TestUnitReady();
      break;
    case 0x01:
    case 0x16:
    case 0x17:
    case 0x1B:
    case 0x1E:
    case 0x35:
    case 0x0B:
    case 0x2B:
      NoDataCommand(cdb[0]);
      break;
    case 0x03:
      RequestSense(cdb);
      break;
    case 0x04:
      FormatUnit();
      break;
    case 0x08:
    case 0x28:
      StartRead(cdb);
      break;
    case 0x0A:
    case 0x2A:
      StartWrite(cdb);
      break;
    case 0x12:
      Inquiry(cdb);
      break;
    case 0x15:
      ModeSelect(cdb);
      break;
    case 0x1A:
      ModeSense(cdb);
      break;
    case 0x1C:
      ReceiveDiagnostic(cdb);
      break;
    case 0x1D:
      SendDiagnostic(cdb);
      break;
    case 0x25:
      ReadCapacity();
      break;
    case 0x2F:
      Verify(cdb);
      break;
    default:
      Unsupported(pc);
      break;
  }
}

void GQHardDiskTarget::ReadRun(u8* destination, u32 bytes)
{
  GQHardDiskMedia& m = MediaBlock();
  CopyReadRun<BLOCK_SIZE>(m, destination, bytes, [](GQHardDiskMedia& media) {
    if (!Disk().ReadSector(media.readLba, media.sectorBuffer))
    {
      // Zeroed so that the bytes of the sector before are not sent in place of the unreadable one.
      std::memset(media.sectorBuffer, 0, sizeof(media.sectorBuffer));
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "LoadReadSector", "KonamiGQ.NCR53CF96 media_read_failure canonical_set='{}' lba={}",
                         Set(), media.readLba);
    }
  });
  KonamiGQScsi::AdvanceTransferCount(bytes);
  // The run ends with the block that carries its last byte, whatever the counter says.
  if (m.readBlocks == 0)
  {
    m.readActive = false;
    KonamiGQScsi::FinishTransfer();
  }
}

void GQHardDiskTarget::WriteRun(const u8* source, u32 bytes)
{
  GQHardDiskMedia& m = MediaBlock();
  auto& s = KonamiGQScsi::GetState();
  u32 offset = 0;
  // Runs need not match sectors. With 500 bytes already buffered, a run of 1000 copies 12, then
  // 512, then 476, storing two sectors and leaving 476 bytes for the next run. Bytes behind the
  // last block are not copied.
  while (offset < bytes && m.writeBlocks > 0)
  {
    const u32 n = std::min(bytes - offset, BLOCK_SIZE - m.writePosition);
    std::memcpy(m.sectorBuffer + m.writePosition, source + offset, n);
    offset += n;
    m.writePosition += n;
    m.writeDone += n;
    if (m.writePosition < BLOCK_SIZE)
      break;
    if (!Disk().WriteSector(m.writeLba, m.sectorBuffer))
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "DMAWrite", "KonamiGQ.NCR53CF96 media_write_failure canonical_set='{}' lba={}",
                         Set(), m.writeLba);
      // A failed write does not stop the transfer: the remaining blocks are still taken, and the
      // check condition status (2) and sense data stay set for the host.
      s.senseKey = SENSE_MEDIUM_ERROR;
      s.senseCode = ASC_WRITE_ERROR;
      s.senseQualifier = ASCQ_WRITE_ERROR;
      s.targetStatus = 2;
    }
    m.writeLba++;
    m.writeBlocks--;
    m.writePosition = 0;
    std::memset(m.sectorBuffer, 0, sizeof(m.sectorBuffer));
  }
  // Counts the whole run and must come before the test below, which looks at the counter's zero
  // bit.
  KonamiGQScsi::AdvanceTransferCount(bytes);
  // The write ends only when all blocks are stored and the controller's counter has reached zero;
  // with one of them open, a later call finishes it.
  if (m.writeBlocks != 0 || !(s.status & STATUS_COUNT_ZERO))
    return;
  DEV_LOG("KonamiGQ.NCR53CF96 write_complete canonical_set='{}' bytes={} persistence='memory_only'", Set(),
          m.writeDone);
  m.writeActive = false;
  s.dataOutActive = false;
  KonamiGQScsi::FinishTransfer();
}

void GQHardDiskTarget::DoState(StateWrapper& sw, GQHardDiskMedia& m)
{
  // The order of these calls is the save-state layout. Loading writes straight into the record,
  // and IsValid is the separate test of its ranges.
  sw.DoBytes(m.sectorBuffer, sizeof(m.sectorBuffer));
  sw.Do(&m.readLba);
  sw.Do(&m.readBlocks);
  sw.Do(&m.readBytes);
  sw.Do(&m.readDone);
  sw.Do(&m.sectorPosition);
  sw.Do(&m.readActive);
  sw.Do(&m.writeActive);
  sw.Do(&m.writeLba);
  sw.Do(&m.writeBlocks);
  sw.Do(&m.writeBytes);
  sw.Do(&m.writeDone);
  sw.Do(&m.writePosition);
  sw.Do(&m.sectorLoaded);
}

bool GQHardDiskTarget::IsValid(const GQHardDiskMedia& m)
{
  // WriteRun subtracts the position from 512 without a sign, so a larger one would wrap and copy
  // past the buffer. Exactly 512 is allowed and means a full sector.
  return m.sectorPosition <= BLOCK_SIZE && m.readDone <= m.readBytes && m.writePosition <= BLOCK_SIZE &&
         m.writeDone <= m.writeBytes;
}

} // namespace Konami
