// CHD files: header, hunk map, hunk reads through self and parent references, metadata.
#include "util/chd_file.h"
#include "util/chd_file_private.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

using namespace CHDInternal;

namespace {

// Opens a CHD, loads its hunk map and returns decoded hunks and metadata. OpenStream parses the
// header, attaches the parent, creates the codecs and then parses the map, in that order because
// the map parsers consult parent and codecs. Three map formats are reduced to one MapEntry array,
// so ReadUncached needs the version only to choose a checksum. A hunk may lead to an earlier hunk
// or into the parent, which is read through the same method. File access after the header goes
// through ReadFileBytes, which bounds each range by the file size.
constexpr u8 MAGIC[8] = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'};
constexpr u32 V3_HEADER_SIZE = 120;
constexpr u32 V4_HEADER_SIZE = 108;
constexpr u32 V5_HEADER_SIZE = 124;
constexpr u32 MAX_HUNK_BYTES = 512 * 1024;
// Bounds the map allocation and keeps totalhunks + 1 from wrapping in 32 bits.
constexpr u32 MAX_HUNK_COUNT = 1u << 26;
constexpr u32 V3_MAP_ENTRY_SIZE = 16;
constexpr u32 METADATA_HEADER_SIZE = 16;
// Ends the walk in ReadMetadata when the chain of entries loops back on itself.
constexpr u32 MAX_METADATA_ENTRIES = 65536;
constexpr u32 CD_FRAME_SIZE = 2448;

// Hunk kinds after the map is read, whatever the version.
enum class HunkKind : u8
{
  // Values 0 to 3 index m_codecs, and values 0 to 6 go into the records checked against the v5 map
  // CRC, so these cannot be renumbered.
  Codec0 = 0,
  Codec1 = 1,
  Codec2 = 2,
  Codec3 = 3,
  Uncompressed = 4,
  Self = 5,
  ParentUnit = 6, // v5: a unit number in the parent
  Mini = 7,       // v3/v4: eight bytes repeated
  ParentHunk = 8, // v3/v4: a hunk number in the parent
  Zero = 9,       // v5 raw map without data or parent
  Unsupported = 10,
  Invalid = 11,
};

u16 BE16(const u8* p)
{
  return static_cast<u16>((p[0] << 8) | p[1]);
}

u32 BE32(const u8* p)
{
  return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) | p[3];
}

u64 BEN(const u8* p, u32 bytes)
{
  u64 value = 0;
  for (u32 i = 0; i < bytes; i++)
    value = (value << 8) | p[i];
  return value;
}

bool IsZero(const u8* data, size_t size)
{
  return std::all_of(data, data + size, [](u8 b) { return b == 0; });
}

// Subtracting instead of adding offset and length keeps huge values from wrapping around and
// passing.
bool FitsIn(u64 offset, u64 length, u64 size)
{
  return offset <= size && length <= size - offset;
}

