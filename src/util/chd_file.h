// Reading CHD ("compressed hunks of data") files, versions 3 to 5: headers, hunk maps, the
// zlib, LZMA, Huffman, FLAC and Zstandard codecs with their CD variants, and metadata.
#pragma once

#include "common/types.h"

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

enum class CHDError : s32
{
  None = 0,
  NoInterface = 1,
  OutOfMemory = 2,
  InvalidFile = 3,
  InvalidParameter = 4,
  InvalidData = 5,
  FileNotFound = 6,
  RequiresParent = 7,
  FileNotWriteable = 8,
  ReadError = 9,
  WriteError = 10,
  CodecError = 11,
  InvalidParent = 12,
  HunkOutOfRange = 13,
  DecompressionError = 14,
  CompressionError = 15,
  CantCreateFile = 16,
  CantVerify = 17,
  NotSupported = 18,
  MetadataNotFound = 19,
  InvalidMetadataSize = 20,
  UnsupportedVersion = 21,
  VerifyIncomplete = 22,
  InvalidMetadata = 23,
  InvalidState = 24,
  OperationPending = 25,
  NoAsyncOperation = 26,
  UnsupportedFormat = 27,
};

// The fixed text of a code; "undocumented error" for codes outside the list.
const char* CHDErrorString(CHDError error);

struct CHDHeader
{
  u32 length;
  u32 version;
  u32 flags;                   // v3/v4 only
  std::array<u32, 4> compression; // v5 codec tags; v3/v4 keep their compression type in [0]
  u32 hunkbytes;
  u32 totalhunks;
  u32 unitbytes;
  u64 logicalbytes;
  u64 unitcount;
  u64 metaoffset;
  u64 mapoffset;
  std::array<u8, 16> md5;
  std::array<u8, 16> parentmd5;
  std::array<u8, 20> sha1;
  std::array<u8, 20> rawsha1;
  std::array<u8, 20> parentsha1;

  bool HasParent() const;
};

// Where the bytes of a CHD come from. `read` returns the number of bytes read; `seek` 0 on success.
struct CHDStream
{
  void* opaque;
  u64 (*size)(void* opaque);
  size_t (*read)(void* buffer, size_t bytes, void* opaque);
  int (*seek)(void* opaque, u64 offset);
  void (*close)(void* opaque);
};

inline constexpr u32 CHDMakeTag(char a, char b, char c, char d)
{
  return (static_cast<u32>(static_cast<u8>(a)) << 24) | (static_cast<u32>(static_cast<u8>(b)) << 16) |
         (static_cast<u32>(static_cast<u8>(c)) << 8) | static_cast<u32>(static_cast<u8>(d));
}

class CHDFile
{
public:
  static constexpr u32 MAX_PARENT_DEPTH = 32;

  ~CHDFile();
  CHDFile(const CHDFile&) = delete;
  CHDFile& operator=(const CHDFile&) = delete;

  // Opens read-only. On success the CHD owns the file (or the stream) and the parent; on failure
  // the caller keeps the file, and the parent is dropped. A differencing CHD opened without its
  // parent fails with RequiresParent.
  static CHDError Open(std::FILE* fp, std::unique_ptr<CHDFile> parent, std::unique_ptr<CHDFile>* out);
  static CHDError OpenStream(const CHDStream& stream, std::unique_ptr<CHDFile> parent, std::unique_ptr<CHDFile>* out);

  // The header of a file, leaving the file with the caller.
  static CHDError ReadHeader(std::FILE* fp, CHDHeader* header);
  static CHDError ReadHeaderFromPath(const char* path, CHDHeader* header);

  const CHDHeader& GetHeader() const { return m_header; }
  const CHDFile* GetParent() const { return m_parent.get(); }
  u64 GetFileSize() const { return m_file_size; }

  // Decodes one hunk of `hunkbytes` bytes.
  CHDError ReadHunk(u32 hunk, void* buffer);

  // Item `index` of `tag`: copies at most `buffer_size` bytes and reports the item's full length.
  CHDError ReadMetadata(u32 tag, u32 index, void* buffer, u32 buffer_size, u32* result_length, u32* result_tag,
                        u8* result_flags);

  // The whole file in memory, from which later reads are served.
  CHDError ReadFileBytes(u64 offset, void* buffer, size_t size);
  void SetMemoryCopy(std::vector<u8> data);
  bool HasMemoryCopy() const { return !m_memory.empty(); }

  struct MapEntry;
  class Codec;

private:
  CHDFile();

  CHDError ParseMap();
  CHDError ParseV3Map();
  CHDError ParseV5UncompressedMap();
  CHDError ParseV5CompressedMap();
  CHDError ReadUncached(u32 hunk, u8* buffer, u32 depth);
  CHDError ReadParentUnits(u64 unit, u8* buffer, u32 depth);

  CHDStream m_stream = {};
  bool m_owns_stream = false;
  u64 m_file_size = 0;
  std::vector<u8> m_memory;
  CHDHeader m_header = {};
  std::unique_ptr<CHDFile> m_parent;
  std::vector<MapEntry> m_map;
  std::array<std::unique_ptr<Codec>, 4> m_codecs;
  std::vector<u8> m_compressed;
  std::vector<u8> m_scratch;
};
