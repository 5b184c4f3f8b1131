// The on-disk cache of compiled shader binaries: an index file of fixed-size entries and a blob file
// of Zstandard-compressed binaries, with the index also held in memory.
#pragma once

#include "common/heap_array.h"
#include "common/types.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

enum class GPUShaderStage : u8;
enum class GPUShaderLanguage : u8;

// Folds a value into a running hash: FNV-1a 64 of its little-endian bytes, mixed into the seed.
// Used for the input-layout hash and the in-memory shader-cache index.
template<typename T>
inline void GPUHashCombine(u64& seed, const T& value)
{
  static_assert(std::is_trivially_copyable_v<T>);
  u64 h = 0xCBF29CE484222325ull;
  const u8* bytes = reinterpret_cast<const u8*>(&value);
  for (size_t i = 0; i < sizeof(T); i++)
    h = (h ^ bytes[i]) * 0x100000001B3ull;
  seed = ((h + 0xCBF29CE484222325ull) ^ seed) * 0x100000001B3ull;
  seed ^= (seed >> 32);
}

class GPUShaderCache
{
public:
  using ShaderBinary = DynamicHeapArray<u8>;

#pragma pack(push, 1)
  struct CacheIndexKey
  {
    u8 shader_type;
    u8 shader_language;
    u8 unused[2];
    u32 source_length;
    u8 source_hash[16];
    u8 entry_point_hash[16];

    bool operator==(const CacheIndexKey& key) const;
  };
  struct CacheIndexEntry
  {
    CacheIndexKey key;
    u32 file_offset;
    u32 compressed_size;
    u32 uncompressed_size;
  };
#pragma pack(pop)
  static_assert(sizeof(CacheIndexKey) == 40);
  static_assert(sizeof(CacheIndexEntry) == 52);

  GPUShaderCache();
  ~GPUShaderCache();

  bool IsOpen() const { return (m_index_file != nullptr); }
  const std::string& GetBasePath() const { return m_base_path; }
  u32 GetVersion() const { return m_version; }
  size_t GetEntryCount() const { return m_index.size(); }

  bool Open(std::string_view base_path, u32 version);
  bool Create();
  void Close();
  void Clear();

  static CacheIndexKey GetCacheKey(GPUShaderStage stage, GPUShaderLanguage language, std::string_view shader_code,
                                   std::string_view entry_point);

  std::optional<ShaderBinary> Lookup(const CacheIndexKey& key);
  bool Insert(const CacheIndexKey& key, const void* data, u32 data_size);

private:
  struct CacheIndexKeyHash
  {
    size_t operator()(const CacheIndexKey& e) const;
  };
  struct CacheIndexData
  {
    u32 file_offset;
    u32 compressed_size;
    u32 uncompressed_size;
  };
  using CacheIndex = std::unordered_map<CacheIndexKey, CacheIndexData, CacheIndexKeyHash>;

  bool CreateNew(const std::string& index_filename, const std::string& blob_filename);
  bool ReadExisting(const std::string& index_filename, const std::string& blob_filename);

  CacheIndex m_index;
  std::string m_base_path;
  u32 m_version = 0;
  std::FILE* m_index_file = nullptr;
  std::FILE* m_blob_file = nullptr;
};
