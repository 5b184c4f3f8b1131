/*
 * Keeps compiled shader binaries on disk between runs, in an .idx file of a version number and
 * fixed-size entries and a .bin file of compressed data that grows at its end. Opening loads the
 * index into a map, so a lookup reads the disk only for a key it knows. An insert writes the blob
 * before the entry that points to it. Open stores the path and version that Create and Clear use,
 * so it has to come first. With no base path, or an index locked by another instance, Open
 * succeeds but both file handles stay null.
 */
#include "util/gpu_shader_cache.h"
#include "util/gpu_device.h"

#include "common/compression.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/md5_digest.h"
#include "common/path.h"

#include <cerrno>
#include <cstring>
#include <sys/file.h>

LOG_CHANNEL(GPUShaderCache);

namespace {

// Another running instance holding the index keeps its lock for as long as it has the file open.
bool LockIndexFile(std::FILE* fp)
{
  // LOCK_NB makes flock() return at once when the lock is held, so a second instance does not hang
  // here until the first one exits.
  return (flock(fileno(fp), LOCK_EX | LOCK_NB) == 0);
}

// Takes the pointer by reference and nulls it, so a repeated call does nothing and IsOpen() turns
// false once the index is closed.
void CloseFile(std::FILE*& fp)
{
  if (fp)
  {
    std::fclose(fp);
    fp = nullptr;
  }
}

} // namespace

bool GPUShaderCache::CacheIndexKey::operator==(const CacheIndexKey& key) const
{
  // A bytewise compare works because the struct is packed and has no padding. The unused bytes
  // take part too, so keys must have them zeroed.
  return (std::memcmp(this, &key, sizeof(*this)) == 0);
}

// The unused bytes are left out, which still keeps the rule that equal keys hash equally.
size_t GPUShaderCache::CacheIndexKeyHash::operator()(const CacheIndexKey& e) const
{
  u64 h = 0;
  GPUHashCombine(h, e.shader_type);
  GPUHashCombine(h, e.shader_language);
  GPUHashCombine(h, e.source_length);
  GPUHashCombine(h, e.source_hash);
  GPUHashCombine(h, e.entry_point_hash);
  return static_cast<size_t>(h);
}

GPUShaderCache::GPUShaderCache() = default;

GPUShaderCache::~GPUShaderCache()
{
  Close();
}

// False means that no usable cache was read; Create can then start a new one with the path and
// version stored here.
bool GPUShaderCache::Open(std::string_view base_path, u32 version)
{
  m_base_path = base_path;
  m_version = version;
  if (m_base_path.empty())
    return true;

  return ReadExisting(m_base_path + ".idx", m_base_path + ".bin");
}

bool GPUShaderCache::Create()
{
  return CreateNew(m_base_path + ".idx", m_base_path + ".bin");
}

void GPUShaderCache::Close()
{
  // Closing the index also gives up its lock, so another instance can then open the cache.
  CloseFile(m_index_file);
  CloseFile(m_blob_file);
}

void GPUShaderCache::Clear()
{
  if (!IsOpen())
    return;

  Close();

  // The old entries point into the blob file that is about to be replaced.
  m_index.clear();

  WARNING_LOG("Clearing shader cache at {}.", Path::GetFileName(m_base_path));
  CreateNew(m_base_path + ".idx", m_base_path + ".bin");
}

