// The Bust a Move 2 board at run time: the H8 registers and their command protocol, the stream
// ring that the frame step fills and the audio step drains, the lamp port and the "ZNBAM2" section.
#include "core/arcade/sony_zn/sony_zn_bam2.h"
#include "core/arcade/sony_zn/sony_zn_board.h"

#include "core/arcade_output.h"
#include "core/cpu/cpu_code_cache.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <cstring>

namespace SonyZN {
namespace {

// Streams 16-bit stereo tracks from a CD-ROM or a FAT disk under the control of four 16-bit
// registers. Register writes reach RunRegisterAction, where pairs of words become commands that
// select, start or stop a track in BAM2Stream. StepBAM2Frame tops up the ring even before playback
// starts, and RenderBustAMove2Audio takes one stereo frame per call, so fill and both ring
// positions must change together. Entry points without a board argument find it through Board,
// which gives null when another board is installed.
constexpr u32 H8_BASE = 0x1FB00000;
// Wrapping with a mask needs BAM2_RING_SIZE to be a power of two.
constexpr u32 RING_MASK = BAM2_RING_SIZE - 1;
constexpr u32 DISK_SECTOR = 512;
constexpr u32 CD_SECTOR = 2048;
constexpr std::string_view LAMP_SOURCE = "BAM2 H8 MCU port 3";

constexpr std::string_view LAMPS[] = {"1p_buttons_lamp", "2p_buttons_lamp", "1p_rhythm",       "1p_jammar",
                                      "2p_rhythm",       "2p_jammar",       "lay_lamp_and_music", "lay_lamp",
                                      "halogen_light_1", "halogen_light_2", "halogen_light_3", "halogen_light_4",
                                      "cd_motor",        "cd_lamp"};
// The output each of port bits 1 to 7 drives, by the group bit 0 selects.
constexpr std::string_view LAMP_GROUPS[2][7] = {
  {"halogen_light_1", "halogen_light_2", "halogen_light_3", "halogen_light_4", "cd_motor", "2p_buttons_lamp",
   "cd_lamp"},
  {"1p_buttons_lamp", "1p_jammar", "1p_rhythm", "2p_jammar", "2p_rhythm", "lay_lamp_and_music", "lay_lamp"}};

BAM2Board* Board()
{
  BoardState* board = GetInstalledBoard();
  return board && board->boardType == KIND_BUST_A_MOVE_2 ? board->bam2.get() : nullptr;
}

bool IsCDROM(const BAM2Board& b)
{
  return b.mediaKind == 1;
}

// Tracks count from 1, and 0 means none selected. On disk several tracks share a file, so the
// remainder picks the file; SelectTrack uses the quotient to pick the part.
bool IsTrackValid(const BAM2Board& b, u32 track)
{
  if (track == 0)
    return false;
  const u32 n = track - 1;
  if (IsCDROM(b))
    return n < BAM2_CD_FILES && b.cdFiles[n].size != 0;
  return n < BAM2_HDD_TRACKS && b.diskFiles[n % BAM2_HDD_FILES].size != 0;
}

// -1 stands for an empty cache, so the next SectorAt call reads from the medium.
void EmptyCaches(BAM2Board& b)
{
  b.sectorLBA = -1;
  b.cdSectorLBA = -1;
}

void Rewind(BAM2Board& b)
{
  BAM2Stream& s = b.stream;
  s.position = s.start;
  s.played = 0;
  s.readPosition = s.writePosition = s.fill = 0;
  EmptyCaches(b);
}

// The sector holding the stream position, through the one-sector caches; null on a read failure.
const u8* SectorAt(BAM2Board& b, u32* offset_in_sector, u32* sector_size)
{
  const BAM2Stream& s = b.stream;
  // Needs a selected track: with currentTrack at 0 this would wrap to a huge index.
  const u32 n = s.currentTrack - 1;
  if (IsCDROM(b))
  {
    // Position 5000 lies in the file's sector 2, at offset 904.
    const u64 lba = b.cdFiles[n].lba + s.position / CD_SECTOR;
    *offset_in_sector = static_cast<u32>(s.position % CD_SECTOR);
    *sector_size = CD_SECTOR;
    if (static_cast<s64>(lba) == b.cdSectorLBA)
      return b.cdSector.data();
    b.cdSectorLBA = -1;
    if (lba > 0xFFFFFFFFu || !ReadSector2048(b.cd, static_cast<u32>(lba), b.cdSector.data()))
      return nullptr;
    b.cdSectorLBA = static_cast<s64>(lba);
    return b.cdSector.data();
  }

  const BAM2DiskFile& file = b.diskFiles[n % BAM2_HDD_FILES];
  const u64 cluster_bytes = u64{b.fat.sectorsPerCluster} * DISK_SECTOR;
  const u64 slot = s.position / cluster_bytes;
  if (slot >= file.clusters.size())
    return nullptr;
  // Data clusters are numbered from 2 in a FAT. With 4 sectors per cluster, position 5000 is in
  // slot 2, 904 bytes in, so it is sector 1 of that cluster at offset 392.
  const u64 lba = u64{b.fat.dataStart} + u64{file.clusters[slot] - 2} * b.fat.sectorsPerCluster +
                  (s.position % cluster_bytes) / DISK_SECTOR;
  *offset_in_sector = static_cast<u32>(s.position % DISK_SECTOR);
  *sector_size = DISK_SECTOR;
  if (static_cast<s64>(lba) == b.sectorLBA)
    return b.sector.data();
  // Dropped before the read, so a failed read that touched the buffer cannot later pass for a
  // cached sector.
  b.sectorLBA = -1;
  if (lba > 0xFFFFFFFFu || !b.disk.ReadSector(static_cast<u32>(lba), b.sector.data()))
    return nullptr;
  b.sectorLBA = static_cast<s64>(lba);
  return b.sector.data();
}

// Returns false only when a sector cannot be had; bytes copied before that stay in the ring. No
// track, a full ring or the end of the track counts as success.
bool Fill(BAM2Board& b)
{
  BAM2Stream& s = b.stream;
  if (s.currentTrack == 0 || s.position >= s.end || s.fill >= BAM2_RING_SIZE)
    return true;
  u64 budget = std::min<u64>({BAM2_RING_SIZE - s.fill, BAM2_FILL_LIMIT, s.end - s.position});
  while (budget > 0)
  {
    u32 offset, size;
    const u8* sector = SectorAt(b, &offset, &size);
    if (!sector)
      return false;
    // Stops at the end of the sector and of the ring, so memcpy never wraps. With 100 bytes left
    // before the ring's end and a whole 512-byte sector wanted, one pass copies 100 and the next
    // copies 412 to the start.
    const u32 count = static_cast<u32>(std::min<u64>({budget, size - offset, BAM2_RING_SIZE - s.writePosition}));
    std::memcpy(&s.ring[s.writePosition], sector + offset, count);
    s.writePosition = (s.writePosition + count) & RING_MASK;
    s.fill += count;
    s.position += count;
    budget -= count;
  }
  return true;
}

void SelectTrack(BAM2Board& b, u16 argument)
{
  BAM2Stream& s = b.stream;
  const u32 n = argument & 0xFF;
  if (!IsTrackValid(b, n + 1))
  {
    s.currentTrack = 0;
    s.status = 1;
    return;
  }
  // Selecting the track that is already playing does not restart it.
  if (s.streamActive && s.currentTrack == n + 1)
    return;
  s.currentTrack = static_cast<u16>(n + 1);
  if (IsCDROM(b))
  {
    s.start = 0;
    s.end = b.cdFiles[n].size;
  }
  else
  {
    // Each disk file holds four tracks in equal quarters. For a size of 1002 a quarter is 250
    // bytes, so the third track spans 500 to 750.
    const u64 quarter = b.diskFiles[n % BAM2_HDD_FILES].size / 4;
    s.start = (n / BAM2_HDD_FILES) * quarter;
    s.end = s.start + quarter;
  }
  Rewind(b);
}

// Starts from the beginning if any of the track was played, so a stop followed by a play restarts
// rather than resumes. An unplayed track with at least one frame buffered starts without a read;
// otherwise the ring is filled now, and a failed read leaves the stream inactive. The countdown
// starts even for an invalid track.
void Play(BAM2Board& b)
{
  BAM2Stream& s = b.stream;
  s.playCountdown = BAM2_PLAY_FRAMES;
  if (!IsTrackValid(b, s.currentTrack))
  {
    s.streamActive = false;
    return;
  }
  if (s.played != 0)
  {
    Rewind(b);
  }
  else if (s.fill > 3)
  {
    s.streamActive = true;
    return;
  }
  s.streamActive = Fill(b);
}

void RunCommand(BAM2Board& b, u16 command, u16 argument)
{
  BAM2Stream& s = b.stream;
  switch (command)
  {
    case 0x81:
      SelectTrack(b, argument);
      break;
    case 0x82:
      Play(b);
      break;
    case 0x83:
      s.streamActive = false;
      break;
    case 0x86:
      // Works as a volume despite the name: 127 is full level and 0 is silence.
      s.attenuation = argument & 0x7F;
      break;
    case 0x87:
      // WriteCommandWord has just cleared the status, so any other argument leaves it at 0.
      if (argument == 0x7F || (!IsCDROM(b) && argument == 28))
        s.status = 1;
      break;
    default:
      break;
  }
}

// Words arrive in pairs, a command and then its argument. A repeat of a waiting command from 0x81
// to 0x88, except 0x85, is dropped and the argument is still awaited: 0x81, 0x81, 0x05 selects
// track 6.
void WriteCommandWord(BAM2Board& b, u16 word)
{
  BAM2Stream& s = b.stream;
  if (!s.commandPending)
  {
    s.pendingCommand = word;
    s.commandPending = true;
    return;
  }
  if (word == s.pendingCommand && word >= 0x81 && word <= 0x88 && word != 0x85)
    return;
  s.commandPending = false;
  // Cleared before the command runs, since the command may set it.
  s.status = 0;
  RunCommand(b, s.pendingCommand, word);
}

void WriteLampPort(BAM2Board& b, u16 value)
{
  // Publishes every lamp as 0 once, since a port write drives only one of the two groups.
  if (!b.lampsRegistered)
  {
    b.lampsRegistered = true;
    for (std::string_view lamp : LAMPS)
      Arcade::Output::SetValue(lamp, 0, LAMP_SOURCE);
  }
  const auto& group = LAMP_GROUPS[value & 1];
  // The port is active low: 0xFD selects the second group and clears only bit 1, so
  // 1p_buttons_lamp goes to 1 and the group's other six to 0.
  for (u32 bit = 1; bit <= 7; bit++)
    Arcade::Output::SetValue(group[bit - 1], (value >> bit) & 1 ? 0 : 1, LAMP_SOURCE);
}

void RunRegisterAction(BoardState& board, BAM2Board& b, u32 reg)
{
  const u16 value = b.stream.h8[reg];
  switch (reg)
  {
    case 0:
      // Translated code from the old bank must go when the bank changes; an unchanged value keeps
      // the cache.
      if (board.bankRegister != (value & 0xF))
      {
        board.bankRegister = value & 0xF;
        CPU::CodeCache::InvalidateRange(0x1F400000, 0x400000);
      }
      break;
    case 1:
      WriteCommandWord(b, value);
      break;
    case 2:
      b.stream.status = 0;
      break;
    default:
      WriteLampPort(b, value);
      break;
  }
}

// The whole access must fit the eight register bytes: four bytes at 0x1FB00004 pass, at 0x1FB00006
// they do not.
bool IsH8Access(u32 width, u32 address)
{
  return (width == 1 || width == 2 || width == 4) && address >= H8_BASE && address + width <= H8_BASE + 8;
}

// What a loaded section may hold: ring indices consistent with the fill, the position inside the
// track and a track the medium has.
bool IsConsistent(const BAM2Board& b, const BAM2Stream& s)
{
  // Equal positions mean either empty or full, so the fill is checked as well as the indices.
  return s.readPosition <= RING_MASK && s.writePosition <= RING_MASK && s.fill <= BAM2_RING_SIZE &&
         s.writePosition == ((s.readPosition + s.fill) & RING_MASK) && s.start <= s.position &&
         s.position <= s.end && (s.currentTrack == 0 || IsTrackValid(b, s.currentTrack));
}

} // namespace

void BAM2BoardDeleter::operator()(BAM2Board* board) const
{
  delete board;
}

bool IsBAM2TrackValid(u16 track)
{
  const BAM2Board* b = Board();
  return b && IsTrackValid(*b, track);
}

// True also when no such board is installed, so false means a read failure.
bool FillBAM2Stream()
{
  BAM2Board* b = Board();
  return !b || Fill(*b);
}

u32 ReadBAM2H8Registers(u32 width, u32 address)
{
  const BAM2Board* b = Board();
  if (!b || !IsH8Access(width, address))
    return 0xFFFFFFFFu;
  u32 value = 0;
  for (u32 j = 0; j < width; j++)
  {
    const u32 a = address + j;
    const u32 reg = ((a - H8_BASE) / 2) & 3;
    // Register 2 reads back the status, not the word last written to it.
    const u16 word = reg == 2 ? b->stream.status : b->stream.h8[reg];
    value |= static_cast<u32>((word >> (8 * (a & 1))) & 0xFF) << (8 * j);
  }
  return value;
}

void WriteBAM2H8Registers(u32 width, u32 address, u32 value)
{
  BAM2Board* b = Board();
  if (!b || !IsH8Access(width, address))
    return;
  // All bytes are merged before any action runs, so a wide write acts once per register, in
  // ascending order. The 32-bit value 0x00810003 at the base selects bank 3 and then sends the
  // command word 0x81.
  std::array<u16, 4>& h8 = b->stream.h8;
  bool written[4] = {};
  for (u32 j = 0; j < width; j++)
  {
    const u32 a = address + j;
    const u32 reg = (a - H8_BASE) / 2;
    const u32 shift = 8 * (a & 1);
    h8[reg] = static_cast<u16>((h8[reg] & ~(0xFFu << shift)) | (((value >> (8 * j)) & 0xFF) << shift));
    written[reg] = true;
  }
  for (u32 reg = 0; reg < 4; reg++)
  {
    if (written[reg])
      RunRegisterAction(*GetInstalledBoard(), *b, reg);
  }
}

void StepBAM2Frame()
{
  BAM2Board* b = Board();
  if (!b)
    return;
  BAM2Stream& s = b->stream;
  // Bit 2 is set once, on the step where the countdown reaches 0. A failed fill below replaces the
  // whole status with 1.
  if (s.playCountdown != 0 && --s.playCountdown == 0)
    s.status |= 0x0004;
  if (s.currentTrack != 0 && !Fill(*b))
  {
    s.streamActive = false;
    s.status = 1;
  }
}

void RenderBustAMove2Audio(s32* left, s32* right)
{
  if (!left || !right)
    return;
  *left = *right = 0;
  BAM2Board* b = Board();
  if (!b)
    return;
  BAM2Stream& s = b->stream;
  // A nonzero test latch mutes the output and leaves the ring untouched, so playback later goes on
  // from the same frame.
  if (!s.streamActive || GetInstalledBoard()->bam2TestLatch != 0 || !IsTrackValid(*b, s.currentTrack))
    return;
  if (s.fill < 4)
  {
    // An underrun while the track still has data is a silent frame; at its end the track is over.
    if (s.position >= s.end)
      s.streamActive = false;
    return;
  }
  u8 bytes[4];
  for (u32 i = 0; i < 4; i++)
    bytes[i] = s.ring[(s.readPosition + i) & RING_MASK];
  s.readPosition = (s.readPosition + 4) & RING_MASK;
  s.fill -= 4;
  // A nonzero count is what makes the next Play rewind.
  s.played += 4;
  // At 64 a sample of 10000 becomes 640000 / 127 = 5039. The largest product, 32768 * 127, fits in
  // s32.
  const s32 attenuation = s.attenuation;
  *left = static_cast<s16>(bytes[0] | (bytes[1] << 8)) * attenuation / 127;
  *right = static_cast<s16>(bytes[2] | (bytes[3] << 8)) * attenuation / 127;
}

void ResetBAM2(BAM2Board& b)
{
  // The ring's storage is moved out and back, so a reset does not allocate it again.
  std::vector<u8> ring = std::move(b.stream.ring);
  b.stream = BAM2Stream{.ring = std::move(ring)};
  b.lampsRegistered = false;
  EmptyCaches(b);
}

bool DoBAM2State(StateWrapper& sw)
{
  BoardState* board = GetInstalledBoard();
  BAM2Board* b = Board();
  if (!b || !sw.DoMarker("ZNBAM2"))
    return false;

  // A load reads into a copy, taken only when it matches the medium and passes the checks.
  const bool reading = sw.IsReading();
  BAM2Stream loaded;
  BAM2Stream& s = reading ? loaded : b->stream;
  u8 media = b->mediaKind;
  // The latches live in the board, not in the stream, so they go through locals and a rejected
  // load leaves them unchanged.
  u8 test_latch = board->bam2TestLatch;
  u8 previous_test = board->bam2PreviousTest;
  sw.Do(&media);
  sw.Do(&s.h8[0]);
  sw.Do(&s.h8[1]);
  sw.Do(&s.status);
  sw.Do(&s.pendingCommand);
  sw.Do(&s.commandPending);
  sw.Do(&s.playCountdown);
  sw.Do(&test_latch);
  sw.Do(&previous_test);
  sw.Do(&s.currentTrack);
  sw.Do(&s.attenuation);
  sw.Do(&s.streamActive);
  sw.Do(&s.start);
  sw.Do(&s.end);
  sw.Do(&s.position);
  sw.Do(&s.played);
  sw.DoBytes(s.ring.data(), BAM2_RING_SIZE);
  sw.Do(&s.readPosition);
  sw.Do(&s.writePosition);
  sw.Do(&s.fill);
  if (sw.HasError() || media != b->mediaKind)
    return false;
  if (!reading)
    return true;
  if (!IsConsistent(*b, s))
    return false;

  // These two registers are not in the section, so the live values are carried over before the
  // stream is replaced.
  s.h8[2] = b->stream.h8[2];
  s.h8[3] = b->stream.h8[3];
  b->stream = std::move(s);
  board->bam2TestLatch = test_latch;
  board->bam2PreviousTest = previous_test;
  EmptyCaches(*b);
  // Makes the next lamp port write publish all the lamps again.
  b->lampsRegistered = false;
  return true;
}

} // namespace SonyZN
