/*
 * Carries out the SCSI command blocks that KonamiGVScsi has captured, acting as a CD-ROM drive on
 * the board's disc image. Execute picks a handler by opcode; short replies are built in the
 * controller's shared response buffer and sent through StartReply. A block read just sets up a
 * run, which ReadRun then fills sector by sector as the controller moves data. MODE SELECT opens a
 * data-out phase, and ApplyParameterList reads the list once it has arrived in that same buffer.
 * Requests the handlers refuse go to DeferCommand together with the program counter.
 */
#include "core/arcade/konami/konami_gv_scsi_target.h"

#include "core/arcade/konami/konami_gv.h"
#include "core/arcade/konami/konami_gv_cdrom.h"

#include "core/cdrom/cd_image.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <array>
#include <cstring>

LOG_CHANNEL(KonamiGVScsi);

namespace Konami {

namespace {

constexpr u32 BLOCK_SIZE = 2048;
constexpr u32 RAW_SECTOR_SIZE = 2352;
// One reply holds at most 255 bytes, the largest length a one-byte allocation field can ask for.
constexpr u32 REPLY_CAPACITY = 255;
constexpr u8 STATUS_COUNT_ZERO = 0x10;
constexpr u8 INT_BUS_SERVICE_AND_COMPLETE = 0x18;
constexpr u8 STOP_INCOMPLETE_COMMAND = 3;
constexpr u8 STOP_TARGET_COMMAND = 4;
constexpr u8 LEAD_OUT_TRACK = 0xAA;
constexpr u8 AUDIO_PAGE = 0x0E;

constexpr u8 INQUIRY_DATA[36] = {0x05, 0x80, 0x02, 0x02, 0x20, 0x00, 0x00, 0x98, 'T', 'O', 'S', 'H',
                                 'I',  'B',  'A',  ' ',  'C',  'D',  '-',  'R',  'O', 'M', ' ', 'X',
                                 'M',  '-',  '5',  '4',  '0',  '1',  'T',  'A',  '3', '6', '0', '5'};
constexpr u8 DEFAULT_CHANNEL[4] = {1, 2, 0, 0};
constexpr u8 DEFAULT_VOLUME[4] = {255, 255, 0, 0};

using State = KonamiGVScsi::State;

State& S()
{
  return KonamiGVScsi::GetState();
}

const char* Set()
{
  return KonamiGVScsi::CanonicalSet();
}

// Gives null while no board exists, so callers test the result before using it.
GVBoardState* Board()
{
  return g_gv_board ? &*g_gv_board : nullptr;
}

u32 BE16(const u8* p)
{
  return (static_cast<u32>(p[0]) << 8) | p[1];
}

u32 BE32(const u8* p)
{
  return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) | p[3];
}

// The reply in `response` goes out in the data-in phase, even when it is empty.
void StartReply(u32 length)
{
  KonamiGVScsi::StartDataIn(std::min(length, REPLY_CAPACITY));
}

// Handlers clear the buffer before filling it, so bytes they don't set go out as zeros and not as
// remains of an earlier reply.
void ClearReply()
{
  std::memset(S().response, 0, sizeof(S().response));
}

void CompleteWithoutData(u8 sequence_step)
{
  KonamiGVScsi::CompleteWithGood();
  // The step is written after the completion call so that the value chosen by the command is the
  // one that stays.
  S().sequenceStep = sequence_step;
}

// Clears the sense fields and marks the status pending on both paths. Without a medium the command
// is then deferred and does not complete.
void TestUnitReady(u32 pc)
{
  State& s = S();
  const bool ready = GVCDROMTarget::IsMediumPresent();
  s.unitReady = ready;
  s.targetStatus = 0;
  s.targetMessage = 0;
  s.senseKey = 0;
  s.senseCode = 0;
  s.senseQualifier = 0;
  s.statusPending = true;
  s.statusReady = true;
  s.statusConsumed = false;
  if (ready)
  {
    CompleteWithoutData(6);
    return;
  }
  NAMED_FUNCTION_LOG(LOGLEVEL::Error, "CaptureCDB", "KonamiGV.NCR53CF96 test_unit_ready_not_ready canonical_set='{}'",
                     Set());
  KonamiGVScsi::DeferCommand("test_unit_ready_without_valid_media", STOP_INCOMPLETE_COMMAND, pc);
}

// Builds a fixed-format reply (0x70) with a sense key of zero. Byte 7 announces 10 further bytes,
// 18 in all, and is set only if the allocation reaches it: an allocation of 4 sends 0x70 and three
// zeros.
void RequestSense(const u8* cdb)
{
  const u32 allocation = cdb[4];
  ClearReply();
  u8* r = S().response;
  if (allocation >= 1)
    r[0] = 0x70;
  if (allocation >= 8)
    r[7] = 10;
  StartReply(allocation);
  S().statusConsumed = false;
}

void Inquiry(const u8* cdb, u32 pc)
{
  // The top three bits of byte 1 are the logical unit, so 0x20 or more addresses a unit other than
  // 0. Vital product data and page codes are refused as well.
  if (cdb[1] >= 0x20 || (cdb[1] & 1) != 0 || cdb[2] != 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "CaptureCDB",
                       "KonamiGV.NCR53CF96 inquiry_invalid canonical_set='{}' lun={} evpd={} page=0x{:02X}", Set(),
                       cdb[1] >> 5, cdb[1] & 1, cdb[2]);
    KonamiGVScsi::DeferCommand("unsupported_inquiry_variant", STOP_TARGET_COMMAND, pc);
    return;
  }
  ClearReply();
  std::memcpy(S().response, INQUIRY_DATA, sizeof(INQUIRY_DATA));
  // A shorter allocation cuts the reply, and a longer one still gets 36 bytes.
  StartReply(std::min<u32>(cdb[4], sizeof(INQUIRY_DATA)));
}

