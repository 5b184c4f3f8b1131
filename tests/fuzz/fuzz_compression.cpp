// Zstandard frames from files: the size comes from the frame alone.
#include "common/compression.h"
#include "common/error.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  HeapByteArray buffer(size);
  if (size > 0)
    std::memcpy(buffer.data(), data, size);
  Error error;
  Compression::DecompressBuffer(Compression::CompressType::Zstandard, std::move(buffer), std::nullopt, &error);
  return 0;
}