// Parses and checks a header's fixed fields.
CHDError ParseHeader(const u8* raw, size_t raw_size, u64 file_size, CHDHeader* header)
{
  if (raw_size < 16 || std::memcmp(raw, MAGIC, sizeof(MAGIC)) != 0)
    return CHDError::InvalidFile;

  *header = {};
  header->length = BE32(raw + 8);
  header->version = BE32(raw + 12);
  const u32 expected_length = (header->version == 3) ? V3_HEADER_SIZE :
                              (header->version == 4) ? V4_HEADER_SIZE :
                              (header->version == 5) ? V5_HEADER_SIZE :
                                                       0;
  if (expected_length == 0)
    return CHDError::UnsupportedVersion;
  if (header->length != expected_length || raw_size < expected_length)
    return CHDError::InvalidFile;

  if (header->version == 5)
  {
    for (u32 i = 0; i < 4; i++)
      header->compression[i] = BE32(raw + 16 + i * 4);
    header->logicalbytes = BEN(raw + 32, 8);
    header->mapoffset = BEN(raw + 40, 8);
    header->metaoffset = BEN(raw + 48, 8);
    header->hunkbytes = BE32(raw + 56);
    header->unitbytes = BE32(raw + 60);
    std::memcpy(header->rawsha1.data(), raw + 64, 20);
    std::memcpy(header->sha1.data(), raw + 84, 20);
    std::memcpy(header->parentsha1.data(), raw + 104, 20);
    if (header->hunkbytes == 0 || header->hunkbytes > MAX_HUNK_BYTES || header->unitbytes == 0 ||
        header->hunkbytes % header->unitbytes != 0)
    {
      return CHDError::InvalidFile;
    }
    // Quotient plus remainder test rounds up without the overflow that adding hunkbytes - 1 could
    // cause. With 19584-byte hunks, 100000 bytes need 6 hunks; with 2448-byte units, 41 units.
    const u64 hunks = header->logicalbytes / header->hunkbytes + ((header->logicalbytes % header->hunkbytes) ? 1 : 0);
    if (hunks > MAX_HUNK_COUNT)
      return CHDError::InvalidFile;
    header->totalhunks = static_cast<u32>(hunks);
    header->unitcount = header->logicalbytes / header->unitbytes + ((header->logicalbytes % header->unitbytes) ? 1 : 0);
    return CHDError::None;
  }

  header->flags = BE32(raw + 16);
  header->compression[0] = BE32(raw + 20);
  header->totalhunks = BE32(raw + 24);
  header->logicalbytes = BEN(raw + 28, 8);
  header->metaoffset = BEN(raw + 36, 8);
  if (header->version == 3)
  {
    std::memcpy(header->md5.data(), raw + 44, 16);
    std::memcpy(header->parentmd5.data(), raw + 60, 16);
    header->hunkbytes = BE32(raw + 76);
    std::memcpy(header->sha1.data(), raw + 80, 20);
    std::memcpy(header->parentsha1.data(), raw + 100, 20);
    // Version 3 has one SHA-1 field, so it fills both digests.
    header->rawsha1 = header->sha1;
  }
  else
  {
    header->hunkbytes = BE32(raw + 44);
    std::memcpy(header->sha1.data(), raw + 48, 20);
    std::memcpy(header->parentsha1.data(), raw + 68, 20);
    std::memcpy(header->rawsha1.data(), raw + 88, 20);
  }
  header->mapoffset = header->length;
  // The map directly follows these headers and has one extra entry as end mark, hence totalhunks +
  // 1. The hunk limit is tested first, so that sum cannot wrap.
  if ((header->flags & ~3u) != 0 || header->hunkbytes == 0 || header->hunkbytes > MAX_HUNK_BYTES ||
      header->totalhunks > MAX_HUNK_COUNT ||
      !FitsIn(header->mapoffset, static_cast<u64>(header->totalhunks + 1) * V3_MAP_ENTRY_SIZE, file_size))
  {
    return CHDError::InvalidFile;
  }
  if ((header->flags & 1) && IsZero(header->parentsha1.data(), 20) && IsZero(header->parentmd5.data(), 16))
    return CHDError::InvalidFile;
  // Provisional, as these headers store no unit size; OpenStream refines it from metadata and
  // computes unitcount, which ReadHeader alone leaves out.
  header->unitbytes = header->hunkbytes;
  return CHDError::None;
}

// Restores the file position after measuring. A failure gives 0, and ReadFileBytes then refuses
// any non-empty range.
u64 FileStreamSize(void* opaque)
{
  std::FILE* fp = static_cast<std::FILE*>(opaque);
  const off_t position = ftello(fp);
  if (position < 0 || fseeko(fp, 0, SEEK_END) != 0)
    return 0;
  const off_t size = ftello(fp);
  fseeko(fp, position, SEEK_SET);
  return (size < 0) ? 0 : static_cast<u64>(size);
}

size_t FileStreamRead(void* buffer, size_t bytes, void* opaque)
{
  return std::fread(buffer, 1, bytes, static_cast<std::FILE*>(opaque));
}

int FileStreamSeek(void* opaque, u64 offset)
{
  if (offset > static_cast<u64>(INT64_MAX))
    return -1;
  return fseeko(static_cast<std::FILE*>(opaque), static_cast<off_t>(offset), SEEK_SET);
}

void FileStreamClose(void* opaque)
{
  std::fclose(static_cast<std::FILE*>(opaque));
}

CHDStream FileStream(std::FILE* fp)
{
  return CHDStream{fp, &FileStreamSize, &FileStreamRead, &FileStreamSeek, &FileStreamClose};
}

} // namespace

