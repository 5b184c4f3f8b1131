#include "qt/memoryzip.h"

#include <algorithm>
#include <cstring>

namespace {

voidpf ZCALLBACK MemoryZipOpen(voidpf opaque, const void*, int mode)
{
  return (mode & ZLIB_FILEFUNC_MODE_WRITE) ? nullptr : opaque;
}

uLong ZCALLBACK MemoryZipRead(voidpf, voidpf stream, void* buf, uLong size)
{
  MemoryZipStream* ms = static_cast<MemoryZipStream*>(stream);
  const ZPOS64_T available = ms->data->size() - std::min<ZPOS64_T>(ms->position, ms->data->size());
  const uLong count = static_cast<uLong>(std::min<ZPOS64_T>(size, available));
  if (count > 0)
    std::memcpy(buf, ms->data->data() + ms->position, count);
  ms->position += count;
  return count;
}

uLong ZCALLBACK MemoryZipWrite(voidpf, voidpf, const void*, uLong)
{
  return 0;
}

ZPOS64_T ZCALLBACK MemoryZipTell(voidpf, voidpf stream)
{
  return static_cast<MemoryZipStream*>(stream)->position;
}

long ZCALLBACK MemoryZipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
  MemoryZipStream* ms = static_cast<MemoryZipStream*>(stream);
  const ZPOS64_T size = ms->data->size();
  ZPOS64_T base;
  switch (origin)
  {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = ms->position;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = size;
      break;
    default:
      return -1;
  }
  // minizip passes backward moves from the end as wrapped-around offsets.
  const ZPOS64_T target = base + offset;
  if (target > size)
    return -1;
  ms->position = target;
  return 0;
}

int ZCALLBACK MemoryZipClose(voidpf, voidpf)
{
  return 0;
}

int ZCALLBACK MemoryZipError(voidpf, voidpf)
{
  return 0;
}

} // namespace

ZipHandle OpenMemoryZip(MemoryZipStream* stream)
{
  zlib_filefunc64_def functions = {};
  functions.zopen64_file = MemoryZipOpen;
  functions.zread_file = MemoryZipRead;
  functions.zwrite_file = MemoryZipWrite;
  functions.ztell64_file = MemoryZipTell;
  functions.zseek64_file = MemoryZipSeek;
  functions.zclose_file = MemoryZipClose;
  functions.zerror_file = MemoryZipError;
  functions.opaque = stream;
  return ZipHandle(unzOpen2_64("memory.zip", &functions));
}