// Replaces both files with an empty pair. If a later step fails, the index is closed and deleted
// again, so no index stays behind without its blob file.
bool GPUShaderCache::CreateNew(const std::string& index_filename, const std::string& blob_filename)
{
  if (FileSystem::FileExists(index_filename.c_str()))
  {
    WARNING_LOG("Removing existing index file '{}'", Path::GetFileName(index_filename));
    FileSystem::DeleteFile(index_filename.c_str(), nullptr);
  }
  if (FileSystem::FileExists(blob_filename.c_str()))
  {
    WARNING_LOG("Removing existing blob file '{}'", Path::GetFileName(blob_filename));
    FileSystem::DeleteFile(blob_filename.c_str(), nullptr);
  }

  m_index_file = FileSystem::OpenCFile(index_filename.c_str(), "wb", nullptr);
  if (!m_index_file)
  {
    ERROR_LOG("Failed to open index file '{}' for writing", Path::GetFileName(index_filename));
    return false;
  }
  LockIndexFile(m_index_file);

  const u32 file_version = m_version;
  if (std::fwrite(&file_version, sizeof(file_version), 1, m_index_file) != 1 || std::fflush(m_index_file) != 0)
  {
    ERROR_LOG("Failed to write version to index file '{}'", Path::GetFileName(index_filename));
    CloseFile(m_index_file);
    FileSystem::DeleteFile(index_filename.c_str(), nullptr);
    return false;
  }

  m_blob_file = FileSystem::OpenCFile(blob_filename.c_str(), "w+b", nullptr);
  if (!m_blob_file)
  {
    ERROR_LOG("Failed to open blob file '{}' for writing", Path::GetFileName(blob_filename));
    CloseFile(m_index_file);
    FileSystem::DeleteFile(index_filename.c_str(), nullptr);
    return false;
  }

  return true;
}

bool GPUShaderCache::ReadExisting(const std::string& index_filename, const std::string& blob_filename)
{
  // Mode r+b neither creates nor truncates, so a missing index is reported as a failure.
  m_index_file = FileSystem::OpenCFile(index_filename.c_str(), "r+b", nullptr);
  if (m_index_file && !LockIndexFile(m_index_file))
  {
    CloseFile(m_index_file);
    // Set after CloseFile, since fclose() may change errno. A held lock then counts as a refused
    // open: the result is true with the cache closed, so the caller is not led to Create, which
    // would delete files in use.
    errno = EACCES;
  }
  if (!m_index_file)
  {
    if (errno == EACCES)
    {
      WARNING_LOG("Failed to open shader cache index with EACCES, are you running two instances?");
      return true;
    }
    return false;
  }

  u32 file_version = 0;
  if (std::fread(&file_version, sizeof(file_version), 1, m_index_file) != 1 || file_version != m_version)
  {
    ERROR_LOG("Bad file/data version in '{}'", Path::GetFileName(index_filename));
    CloseFile(m_index_file);
    return false;
  }

  // Mode a+b creates a missing blob file empty and puts each write at the end. With a size of 0,
  // an index entry of non-zero size then fails the range check below.
  m_blob_file = FileSystem::OpenCFile(blob_filename.c_str(), "a+b", nullptr);
  if (!m_blob_file)
  {
    ERROR_LOG("Blob file '{}' is missing", Path::GetFileName(blob_filename));
    CloseFile(m_index_file);
    return false;
  }

  std::fseek(m_blob_file, 0, SEEK_END);
  const u64 blob_file_size = static_cast<u64>(std::max<long>(std::ftell(m_blob_file), 0));

  bool at_end = false;
  for (;;)
  {
    CacheIndexEntry entry;
    if (std::fread(&entry, sizeof(entry), 1, m_index_file) != 1)
    {
      // A whole index is 4 bytes of version plus 52 per entry. Two entries end at 108, and 108 %
      // 52 is 4, as expected; ten stray bytes would end at 118, which leaves 14 and marks the file
      // as corrupt.
      at_end = (std::feof(m_index_file) && std::ftell(m_index_file) % sizeof(entry) == sizeof(u32) % sizeof(entry));
      break;
    }

    // Summed in 64 bits: a u32 sum could wrap and admit an entry far outside the file.
    if (static_cast<u64>(entry.file_offset) + entry.compressed_size > blob_file_size)
      break;

    // For a repeated key, emplace keeps the entry that was read first.
    m_index.emplace(entry.key, CacheIndexData{entry.file_offset, entry.compressed_size, entry.uncompressed_size});
  }

  if (!at_end)
  {
    ERROR_LOG("Failed to read entry from '{}', corrupt file?", Path::GetFileName(index_filename));
    m_index.clear();
    Close();
    return false;
  }

  // C requires a reposition when a stream goes from reading to writing, which Insert does next.
  std::fseek(m_index_file, 0, SEEK_END);
  DEV_LOG("Read {} entries from '{}'", m_index.size(), Path::GetFileName(index_filename));
  return true;
}