// One hunk's location. The meaning of offset depends on kind: a byte position for stored data, a
// hunk number for Self and ParentHunk, a unit number for ParentUnit, the eight data bytes for
// Mini. The checksum covers the decoded hunk, as CRC-32 before version 5 and CRC-16 from then on.
struct CHDFile::MapEntry
{
  u64 offset;
  u32 length;
  u32 crc;
  HunkKind kind;
  bool check_crc;
};

const char* CHDErrorString(CHDError error)
{
  // Indexed by the numeric value of CHDError, so the order of the texts must follow the
  // enumerators.
  static constexpr const char* texts[] = {
    "no error",
    "no drive interface",
    "out of memory",
    "invalid file",
    "invalid parameter",
    "invalid data",
    "file not found",
    "requires parent",
    "file not writeable",
    "read error",
    "write error",
    "codec error",
    "invalid parent",
    "hunk out of range",
    "decompression error",
    "compression error",
    "can't create file",
    "can't verify file",
    "operation not supported",
    "can't find metadata",
    "invalid metadata size",
    "unsupported CHD version",
    "incomplete verify",
    "invalid metadata",
    "invalid state",
    "operation pending",
    "no async operation",
    "unsupported format",
  };
  const s32 code = static_cast<s32>(error);
  if (code < 0 || code >= static_cast<s32>(std::size(texts)))
    return "undocumented error";
  return texts[code];
}

// Version 5 has no parent flag; a non-zero parent SHA-1 says the same.
bool CHDHeader::HasParent() const
{
  if (version == 5)
    return !IsZero(parentsha1.data(), parentsha1.size());
  return (flags & 1) != 0;
}

CHDFile::CHDFile() = default;

// Only a completed OpenStream sets m_owns_stream, so an object dropped halfway leaves the stream
// open for the caller.
CHDFile::~CHDFile()
{
  if (m_owns_stream && m_stream.close)
    m_stream.close(m_stream.opaque);
}

// Leaves fp open but moves its position. A file shorter than the largest header is no read error
// here, since ParseHeader compares the bytes read with what the version needs.
CHDError CHDFile::ReadHeader(std::FILE* fp, CHDHeader* header)
{
  const CHDStream stream = FileStream(fp);
  const u64 size = stream.size(stream.opaque);
  u8 raw[V5_HEADER_SIZE] = {};
  if (stream.seek(stream.opaque, 0) != 0)
    return CHDError::ReadError;
  const size_t read = stream.read(raw, sizeof(raw), stream.opaque);
  return ParseHeader(raw, read, size, header);
}

CHDError CHDFile::ReadHeaderFromPath(const char* path, CHDHeader* header)
{
  std::FILE* fp = std::fopen(path, "rb");
  if (!fp)
    return CHDError::FileNotFound;
  const CHDError error = ReadHeader(fp, header);
  std::fclose(fp);
  return error;
}

CHDError CHDFile::Open(std::FILE* fp, std::unique_ptr<CHDFile> parent, std::unique_ptr<CHDFile>* out)
{
  return OpenStream(FileStream(fp), std::move(parent), out);
}

