/*
 * Turns integers and length-prefixed strings into little-endian bytes and back, by shifts, so the
 * host's byte order does not matter. The typed calls all end in ReadBytes or WriteBytes, which
 * test `good` before touching the file. A caller can therefore issue a run of calls and check the
 * result at the end.
 */
#include "core/arcade/binary_file.h"

#include <limits>

namespace {

template<typename T>
T DecodeLittleEndian(const u8* bytes)
{
  T value = 0;
  // The cast widens each byte before its shift, as a u64 needs shifts up to 56. Bytes 34 12 00 00
  // give 0x1234.
  for (size_t i = 0; i < sizeof(T); i++)
    value |= static_cast<T>(bytes[i]) << (8 * i);
  return value;
}

template<typename T>
void EncodeLittleEndian(T value, u8* bytes)
{
  for (size_t i = 0; i < sizeof(T); i++)
    bytes[i] = static_cast<u8>(value >> (8 * i));
}

} // namespace

bool BinaryFileReader::ReadBytes(void* data, size_t size)
{
  if (!good)
    return false;
  // One thread reads a file at a time.
  good = fread_unlocked(data, size, 1, fp) == 1;
  // Moves only after a complete read, so size - position stays the number of bytes left for the
  // string length check.
  position += good ? size : 0;
  return good;
}

bool BinaryFileReader::ReadU8(u8* value)
{
  return ReadBytes(value, 1);
}

bool BinaryFileReader::ReadU32(u32* value)
{
  u8 bytes[4];
  if (!ReadBytes(bytes, sizeof(bytes)))
    return false;
  *value = DecodeLittleEndian<u32>(bytes);
  return true;
}

bool BinaryFileReader::ReadU64(u64* value)
{
  u8 bytes[8];
  if (!ReadBytes(bytes, sizeof(bytes)))
    return false;
  *value = DecodeLittleEndian<u64>(bytes);
  return true;
}

bool BinaryFileReader::ReadS64(s64* value)
{
  u64 bits;
  if (!ReadU64(&bits))
    return false;
  *value = static_cast<s64>(bits);
  return true;
}

bool BinaryFileReader::ReadSizePrefixedString(std::string& value)
{
  u32 length;
  if (!ReadU32(&length))
    return false;
  // A damaged length must not size the text: check it against what the file still holds.
  if (position > size || length > size - position)
  {
    good = false;
    return false;
  }
  value.assign(length, '\0');
  // fread returns 0 for a zero-size item, which ReadBytes would take for a failure, so an empty
  // string skips it.
  return length == 0 || ReadBytes(value.data(), length);
}

bool BinaryFileWriter::WriteBytes(const void* data, size_t size)
{
  if (!good)
    return false;
  // With an item size of 1 the result counts bytes, so a partial write is caught.
  good = std::fwrite(data, 1, size, fp) == size;
  return good;
}

bool BinaryFileWriter::WriteU8(u8 value)
{
  return WriteBytes(&value, 1);
}

bool BinaryFileWriter::WriteU32(u32 value)
{
  u8 bytes[4];
  EncodeLittleEndian(value, bytes);
  return WriteBytes(bytes, sizeof(bytes));
}

bool BinaryFileWriter::WriteU64(u64 value)
{
  u8 bytes[8];
  EncodeLittleEndian(value, bytes);
  return WriteBytes(bytes, sizeof(bytes));
}

bool BinaryFileWriter::WriteS64(s64 value)
{
  return WriteU64(static_cast<u64>(value));
}

bool BinaryFileWriter::WriteSizePrefixedString(std::string_view value)
{
  // The record could not be completed: nothing more is written.
  if (value.size() > std::numeric_limits<u32>::max())
    good = false;
  return WriteU32(static_cast<u32>(value.size())) && (value.empty() || WriteBytes(value.data(), value.size()));
}
