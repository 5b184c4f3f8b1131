/*
 * Looks up a game set's cheats in the cheats folder and parses them into the caller's list.
 * FindCheatFile tries the set and then its parent, each first as a loose XML file and then as a
 * member of a 7z archive; only NotFound moves the search on, so a damaged file ends it. For the
 * archive the whole file is read, NextHeader and ReadHeader lead to the plain header, FindMember
 * turns the member's name into a range of the folder's decoded data, and DecodeMember decodes from
 * the start of the folder to the end of that range.
 */
#include "core/cheats/mame_cheats_file.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/heap_array.h"
#include "common/path.h"

#include "util/lzma_raw_decoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>
#include <lzma.h>
#include <optional>
#include <span>
#include <zlib.h>

namespace MAMECheats::CheatArchive {

namespace {

// A short name is used as a file and member name as given, so it must not leave the cheats folder.
bool IsValidShortName(std::string_view name)
{
  return !name.empty() && name.find_first_of("/\\") == std::string_view::npos && name != "." && name != "..";
}

void FillSource(CheatSource* source, u32 kind, std::string path, std::string_view name, bool from_parent)
{
  if (!source)
    return;
  source->kind = kind;
  source->path = std::move(path);
  source->set_name = std::string(name);
  source->from_parent = from_parent;
}

// The set's loose file, then its archive member; the first answer other than "not found" wins.
s32 ReadSet(std::string_view folder, std::string_view name, bool from_parent, std::vector<PackageEntry>* out,
            CheatSource* source, Error* error)
{
  const s32 result = ReadFromDirectory(folder, name, from_parent, out, source, error);
  // A loose file that exists but cannot be loaded gives Failed and hides the archive member of the
  // same set.
  if (result != NotFound)
    return result;
  return ReadFrom7z(folder, name, from_parent, out, source, error);
}


// ---- The 7z subset of a cheat archive: one solid LZMA folder. ----

constexpr u8 s_signature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
// Positions stored in the archive count from the end of this header, so it is added to them before
// use: a pack position of 0 is byte 32 of the file.
constexpr size_t SignatureHeaderSize = 32;
constexpr u64 MaxArchiveSize = 256 * 1024 * 1024;
// The folder may be far larger than a member because it is decoded through a small window; a
// member and the metadata are held whole and so have tighter limits of their own.
constexpr u64 MaxUnpackSize = 512 * 1024 * 1024;
constexpr u64 MaxMemberSize = 16 * 1024 * 1024;
constexpr u64 MaxMetadataSize = 64 * 1024 * 1024;
constexpr u32 MaxDictionarySize = 128 * 1024 * 1024;
constexpr u64 MaxFiles = 1000000;
constexpr size_t DecodeStep = 65536;
constexpr size_t LZMAPropertiesSize = 5;

constexpr const char* s_file_table_message = "Unsupported or invalid MAME cheat.7z file table.";

enum PropertyID : u8
{
  kEnd = 0x00,
  kHeader = 0x01,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCRC = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kName = 0x11,
  kEncodedHeader = 0x17,
};

struct OptionalCRC
{
  bool defined = false;
  u32 value = 0;
};

struct StreamsInfo
{
  u64 pack_position = 0;
  u64 pack_size = 0;
  u64 unpack_size = 0;
  std::array<u8, LZMAPropertiesSize> lzma_properties = {};
  OptionalCRC folder_crc;
  std::vector<u64> stream_sizes;
  std::vector<OptionalCRC> stream_crcs;
};

// The offset counts in the folder's decoded data, not in the archive. found stays false for a
// member that is listed but empty.
struct MemberLocation
{
  bool found = false;
  u64 offset = 0;
  u64 size = 0;
  OptionalCRC crc;
};

// A byte cursor over one header; every read past the end fails.
struct Cursor
{
  const u8* data;
  size_t size;
  size_t position = 0;

  // position stays at or below size, so this cannot wrap. Code that moves position directly has to
  // compare with Remaining first, as ReadDigests does.
  size_t Remaining() const { return size - position; }
  bool AtEnd() const { return position == size; }