// On failure the stream stays with the caller and out is not written, but the parent is destroyed,
// because it was passed by value. On success the new object owns both the stream and the parent it
// needs; a parent the header does not ask for is dropped.
CHDError CHDFile::OpenStream(const CHDStream& stream, std::unique_ptr<CHDFile> parent, std::unique_ptr<CHDFile>* out)
{
  std::unique_ptr<CHDFile> chd(new CHDFile());
  chd->m_stream = stream;
  chd->m_file_size = stream.size(stream.opaque);

  u8 raw[V5_HEADER_SIZE] = {};
  if (stream.seek(stream.opaque, 0) != 0)
    return CHDError::ReadError;
  const size_t read = stream.read(raw, sizeof(raw), stream.opaque);
  if (const CHDError error = ParseHeader(raw, read, chd->m_file_size, &chd->m_header); error != CHDError::None)
    return error;

  CHDHeader& header = chd->m_header;
  if (header.HasParent())
  {
    if (!parent)
      return CHDError::RequiresParent;
    u32 depth = 1;
    for (const CHDFile* p = parent.get(); p->m_parent; p = p->m_parent.get())
      depth++;
    const CHDHeader& parent_header = parent->m_header;
    // An all-zero digest means none was recorded, so a digest is compared only when both files
    // have it.
    const bool sha1_differs = !IsZero(header.parentsha1.data(), 20) && !IsZero(parent_header.sha1.data(), 20) &&
                              header.parentsha1 != parent_header.sha1;
    const bool md5_differs = !IsZero(header.parentmd5.data(), 16) && !IsZero(parent_header.md5.data(), 16) &&
                             header.parentmd5 != parent_header.md5;
    // Equal hunk sizes are required because parent hunks are decoded straight into buffers of this
    // file's hunk size.
    if (depth > MAX_PARENT_DEPTH || sha1_differs || md5_differs || parent_header.hunkbytes != header.hunkbytes)
      return CHDError::InvalidParent;
    chd->m_parent = std::move(parent);
  }

  if (header.version < 5)
  {
    // Type 0 is uncompressed, and types 1 and 2 both use the zlib codec created below.
    if (header.compression[0] > 2)
      return CHDError::UnsupportedFormat;
    // The unit size is not stored: hard disks give it in their geometry, CDs are 2448-byte frames.
    u8 text[256];
    u32 length = 0;
    // One byte is held back for the terminator, and length reports the full entry even when the
    // text was cut, hence the min below. If the geometry does not parse, the unit stays one hunk.
    if (chd->ReadMetadata(CHDMakeTag('G', 'D', 'D', 'D'), 0, text, sizeof(text) - 1, &length, nullptr, nullptr) ==
        CHDError::None)
    {
      text[std::min<u32>(length, sizeof(text) - 1)] = 0;
      int cylinders, heads, sectors, bps;
      if (std::sscanf(reinterpret_cast<const char*>(text), "CYLS:%d,HEADS:%d,SECS:%d,BPS:%d", &cylinders, &heads,
                      &sectors, &bps) == 4 &&
          bps > 0)
      {
        header.unitbytes = static_cast<u32>(bps);
      }
    }
    else
    {
      for (const u32 tag : {CHDMakeTag('C', 'H', 'C', 'D'), CHDMakeTag('C', 'H', 'T', 'R'),
                            CHDMakeTag('C', 'H', 'T', '2'), CHDMakeTag('C', 'H', 'G', 'T'),
                            CHDMakeTag('C', 'H', 'G', 'D')})
      {
        // With a null buffer of size 0 this only asks whether the tag exists.
        if (chd->ReadMetadata(tag, 0, nullptr, 0, &length, nullptr, nullptr) == CHDError::None)
        {
          header.unitbytes = CD_FRAME_SIZE;
          break;
        }
      }
    }
    if (header.unitbytes == 0 || header.hunkbytes % header.unitbytes != 0)
      return CHDError::InvalidFile;
    header.unitcount = (header.logicalbytes + header.unitbytes - 1) / header.unitbytes;
    if (header.compression[0] != 0)
      chd->m_codecs[0] = std::make_unique<Codec>(Codec{CreateCodec(CHDMakeTag('z', 'l', 'i', 'b'), header.hunkbytes)});
  }
  else
  {
    for (u32 i = 0; i < 4; i++)
    {
      if (header.compression[i] == 0)
        continue;
      std::unique_ptr<CodecBase> codec = CreateCodec(header.compression[i], header.hunkbytes);
      if (!codec)
        return CHDError::UnsupportedFormat;
      chd->m_codecs[i] = std::make_unique<Codec>(Codec{std::move(codec)});
    }
  }

  if (const CHDError error = chd->ParseMap(); error != CHDError::None)
    return error;

  chd->m_owns_stream = true;
  *out = std::move(chd);
  return CHDError::None;
}

// Reads exactly size bytes or fails. The memory copy, once set, replaces the stream, and the same
// range check covers it because SetMemoryCopy accepts only data of exactly m_file_size bytes.
CHDError CHDFile::ReadFileBytes(u64 offset, void* buffer, size_t size)
{
  if (!FitsIn(offset, size, m_file_size))
    return CHDError::ReadError;
  if (!m_memory.empty())
  {
    std::memcpy(buffer, m_memory.data() + offset, size);
    return CHDError::None;
  }
  if (m_stream.seek(m_stream.opaque, offset) != 0 || m_stream.read(buffer, size, m_stream.opaque) != size)
    return CHDError::ReadError;
  return CHDError::None;
}

// Data of any other size is dropped without notice, and reads go on through the stream.
void CHDFile::SetMemoryCopy(std::vector<u8> data)
{
  if (data.size() == m_file_size)
    m_memory = std::move(data);
}

