#include "common/compression.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"

#define ZSTD_STATIC_LINKING_ONLY // ZSTD_decompressBound
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>

namespace {

constexpr int MAX_ZSTD_LEVEL = 22;

int MapLevel(int level)
{
  if (level < 0)
    return 0; // zstd's default
  return std::clamp(level, 1, MAX_ZSTD_LEVEL);
}

const char* ZstdErrorText(size_t code)
{
  const char* text = ZSTD_getErrorString(ZSTD_getErrorCode(code));
  return text ? text : "<unknown>";
}

// Every block has a header of at least three bytes and yields at most one full block of output,
// whatever size a frame header declares.
unsigned long long MaxZstdOutput(size_t compressed_size)
{
  return (static_cast<unsigned long long>(compressed_size) / 3 + 1) * ZSTD_BLOCKSIZE_MAX;
}

Compression::OptionalByteBuffer DecompressZstd(const HeapByteArray& data, std::optional<size_t> decompressed_size,
                                               size_t max_size, Error* error)
{
  // The frame header is outside input: a size the compressed blocks cannot produce
  // is refused before anything is allocated for it.
  const unsigned long long content_size = ZSTD_getFrameContentSize(data.data(), data.size());
  const unsigned long long bound = ZSTD_decompressBound(data.data(), data.size());
  const unsigned long long size = decompressed_size.value_or(content_size);
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || bound == ZSTD_CONTENTSIZE_ERROR ||
      size > bound || size > MaxZstdOutput(data.size()) || size > max_size)
  {
    Error::SetStringView(error, "Failed to get uncompressed size.");
    return std::nullopt;
  }

  Compression::OptionalByteBuffer output = HeapByteArray::TryCreate(static_cast<size_t>(size));
  if (!output.has_value())
  {
    Error::SetStringFmt(error, "Failed to allocate {} bytes.", size);
    return std::nullopt;
  }

  const size_t result = ZSTD_decompress(output->data(), output->size(), data.data(), data.size());
  if (ZSTD_isError(result))
  {
    Error::SetStringFmt(error, "ZSTD_decompress() failed: {}", ZstdErrorText(result));
    return std::nullopt;
  }
  if (result != output->size())
  {
    Error::SetStringFmt(error, "ZSTD_decompress() only returned {} of {} bytes.", result, output->size());
    return std::nullopt;
  }
  return output;
}

Compression::OptionalByteBuffer CompressZstd(std::span<const u8> data, int level, Error* error)
{
  const size_t bound = ZSTD_compressBound(data.size());
  if (bound == 0 || ZSTD_isError(bound))
  {
    Error::SetStringView(error, "ZSTD_compressBound() failed.");
    return std::nullopt;
  }

  HeapByteArray output(bound);
  const size_t result = ZSTD_compress(output.data(), output.size(), data.data(), data.size(), MapLevel(level));
  if (ZSTD_isError(result))
  {
    Error::SetStringFmt(error, "ZSTD_compress() failed: {}", ZstdErrorText(result));
    return std::nullopt;
  }
  output.resize(result);
  return output;
}

} // namespace

Compression::OptionalByteBuffer Compression::DecompressBuffer(CompressType type, OptionalByteBuffer data,
                                                              std::optional<size_t> decompressed_size, Error* error,
                                                              size_t max_size)
{
  if (!data.has_value())
  {
    if (error && !error->IsValid())
      error->SetStringView("Data buffer is empty.");
    return std::nullopt;
  }
  if (data->empty())
  {
    Error::SetStringView(error, "Buffer is empty.");
    return std::nullopt;
  }
  if (type == CompressType::Uncompressed)
    return data;
  return DecompressZstd(*data, decompressed_size, max_size, error);
}

Compression::OptionalByteBuffer Compression::DecompressFileData(std::string_view path, OptionalByteBuffer data,
                                                                std::optional<size_t> decompressed_size,
                                                                Error* error, size_t max_size)
{
  // Only the text after the last full stop counts, and it must be exactly "zst".
  const size_t dot = path.rfind('.');
  const std::string_view extension = (dot == std::string_view::npos) ? std::string_view() : path.substr(dot + 1);
  const bool is_zstd = extension.size() == 3 && std::equal(extension.begin(), extension.end(), "zst",
                                                           [](char a, char b) { return (a | 0x20) == b; });
  return DecompressBuffer(is_zstd ? CompressType::Zstandard : CompressType::Uncompressed, std::move(data),
                          decompressed_size, error, max_size);
}

Compression::OptionalByteBuffer Compression::DecompressFile(CompressType type, const char* path,
                                                            std::optional<size_t> decompressed_size, Error* error,
                                                            size_t max_size)
{
  FILE* fp = FileSystem::OpenCFile(path, "rb", error);
  if (!fp)
    return std::nullopt;
  OptionalByteBuffer data = FileSystem::ReadBinaryStream(fp, error);
  std::fclose(fp);
  return DecompressBuffer(type, std::move(data), decompressed_size, error, max_size);
}

Compression::OptionalByteBuffer Compression::CompressBuffer(CompressType type, std::span<const u8> data, int level,
                                                            Error* error)
{
  if (data.empty())
  {
    Error::SetStringView(error, "Buffer is empty.");
    return std::nullopt;
  }
  if (type == CompressType::Uncompressed)
    return HeapByteArray(data);
  return CompressZstd(data, level, error);
}

Compression::OptionalByteBuffer Compression::CompressOwnedBuffer(CompressType type, HeapByteArray data, int level,
                                                                 Error* error)
{
  if (data.empty())
  {
    Error::SetStringView(error, "Buffer is empty.");
    return std::nullopt;
  }
  if (type == CompressType::Uncompressed)
    return data;
  return CompressZstd(data.cspan(), level, error);
}

bool Compression::CompressToFile(CompressType type, const char* path, std::span<const u8> data, int level,
                                 bool atomic, Error* error)
{
  const OptionalByteBuffer compressed = CompressBuffer(type, data, level, error);
  if (!compressed.has_value())
    return false;

  // Both forms replace the target only with a complete file.
  static_cast<void>(atomic);
  return FileSystem::WriteAtomicFile(path, compressed->data(), compressed->size(), error);
}
