// The Bust a Move 2 media board: an H8 host interface of four 16-bit registers at 0x1FB00000, a
// command protocol that selects and plays tracks, and a 128 KiB ring that streams raw 44.1 kHz
// stereo PCM from a CD-ROM CHD (ISO 9660) or a hard-disk CHD (FAT32) into the SPU mix.
#pragma once

#include "core/arcade/arcade_chd_hard_disk.h"

#include "common/types.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CHDFile;
class Error;
class StateWrapper;

namespace SonyZN {

struct BoardState;

inline constexpr u32 BAM2_RING_SIZE = 0x20000;
inline constexpr u32 BAM2_CD_FILES = 27;
inline constexpr u32 BAM2_HDD_FILES = 39;
inline constexpr u32 BAM2_HDD_TRACKS = 4 * BAM2_HDD_FILES;
inline constexpr u32 BAM2_FILL_LIMIT = 4096;
inline constexpr u32 BAM2_PLAY_FRAMES = 100;

// The CD-ROM CHD: one MODE1 track of 2448-byte frames, read a hunk at a time.
struct BAM2CDImage
{
  BAM2CDImage();
  ~BAM2CDImage();
  BAM2CDImage(BAM2CDImage&&) noexcept;
  BAM2CDImage& operator=(BAM2CDImage&&) noexcept;

  std::unique_ptr<CHDFile> chd;
  std::string path;
  u32 frames = 0;
  u32 framesPerHunk = 0;
  std::vector<u8> hunk;
  s64 cachedHunk = -1;
};

struct BAM2CDFile
{
  u32 lba = 0;
  u32 size = 0;
};

struct BAM2DiskFile
{
  u32 size = 0;
  u32 firstCluster = 0;
  std::vector<u32> clusters;
};

// Absolute LBAs of the FAT32 volume's first FAT and first data sector.
struct BAM2FAT32
{
  u32 fatStart = 0;
  u32 dataStart = 0;
  u32 sectorsPerCluster = 0;
  u32 clusterCount = 0;
};

// The H8 interface and the stream: what the "ZNBAM2" section carries, and H8 registers 2 and 3.
struct BAM2Stream
{
  std::array<u16, 4> h8 = {1, 0, 0, 0};
  u16 status = 0;
  u16 pendingCommand = 0;
  bool commandPending = false;
  s32 playCountdown = 0;
  u16 currentTrack = 0;
  u8 attenuation = 0;
  bool streamActive = false;
  u64 start = 0;
  u64 end = 0;
  u64 position = 0;
  u64 played = 0;
  std::vector<u8> ring = std::vector<u8>(BAM2_RING_SIZE);
  u32 readPosition = 0;
  u32 writePosition = 0;
  u32 fill = 0;
};

struct BAM2Board
{
  // Media: 1 CD-ROM, 0 hard disk.
  u8 mediaKind = 0;
  BAM2CDImage cd;
  std::array<BAM2CDFile, BAM2_CD_FILES> cdFiles = {};
  ArcadeCHDHardDisk disk;
  BAM2FAT32 fat;
  std::array<BAM2DiskFile, BAM2_HDD_FILES> diskFiles = {};
  std::array<u8, 512> sector = {};
  s64 sectorLBA = -1;
  std::array<u8, 2048> cdSector = {};
  s64 cdSectorLBA = -1;

  BAM2Stream stream;
  bool lampsRegistered = false;
};

// Reads one sector of a medium into the buffer (2048 bytes on the CD-ROM, 512 on the hard disk).
using BAM2SectorReader = std::function<bool(u32 lba, u8* buffer)>;

// The ISO 9660 walk of a mounted CD-ROM track of `frames` sectors: the primary descriptor, the volume
// label and the 27 PCM files of the root directory.
struct BAM2CDVolume
{
  std::string label;
  std::array<BAM2CDFile, BAM2_CD_FILES> files = {};
  u64 bytes = 0;
};
bool ReadBAM2CDVolume(const BAM2SectorReader& read, u32 frames, BAM2CDVolume* volume, Error* error);

// The FAT32 walk of a hard disk of `block_count` sectors: the boot sector (at LBA 0 or through the
// partition table), the geometry, the 39 PCM files of the root directory and their cluster lists.
struct BAM2DiskVolume
{
  BAM2FAT32 fat;
  std::array<BAM2DiskFile, BAM2_HDD_FILES> files = {};
  u64 bytes = 0;
};
bool ReadBAM2DiskVolume(const BAM2SectorReader& read, u32 block_count, BAM2DiskVolume* volume, Error* error);

// Opens and walks the medium of the record being set up; the mount's message on failure.
bool MountBAM2CDROM(BAM2Board& board, std::string_view path, Error* error);
bool MountBAM2HardDisk(BAM2Board& board, std::string_view path, Error* error);

// The file index 0-26 of a CD identifier ("000.;1" to "026.;1"), or -1.
int ParseBAM2CDFileName(const char* name, u32 length);
bool IsBAM2TrackValid(u16 track);

// The 2048 user bytes of one CD sector, through the one-hunk cache.
bool ReadSector2048(BAM2CDImage& image, u32 lba, u8* buffer);

// The H8 registers as EXP3 sees them (address 0x1FB00000-0x1FB00007, the access inside).
u32 ReadBAM2H8Registers(u32 width, u32 address);
void WriteBAM2H8Registers(u32 width, u32 address, u32 value);

// Fetches up to 4,096 bytes of the current track into the ring; false on a read failure.
bool FillBAM2Stream();
void StepBAM2Frame();
void RenderBustAMove2Audio(s32* left, s32* right);

void ResetBAM2(BAM2Board& board);
bool DoBAM2State(StateWrapper& sw);

} // namespace SonyZN