CHDError CHDFile::ParseMap()
{
  if (m_header.version < 5)
    return ParseV3Map();
  if (m_header.compression[0] == 0)
    return ParseV5UncompressedMap();
  return ParseV5CompressedMap();
}

// Each 16-byte entry holds an 8-byte offset, a CRC-32, a 24-bit length and a flag byte. The length
// is split: bytes 34 56 at 12 and 02 at 14 give 0x023456. Offsets are not checked here but when a
// hunk is read.
CHDError CHDFile::ParseV3Map()
{
  const u32 hunks = m_header.totalhunks;
  std::vector<u8> raw(static_cast<size_t>(hunks + 1) * V3_MAP_ENTRY_SIZE);
  if (ReadFileBytes(m_header.mapoffset, raw.data(), raw.size()) != CHDError::None)
    return CHDError::ReadError;
  // The 16 bytes compared include the string's terminating zero.
  if (std::memcmp(&raw[static_cast<size_t>(hunks) * V3_MAP_ENTRY_SIZE], "EndOfListCookie", 16) != 0)
    return CHDError::InvalidFile;

  m_map.resize(hunks);
  for (u32 i = 0; i < hunks; i++)
  {
    const u8* entry = &raw[static_cast<size_t>(i) * V3_MAP_ENTRY_SIZE];
    MapEntry& out = m_map[i];
    out.offset = BEN(entry, 8);
    out.crc = BE32(entry + 8);
    out.length = BE16(entry + 12) | (static_cast<u32>(entry[14]) << 16);
    out.check_crc = (entry[15] & 0x10) == 0;
    switch (entry[15] & 0x0F)
    {
      case 1:
        out.kind = (m_header.compression[0] != 0) ? HunkKind::Codec0 : HunkKind::Invalid;
        break;
      case 2:
        out.kind = HunkKind::Uncompressed;
        out.length = m_header.hunkbytes;
        break;
      case 3:
        out.kind = HunkKind::Mini;
        break;
      case 4:
        out.kind = HunkKind::Self;
        break;
      case 5:
        out.kind = HunkKind::ParentHunk;
        break;
      case 6:
        // The error is put off until this hunk is read, so the other hunks stay usable.
        out.kind = HunkKind::Unsupported;
        break;
      default:
        out.kind = HunkKind::Invalid;
        break;
    }
  }
  return CHDError::None;
}

// Each entry is a file position counted in hunks: value 3 with 4096-byte hunks means byte 12288.
// Value 0 means nothing is stored, and the hunk comes from the same position in the parent or,
// without one, is zeros. This map has no checksums.
CHDError CHDFile::ParseV5UncompressedMap()
{
  const u32 hunks = m_header.totalhunks;
  if (!FitsIn(m_header.mapoffset, static_cast<u64>(hunks) * 4, m_file_size))
    return CHDError::InvalidFile;
  std::vector<u8> raw(static_cast<size_t>(hunks) * 4);
  if (ReadFileBytes(m_header.mapoffset, raw.data(), raw.size()) != CHDError::None)
    return CHDError::ReadError;

  m_map.resize(hunks);
  for (u32 i = 0; i < hunks; i++)
  {
    const u32 value = BE32(&raw[static_cast<size_t>(i) * 4]);
    MapEntry& out = m_map[i];
    out = {};
    if (value == 0)
    {
      out.kind = m_parent ? HunkKind::ParentUnit : HunkKind::Zero;
      out.offset = static_cast<u64>(i) * (m_header.hunkbytes / m_header.unitbytes);
      continue;
    }
    out.kind = HunkKind::Uncompressed;
    out.offset = static_cast<u64>(value) * m_header.hunkbytes;
    out.length = m_header.hunkbytes;
  }
  return CHDError::None;
}