  bool Byte(u8* out)
  {
    if (AtEnd())
      return false;
    *out = data[position++];
    return true;
  }
  // The byte is consumed even when it differs, so a caller has to give up on a mismatch and cannot
  // go on to test for another value.
  bool Expect(u8 value)
  {
    u8 byte;
    return Byte(&byte) && byte == value;
  }
  bool Skip(u64 count)
  {
    if (count > Remaining())
      return false;
    position += static_cast<size_t>(count);
    return true;
  }
  bool U32(u32* out)
  {
    if (Remaining() < 4)
      return false;
    *out = static_cast<u32>(data[position]) | (static_cast<u32>(data[position + 1]) << 8) |
           (static_cast<u32>(data[position + 2]) << 16) | (static_cast<u32>(data[position + 3]) << 24);
    position += 4;
    return true;
  }
};

u32 CRC32(const u8* data, size_t size)
{
  return static_cast<u32>(crc32_z(0, data, size));
}

u64 LoadLE(const u8* data, size_t size)
{
  u64 value = 0;
  for (size_t i = 0; i < size; i++)
    value |= static_cast<u64>(data[i]) << (8 * i);
  return value;
}

// Whether [offset, offset + size) lies inside `limit`, without wrapping.
bool RangeWithin(u64 offset, u64 size, u64 limit)
{
  // Adding first could wrap: offset 10 and size 2^64 - 1 sum to 9, which would pass a limit of
  // 100. Here the size is compared with the 90 bytes left and refused.
  return offset <= limit && size <= limit - offset;
}

// The count of leading one bits of the first byte is the number of further bytes; they are the low
// part of the value, the first byte's remaining bits the high part.
bool ReadNumber(Cursor& cursor, u64* out)
{
  u8 first;
  if (!cursor.Byte(&first))
    return false;
  // The bytes 81 02 show the layout: 0x81 has one leading one bit, so one more byte follows as the
  // low part, and the remaining bits, 0x81 & 0x3F = 1, go above it: 0x102, or 258.
  u64 value = 0;
  u32 extra = 0;
  while (extra < 8 && (first & (0x80u >> extra)))
    extra++;
  for (u32 i = 0; i < extra; i++)
  {
    u8 byte;
    if (!cursor.Byte(&byte))
      return false;
    value |= static_cast<u64>(byte) << (8 * i);
  }
  // With a first byte of 0xFF the eight further bytes fill the whole value; no bits are left over,
  // and a shift by 64 would be undefined.
  if (extra < 8)
    value |= static_cast<u64>(first & ((0x80u >> extra) - 1)) << (8 * extra);
  *out = value;
  return true;
}

// Both vectors are sized from count, so callers have to bound it: they pass 1 or a number up to
// MaxFiles.
bool ReadDigests(Cursor& cursor, u64 count, std::vector<OptionalCRC>* out)
{
  u8 all_defined;
  if (!cursor.Byte(&all_defined))
    return false;
  std::vector<bool> defined(static_cast<size_t>(count), true);
  // Zero means that a bitmap follows, high bit first. Ten digests take (10 + 7) / 8 = 2 bytes, and
  // digest 9 is bit 0x40 of the second.
  if (all_defined == 0)
  {
    const u64 bytes = (count + 7) / 8;
    if (bytes > cursor.Remaining())
      return false;
    for (u64 i = 0; i < count; i++)
      defined[i] = (cursor.data[cursor.position + i / 8] & (0x80u >> (i % 8))) != 0;
    cursor.position += static_cast<size_t>(bytes);
  }
  out->assign(static_cast<size_t>(count), OptionalCRC{});
  for (u64 i = 0; i < count; i++)
  {
    // Only defined digests have their four bytes stored; reading for an undefined one would take
    // bytes that belong to what follows.
    if (defined[i] && !cursor.U32(&(*out)[i].value))
      return false;
    (*out)[i].defined = defined[i];
  }
  return true;
}

bool ReadPackInfo(Cursor& cursor, StreamsInfo* info)
{
  u64 pack_streams;
  if (!cursor.Expect(kPackInfo) || !ReadNumber(cursor, &info->pack_position) || !ReadNumber(cursor, &pack_streams) ||
      pack_streams != 1)
  {
    return false;
  }
  bool have_size = false;
  for (;;)
  {
    u8 id;
    if (!cursor.Byte(&id))
      return false;
    if (id == kEnd)
      return have_size;
    std::vector<OptionalCRC> dropped;
    if (id == kSize)
      have_size = ReadNumber(cursor, &info->pack_size);
    else if (id != kCRC || !ReadDigests(cursor, 1, &dropped))
      return false;
    if (id == kSize && !have_size)
      return false;
  }
}

bool ReadFolder(Cursor& cursor, StreamsInfo* info)
{
  u64 folders, coders;
  u8 flags;
  // One folder with one coder is accepted. The low four bits of the flags are the length of the
  // coder ID, here three bytes, and 03 01 01 is the 7z ID of LZMA. The zero expected after the
  // folder count says that the folder is described right here.
  if (!cursor.Expect(kUnpackInfo) || !cursor.Expect(kFolder) || !ReadNumber(cursor, &folders) || folders != 1 ||
      !cursor.Expect(0) || !ReadNumber(cursor, &coders) || coders != 1 || !cursor.Byte(&flags) ||
      (flags & 0x0F) != 3 || (flags & 0x80) != 0 || !cursor.Expect(0x03) || !cursor.Expect(0x01) ||
      !cursor.Expect(0x01))
  {
    return false;
  }
  // Bit 0x10 says that the coder's stream counts are stored. They have to be read even though just
  // 1 and 1 are accepted, or the properties size would be taken from the wrong byte.
  if (flags & 0x10)
  {
    u64 in_streams, out_streams;
    if (!ReadNumber(cursor, &in_streams) || !ReadNumber(cursor, &out_streams) || in_streams != 1 ||
        out_streams != 1)
    {
      return false;
    }
  }
  u64 properties_size;
  if (!(flags & 0x20) || !ReadNumber(cursor, &properties_size) || properties_size != LZMAPropertiesSize ||
      cursor.Remaining() < LZMAPropertiesSize)
  {
    return false;
  }
  std::copy_n(cursor.data + cursor.position, LZMAPropertiesSize, info->lzma_properties.begin());
  cursor.position += LZMAPropertiesSize;

  if (!cursor.Expect(kCodersUnpackSize) || !ReadNumber(cursor, &info->unpack_size))
    return false;
  u8 id;
  if (!cursor.Byte(&id))
    return false;
  // The CRC is optional; when it is present, the ID after it is read into id, so the section has
  // to end with kEnd either way.
  if (id == kCRC)
  {
    std::vector<OptionalCRC> crc;
    if (!ReadDigests(cursor, 1, &crc) || !cursor.Byte(&id))
      return false;
    info->folder_crc = crc[0];
  }
  return id == kEnd;
}

bool ReadSubStreamsInfo(Cursor& cursor, StreamsInfo* info)
{
  u64 count = 1;
  std::vector<u64> sizes;
  bool have_sizes = false;
  bool have_crcs = false;
  std::vector<OptionalCRC> crcs;
  for (;;)
  {
    u8 id;
    if (!cursor.Byte(&id))
      return false;
    if (id == kEnd)
      break;
    if (id == kNumUnpackStream)
    {
      if (!ReadNumber(cursor, &count) || count < 1 || count > MaxFiles)
        return false;
    }
    else if (id == kSize)
    {
      sizes.resize(static_cast<size_t>(count - 1));
      for (u64& size : sizes)
      {
        if (!ReadNumber(cursor, &size))
          return false;
      }
      have_sizes = true;
    }
    else if (id == kCRC)
    {
      have_crcs = true;
      // A lone stream shares the folder's CRC and has no digest of its own here; reading one would
      // swallow the bytes of the next property.
      if (!(count == 1 && info->folder_crc.defined) && !ReadDigests(cursor, count, &crcs))
        return false;
    }
    else
    {
      return false;
    }
  }

  if ((count > 1 && (!have_sizes || sizes.size() != count - 1)))
    return false;
  u64 total = 0;
  for (const u64 size : sizes)
  {
    if (!RangeWithin(total, size, info->unpack_size))
      return false;
    total += size;
  }
  // The last size is not stored: for an unpack size of 100 and stored sizes 30 and 50 it is 20.
  // The check in the loop kept total within the unpack size, so this cannot wrap.
  sizes.push_back(info->unpack_size - total);
  info->stream_sizes = std::move(sizes);

  if (count == 1 && info->folder_crc.defined)
    info->stream_crcs.assign(1, info->folder_crc);
  else if (have_crcs)
    info->stream_crcs = std::move(crcs);
  else
    info->stream_crcs.assign(static_cast<size_t>(count), OptionalCRC{});
  return info->stream_crcs.size() == count;
}

bool ReadStreamsInfo(Cursor& cursor, StreamsInfo* info)
{
  if (!ReadPackInfo(cursor, info) || !ReadFolder(cursor, info))
    return false;
  u8 id;
  if (!cursor.Byte(&id))
    return false;
  if (id == kEnd)
  {
    // With no substreams section the folder is a single stream, which takes over its size and CRC.
    info->stream_sizes.assign(1, info->unpack_size);
    info->stream_crcs.assign(1, info->folder_crc);
    return true;
  }
  return id == kSubStreamsInfo && ReadSubStreamsInfo(cursor, info) && cursor.Expect(kEnd);
}

// liblzma's raw LZMA1 decoder in its extended form: told the folder's unpack size, it finishes there
// whether or not the stream carries an end mark.
class LZMADecoder
{
public:
  ~LZMADecoder() { lzma_end(&m_stream); }