void ModeSelect(const u8* cdb, u32 pc)
{
  // Requires the page format bit and, through the same mask, logical unit 0.
  if ((cdb[1] & 0xF0) != 0x10)
  {
    KonamiGVScsi::DeferCommand("unsupported_mode_select_variant", STOP_TARGET_COMMAND, pc);
    return;
  }
  State& s = S();
  ClearReply();
  // The reply buffer serves here as the receive buffer: responsePosition starts at zero, and
  // ApplyParameterList later takes it as the number of bytes that arrived.
  s.responseLength = cdb[4];
  s.responseRemaining = cdb[4];
  s.responsePosition = 0;
  s.dataInActive = false;
  s.dataOutActive = (cdb[4] != 0);
  s.targetStatus = 0;
  s.targetMessage = 0;
  s.statusReady = false;
  s.phase = NCR53CF96Phase::DATA_OUT;
  // The low three status bits hold the bus phase: 0 is data out, and Read10 sets 1 for data in.
  s.status &= static_cast<u8>(~7u);
  s.sequenceStep = 4;
  // The interrupt is raised last, when phase, lengths and step already describe the new transfer.
  KonamiGVScsi::RaiseInterrupt(INT_BUS_SERVICE_AND_COMPLETE);
}

void ModeSense(const u8* cdb, u32 pc)
{
  // The whole byte is compared, so the audio page is also refused when the page control bits ask
  // for anything but current values.
  if (cdb[2] != AUDIO_PAGE)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "CaptureCDB",
                       "KonamiGV.NCR53CF96 mode_sense6_invalid canonical_set='{}' page_control={} page_code=0x{:02X}",
                       Set(), cdb[2] >> 6, cdb[2] & 0x3F);
    KonamiGVScsi::DeferCommand("unsupported_mode_sense_page", STOP_TARGET_COMMAND, pc);
    return;
  }
  // Bit 3 of byte 1 disables the block descriptor, and the page then follows the 4-byte header
  // directly.
  const u32 d = (cdb[1] & 0x08) ? 0 : 8;
  ClearReply();
  u8* r = S().response;
  // The length byte does not count itself: 4 header, 8 descriptor and 16 page bytes make 28,
  // reported as 27, or as 19 without the descriptor.
  r[0] = static_cast<u8>(d + 19);
  r[2] = 0x80;
  r[3] = static_cast<u8>(d);
  if (d == 8)
  {
    u32 blocks = 0;
    if (KonamiGVCDROM::EnsureImageOpen() && KonamiGVCDROM::GetImage())
      blocks = KonamiGVCDROM::GetImage()->GetLBACount();
    // The zero test keeps a missing image from wrapping to the largest number; the descriptor then
    // reports 0.
    const u32 last = blocks ? blocks - 1 : 0;
    r[5] = static_cast<u8>(last >> 16);
    r[6] = static_cast<u8>(last >> 8);
    r[7] = static_cast<u8>(last);
    // This is the middle byte of the 24-bit block length: 0x000800 = 2048.
    r[10] = 0x08;
  }
  u8* page = r + 4 + d;
  page[0] = 0x8E;
  page[1] = 0x0E;
  page[2] = 0x04;
  const GVCDROMMedia& m = S().media;
  for (u32 i = 0; i < 4; i++)
  {
    // Each of the four ports has a channel byte followed by a volume byte from page offset 8, the
    // same layout ApplyParameterList reads back.
    page[8 + 2 * i] = m.channelSelect[i];
    page[9 + 2 * i] = m.volume[i];
  }
  StartReply(std::min<u32>(cdb[4], d + 20));
}