// The 16-byte map header gives the body length, the first block's offset, a CRC and three bit
// widths. In the body, the symbols of all hunks come before the first operand, so one reader makes
// two passes: symbols first, then lengths, checksums and references.
CHDError CHDFile::ParseV5CompressedMap()
{
  u8 map_header[16];
  if (ReadFileBytes(m_header.mapoffset, map_header, sizeof(map_header)) != CHDError::None)
    return CHDError::ReadError;
  const u32 body_length = BE32(map_header);
  u64 block_offset = BEN(map_header + 4, 6);
  const u16 map_crc = BE16(map_header + 10);
  const u32 length_bits = map_header[12];
  const u32 self_bits = map_header[13];
  const u32 parent_bits = map_header[14];
  if (length_bits > 32 || self_bits > 32 || parent_bits > 32 ||
      !FitsIn(m_header.mapoffset + sizeof(map_header), body_length, m_file_size))
  {
    return CHDError::InvalidFile;
  }

  // An RLE code covers at most 274 hunks in no fewer than 3 bits.
  const u32 hunks = m_header.totalhunks;
  // The longest run is 18 + 16 * 15 + 15 = 273 more hunks plus the current one. Testing this first
  // keeps a small body from causing large allocations.
  if (hunks > static_cast<u64>(body_length) * 8 / 3 * 274 + 1)
    return CHDError::InvalidFile;

  std::vector<u8> body(body_length);
  if (ReadFileBytes(m_header.mapoffset + sizeof(map_header), body.data(), body.size()) != CHDError::None)
    return CHDError::ReadError;

  BitReader reader(body.data(), body.size());
  HuffmanDecoder decoder(16, 8);
  if (!decoder.ImportRLE(reader) || !decoder.Build())
    return CHDError::InvalidFile;

  constexpr s32 RLE_SMALL = 7, RLE_LARGE = 8, SELF_0 = 9, SELF_1 = 10, PARENT_SELF = 11, PARENT_0 = 12,
                PARENT_1 = 13;
  std::vector<u8> symbols(hunks);
  s32 last = 0;
  u32 repeat = 0;
  for (u32 hunk = 0; hunk < hunks; hunk++)
  {
    if (repeat > 0)
    {
      symbols[hunk] = static_cast<u8>(last);
      repeat--;
      continue;
    }
    const s32 symbol = decoder.Decode(reader);
    if (symbol < 0 || symbol > PARENT_1)
      return CHDError::InvalidFile;
    // The run code itself stands for one hunk with the last symbol, and count more follow. A small
    // run with n = 3 gives 5 more, 6 in all. Run codes leave last unchanged, so another run can
    // continue the same symbol.
    if (symbol == RLE_SMALL || symbol == RLE_LARGE)
    {
      u32 count;
      if (symbol == RLE_SMALL)
      {
        const s32 n = decoder.Decode(reader);
        if (n < 0)
          return CHDError::InvalidFile;
        count = static_cast<u32>(n) + 2;
      }
      else
      {
        const s32 a = decoder.Decode(reader);
        const s32 b = decoder.Decode(reader);
        if (a < 0 || b < 0)
          return CHDError::InvalidFile;
        count = 18 + 16 * static_cast<u32>(a) + static_cast<u32>(b);
      }
      if (count > hunks - hunk - 1)
        return CHDError::InvalidFile;
      symbols[hunk] = static_cast<u8>(last);
      repeat = count;
      continue;
    }
    symbols[hunk] = static_cast<u8>(symbol);
    last = symbol;
  }

  const u32 units_per_hunk = m_header.hunkbytes / m_header.unitbytes;
  std::vector<u8> expanded(static_cast<size_t>(hunks) * 12);
  m_map.resize(hunks);
  // Latest explicit or derived targets, which the short reference symbols below repeat or advance.
  u64 last_self = 0;
  u64 last_parent = 0;
  for (u32 hunk = 0; hunk < hunks; hunk++)
  {
    MapEntry& out = m_map[hunk];
    out = {};
    const u8 symbol = symbols[hunk];
    switch (symbol)
    {
      case 0:
      case 1:
      case 2:
      case 3:
        out.kind = static_cast<HunkKind>(symbol);
        // Blocks lie end to end, so only lengths are stored: a 300-byte block at 1000 puts the
        // next at 1300. Length must be read before CRC, as that is their order in the bit stream.
        out.length = reader.Read(length_bits);
        out.offset = block_offset;
        out.crc = reader.Read(16);
        out.check_crc = true;
        block_offset += out.length;
        if (!m_codecs[symbol])
          return CHDError::InvalidFile;
        break;
      case 4:
        out.kind = HunkKind::Uncompressed;
        out.length = m_header.hunkbytes;
        out.offset = block_offset;
        out.crc = reader.Read(16);
        out.check_crc = true;
        block_offset += out.length;
        break;
      case 5:
        out.kind = HunkKind::Self;
        out.offset = last_self = reader.Read(self_bits);
        break;
      case 6:
        out.kind = HunkKind::ParentUnit;
        out.offset = last_parent = reader.Read(parent_bits);
        break;
      case SELF_0:
      case SELF_1:
        // SELF_0 names the last target again and SELF_1 the hunk after it, so consecutive copies
        // need no operand bits.
        if (symbol == SELF_1)
          last_self++;
        out.kind = HunkKind::Self;
        out.offset = last_self;
        break;
      case PARENT_SELF:
        out.kind = HunkKind::ParentUnit;
        // Same position in the parent. Storing it in last_parent lets a following PARENT_1 carry
        // on one hunk further.
        out.offset = last_parent = static_cast<u64>(hunk) * units_per_hunk;
        break;
      case PARENT_0:
      case PARENT_1:
        if (symbol == PARENT_1)
          last_parent += units_per_hunk;
        out.kind = HunkKind::ParentUnit;
        out.offset = last_parent;
        break;
      default:
        return CHDError::InvalidFile;
    }

    // The map CRC covers this expanded form, not the bits in the file: kind, 24-bit length, 48-bit
    // offset and CRC, big-endian, 12 bytes per hunk. Shortened symbols are recorded as the kind
    // they became, so SELF_1 counts as 5.
    u8* record = &expanded[static_cast<size_t>(hunk) * 12];
    record[0] = static_cast<u8>(out.kind);
    for (u32 i = 0; i < 3; i++)
      record[1 + i] = static_cast<u8>(out.length >> (16 - 8 * i));
    for (u32 i = 0; i < 6; i++)
      record[4 + i] = static_cast<u8>(out.offset >> (40 - 8 * i));
    record[10] = static_cast<u8>(out.crc >> 8);
    record[11] = static_cast<u8>(out.crc);
  }

  if (reader.Overrun() || CRC16(expanded.data(), expanded.size()) != map_crc)
    return CHDError::InvalidFile;
  return CHDError::None;
}