GPUShaderCache::CacheIndexKey GPUShaderCache::GetCacheKey(GPUShaderStage stage, GPUShaderLanguage language,
                                                          std::string_view shader_code, std::string_view entry_point)
{
  // Zeroes the unused bytes, which are compared and also written to the index.
  CacheIndexKey key = {};
  key.shader_type = static_cast<u8>(stage);
  key.shader_language = static_cast<u8>(language);
  key.source_length = static_cast<u32>(shader_code.length());

  const MD5Digest::Digest source_digest =
    MD5Digest::HashBytes(std::span<const u8>(reinterpret_cast<const u8*>(shader_code.data()), shader_code.size()));
  const MD5Digest::Digest entry_digest =
    MD5Digest::HashBytes(std::span<const u8>(reinterpret_cast<const u8*>(entry_point.data()), entry_point.size()));
  std::memcpy(key.source_hash, source_digest.data(), sizeof(key.source_hash));
  std::memcpy(key.entry_point_hash, entry_digest.data(), sizeof(key.entry_point_hash));
  return key;
}

std::optional<GPUShaderCache::ShaderBinary> GPUShaderCache::Lookup(const CacheIndexKey& key)
{
  const auto iter = m_index.find(key);
  if (iter == m_index.end())
    return std::nullopt;

  const char* stage_name = GetShaderStageName(static_cast<GPUShaderStage>(key.shader_type));
  DynamicHeapArray<u8> compressed(iter->second.compressed_size);
  if (!m_blob_file || std::fseek(m_blob_file, static_cast<long>(iter->second.file_offset), SEEK_SET) != 0 ||
      std::fread(compressed.data(), compressed.size(), 1, m_blob_file) != 1)
  {
    ERROR_LOG("Read {} byte {} shader from file failed", iter->second.compressed_size, stage_name);
    return std::nullopt;
  }

  Error error;
  std::optional<ShaderBinary> data = Compression::DecompressBuffer(
    Compression::CompressType::Zstandard, std::move(compressed), iter->second.uncompressed_size, &error);
  if (!data.has_value())
  {
    ERROR_LOG("Failed to decompress shader: {}", error.GetDescription());
    return std::nullopt;
  }

  return data;
}

bool GPUShaderCache::Insert(const CacheIndexKey& key, const void* data, u32 data_size)
{
  Error error;
  const std::optional<HeapByteArray> compressed =
    Compression::CompressBuffer(Compression::CompressType::Zstandard,
                                std::span<const u8>(static_cast<const u8*>(data), data_size),
                                Compression::DEFAULT_LEVEL, &error);
  if (!compressed.has_value())
  {
    ERROR_LOG("Failed to compress shader: {}", error.GetDescription());
    return false;
  }

  // Lookup may have moved the position. The seek also allows the switch from reading to writing,
  // and gives ftell() the offset of the new blob.
  if (!m_blob_file || std::fseek(m_blob_file, 0, SEEK_END) != 0)
    return false;

  CacheIndexEntry entry = {};
  entry.key = key;
  entry.file_offset = static_cast<u32>(std::ftell(m_blob_file));
  entry.compressed_size = static_cast<u32>(compressed->size());
  entry.uncompressed_size = data_size;

  const char* stage_name = GetShaderStageName(static_cast<GPUShaderStage>(key.shader_type));
  // The blob is flushed before its entry is written. A stop in between leaves unreferenced bytes
  // in the blob file, not an entry that points to missing data.
  if (std::fwrite(compressed->data(), compressed->size(), 1, m_blob_file) != 1 || std::fflush(m_blob_file) != 0 ||
      !m_index_file || std::fwrite(&entry, sizeof(entry), 1, m_index_file) != 1 || std::fflush(m_index_file) != 0)
  {
    ERROR_LOG("Failed to write {} byte {} shader blob to file", data_size, stage_name);
    return false;
  }

  DEV_LOG("Cached compressed {} shader: {} -> {} bytes", stage_name, data_size, compressed->size());
  m_index.emplace(key, CacheIndexData{entry.file_offset, entry.compressed_size, entry.uncompressed_size});
  return true;
}