// No sector is read here. The run is described in the media state, and ReadRun loads the data when
// the controller asks for it.
void Read10(const u8* cdb)
{
  State& s = S();
  GVCDROMMedia& m = s.media;
  m.readLba = BE32(cdb + 2);
  m.readBlocks = static_cast<u16>(BE16(cdb + 7));
  // Three blocks make 6144 bytes. Even 65,535 blocks make 134,215,680, which fits in 32 bits.
  m.readBytes = m.readBlocks * BLOCK_SIZE;
  m.readDone = 0;
  m.sectorPosition = 0;
  // Forgets the sector held from an earlier run, so the first block is loaded afresh.
  m.sectorLoaded = false;
  // A read of zero blocks is not an error: it starts no run but still enters the data-in phase and
  // raises the interrupt.
  m.readActive = (m.readBlocks != 0);
  s.targetStatus = 0;
  s.targetMessage = 0;
  s.phase = NCR53CF96Phase::DATA_IN;
  s.status = static_cast<u8>((s.status & ~7u) | 1u);
  s.sequenceStep = 4;
  KonamiGVScsi::RaiseInterrupt(INT_BUS_SERVICE_AND_COMPLETE);
}

void ReadSubChannel(const u8* cdb)
{
  ClearReply();
  const u32 n = KonamiGVCDROM::ReadSubChannel(cdb, S().response, REPLY_CAPACITY);
  StartReply(std::min(BE16(cdb + 7), n));
}

void ReadTOC(const u8* cdb, u32 pc)
{
  std::array<u8, REPLY_CAPACITY> toc;
  const u32 length = BuildTableOfContents((cdb[1] & 2) != 0, cdb[6], toc.data(), REPLY_CAPACITY);
  // The allocation may cut the table short, yet the length in its header still states the full
  // size, so the host can ask again with enough room.
  const u32 sent = std::min({BE16(cdb + 7), length, REPLY_CAPACITY});
  S().responseLength = static_cast<u16>(sent);
  const u32 format = cdb[2] & 0x0F;
  if (format != 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "CaptureCDB",
                       "KonamiGV.NCR53CF96 read_toc_invalid_format canonical_set='{}' format={}", Set(), format);
    KonamiGVScsi::DeferCommand("unsupported_read_toc_format", STOP_TARGET_COMMAND, pc);
    return;
  }
  ClearReply();
  // Just the built length is copied, since the rest of toc is uninitialised when no disc is there
  // and the length is 0.
  std::memcpy(S().response, toc.data(), length);
  StartReply(sent);
}