CHDError CHDFile::ReadHunk(u32 hunk, void* buffer)
{
  return ReadUncached(hunk, static_cast<u8*>(buffer), 0);
}

// Decodes one hunk into buffer, which must hold hunkbytes bytes and may be partly written on
// failure. The depth argument counts steps into parents and is capped at MAX_PARENT_DEPTH.
// Compressed input goes through m_compressed, a member, so reads on one object must not overlap.
CHDError CHDFile::ReadUncached(u32 hunk, u8* buffer, u32 depth)
{
  if (hunk >= m_map.size())
    return CHDError::HunkOutOfRange;

  // Self references point backwards only, so following them always ends.
  const MapEntry* entry = &m_map[hunk];
  while (entry->kind == HunkKind::Self)
  {
    if (entry->offset >= hunk)
      return CHDError::InvalidData;
    hunk = static_cast<u32>(entry->offset);
    entry = &m_map[hunk];
  }

  const u32 hunkbytes = m_header.hunkbytes;
  switch (entry->kind)
  {
    case HunkKind::Codec0:
    case HunkKind::Codec1:
    case HunkKind::Codec2:
    case HunkKind::Codec3:
    {
      Codec* codec = m_codecs[static_cast<u8>(entry->kind)].get();
      // A stored block longer than a hunk is refused, which also bounds the resize below.
      if (!codec || !codec->impl || entry->length > hunkbytes)
        return CHDError::InvalidData;
      m_compressed.resize(entry->length);
      if (ReadFileBytes(entry->offset, m_compressed.data(), entry->length) != CHDError::None)
        return CHDError::ReadError;
      if (!codec->impl->Decompress(m_compressed, std::span<u8>(buffer, hunkbytes)))
        return CHDError::DecompressionError;
      break;
    }

    case HunkKind::Uncompressed:
      if (ReadFileBytes(entry->offset, buffer, hunkbytes) != CHDError::None)
        return CHDError::ReadError;
      break;

    case HunkKind::Mini:
      // Writes the pattern from its highest byte down: 0x0102030405060708 gives 01 02 to 08, then
      // 01 again.
      for (u32 i = 0; i < hunkbytes; i++)
        buffer[i] = static_cast<u8>(entry->offset >> (56 - 8 * (i % 8)));
      break;

    case HunkKind::Zero:
      std::memset(buffer, 0, hunkbytes);
      return CHDError::None;

    case HunkKind::ParentHunk:
      if (!m_parent)
        return CHDError::RequiresParent;
      if (depth >= MAX_PARENT_DEPTH || entry->offset >= m_parent->m_map.size())
        return CHDError::InvalidData;
      // Returns without the check below: the parent applies its own entry's checksum, and this
      // entry's crc is not consulted.
      return m_parent->ReadUncached(static_cast<u32>(entry->offset), buffer, depth + 1);

    case HunkKind::ParentUnit:
      return ReadParentUnits(entry->offset, buffer, depth);

    case HunkKind::Unsupported:
      return CHDError::NotSupported;

    default:
      return CHDError::InvalidData;
  }

  if (entry->check_crc)
  {
    const bool ok = (m_header.version >= 5) ? (CRC16(buffer, hunkbytes) == entry->crc) :
                                              (crc32(0, buffer, hunkbytes) == entry->crc);
    if (!ok)
      return CHDError::DecompressionError;
  }
  return CHDError::None;
}