  // The property checks come first, so the dictionary the decoder allocates is bounded.
  bool Init(const std::array<u8, LZMAPropertiesSize>& properties, u64 unpack_size, Error* error)
  {
    // The byte packs (pb * 5 + lp) * 9 + lc, with pb and lp up to 4 and lc up to 8, so its largest
    // valid value is (4 * 5 + 4) * 9 + 8 = 224.
    if (properties[0] > 224)
    {
      Error::SetStringView(error, "Invalid LZMA properties in MAME cheat.7z.");
      return false;
    }
    // The four bytes after the first are the dictionary size: 00 00 00 08 is 0x08000000, exactly
    // the 128 MiB still accepted.
    if (LoadLE(properties.data() + 1, 4) > MaxDictionarySize)
    {
      Error::SetStringView(error, "MAME cheat.7z requires an unsupported LZMA dictionary size.");
      return false;
    }

    const LZMARaw::InitResult init =
      LZMARaw::InitDecoder(&m_stream, LZMA_FILTER_LZMA1EXT, properties, [unpack_size](lzma_options_lzma& options) {
        options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        options.ext_size_low = static_cast<u32>(unpack_size);
        options.ext_size_high = static_cast<u32>(unpack_size >> 32);
      });
    if (init == LZMARaw::InitResult::BadProperties)
    {
      Error::SetStringView(error, "Invalid LZMA properties in MAME cheat.7z.");
      return false;
    }
    if (init != LZMARaw::InitResult::OK)
    {
      Error::SetStringView(error, "Failed to allocate the MAME cheat.7z LZMA decoder.");
      return false;
    }
    return true;
  }

