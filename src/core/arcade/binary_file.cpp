#include "core/arcade/binary_file_reader.h"

#include <sys/types.h>

bool ReadCacheString(BinaryFileReader& reader, std::string& value)
{
  if (!reader.good)
    return false;
  u8 length_bytes[4];
  if (std::fread(length_bytes, sizeof(length_bytes), 1, reader.fp) != 1)
  {
    reader.good = false;
    return false;
  }
  const u32 length =
    length_bytes[0] | (u32(length_bytes[1]) << 8) | (u32(length_bytes[2]) << 16) | (u32(length_bytes[3]) << 24);
  // A damaged length must not size the text: check it against what the file still holds.
  const s64 position = ftello(reader.fp);
  if (position < 0 || static_cast<u64>(position) > reader.size || length > reader.size - static_cast<u64>(position))
  {
    reader.good = false;
    return false;
  }
  value.assign(length, '\0');
  if (length == 0)
    return true;
  reader.good = std::fread(value.data(), length, 1, reader.fp) == 1;
  return reader.good;
}