// A play request the player rejects is logged but still completes with good status.
void PlayAudio(const u8* cdb)
{
  if (!KonamiGVCDROM::PlayAudioTrack(cdb[4], cdb[5], cdb[7], cdb[8]))
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "CaptureCDB", "KonamiGV.NCR53CF96 audio_command_rejected opcode=0x{:02X}",
                       cdb[0]);
  CompleteWithoutData(4);
}

void Unsupported(u32 pc)
{
  const State& s = S();
  NAMED_FUNCTION_LOG(
    LOGLEVEL::Error, "CaptureCDB",
    "KonamiGV.NCR53CF96 next_unsupported_cdb canonical_set='{}' opcode=0x{:02X} length={} pc=0x{:08X} "
    "transfer_count=0x{:06X} fifo_count={} response_position={} response_remaining={} controller_command=0x{:02X} "
    "phase={} sequence_step={} target_status=0x{:02X} sense_key=0x{:02X} asc=0x{:02X} ascq=0x{:02X} dma_request={}",
    Set(), s.cdb[0], s.cdbLength, pc, s.transferCountStart, s.fifoCount, s.responsePosition,
    s.responseLength - s.responsePosition, s.command, 4, s.sequenceStep, s.targetStatus, s.senseKey, s.senseCode,
    s.senseQualifier, s.dmaActive ? 1 : 0);
  KonamiGVScsi::DeferCommand("unimplemented_target_command", STOP_TARGET_COMMAND, pc);
}

// The ADR and control byte of a descriptor from a track's stored control byte.
u8 AdrControl(u8 control)
{
  // The stored byte has the control bits high and the ADR low, and the descriptor wants them
  // swapped. An ADR of 0 becomes 1, so both 0x40 and 0x41 give 0x14.
  const u8 adr = ((control & 0x0F) >= 2) ? (control & 0x0F) : 1;
  return static_cast<u8>((adr << 4) | (control >> 4));
}

void PutAddress(u8* p, u32 address, bool msf)
{
  if (msf)
  {
    // There are 75 frames to a second and 4500 to a minute: address 16650 becomes 3 minutes, 42
    // seconds, 0 frames. The address is divided as it stands, with no offset added.
    p[0] = 0;
    p[1] = static_cast<u8>(address / 4500);
    p[2] = static_cast<u8>((address / 75) % 60);
    p[3] = static_cast<u8>(address % 75);
    return;
  }
  p[0] = static_cast<u8>(address >> 24);
  p[1] = static_cast<u8>(address >> 16);
  p[2] = static_cast<u8>(address >> 8);
  p[3] = static_cast<u8>(address);
}

} // namespace

void GVCDROMTarget::Initialize()
{
  KonamiGVCDROM::Reset();
}

void GVCDROMTarget::Shutdown()
{
  KonamiGVCDROM::Shutdown();
}

void GVCDROMTarget::ResetMedia(GVCDROMMedia& media)
{
  // The defaults must follow the memset, which also clears the read run and the sector buffer.
  std::memset(static_cast<void*>(&media), 0, sizeof(media));
  std::memcpy(media.channelSelect, DEFAULT_CHANNEL, sizeof(DEFAULT_CHANNEL));
  std::memcpy(media.volume, DEFAULT_VOLUME, sizeof(DEFAULT_VOLUME));
}

bool GVCDROMTarget::IsMediumPresent()
{
  const GVBoardState* board = Board();
  // A configured path is enough here; whether the disc is open is checked separately by
  // ReadDataTrackSector.
  return board && board->dispatchActive && !board->chdPath.empty();
}