// Reads one hunk's worth of parent data from any unit. With 8 units of 2448 bytes per hunk, unit
// 21 is unit 5 of parent hunk 2: split is 12240, so the last 7344 bytes of hunk 2 come first, then
// the first 12240 of hunk 3.
CHDError CHDFile::ReadParentUnits(u64 unit, u8* buffer, u32 depth)
{
  if (!m_parent)
    return CHDError::RequiresParent;
  if (depth >= MAX_PARENT_DEPTH || unit >= m_parent->m_header.unitcount)
    return CHDError::InvalidData;

  const u32 units_per_hunk = m_header.hunkbytes / m_header.unitbytes;
  const u64 parent_hunk = unit / units_per_hunk;
  const u32 first_unit = static_cast<u32>(unit % units_per_hunk);
  if (parent_hunk >= m_parent->m_map.size())
    return CHDError::InvalidData;
  if (first_unit == 0)
    return m_parent->ReadUncached(static_cast<u32>(parent_hunk), buffer, depth + 1);

  // The hunk straddles two parent hunks.
  std::vector<u8> scratch(m_header.hunkbytes);
  const u32 split = first_unit * m_header.unitbytes;
  if (const CHDError error = m_parent->ReadUncached(static_cast<u32>(parent_hunk), scratch.data(), depth + 1);
      error != CHDError::None)
  {
    return error;
  }
  std::memcpy(buffer, scratch.data() + split, m_header.hunkbytes - split);
  if (parent_hunk + 1 >= m_parent->m_map.size())
    return CHDError::InvalidData;
  if (const CHDError error = m_parent->ReadUncached(static_cast<u32>(parent_hunk + 1), scratch.data(), depth + 1);
      error != CHDError::None)
  {
    return error;
  }
  std::memcpy(buffer + (m_header.hunkbytes - split), scratch.data(), split);
  return CHDError::None;
}

// Walks the linked list of entries from metaoffset until a next offset of 0. At most buffer_size
// bytes are copied, but result_length receives the full length, so a caller can detect a cut. The
// three result pointers may be null.
CHDError CHDFile::ReadMetadata(u32 tag, u32 index, void* buffer, u32 buffer_size, u32* result_length,
                               u32* result_tag, u8* result_flags)
{
  u64 offset = m_header.metaoffset;
  for (u32 visited = 0; offset != 0 && visited < MAX_METADATA_ENTRIES; visited++)
  {
    u8 raw[METADATA_HEADER_SIZE];
    if (ReadFileBytes(offset, raw, sizeof(raw)) != CHDError::None)
      return CHDError::InvalidMetadata;
    const u32 entry_tag = BE32(raw);
    const u32 length = BE32(raw + 4) & 0x00FFFFFF;
    const u64 next = BEN(raw + 8, 8);
    if (!FitsIn(offset + METADATA_HEADER_SIZE, length, m_file_size))
      return CHDError::InvalidMetadata;

    // The index counts only entries with this tag, because the decrement is skipped when the tag
    // differs; index 1 finds the second match.
    if (entry_tag == tag && index-- == 0)
    {
      const u32 copy = std::min(length, buffer_size);
      if (copy > 0 && ReadFileBytes(offset + METADATA_HEADER_SIZE, buffer, copy) != CHDError::None)
        return CHDError::ReadError;
      if (result_length)
        *result_length = length;
      if (result_tag)
        *result_tag = entry_tag;
      if (result_flags)
        *result_flags = raw[4];
      return CHDError::None;
    }
    offset = next;
  }
  return CHDError::MetadataNotFound;
}
