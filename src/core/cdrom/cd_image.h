// Disc images: the table of contents as tracks and indices, a read position, and raw
// 2352-byte sectors with their sub-channel Q. Every image format derives from CDImage.
#pragma once

#include "common/types.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Error;
class ProgressCallback;

class CDImage
{
public:
  static constexpr u32 RAW_SECTOR_SIZE = 2352;
  static constexpr u32 DATA_SECTOR_SIZE = 2048;
  static constexpr u32 SECTOR_SYNC_SIZE = 12;
  static constexpr u32 SECTOR_HEADER_SIZE = 4;
  static constexpr u32 SUBCHANNEL_BYTES_PER_FRAME = 96;
  static constexpr u32 FRAMES_PER_SECOND = 75;
  static constexpr u32 SECONDS_PER_MINUTE = 60;
  static constexpr u32 FRAMES_PER_MINUTE = FRAMES_PER_SECOND * SECONDS_PER_MINUTE;
  static constexpr u32 PREGAP_SECTOR_COUNT = 150;
  static constexpr u8 LEAD_OUT_TRACK_NUMBER = 0xAA;
  static constexpr u32 LEAD_OUT_SECTOR_COUNT = 6750;
  static constexpr u8 CONTROL_DATA_TRACK = 0x40;

  enum class TrackMode : u8
  {
    Audio = 0,
    Mode1 = 1,
    Mode1Raw = 2,
    Mode2 = 3,
    Mode2Form1 = 4,
    Mode2Form2 = 5,
    Mode2FormMix = 6,
    Mode2Raw = 7,
  };

  enum class SubchannelMode : u8
  {
    None = 0,
    RawInterleaved = 1,
    RawDeinterleaved = 2,
  };

  enum class PrecacheResult : u8
  {
    Unsupported = 0,
    ReadError = 1,
    Success = 2,
  };

  // Minute, second, frame as plain numbers (not BCD).
  struct Position
  {
    u8 minute;
    u8 second;
    u8 frame;

    static Position FromLBA(u32 lba);
    u32 ToLBA() const { return u32(minute) * FRAMES_PER_MINUTE + u32(second) * FRAMES_PER_SECOND + frame; }
    bool operator==(const Position&) const = default;
  };

  struct SubChannelQ
  {
    std::array<u8, 12> data;

    bool IsCRCValid() const;
    static u16 ComputeCRC(const u8* bytes, size_t length);
  };

  struct Track
  {
    u32 track_number;
    u32 start_lba;
    u32 first_index;
    u32 length;
    TrackMode mode;
    SubchannelMode submode;
    u8 control;
  };

  struct Index
  {
    u64 file_offset;
    u32 file_index;
    u32 file_sector_size;
    u32 start_lba_on_disc;
    u32 track_number;
    u32 index_number;
    s32 start_lba_in_track;
    u32 length;
    TrackMode mode;
    SubchannelMode submode;
    u8 control;
    bool is_pregap;
  };

  virtual ~CDImage();

  // Opens an image by its file extension, applying a patch file of the same name when allowed.
  static std::unique_ptr<CDImage> Open(const char* path, bool allow_patches, Error* error);

  // The readers. Each returns null with the error filled when the file cannot be used.
  static std::unique_ptr<CDImage> OpenCueSheetImage(const char* path, Error* error);
  static std::unique_ptr<CDImage> OpenBinImage(const char* path, Error* error);
  static std::unique_ptr<CDImage> OpenCHDImage(const char* path, Error* error);
  static std::unique_ptr<CDImage> OpenEcmImage(const char* path, Error* error);
  static std::unique_ptr<CDImage> OpenMdsImage(const char* path, Error* error);
  static std::unique_ptr<CDImage> OpenPBPImage(const char* path, Error* error);
  static std::unique_ptr<CDImage> OpenM3uImage(const char* path, bool allow_patches, Error* error);
  // Lays a PPF patch over an open image, which the result owns; null (and the parent gone) on failure.
  static std::unique_ptr<CDImage> OverlayPPFPatch(const char* patch_path, std::unique_ptr<CDImage> parent,
                                                  ProgressCallback* progress);
  // The same readers over streams already open (fmemopen ones included), which the image takes over
  // whether or not it opens; `path` names the image in messages.
  static std::unique_ptr<CDImage> OpenEcmImage(std::FILE* fp, const char* path, Error* error);
  static std::unique_ptr<CDImage> OpenPBPImage(std::FILE* fp, const char* path, Error* error);
  static std::unique_ptr<CDImage> OpenMdsImage(std::FILE* descriptor, std::FILE* data, const char* path,
                                               Error* error);
  static std::unique_ptr<CDImage> OverlayPPFPatch(std::FILE* patch, const char* patch_path,
                                                  std::unique_ptr<CDImage> parent);
  // A copy of every stored sector of `image` in memory.
  static std::unique_ptr<CDImage> CreateMemoryImage(CDImage* image, ProgressCallback* progress);