void GVCDROMTarget::Execute(u32 pc)
{
  const u8* cdb = S().cdb;
  switch (cdb[0])
  {
    case 0x00:
      TestUnitReady(pc);
      break;
    case 0x03:
      RequestSense(cdb);
      break;
    case 0x12:
      Inquiry(cdb, pc);
      break;
    case 0x15:
      ModeSelect(cdb, pc);
      break;
    case 0x1A:
      ModeSense(cdb, pc);
      break;
    case 0x28:
      Read10(cdb);
      break;
    case 0x42:
      ReadSubChannel(cdb);
      break;
    case 0x43:
      ReadTOC(cdb, pc);
      break;
    case 0x48:
      PlayAudio(cdb);
      break;
    case 0x4B:
      // Bit 0 of byte 8 set means resume, clear means pause.
      KonamiGVCDROM::PauseResumeAudio((cdb[8] & 1) != 0);
      CompleteWithoutData(4);
      break;
    default:
      Unsupported(pc);
      break;
  }
}

void GVCDROMTarget::ReadRun(u8* destination, u32 bytes)
{
  State& s = S();
  GVCDROMMedia& m = s.media;
  CopyReadRun<BLOCK_SIZE>(m, destination, bytes, [](GVCDROMMedia& media) {
    u32 image_lba = 0;
    u32 track = 0;
    if (!ReadDataTrackSector(media.readLba, media.sectorBuffer, &image_lba, &track))
    {
      // An unreadable sector is delivered as zeros, so the transfer goes on and the failure shows
      // only in the log.
      std::memset(media.sectorBuffer, 0, sizeof(media.sectorBuffer));
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "LoadReadSector",
                         "KonamiGV.NCR53CF96 media_read_failure canonical_set='{}' scsi_lba={} cdimage_lba={} track={}",
                         Set(), media.readLba, image_lba, track);
    }
  });
  KonamiGVScsi::AdvanceTransferCount(bytes);
  // The run ends when no blocks remain and the controller's count has reached zero. A host may
  // fetch one read in several transfers, so a count of zero alone does not finish it.
  if (m.readBlocks != 0 || !(s.status & STATUS_COUNT_ZERO))
    return;
  m.readActive = false;
  DEV_LOG("KonamiGV.NCR53CF96 read10_complete canonical_set='{}' bytes={}", Set(), m.readDone);
  KonamiGVScsi::FinishTransfer();
}

void GVCDROMTarget::ApplyParameterList()
{
  State& s = S();
  if (s.cdb[0] != 0x15 || s.responsePosition < 4)
    return;
  const u8* p = s.response;
  // Bytes beyond those received or those announced in the command are never parsed, whichever is
  // fewer.
  const u32 limit = std::min<u32>(s.responsePosition, s.cdb[4]);
  // Skips the 4-byte header and the block descriptors, whose length is in byte 3. With one 8-byte
  // descriptor the first page starts at 12, and a 28-byte list just holds the 16-byte audio page.
  u32 r = 4 + p[3];
  while (r + 2 <= limit)
  {
    const u32 length = p[r + 1];
    const u32 next = r + 2 + length;
    // The mask drops the top two bits of the page code. The page must be present in full, since
    // its last volume byte is at r + 15.
    if (r + 16 <= limit && length >= 14 && (p[r] & 0x3F) == AUDIO_PAGE)
    {
      KonamiGVCDROM::AudioControl& player = KonamiGVCDROM::GetAudioControl();
      for (u32 i = 0; i < 4; i++)
      {
        s.media.channelSelect[i] = p[r + 8 + 2 * i] & 0x0F;
        s.media.volume[i] = p[r + 9 + 2 * i];
        // The media copy is what ModeSense reports and DoState saves; the player's copy must be
        // kept equal to it.
        player.channel[i] = s.media.channelSelect[i];
        player.volume[i] = s.media.volume[i];
      }
      return;
    }
    if (next > limit)
      return;
    // Each pass moves on by at least the 2 bytes of the page header, so the loop ends even when a
    // page has length 0.
    r = next;
  }
}

// The order and sizes of these fields are the saved layout, so changing them makes existing states
// unreadable unless versions are handled.
void GVCDROMTarget::DoState(StateWrapper& sw, GVCDROMMedia& m)
{
  sw.DoBytes(m.channelSelect, sizeof(m.channelSelect));
  sw.DoBytes(m.volume, sizeof(m.volume));
  sw.DoBytes(m.sectorBuffer, sizeof(m.sectorBuffer));
  sw.Do(&m.readLba);
  sw.Do(&m.readBlocks);
  sw.Do(&m.readBytes);
  sw.Do(&m.readDone);
  sw.Do(&m.sectorPosition);
  sw.Do(&m.readActive);
  sw.Do(&m.sectorLoaded);
}

