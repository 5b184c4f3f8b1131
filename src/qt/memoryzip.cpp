/*
 * Reads zip archives from memory in two ways. OpenMemoryZip gives minizip a set of read-only
 * callbacks over a MemoryZipStream. ZipMemberPrefetch instead takes the archive piece by piece
 * from its first byte, walks the local headers and inflates one named member as its data passes.
 * Find joins the two: it hands out the prefetched bytes only if the entry open in minizip has the
 * same data offset, method and sizes, and otherwise returns nothing.
 */
#include "qt/memoryzip.h"

#include <algorithm>
#include <cstring>

namespace {

voidpf ZCALLBACK MemoryZipOpen(voidpf opaque, const void*, int mode)
{
  // The opaque pointer itself serves as the stream, so the other callbacks get the MemoryZipStream
  // back; the file name is ignored.
  return (mode & ZLIB_FILEFUNC_MODE_WRITE) ? nullptr : opaque;
}

uLong ZCALLBACK MemoryZipRead(voidpf, voidpf stream, void* buf, uLong size)
{
  MemoryZipStream* ms = static_cast<MemoryZipStream*>(stream);
  // The min keeps the subtraction from wrapping if the position lies past the end. With 100 bytes
  // and position 90, a request for 32 returns 10.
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
  // With 100 bytes, an offset of -22 from the end wraps to 78. A move to before the start wraps to
  // a huge value and is refused here, leaving the position as it was; the end itself is allowed.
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

// The handle keeps using `stream` through the opaque pointer, so the stream and its data must
// outlive it.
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

namespace {

constexpr u32 LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr u16 FLAG_ENCRYPTED = 0x0001;
constexpr u16 FLAG_DATA_DESCRIPTOR = 0x0008;
constexpr u16 METHOD_STORED = 0;
constexpr u16 METHOD_DEFLATED = Z_DEFLATED;
constexpr u32 ZIP64_SIZE_MARKER = 0xFFFFFFFF;
constexpr u64 OUTPUT_STEP = 1024 * 1024;

u16 Read16(const u8* bytes)
{
  return static_cast<u16>(bytes[0] | (bytes[1] << 8));
}

u32 Read32(const u8* bytes)
{
  return static_cast<u32>(Read16(bytes)) | (static_cast<u32>(Read16(bytes + 2)) << 16);
}

bool EqualIgnoringASCIICase(std::span<const u8> a, std::string_view b)
{
  const auto lower = [](u8 c) { return (c >= 'A' && c <= 'Z') ? static_cast<u8>(c - 'A' + 'a') : c; };
  // The sizes must be compared first, since std::equal gets no end for `b`.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](u8 x, char y) { return lower(x) == lower(static_cast<u8>(y)); });
}

} // namespace

ZipMemberPrefetch::ZipMemberPrefetch(std::string name, u64 max_size) : m_name(std::move(name)), m_max_size(max_size)
{
}

ZipMemberPrefetch::~ZipMemberPrefetch()
{
  // Needed when the object goes away in the middle of a deflated member; Stop resets the pointer,
  // so the stream is not ended twice.
  if (m_inflate)
    inflateEnd(m_inflate.get());
}

// Pieces may be split anywhere but must arrive in order and without gaps, because m_position is
// the sum of the bytes used. Once the stage is Done, further input is ignored.
void ZipMemberPrefetch::Feed(std::span<const u8> piece)
{
  while (!piece.empty() && m_stage != Stage::Done)
  {
    size_t used = 0;
    switch (m_stage)
    {
      case Stage::Header:
      case Stage::Names:
      {
        used = std::min(piece.size(), HeaderSize() - m_header.size());
        m_header.insert(m_header.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(used));
        m_position += used;
        if (m_header.size() < HeaderSize())
          break;
        if (m_stage == Stage::Header)
        {
          // Another signature, such as that of the central directory after the last entry, means
          // the member was not found.
          if (Read32(m_header.data()) != LOCAL_HEADER_SIGNATURE)
          {
            Stop(false);
            break;
          }
          m_stage = Stage::Names;
          // HeaderSize() has just grown by the name and extra field: lengths of 8 and 4 make it
          // 42, so 12 more bytes are awaited.
          if (m_header.size() < HeaderSize())
            break;
        }
        BeginEntry();
        break;
      }

      case Stage::Skip:
      case Stage::Take:
      {
        used = static_cast<size_t>(std::min<u64>(piece.size(), m_remaining));
        if (m_stage == Stage::Take)
          TakeData(piece.first(used));
        m_remaining -= used;
        m_position += used;
        // TakeData may have called Stop, and the stage is then Done; testing the stage again keeps
        // that result from being overwritten.
        if (m_stage == Stage::Skip && m_remaining == 0)
        {
          m_header.clear();
          m_stage = Stage::Header;
        }
        else if (m_stage == Stage::Take && m_remaining == 0)
        {
          Stop(m_method == METHOD_STORED || m_stream_ended);
        }
        break;
      }

      case Stage::Done:
        break;
    }
    piece = piece.subspan(used);
  }
}

size_t ZipMemberPrefetch::HeaderSize() const
{
  if (m_stage == Stage::Header)
    return LOCAL_HEADER_SIZE;
  // The two lengths can be read only because Stage::Names is entered with all 30 fixed bytes
  // present.
  return LOCAL_HEADER_SIZE + Read16(&m_header[26]) + Read16(&m_header[28]);
}

void ZipMemberPrefetch::BeginEntry()
{
  const u8* header = m_header.data();
  const u16 flags = Read16(header + 6);
  const u16 method = Read16(header + 8);
  const u32 compressed_size = Read32(header + 18);
  const u32 size = Read32(header + 22);
  const std::span<const u8> name(header + LOCAL_HEADER_SIZE, Read16(header + 26));

  // Without the sizes here the next header cannot be found.
  if ((flags & FLAG_DATA_DESCRIPTOR) || compressed_size == ZIP64_SIZE_MARKER || size == ZIP64_SIZE_MARKER)
  {
    Stop(false);
    return;
  }

  m_remaining = compressed_size;
  if (!EqualIgnoringASCIICase(name, m_name))
  {
    // An entry without data, such as a directory, is followed directly by the next header. `name`
    // points into m_header, so the clear must come after the comparison.
    m_stage = (m_remaining == 0) ? Stage::Header : Stage::Skip;
    m_header.clear();
    return;
  }

  // Feed has already counted the header, name and extra field, so m_position is where the data
  // starts: 38 for a first entry with an 8-byte name and no extra field.
  m_data_offset = m_position;
  m_method = method;
  m_compressed_size = compressed_size;
  m_size = size;
  // The first entry with a matching name decides: if it is unusable, the search ends. Both sizes
  // being above zero also means Stage::Take starts with data to wait for.
  const bool usable = !(flags & FLAG_ENCRYPTED) && size > 0 && size <= m_max_size &&
                      ((method == METHOD_STORED && compressed_size == size) ||
                       (method == METHOD_DEFLATED && compressed_size > 0));
  if (!usable)
  {
    Stop(false);
    return;
  }

  if (method == METHOD_DEFLATED)
  {
    m_inflate = std::make_unique<z_stream>();
    // Negative window bits select raw deflate, as zip members carry no zlib header. On failure the
    // pointer is reset first, so that Stop does not end a stream that was never set up.
    if (inflateInit2(m_inflate.get(), -MAX_WBITS) != Z_OK)
    {
      m_inflate.reset();
      Stop(false);
      return;
    }
  }
  m_stage = Stage::Take;
}

void ZipMemberPrefetch::TakeData(std::span<const u8> data)
{
  // A stored member stays where it is in the archive.
  if (m_method == METHOD_STORED)
    return;

  // The stream must end exactly at the member's end with exactly its size: anything else is left to
  // minizip and its error texts.
  if (m_stream_ended)
  {
    Stop(false);
    return;
  }
  z_stream& stream = *m_inflate;
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  while (stream.avail_in > 0)
  {
    // The output grows with what the stream gives, never past the member's size: the bytes are not
    // verified yet.
    if (stream.total_out == m_bytes.size())
    {
      if (m_bytes.size() == m_size)
      {
        Stop(false);
        return;
      }
      // A 3 MiB member grows through 1, 2 and 3 MiB. Resizing can move the buffer, so next_out is
      // set anew from total_out on each pass.
      m_bytes.resize(static_cast<size_t>(std::min<u64>(m_size, std::max<u64>(m_bytes.size() * 2, OUTPUT_STEP))));
    }
    stream.next_out = m_bytes.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(m_bytes.size() - stream.total_out);
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END)
    {
      m_stream_ended = stream.avail_in == 0 && stream.total_out == m_size;
      if (!m_stream_ended)
        Stop(false);
      return;
    }
    if (result != Z_OK)
    {
      Stop(false);
      return;
    }
  }
}

// Final for this object. It also clears m_header, so BeginEntry must not use its pointers into it
// afterwards.
void ZipMemberPrefetch::Stop(bool complete)
{
  m_complete = complete;
  if (!complete)
    m_bytes = {};
  if (m_inflate)
  {
    inflateEnd(m_inflate.get());
    m_inflate.reset();
  }
  m_header = {};
  m_stage = Stage::Done;
}

// Call it with the member open in `zf` and nothing read from it yet, since minizip's position
// moves on with reading. The result points into m_bytes or into `archive` and lives no longer than
// its source.
std::optional<std::span<const u8>> ZipMemberPrefetch::Find(unzFile zf, std::span<const u8> archive) const
{
  unz_file_info64 info;
  if (!m_complete || unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return std::nullopt;
  // minizip reads the member's data from where this entry's data starts, with the same method and sizes.
  if (unzGetCurrentFileZStreamPos64(zf) != m_data_offset || info.compression_method != m_method ||
      info.compressed_size != m_compressed_size || info.uncompressed_size != m_size || (info.flag & FLAG_ENCRYPTED))
  {
    return std::nullopt;
  }
  if (m_method == METHOD_DEFLATED)
    return std::span<const u8>(m_bytes);
  // Comparing the offset first keeps the subtraction from wrapping.
  if (m_data_offset > archive.size() || m_size > archive.size() - m_data_offset)
    return std::nullopt;
  return archive.subspan(static_cast<size_t>(m_data_offset), static_cast<size_t>(m_size));
}