  // The SHA-1 recorded in a CHD file's header, without opening it as a disc.
  static bool ReadCHDHeaderSHA1(const char* path, std::array<u8, 20>* sha1, Error* error);

  static bool IsDeviceName(std::string_view path);
  static u8 BinaryToBCD(u8 value) { return static_cast<u8>(value + (value / 10) * 6); }
  static u8 BCDToBinary(u8 value) { return static_cast<u8>((value >> 4) * 10 + (value & 0x0F)); }
  static u32 GetBytesPerSector(TrackMode mode);
  // Splits 96 bytes of interleaved P-W sub-code into eight 12-byte channels.
  static void DeinterleaveSubcode(const u8* subcode_in, u8* subcode_out);

  const std::string& GetFileName() const { return m_filename; }
  u32 GetLBACount() const { return m_lba_count; }
  u32 GetTrackCount() const { return static_cast<u32>(m_tracks.size()); }
  u32 GetIndexCount() const { return static_cast<u32>(m_indices.size()); }
  const Index& GetIndex(u32 i) const { return m_indices[i]; }
  u32 GetPositionOnDisc() const { return m_position_on_disc; }
  u32 GetPositionInTrack() const { return m_position_in_track; }
  u32 GetPositionInIndex() const { return m_position_in_index; }
  const Index* GetCurrentIndex() const { return m_current_index; }
  u32 GetCurrentTrackNumber() const { return m_current_index ? m_current_index->track_number : 0; }
  u32 GetCurrentIndexNumber() const { return m_current_index ? m_current_index->index_number : 0; }

  const Track& GetTrack(u32 track) const;
  u32 GetTrackStartPosition(u32 track) const;
  Position GetTrackStartMSFPosition(u32 track) const;
  u32 GetTrackLength(u32 track) const;
  TrackMode GetTrackMode(u32 track) const;

  bool Seek(u32 lba);
  bool SeekToTrackMSF(u32 track_number, const Position& position);

  // Reads the sector at the current position (2352 bytes) and its Q, then advances one sector.
  // Either pointer may be null.
  bool ReadRawSector(void* buffer, SubChannelQ* subq);

  virtual bool ReadSubChannelQ(SubChannelQ* subq, const Index& index, u32 lba_in_index);
  virtual bool HasSubchannelData() const;
  // Reads one sector of the index's backing store as 2352 raw bytes.
  virtual bool ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index) = 0;
  virtual std::string GetMetadata(std::string_view type) const;
  virtual bool HasSubImages() const;
  virtual u32 GetSubImageCount() const;
  virtual u32 GetCurrentSubImage() const;
  virtual bool SwitchSubImage(u32 index, Error* error);
  virtual std::string GetSubImageMetadata(u32 index, std::string_view type) const;
  virtual PrecacheResult Precache(ProgressCallback* progress);
  virtual bool IsPrecached() const;
  virtual s64 GetSizeOnDisk() const;

protected:
  void AddLeadOutIndex();
  void CopyTOC(const CDImage* image);
  void GenerateSubChannelQ(SubChannelQ* subq, const Index& index, u32 lba_in_index) const;
  // Lays out one Mode 2 raw data track of `sector_count` sectors behind a
  // 150-sector pregap that reads the file's first sectors, as raw single-file images do.
  void SetSingleTrackLayout(u32 sector_count);

  std::string m_filename;
  u32 m_lba_count = 0;
  std::vector<Track> m_tracks;
  std::vector<Index> m_indices;

  u32 m_position_on_disc = 0;
  const Index* m_current_index = nullptr;
  u32 m_position_in_index = 0;
  u32 m_position_in_track = 0;

private:
  const Index* FindIndex(u32 lba) const;
};

// Paths of files named inside other files.
namespace CDImagePaths {
// The file a name from a sheet or playlist refers to: absolute when the name starts with '/',
// otherwise beside `container_path`. '\' separates folders in such names as '/' does.
std::string ResolveReferencedPath(std::string_view container_path, std::string_view name);
// Backslashes turned into '/', runs of separators collapsed, trailing ones dropped.
std::string NormalizeName(std::string_view name);
} // namespace CDImagePaths

// Helpers shared by the readers of plain sector files.
namespace CDImageFile {
inline u32 ReadLE32(const u8* p)
{
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
         (static_cast<u32>(p[3]) << 24);
}

// The position of an open file kept beside it, so sequential reads skip the seek.
struct CachedFile
{
  FILE* fp = nullptr;
  u64 position = 0;

  // Reads `size` bytes at `offset`; a failed read returns the file to the cached position.
  bool ReadAt(u64 offset, void* buffer, u32 size);
};
} // namespace CDImageFile
