// A 7z archive opened for ROM reading. The member table comes from the archive's own header
// (stored CRCs included) without decoding any member data; members are decoded a whole solid
// block at a time, and the last block stays in memory until the archive is destroyed.
#pragma once

#include "common/types.h"

#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

class Error;

namespace ArcadeROMLoader {

struct ArchiveMemberInfo
{
  std::string name; // UTF-8
  u64 size = 0;
  u32 crc32 = 0;
  bool has_crc32 = false;
};

class SevenZipArchive
{
public:
  static constexpr u32 NO_BLOCK = 0xFFFFFFFFu;

  SevenZipArchive();
  ~SevenZipArchive();
  SevenZipArchive(const SevenZipArchive&) = delete;
  SevenZipArchive& operator=(const SevenZipArchive&) = delete;

  // Reads the member table from the archive's header.
  bool Open(const std::string& path, Error* error);

  u32 GetMemberCount() const { return static_cast<u32>(m_members.size()); }
  bool IsDirectory(u32 index) const { return m_members[index].is_directory; }
  ArchiveMemberInfo GetMemberInfo(u32 index) const;

  // The member's bytes, decoding its solid block unless it is the one kept. Returns 0 or an
  // error code for the message.
  int Extract(u32 index, std::vector<u8>& data);

  // Header parse of an archive image in memory, for the header fuzz target and tests.
  static int ParseForTest(std::span<const u8> image, std::vector<ArchiveMemberInfo>* members);

  // Solid blocks decoded by every archive of the process.
  static u64 GetBlockDecodeCount();

  struct Member
  {
    ArchiveMemberInfo info;
    bool is_directory = false;
    bool has_stream = false;
    u32 block = NO_BLOCK;
    u64 offset_in_block = 0;
  };

  // Result codes of the reader, reported as "7z error {}".
  enum : int
  {
    SZ_OK = 0,
    SZ_ERROR_DATA = 1,
    SZ_ERROR_MEM = 2,
    SZ_ERROR_CRC = 3,
    SZ_ERROR_UNSUPPORTED = 4,
    SZ_ERROR_ARCHIVE = 16,
    SZ_ERROR_READ = 8,
  };

private:
  int DecodeBlock(u32 block);

  std::string m_path;
  std::FILE* m_fp = nullptr;
  std::vector<Member> m_members;
  std::vector<u64> m_block_sizes;
  u32 m_cached_block = NO_BLOCK;
  std::vector<u8> m_block_data;
  std::vector<std::pair<u64, u64>> m_block_spans; // offset and length of each member of the kept block
};

bool Open7zArchive(SevenZipArchive& archive, const std::string& path, Error* error);
ArchiveMemberInfo GetSevenZipMemberInfo(const SevenZipArchive& archive, u32 index);

} // namespace ArcadeROMLoader
