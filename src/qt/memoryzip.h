// A zip archive read by minizip straight from bytes held in memory.
#pragma once

#include "common/types.h"

#include <minizip/unzip.h>

#include <memory>
#include <type_traits>
#include <vector>

// The reader's position in the bytes; the bytes are not owned and must outlive the archive handle.
struct MemoryZipStream
{
  const std::vector<u8>* data;
  ZPOS64_T position;
};

struct ZipCloser
{
  void operator()(unzFile zf) const { unzClose(zf); }
};
using ZipHandle = std::unique_ptr<std::remove_pointer_t<unzFile>, ZipCloser>;

// Null when the bytes are not a zip archive.
ZipHandle OpenMemoryZip(MemoryZipStream* stream);