bool GVCDROMTarget::IsValid(const GVCDROMMedia& m)
{
  // Both limits are inclusive: a position of 2048 is a block used up, and readDone equals
  // readBytes at the end of a run.
  return m.sectorPosition <= BLOCK_SIZE && m.readDone <= m.readBytes;
}

bool ReadDataTrackSector(u32 scsi_lba, u8* destination, u32* image_lba, u32* track)
{
  *image_lba = 0;
  *track = 0;
  GVBoardState* board = Board();
  // The address counts from the start of the data track, not of the disc, and is checked against
  // the track's length before the start is added.
  if (!board || !destination || !board->disc || scsi_lba >= board->dataTrackLength)
    return false;
  const u32 lba = scsi_lba + board->dataTrackStart;
  *image_lba = lba;
  *track = board->dataTrackNumber;

  CDImage& disc = *board->disc;
  std::array<u8, RAW_SECTOR_SIZE> raw;
  if (!disc.Seek(lba) || !disc.ReadRawSector(raw.data(), nullptr))
    return false;

  // A raw sector opens with 00, ten bytes of FF and 00; byte 15 then gives its mode. Without that
  // pattern the user data is taken to start at byte 0.
  const bool sync = raw[0] == 0 && raw[11] == 0 &&
                    std::all_of(raw.begin() + 1, raw.begin() + 11, [](u8 b) { return b == 0xFF; });
  u32 offset;
  if (!sync)
    offset = 0;
  else if (raw[15] == 1)
    offset = 16;
  else if (raw[15] == 2)
    offset = 24;
  else
    return false;
  std::memcpy(destination, raw.data() + offset, BLOCK_SIZE);
  return true;
}

// Writes a 4-byte header, one 8-byte descriptor per track from start_track on, and the lead-out. A
// start_track past the last track leaves just the lead-out.
u32 BuildTableOfContents(bool msf, u8 start_track, u8* buffer, u32 capacity)
{
  const GVBoardState* board = Board();
  if (!board || capacity < 4 || !buffer || !board->disc || board->disc->GetTrackCount() == 0)
    return 0;
  const CDImage& disc = *board->disc;
  const u32 first = disc.GetTrack(1).track_number;
  const u32 last = disc.GetTrack(disc.GetTrackCount()).track_number;
  std::memset(buffer, 0, capacity);
  buffer[2] = static_cast<u8>(first);
  buffer[3] = static_cast<u8>(last);

  u32 length = 4;
  if (start_track != LEAD_OUT_TRACK)
  {
    const u32 start = (start_track == 0) ? first : std::max<u32>(start_track, first);
    // A descriptor is added only if it fits whole. A capacity of 255 has room for 31, since 4 + 31
    // * 8 = 252.
    for (u32 i = 1; i <= disc.GetTrackCount() && length + 8 <= capacity; i++)
    {
      const CDImage::Track& t = disc.GetTrack(i);
      if (t.track_number < start)
        continue;
      u8* d = buffer + length;
      d[1] = AdrControl(t.control);
      d[2] = static_cast<u8>(t.track_number);
      PutAddress(d + 4, t.start_lba, msf);
      length += 8;
    }
  }
  if (length + 8 <= capacity)
  {
    u8* d = buffer + length;
    d[1] = AdrControl(disc.GetTrack(disc.GetTrackCount()).control);
    d[2] = LEAD_OUT_TRACK;
    PutAddress(d + 4, disc.GetLBACount(), msf);
    length += 8;
  }
  // The length field leaves out its own two bytes: two tracks and the lead-out take 28 bytes and
  // report 26.
  buffer[0] = static_cast<u8>((length - 2) >> 8);
  buffer[1] = static_cast<u8>(length - 2);
  return length;
}

} // namespace Konami
