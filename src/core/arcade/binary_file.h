// Little-endian records over a C file: the game-list cache's reader and writer.
#pragma once

#include "common/types.h"

#include <cstdio>
#include <string>
#include <string_view>

// Made at the start of the file. A failed read clears `good`, and every read after that fails at once.
struct BinaryFileReader
{
  std::FILE* fp = nullptr;
  u64 size = 0; // bytes in the file
  bool good = true;
  u64 position = 0; // bytes read so far

  bool ReadU8(u8* value);
  bool ReadU32(u32* value);
  bool ReadU64(u64* value);
  bool ReadS64(s64* value);
  // A u32 length and that many bytes; a length past the end of the file is a failed read.
  bool ReadSizePrefixedString(std::string& value);

private:
  bool ReadBytes(void* data, size_t size);
};

// Writes only while `good` is set; a short write clears it.
struct BinaryFileWriter
{
  std::FILE* fp = nullptr;
  bool good = false; // set when the file is open

  explicit BinaryFileWriter(std::FILE* fp_ = nullptr) : fp(fp_), good(fp_ != nullptr) {}

  bool WriteU8(u8 value);
  bool WriteU32(u32 value);
  bool WriteU64(u64 value);
  bool WriteS64(s64 value);
  // A u32 length and the bytes; a text of 4 GiB or more cannot be stored: it clears `good`.
  bool WriteSizePrefixedString(std::string_view value);

private:
  bool WriteBytes(const void* data, size_t size);
};
