// Whole-buffer compression with Zstandard, for buffers and files.
#pragma once

#include "common/heap_array.h"
#include "common/types.h"

#include <optional>
#include <span>
#include <string_view>

class Error;

namespace Compression {

// Every value other than Uncompressed counts as Zstandard.
enum class CompressType : u32
{
  Uncompressed = 0,
  Zstandard = 1,
};

using OptionalByteBuffer = std::optional<HeapByteArray>;

// A negative level is the library's default, 0 is raised to 1 and levels above 22
// are lowered to 22.
inline constexpr int DEFAULT_LEVEL = -1;

// Largest output a decompression allocates unless the caller allows more.
inline constexpr size_t DEFAULT_MAX_DECOMPRESSED_SIZE = size_t{512} * 1024 * 1024;

// `data` is empty when the caller's read failed; an Error it already holds is kept.
// A frame that declares more than `max_size` bytes, or more than its blocks can produce, is refused
// before anything is allocated.
OptionalByteBuffer DecompressBuffer(CompressType type, OptionalByteBuffer data,
                                    std::optional<size_t> decompressed_size, Error* error,
                                    size_t max_size = DEFAULT_MAX_DECOMPRESSED_SIZE);
// Zstandard when the path ends in ".zst" (any case), else passed through.
OptionalByteBuffer DecompressFileData(std::string_view path, OptionalByteBuffer data,
                                      std::optional<size_t> decompressed_size, Error* error,
                                      size_t max_size = DEFAULT_MAX_DECOMPRESSED_SIZE);
OptionalByteBuffer DecompressFile(CompressType type, const char* path, std::optional<size_t> decompressed_size,
                                  Error* error, size_t max_size = DEFAULT_MAX_DECOMPRESSED_SIZE);

OptionalByteBuffer CompressBuffer(CompressType type, std::span<const u8> data, int level, Error* error);
OptionalByteBuffer CompressOwnedBuffer(CompressType type, HeapByteArray data, int level, Error* error);
bool CompressToFile(CompressType type, const char* path, std::span<const u8> data, int level, bool atomic,
                    Error* error);

} // namespace Compression