  lzma_stream m_stream = LZMA_STREAM_INIT;
};

// What lzma_code's results mean for a step:
//   LZMA_STREAM_END                   the folder's data is complete (end mark or unpack size reached)
//   LZMA_OK with input or output used  progress; go on
//   LZMA_OK/LZMA_BUF_ERROR, no progress  the packed stream ended early
//   any other result                  damaged data
bool DecodeMember(std::span<const u8> packed, const StreamsInfo& info, const MemberLocation& member,
                  std::string* out, Error* error)
{
  if (info.unpack_size > MaxUnpackSize || member.size > MaxMemberSize ||
      !RangeWithin(member.offset, member.size, info.unpack_size))
  {
    Error::SetStringView(error, "Invalid member bounds in MAME cheat.7z.");
    return false;
  }

  LZMADecoder decoder;
  if (!decoder.Init(info.lzma_properties, info.unpack_size, error))
    return false;

  out->assign(static_cast<size_t>(member.size), '\0');
  lzma_stream& stream = decoder.m_stream;
  stream.next_in = packed.data();
  stream.avail_in = packed.size();
  // The folder is solid: a member can only be reached by decoding everything before it. That data
  // passes through this window and is dropped, so out holds the member alone.
  std::vector<u8> window(DecodeStep);
  const u64 member_end = member.offset + member.size;
  u64 decoded = 0;
  lzma_ret ret = LZMA_OK;
  while (decoded < member_end && ret != LZMA_STREAM_END)
  {
    const size_t step = static_cast<size_t>(std::min<u64>(DecodeStep, member_end - decoded));
    const size_t avail_in = stream.avail_in;
    stream.next_out = window.data();
    stream.avail_out = step;
    ret = lzma_code(&stream, LZMA_RUN);
    const size_t produced = step - stream.avail_out;
    if (ret != LZMA_OK && ret != LZMA_STREAM_END && ret != LZMA_BUF_ERROR)
    {
      Error::SetStringView(error, "Failed to decode a member from MAME cheat.7z.");
      return false;
    }
    // LZMA_BUF_ERROR passes the test above because this one decides; without it a packed stream
    // that is cut short would keep the loop running forever.
    if (produced == 0 && stream.avail_in == avail_in)
    {
      Error::SetStringView(error, "MAME cheat.7z LZMA stream ended unexpectedly.");
      return false;
    }
    // For a member at 100000 of size 50000, full steps give 65536, 65536 and 18928 bytes. The
    // first ends before the member and copies nothing; the second copies 31072 bytes from window
    // position 34464 to the start of out; the third copies its 18928 bytes to position 31072.
    const u64 copy_start = std::max(decoded, member.offset);
    const u64 copy_end = decoded + produced;
    if (copy_end > copy_start)
    {
      std::copy_n(window.data() + (copy_start - decoded), copy_end - copy_start,
                  out->data() + (copy_start - member.offset));
    }
    decoded += produced;
  }
  if (decoded < member_end)
  {
    Error::SetStringView(error, "MAME cheat.7z LZMA stream ended unexpectedly.");
    return false;
  }

  // Only a member at the end of the folder gets here; for an earlier one decoding stopped midway
  // and the rest of the stream stays unread.
  if (member_end == info.unpack_size)
  {
    // The stream must end here: an optional end mark, then no packed bytes left over.
    u8 spare;
    // The decoder may still have the end mark to take in. It gets one byte of room to run; a byte
    // written there means data beyond the unpack size and ends the loop, and 16 bounds the calls.
    for (int i = 0; ret == LZMA_OK && i < 16; i++)
    {
      stream.next_out = &spare;
      stream.avail_out = 1;
      ret = lzma_code(&stream, LZMA_FINISH);
      if (stream.avail_out == 0)
        break;
    }
    if (ret != LZMA_STREAM_END || stream.avail_in != 0)
    {
      Error::SetStringView(error, "MAME cheat.7z LZMA stream did not finish cleanly.");
      return false;
    }
  }
  return true;
}

// The header is needed whole, so it is decoded in one call: LZMA_FINISH says that all the input is
// present, and anything but a full output with every packed byte used counts as a failure.
bool DecodeMetadata(std::span<const u8> packed, const StreamsInfo& info, std::vector<u8>* out, Error* error)
{
  if (info.unpack_size > MaxMetadataSize)
  {
    Error::SetStringView(error, "MAME cheat.7z metadata is too large.");
    return false;
  }
  LZMADecoder decoder;
  if (!decoder.Init(info.lzma_properties, info.unpack_size, error))
    return false;

  out->resize(static_cast<size_t>(info.unpack_size));
  lzma_stream& stream = decoder.m_stream;
  stream.next_in = packed.data();
  stream.avail_in = packed.size();
  stream.next_out = out->data();
  stream.avail_out = out->size();
  const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
  if (ret != LZMA_STREAM_END || stream.avail_out != 0 || stream.avail_in != 0)
  {
    Error::SetStringView(error, "Failed to decode MAME cheat.7z metadata.");
    return false;
  }
  return true;
}

// The packed stream of `info` inside the archive, or an empty span when it lies outside.
std::optional<std::span<const u8>> PackedStream(std::span<const u8> archive, const StreamsInfo& info)
{
  // The archive has at least SignatureHeaderSize bytes, checked in ReadArchiveFile, so the
  // subtraction cannot wrap. This test comes first to keep the sum after it from wrapping: a
  // position of 2^64 - 16 plus 32 would become 16.
  if (info.pack_position > archive.size() - SignatureHeaderSize ||
      !RangeWithin(SignatureHeaderSize + info.pack_position, info.pack_size, archive.size()))
  {
    return std::nullopt;
  }
  return archive.subspan(static_cast<size_t>(SignatureHeaderSize + info.pack_position),
                         static_cast<size_t>(info.pack_size));
}

// The plain header, decoding it first when it is stored encoded. 2 on failure.
s32 ReadHeader(std::span<const u8> archive, std::span<const u8> next_header, std::vector<u8>* header, Error* error)
{
  if (next_header.empty())
  {
    Error::SetStringView(error, "MAME cheat.7z has an empty header.");
    return Failed;
  }
  // The kHeader byte is kept in the copy because FindMember expects it. A decoded header has to
  // begin with it too, so a header encoded twice is refused there.
  if (next_header[0] == kHeader)
  {
    header->assign(next_header.begin(), next_header.end());
    return Found;
  }
  if (next_header[0] != kEncodedHeader)
  {
    Error::SetStringView(error, "Unsupported MAME cheat.7z header type.");
    return Failed;
  }

  Cursor cursor{next_header.data(), next_header.size(), 1};
  StreamsInfo info;
  if (!ReadStreamsInfo(cursor, &info) || !cursor.AtEnd() || info.stream_sizes.size() != 1)
  {
    Error::SetStringView(error, "Unsupported encoded header in MAME cheat.7z.");
    return Failed;
  }
  const std::optional<std::span<const u8>> packed = PackedStream(archive, info);
  if (!packed.has_value() || !DecodeMetadata(*packed, info, header, error))
    return Failed;
  if (info.folder_crc.defined && CRC32(header->data(), header->size()) != info.folder_crc.value)
  {
    Error::SetStringView(error, "MAME cheat.7z decoded header failed CRC validation.");
    return Failed;
  }
  return Found;
}

// The end of the UTF-16LE name starting at `start`, or npos when it runs past the names.
size_t NameEnd(std::span<const u8> names, size_t start)
{
  // Steps by whole UTF-16 units, since two zero bytes can also meet across units: 41 00 00 01 is
  // an A and U+0100, not an end. start must therefore lie on a unit boundary.
  for (size_t pos = start; pos + 1 < names.size(); pos += 2)
  {
    if (names[pos] == 0 && names[pos + 1] == 0)
      return pos;
  }
  return std::string_view::npos;
}

bool NameEquals(std::span<const u8> name, std::string_view wanted)
{
  if (name.size() != wanted.size() * 2)
    return false;
  for (size_t i = 0; i < wanted.size(); i++)
  {
    if (name[i * 2 + 1] != 0 || name[i * 2] != static_cast<u8>(wanted[i]))
      return false;
  }
  return true;
}

// Reads the header's streams and file table and looks for the member; false when the table is not
// the shape of a cheat archive.
bool FindMember(std::span<const u8> header, std::string_view member_name, StreamsInfo* info, MemberLocation* location)
{
  Cursor cursor{header.data(), header.size()};
  u64 files;
  if (!cursor.Expect(kHeader) || !cursor.Expect(kMainStreamsInfo) || !ReadStreamsInfo(cursor, info) ||
      !cursor.Expect(kFilesInfo) || !ReadNumber(cursor, &files) || files < 1 || files > MaxFiles)
  {
    return false;
  }

  std::optional<std::span<const u8>> names;
  std::vector<bool> empty(static_cast<size_t>(files), false);
  for (;;)
  {
    u8 id;
    u64 size;
    if (!cursor.Byte(&id))
      return false;
    if (id == kEnd)
      break;
    if (!ReadNumber(cursor, &size) || size > cursor.Remaining())
      return false;
    const std::span<const u8> property(cursor.data + cursor.position, static_cast<size_t>(size));
    // The cursor moves past the property before its ID is looked at, so IDs not handled below,
    // such as times and attributes, are skipped by their size.
    cursor.position += static_cast<size_t>(size);
    if (id == kName)
    {
      if (property.empty() || property[0] != 0)
        return false;
      names = property.subspan(1);
    }
    else if (id == kEmptyStream)
    {
      if (size != (files + 7) / 8)
        return false;
      for (u64 i = 0; i < files; i++)
        empty[i] = (property[i / 8] & (0x80u >> (i % 8))) != 0;
    }
  }
  // One kEnd closed the file properties; a second closes the header, and nothing may follow it.
  if (!cursor.Expect(kEnd) || !cursor.AtEnd() || !names.has_value())
    return false;

  // stream and offset move only for files with data. Given an empty file, one of 100 bytes and one
  // of 50, the second file has stream 0 at offset 0 and the third has stream 1 at offset 100.
  size_t name_pos = 0;
  size_t stream = 0;
  u64 offset = 0;
  for (u64 file = 0; file < files; file++)
  {
    const size_t name_end = NameEnd(*names, name_pos);
    if (name_end == std::string_view::npos)
      return false;
    const bool equal = NameEquals(names->subspan(name_pos, name_end - name_pos), member_name);
    name_pos = name_end + 2;

    if (empty[file])
    {
      // found is still false here, so ExtractMember reports NotFound and the search can go on to
      // the parent set.
      if (equal)
        return true;
      continue;
    }
    if (stream >= info->stream_sizes.size())
      return false;
    const u64 size = info->stream_sizes[stream];
    if (!RangeWithin(offset, size, info->unpack_size))
      return false;
    if (equal)
    {
      *location = MemberLocation{true, offset, size, info->stream_crcs[stream]};
      return true;
    }
    offset += size;
    stream++;
  }
  // Reached only when no file matched: the table must then account for every name byte and every
  // stream, or it is refused rather than taken as lacking the member.
  return name_pos == names->size() && stream == info->stream_sizes.size();
}

// The next header's bytes, after the signature header and its bounds and CRC checks.
std::optional<std::span<const u8>> NextHeader(std::span<const u8> archive, Error* error)
{
  if (!std::equal(std::begin(s_signature), std::end(s_signature), archive.begin()) || archive[6] != 0)
  {
    Error::SetStringView(error, "Invalid MAME cheat.7z signature or version.");
    return std::nullopt;
  }
  // The CRC at 8 covers the 20 bytes from 12 on: the next header's offset (8), size (8) and CRC
  // (4).
  if (CRC32(archive.data() + 12, 20) != LoadLE(archive.data() + 8, 4))
  {
    Error::SetStringView(error, "MAME cheat.7z start header failed CRC validation.");
    return std::nullopt;
  }
  const u64 offset = LoadLE(archive.data() + 12, 8);
  const u64 size = LoadLE(archive.data() + 20, 8);
  const u32 crc = static_cast<u32>(LoadLE(archive.data() + 28, 4));
  // The order matters: the first test keeps the sum from wrapping, the second keeps the range
  // inside the archive, and only then are its bytes read for the CRC.
  if (offset > std::numeric_limits<u64>::max() - SignatureHeaderSize ||
      !RangeWithin(SignatureHeaderSize + offset, size, archive.size()) ||
      CRC32(archive.data() + SignatureHeaderSize + offset, static_cast<size_t>(size)) != crc)
  {
    Error::SetStringView(error, "MAME cheat.7z next header failed validation.");
    return std::nullopt;
  }
  return archive.subspan(static_cast<size_t>(SignatureHeaderSize + offset), static_cast<size_t>(size));
}

bool ReadArchiveFile(const std::string& path, std::vector<u8>* archive, Error* error)
{
  FILE* fp = FileSystem::OpenCFile(path.c_str(), "rb", error);
  if (!fp)
    return false;
  // The size is known before anything of it is allocated.
  const s64 size = FileSystem::FSize64(fp, error);
  std::optional<HeapByteArray> data;
  if (size >= 0 && static_cast<u64>(size) <= MaxArchiveSize)
    data = FileSystem::ReadBinaryStream(fp, error);
  std::fclose(fp);
  if (size < 0 || (size <= static_cast<s64>(MaxArchiveSize) && !data.has_value()))
    return false;
  if (!data.has_value() || data->size() < SignatureHeaderSize || data->size() > MaxArchiveSize)
  {
    Error::SetStringView(error, "Invalid MAME cheat.7z archive size.");
    return false;
  }
  archive->assign(data->data(), data->data() + data->size());
  return true;
}

// The member's text; 0 when the archive has no such member or only an empty one.
s32 ExtractMember(std::span<const u8> archive, std::string_view member_name, std::string* text, Error* error)
{
  const std::optional<std::span<const u8>> next_header = NextHeader(archive, error);
  if (!next_header.has_value())
    return Failed;
  std::vector<u8> header;
  if (ReadHeader(archive, *next_header, &header, error) != Found)
    return Failed;

  StreamsInfo info;
  MemberLocation member;
  if (!FindMember(header, member_name, &info, &member))
  {
    Error::SetStringView(error, s_file_table_message);
    return Failed;
  }
  if (!member.found)
    return NotFound;

  const std::optional<std::span<const u8>> packed = PackedStream(archive, info);
  if (!packed.has_value() || !DecodeMember(*packed, info, member, text, error))
    return Failed;
  if (member.crc.defined && CRC32(reinterpret_cast<const u8*>(text->data()), text->size()) != member.crc.value)
  {
    Error::SetStringView(error, "MAME cheat.7z member failed CRC validation.");
    return Failed;
  }
  return Found;
}

} // namespace

s32 FindCheatFile(std::string_view folder, std::string_view set_name, std::string_view parent_name,
                  std::vector<PackageEntry>* out, CheatSource* source, Error* error)
{
  if (error)
    *error = Error();
  if (source)
    *source = CheatSource();

  if (!out)
  {
    Error::SetStringView(error, "MAME cheat output list is null.");
    return Failed;
  }
  out->clear();

  if (folder.empty())
  {
    Error::SetStringView(error, "MAME cheat directory is empty.");
    return Failed;
  }
  if (!IsValidShortName(set_name))
  {
    Error::SetStringView(error, "Invalid MAME cheat shortname.");
    return Failed;
  }

  const s32 result = ReadSet(folder, set_name, false, out, source, error);
  // Only NotFound leads to the parent: a damaged file of the set itself is reported rather than
  // hidden by the parent's cheats.
  if (result != NotFound || parent_name.empty() || parent_name == set_name)
    return result;

  // Checked only once it is needed, so a bad parent name does not get in the way of a set that has
  // its own cheats.
  if (!IsValidShortName(parent_name))
  {
    Error::SetStringView(error, "Invalid MAME cheat parent shortname.");
    return Failed;
  }
  return ReadSet(folder, parent_name, true, out, source, error);
}

std::string GetSetFileName(std::string_view set_name)
{
  return fmt::format("{}.xml", set_name);
}

s32 ReadFromDirectory(std::string_view folder, std::string_view name, bool from_parent, std::vector<PackageEntry>* out,
                      CheatSource* source, Error* error)
{
  std::string path = Path::Combine(folder, GetSetFileName(name));
  if (!FileSystem::FileExists(path.c_str()))
    return NotFound;
  if (!LoadCheatFile(path, out, error))
    return Failed;
  FillSource(source, CheatSource::LooseFile, std::move(path), name, from_parent);
  return Found;
}

s32 ReadFrom7z(std::string_view folder, std::string_view name, bool from_parent, std::vector<PackageEntry>* out,
               CheatSource* source, Error* error)
{
  std::string path = Path::Combine(folder, ARCHIVE_FILE_NAME);
  if (!FileSystem::FileExists(path.c_str()))
    return NotFound;
  const std::string member_name = GetSetFileName(name);
  if (error)
    *error = Error();

  std::vector<u8> archive;
  if (!ReadArchiveFile(path, &archive, error))
    return Failed;

  std::string text;
  const s32 result = ExtractMember(archive, member_name, &text, error);
  archive = {};
  if (result != Found)
    return result;

  if (!ParseXML(fmt::format("{}::{}", path, member_name), text, out, error))
    return Failed;
  FillSource(source, CheatSource::ArchiveMember, std::move(path), name, from_parent);
  return Found;
}

} // namespace MAMECheats::CheatArchive
