/*
 * Lists and extracts the members of a 7z archive. Opening it parses the header here: the signature
 * header leads to the main header, which may itself be packed, and its stream tables are then
 * matched to the files to give each member a block, offset, size and CRC. Extraction leaves the
 * decompression to libarchive, which unpacks a whole block at a time; the last block is cached,
 * with a span for each of its members. The two listings are paired by position, so both have to
 * give the files in the same order.
 */
#include "core/arcade/seven_zip_archive.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/string_util.h"

#include "util/lzma_raw_decoder.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>

namespace ArcadeROMLoader {
namespace {

constexpr u8 SIGNATURE[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t SIGNATURE_HEADER_SIZE = 32;
// A header past this size is not a ROM set's; it also bounds what an encoded header may decode to.
constexpr u64 MAX_HEADER_SIZE = 64 * 1024 * 1024;
// Bounds the coders of a folder and also the input and output counts of one coder, which keeps
// their sums small.
constexpr u32 MAX_CODERS = 64;
constexpr u32 FILE_ATTRIBUTE_DIRECTORY = 0x10;

// Shared by every archive in the process, hence atomic.
std::atomic<u64> s_block_decodes{0};

// Tags that introduce the header's sections, with kEnd closing a list. An unlisted tag makes the
// readers fail, except among the file properties, which carry a size and can be stepped over.
enum PropertyID : u8
{
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnPackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCRC = 0x0A,
  kFolder = 0x0B,
  kCodersUnPackSize = 0x0C,
  kNumUnPackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kName = 0x11,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
  kDummy = 0x19,
};

using SZ = SevenZipArchive;

// Random access to the archive bytes: a file, or an image in memory.
struct Source
{
  u64 size = 0;
  std::function<bool(u64 offset, size_t length, u8* out)> read_at;

  // The range is tested by subtraction because offset + length could wrap. A length of zero
  // succeeds without calling read_at, which would otherwise get a pointer to an empty buffer.
  bool Read(u64 offset, u64 length, std::vector<u8>& out) const
  {
    if (offset > size || length > size - offset)
      return false;
    out.resize(static_cast<size_t>(length));
    return length == 0 || read_at(offset, static_cast<size_t>(length), out.data());
  }
};

// Bounded little-endian reader over a header image; any read past the end marks it failed.
struct Reader
{
  const u8* p;
  size_t left;
  bool ok = true;

  // Past the end this returns 0, the same value as kEnd, so loops over tags finish by themselves;
  // callers have to look at ok afterwards to tell a real end from a cut-off header.
  u8 Byte()
  {
    if (left == 0)
    {
      ok = false;
      return 0;
    }
    left--;
    return *p++;
  }
  u32 U32()
  {
    u32 value = 0;
    for (int i = 0; i < 4; i++)
      value |= u32(Byte()) << (8 * i);
    return value;
  }
  // The leading one bits of the first byte count the bytes that follow, lowest first, and its
  // remaining bits become the top of the value. For 0x81 0x02, one byte follows and gives 2, the
  // rest of the first byte gives 1 << 8, and the result is 258. A first byte of 0xFF is followed
  // by all eight bytes.
  u64 Number()
  {
    const u8 first = Byte();
    u64 value = 0;
    for (int i = 0; i < 8; i++)
    {
      const u8 mask = static_cast<u8>(0x80u >> i);
      if ((first & mask) == 0)
        return value | (u64(first & (mask - 1)) << (8 * i));
      value |= u64(Byte()) << (8 * i);
    }
    return value;
  }
  // A count of items that take at least one byte each of what is left.
  std::optional<u32> Count()
  {
    // The limit also bounds the arrays that callers size from the count, since a header image is
    // never larger than MAX_HEADER_SIZE.
    const u64 value = Number();
    if (!ok || value > left)
      return std::nullopt;
    return static_cast<u32>(value);
  }
  bool Skip(u64 count)
  {
    // A failed skip leaves the position where it was and only clears ok.
    if (count > left)
      return ok = false;
    p += count;
    left -= static_cast<size_t>(count);
    return true;
  }
  // Bits come highest first, and a new byte is fetched for every eighth item: a byte of 0xA0 with
  // a count of 3 gives true, false, true.
  std::vector<bool> Bits(u32 count)
  {
    std::vector<bool> bits(count);
    u8 byte = 0;
    for (u32 i = 0; i < count && ok; i++)
    {
      if ((i & 7) == 0)
        byte = Byte();
      bits[i] = (byte & (0x80 >> (i & 7))) != 0;
    }
    return bits;
  }
  std::vector<bool> DefinedBits(u32 count)
  {
    // Tested before the list is allocated, so a large count in a short header cannot ask for much
    // memory.
    if (count > left * 8 + 8)
    {
      ok = false;
      return {};
    }
    // Nonzero stands for "all defined", and no bit list follows it.
    const u8 all_defined = Byte();
    return all_defined ? std::vector<bool>(count, true) : Bits(count);
  }
};

// One input and one output are the defaults, replaced only when the coder's flags say that counts
// are stored.
struct Coder
{
  std::vector<u8> id;
  std::vector<u8> properties;
  u32 num_in = 1;
  u32 num_out = 1;
};

// One independently packed block: a chain of coders in which each bind pair feeds one coder's
// output to another's input. Inputs left unbound take the packed streams.
struct Folder
{
  std::vector<Coder> coders;
  std::vector<std::pair<u64, u64>> bind_pairs; // in index, out index
  u32 num_packed = 1;
  u32 total_out = 0;
  std::vector<u64> unpack_sizes;
  std::optional<u32> crc;

  // The final output is the one no bind pair consumes. With two outputs and a pair that uses
  // output 0, the result is unpack_sizes[1]. The sizes have to be read before this is called, and
  // 0 comes back when every output is bound.
  u64 UnpackSize() const
  {
    for (u32 out = 0; out < total_out; out++)
    {
      bool bound = false;
      for (const auto& pair : bind_pairs)
        bound |= pair.second == out;
      if (!bound)
        return unpack_sizes[out];
    }
    return 0;
  }
};

// The substream sizes and CRCs are flat lists running through the folders in order, split up by
// substream_counts. With counts of 2 and 1, entries 0 and 1 belong to folder 0 and entry 2 to
// folder 1.
struct StreamsInfo
{
  u64 pack_pos = 0;
  std::vector<u64> pack_sizes;
  std::vector<Folder> folders;
  std::vector<u32> substream_counts;
  std::vector<u64> substream_sizes;
  std::vector<std::optional<u32>> substream_crcs;
};

bool ReadDigests(Reader& r, u32 count, std::vector<std::optional<u32>>& digests)
{
  const std::vector<bool> defined = r.DefinedBits(count);
  digests.assign(count, std::nullopt);
  // Only defined entries have four bytes stored. The test of ok comes before the indexing because
  // a failed DefinedBits can return an empty list.
  for (u32 i = 0; i < count && r.ok; i++)
  {
    if (defined[i])
      digests[i] = r.U32();
  }
  return r.ok;
}

bool ReadPackInfo(Reader& r, StreamsInfo& info)
{
  info.pack_pos = r.Number();
  const std::optional<u32> count = r.Count();
  if (!count)
    return false;
  info.pack_sizes.assign(*count, 0);
  for (u8 id = r.Byte(); r.ok && id != kEnd; id = r.Byte())
  {
    if (id == kSize)
    {
      for (u64& size : info.pack_sizes)
        size = r.Number();
    }
    else if (id == kCRC)
    {
      // The packed streams' CRCs are read only to move past them.
      std::vector<std::optional<u32>> ignored;
      ReadDigests(r, *count, ignored);
    }
    else
    {
      return false;
    }
  }
  return r.ok;
}

bool ReadFolder(Reader& r, Folder& folder)
{
  const std::optional<u32> num_coders = r.Count();
  if (!num_coders || *num_coders == 0 || *num_coders > MAX_CODERS)
    return false;
  u32 total_in = 0;
  for (u32 i = 0; i < *num_coders; i++)
  {
    Coder& coder = folder.coders.emplace_back();
    // The low four bits give the length of the id, 0x10 says stream counts follow and 0x20 says
    // properties follow. A value of 0x23 means a three-byte id with properties and the default
    // single streams.
    const u8 flags = r.Byte();
    if (flags & 0x80)
      return false; // alternative methods are not part of the format any writer uses
    coder.id.resize(flags & 0x0F);
    for (u8& b : coder.id)
      b = r.Byte();
    if (flags & 0x10)
    {
      const u64 num_in = r.Number();
      const u64 num_out = r.Number();
      if (num_in == 0 || num_in > MAX_CODERS || num_out == 0 || num_out > MAX_CODERS)
        return false;
      coder.num_in = static_cast<u32>(num_in);
      coder.num_out = static_cast<u32>(num_out);
    }
    if (flags & 0x20)
    {
      const std::optional<u32> size = r.Count();
      if (!size)
        return false;
      // Count has already shown that this many bytes are left, so the range stays inside the
      // header.
      coder.properties.assign(r.p, r.p + *size);
      r.Skip(*size);
    }
    total_in += coder.num_in;
    folder.total_out += coder.num_out;
  }
  // There is one pair fewer than there are outputs, which leaves one for the final result: a
  // single coder has no pairs, two simple coders have one. Writing it as i + 1 avoids wrapping
  // below zero.
  for (u32 i = 0; i + 1 < folder.total_out; i++)
  {
    const u64 in = r.Number();
    const u64 out = r.Number();
    if (in >= total_in || out >= folder.total_out)
      return false;
    folder.bind_pairs.emplace_back(in, out);
  }
  // Keeps the subtraction below from wrapping.
  if (total_in < folder.bind_pairs.size())
    return false;
  folder.num_packed = total_in - static_cast<u32>(folder.bind_pairs.size());
  // The input indices of the packed streams are stored only when there are several; they are read
  // to keep the position right and not kept.
  if (folder.num_packed > 1)
  {
    for (u32 i = 0; i < folder.num_packed; i++)
      r.Number();
  }
  return r.ok;
}

bool ReadUnpackInfo(Reader& r, StreamsInfo& info)
{
  if (r.Byte() != kFolder)
    return false;
  const std::optional<u32> count = r.Count();
  if (!count || r.Byte() != 0) // folders stored elsewhere are not supported
    return false;
  info.folders.resize(*count);
  for (Folder& folder : info.folders)
  {
    if (!ReadFolder(r, folder))
      return false;
  }
  if (r.Byte() != kCodersUnPackSize)
    return false;
  // The sizes come after all the folder descriptions, one for each coder output, so they need a
  // second pass that uses each folder's total_out.
  for (Folder& folder : info.folders)
  {
    folder.unpack_sizes.resize(folder.total_out);
    for (u64& size : folder.unpack_sizes)
      size = r.Number();
  }
  for (u8 id = r.Byte(); r.ok && id != kEnd; id = r.Byte())
  {
    if (id != kCRC)
      return false;
    std::vector<std::optional<u32>> digests;
    if (!ReadDigests(r, *count, digests))
      return false;
    for (u32 i = 0; i < *count; i++)
      info.folders[i].crc = digests[i];
  }
  return r.ok;
}

bool ReadSubStreamsInfo(Reader& r, StreamsInfo& info)
{
  // A folder holds one stream unless the counts are given.
  info.substream_counts.assign(info.folders.size(), 1);
  u8 id = r.Byte();
  if (id == kNumUnPackStream)
  {
    for (u32& count : info.substream_counts)
    {
      const std::optional<u32> value = r.Count();
      if (!value)
        return false;
      count = *value;
    }
    id = r.Byte();
  }
  info.substream_sizes.clear();
  for (size_t f = 0; f < info.folders.size(); f++)
  {
    const u32 count = info.substream_counts[f];
    // A folder without streams adds nothing to the flat lists.
    if (count == 0)
      continue;
    u64 sum = 0;
    if (id == kSize)
    {
      // The last stream's size is not stored but is what remains of the folder: 100 bytes with
      // stored sizes 40 and 25 leave 35. Checking each size against the remainder keeps that
      // subtraction from wrapping.
      for (u32 i = 0; i + 1 < count; i++)
      {
        const u64 size = r.Number();
        if (size > info.folders[f].UnpackSize() - sum)
          return false;
        info.substream_sizes.push_back(size);
        sum += size;
      }
    }
    else if (count > 1)
    {
      // Several streams cannot be told apart without their sizes.
      return false;
    }
    info.substream_sizes.push_back(info.folders[f].UnpackSize() - sum);
  }
  if (id == kSize)
    id = r.Byte();

  // Folders holding one stream with a known CRC give it; the digests list the others.
  info.substream_crcs.assign(info.substream_sizes.size(), std::nullopt);
  // This has to use the same test as the loop that hands out the digests, or the digest index
  // would run off the list. With one folder of a single stream and a known CRC and another of
  // three streams, three digests are expected.
  u32 unknown = 0;
  for (size_t f = 0; f < info.folders.size(); f++)
  {
    if (!(info.substream_counts[f] == 1 && info.folders[f].crc.has_value()))
      unknown += info.substream_counts[f];
  }
  for (; r.ok && id != kEnd; id = r.Byte())
  {
    if (id != kCRC)
      return false;
    std::vector<std::optional<u32>> digests;
    if (!ReadDigests(r, unknown, digests))
      return false;
    size_t stream = 0, digest = 0;
    for (size_t f = 0; f < info.folders.size(); f++)
    {
      const u32 count = info.substream_counts[f];
      if (count == 1 && info.folders[f].crc.has_value())
      {
        info.substream_crcs[stream++] = info.folders[f].crc;
        continue;
      }
      for (u32 i = 0; i < count; i++)
        info.substream_crcs[stream++] = digests[digest++];
    }
  }
  return r.ok;
}

bool ReadStreamsInfo(Reader& r, StreamsInfo& info)
{
  bool have_substreams = false;
  for (u8 id = r.Byte(); r.ok && id != kEnd; id = r.Byte())
  {
    if (id == kPackInfo)
    {
      if (!ReadPackInfo(r, info))
        return false;
    }
    else if (id == kUnPackInfo)
    {
      if (!ReadUnpackInfo(r, info))
        return false;
    }
    else if (id == kSubStreamsInfo)
    {
      // The substream reader works from info.folders, so it relies on the folders having been read
      // by then.
      if (!ReadSubStreamsInfo(r, info))
        return false;
      have_substreams = true;
    }
    else
    {
      return false;
    }
  }
  // Without a substream section each folder is a single stream and passes on its own size and CRC.
  if (!have_substreams)
  {
    info.substream_counts.assign(info.folders.size(), 1);
    for (const Folder& folder : info.folders)
    {
      info.substream_sizes.push_back(folder.UnpackSize());
      info.substream_crcs.push_back(folder.crc);
    }
  }
  return r.ok;
}

bool ReadFilesInfo(Reader& r, const StreamsInfo& streams, std::vector<SZ::Member>& members)
{
  const std::optional<u32> num_files = r.Count();
  if (!num_files)
    return false;
  members.resize(*num_files);
  std::vector<bool> empty_stream(*num_files, false);
  std::vector<bool> empty_file;
  for (u8 id = static_cast<u8>(r.Number()); r.ok && id != kEnd; id = static_cast<u8>(r.Number()))
  {
    const u64 size = r.Number();
    if (!r.ok || size > r.left)
      return false;
    // Each property gets a reader limited to its own bytes while the outer one moves past it at
    // once. A property can therefore not read into the next, and an unknown one is ignored.
    Reader property{r.p, static_cast<size_t>(size)};
    r.Skip(size);
    if (id == kEmptyStream)
    {
      empty_stream = property.Bits(*num_files);
    }
    else if (id == kEmptyFile)
    {
      // The list has one bit for each file without a stream, not for each file, so the
      // empty-stream property has to come before it.
      u32 empty_count = 0;
      for (bool empty : empty_stream)
        empty_count += empty;
      empty_file = property.Bits(empty_count);
    }
    else if (id == kName)
    {
      if (property.Byte() != 0)
        return false;
      for (SZ::Member& member : members)
      {
        std::u16string name;
        for (;;)
        {
          const u16 unit = static_cast<u16>(property.Byte() | (property.Byte() << 8));
          if (!property.ok || unit == 0)
            break;
          name.push_back(static_cast<char16_t>(unit));
        }
        StringUtil::ConvertWideStringToUTF8(member.info.name, name);
      }
    }
    else if (id == kWinAttributes)
    {
      const std::vector<bool> defined = property.DefinedBits(*num_files);
      if (property.ok && property.Byte() != 0)
        return false;
      for (u32 i = 0; i < *num_files && property.ok; i++)
      {
        // The attribute word is present only for defined files, and the order of the test keeps it
        // from being read for the others.
        if (defined[i] && (property.U32() & FILE_ATTRIBUTE_DIRECTORY))
          members[i].is_directory = true;
      }
    }
    if (!property.ok)
      return false;
  }
  if (!r.ok)
    return false;

  // Files with a stream take the streams in order, folder by folder.
  size_t stream = 0, empty_index = 0;
  // These follow the current folder, the streams used in it and the byte offset inside it, while
  // stream runs through the flat lists. With counts of 2 and 1 and sizes 10, 20 and 5, the files
  // get offsets 0 and 10 in block 0, then 0 in block 1.
  u32 folder = 0, in_folder = 0;
  u64 offset = 0;
  for (u32 i = 0; i < *num_files; i++)
  {
    SZ::Member& member = members[i];
    if (empty_stream[i])
    {
      // A file without a stream counts as a directory unless its bit says it is an empty file;
      // when no such list was given, they all count as directories.
      const bool is_file = empty_index < empty_file.size() && empty_file[empty_index];
      empty_index++;
      member.is_directory |= !is_file;
      continue;
    }
    // A loop and not a single step, because folders without streams have to be passed over.
    while (folder < streams.substream_counts.size() && in_folder >= streams.substream_counts[folder])
    {
      folder++;
      in_folder = 0;
      offset = 0;
    }
    // More files with streams than streams listed means the header contradicts itself.
    if (folder >= streams.folders.size() || stream >= streams.substream_sizes.size())
      return false;
    member.has_stream = true;
    member.block = folder;
    member.offset_in_block = offset;
    member.info.size = streams.substream_sizes[stream];
    member.info.has_crc32 = streams.substream_crcs[stream].has_value();
    member.info.crc32 = streams.substream_crcs[stream].value_or(0);
    offset += member.info.size;
    in_folder++;
    stream++;
  }
  return true;
}

bool IsCoder(const Coder& coder, std::initializer_list<u8> id)
{
  return coder.id.size() == id.size() && std::equal(id.begin(), id.end(), coder.id.begin());
}

// Decodes the one-coder folder that holds an encoded header.
int DecodeHeaderFolder(const Source& source, const StreamsInfo& info, std::vector<u8>& header)
{
  if (info.folders.size() != 1 || info.pack_sizes.empty() || info.folders[0].coders.size() != 1)
    return SZ::SZ_ERROR_UNSUPPORTED;
  const Folder& folder = info.folders[0];
  const Coder& coder = folder.coders[0];
  const u64 unpack_size = folder.UnpackSize();
  const u64 pack_size = info.pack_sizes[0];
  const u64 start = SIGNATURE_HEADER_SIZE + info.pack_pos;
  std::vector<u8> packed_bytes;
  // Testing pack_pos against the archive size keeps a huge value from wrapping start round to an
  // offset that looks valid; Read then checks the exact range.
  if (unpack_size > MAX_HEADER_SIZE || pack_size > MAX_HEADER_SIZE || info.pack_pos > source.size ||
      !source.Read(start, pack_size, packed_bytes))
  {
    return SZ::SZ_ERROR_ARCHIVE;
  }
  const u8* packed = packed_bytes.data();
  header.resize(static_cast<size_t>(unpack_size));
  // This id means the bytes are stored unpacked, so at least unpack_size of them are needed.
  if (IsCoder(coder, {0x00}))
  {
    if (pack_size < unpack_size)
      return SZ::SZ_ERROR_DATA;
    std::memcpy(header.data(), packed, header.size());
  }
  else
  {
    const lzma_vli filter = IsCoder(coder, {0x03, 0x01, 0x01}) ? LZMA_FILTER_LZMA1 :
                            IsCoder(coder, {0x21})             ? LZMA_FILTER_LZMA2 :
                                                                 LZMA_VLI_UNKNOWN;
    if (filter == LZMA_VLI_UNKNOWN)
      return SZ::SZ_ERROR_UNSUPPORTED;
    lzma_stream stream = LZMA_STREAM_INIT;
    // A dictionary larger than the output changes nothing but what the decoder allocates, and
    // the header's own figure could ask for gigabytes.
    const LZMARaw::InitResult init =
      LZMARaw::InitDecoder(&stream, filter, coder.properties, [unpack_size](lzma_options_lzma& options) {
        // A header of 1000 bytes gets liblzma's minimum dictionary of 4096 bytes whatever larger
        // figure its properties name; a smaller figure than the limit is kept.
        const u64 needed = std::max<u64>(unpack_size, LZMA_DICT_SIZE_MIN);
        options.dict_size = static_cast<u32>(std::min<u64>(options.dict_size, needed));
      });
    if (init == LZMARaw::InitResult::BadProperties)
      return SZ::SZ_ERROR_UNSUPPORTED;
    if (init != LZMARaw::InitResult::OK)
      return SZ::SZ_ERROR_MEM;
    stream.next_in = packed;
    stream.avail_in = static_cast<size_t>(pack_size);
    stream.next_out = header.data();
    stream.avail_out = header.size();
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    const u64 produced = stream.total_out;
    lzma_end(&stream);
    // LZMA_OK is accepted because a raw stream may lack an end marker. The number of bytes
    // produced then decides whether the header is whole.
    if ((ret != LZMA_OK && ret != LZMA_STREAM_END) || produced != unpack_size)
      return SZ::SZ_ERROR_DATA;
  }
  if (folder.crc.has_value() && crc32(0, header.data(), static_cast<uInt>(header.size())) != *folder.crc)
    return SZ::SZ_ERROR_CRC;
  return SZ::SZ_OK;
}

int ParseHeader(const Source& source, std::vector<SZ::Member>& members, std::vector<u64>& block_sizes)
{
  std::vector<u8> signature;
  if (!source.Read(0, SIGNATURE_HEADER_SIZE, signature) ||
      std::memcmp(signature.data(), SIGNATURE, sizeof(SIGNATURE)) != 0)
  {
    return SZ::SZ_ERROR_ARCHIVE;
  }
  // Bytes 8 to 11 hold the CRC of the 20 bytes after them. Those 20 are the next header's offset,
  // size and CRC, read below.
  Reader start{signature.data() + 8, 24};
  const u32 start_crc = start.U32();
  if (crc32(0, signature.data() + 12, 20) != start_crc)
    return SZ::SZ_ERROR_CRC;
  Reader next{signature.data() + 12, 20};
  u64 next_offset = 0, next_size = 0;
  for (int i = 0; i < 8; i++)
    next_offset |= u64(next.Byte()) << (8 * i);
  for (int i = 0; i < 8; i++)
    next_size |= u64(next.Byte()) << (8 * i);
  const u32 next_crc = next.U32();
  if (next_size == 0)
    return SZ::SZ_OK; // an empty archive
  std::vector<u8> header_bytes;
  // The offset counts from the end of the signature header. The size limit is tested before Read
  // allocates the buffer.
  if (next_size > MAX_HEADER_SIZE || next_offset > source.size ||
      !source.Read(SIGNATURE_HEADER_SIZE + next_offset, next_size, header_bytes))
  {
    return SZ::SZ_ERROR_ARCHIVE;
  }
  if (crc32(0, header_bytes.data(), static_cast<uInt>(header_bytes.size())) != next_crc)
    return SZ::SZ_ERROR_CRC;

  // Declared outside the branch because r goes on pointing into it after the branch ends.
  std::vector<u8> decoded;
  Reader r{header_bytes.data(), header_bytes.size()};
  u8 id = r.Byte();
  if (id == kEncodedHeader)
  {
    StreamsInfo encoded;
    if (!ReadStreamsInfo(r, encoded))
      return SZ::SZ_ERROR_ARCHIVE;
    if (const int result = DecodeHeaderFolder(source, encoded, decoded); result != SZ::SZ_OK)
      return result;
    // Parsing starts again on the unpacked header. A second encoded header inside it is refused by
    // the kHeader test.
    r = Reader{decoded.data(), decoded.size()};
    id = r.Byte();
  }
  if (id != kHeader)
    return SZ::SZ_ERROR_ARCHIVE;

  // Filled by the streams section and then used by the files section, so with the files first any
  // member that has a stream makes the parse fail.
  StreamsInfo main;
  for (id = r.Byte(); r.ok && id != kEnd; id = r.Byte())
  {
    if (id == kArchiveProperties)
    {
      for (u8 property = r.Byte(); r.ok && property != kEnd; property = r.Byte())
        r.Skip(r.Number());
    }
    else if (id == kAdditionalStreamsInfo)
    {
      StreamsInfo ignored;
      if (!ReadStreamsInfo(r, ignored))
        return SZ::SZ_ERROR_ARCHIVE;
    }
    else if (id == kMainStreamsInfo)
    {
      if (!ReadStreamsInfo(r, main))
        return SZ::SZ_ERROR_ARCHIVE;
    }
    else if (id == kFilesInfo)
    {
      if (!ReadFilesInfo(r, main, members))
        return SZ::SZ_ERROR_ARCHIVE;
    }
    else
    {
      return SZ::SZ_ERROR_ARCHIVE;
    }
  }
  if (!r.ok)
    return SZ::SZ_ERROR_ARCHIVE;
  block_sizes.clear();
  // The sizes are in folder order, so a member's block number is also the index into this list.
  for (const Folder& folder : main.folders)
    block_sizes.push_back(folder.UnpackSize());
  return SZ::SZ_OK;
}

} // namespace

SevenZipArchive::SevenZipArchive() = default;

SevenZipArchive::~SevenZipArchive()
{
  if (m_fp)
    std::fclose(m_fp);
}

bool SevenZipArchive::Open(const std::string& path, Error* error)
{
  // The handle stays with the object and is closed by the destructor, also when parsing fails
  // below.
  m_fp = FileSystem::OpenCFile(path.c_str(), "rb", error);
  if (!m_fp)
    return false;
  m_path = path;
  const s64 size = FileSystem::FSize64(m_fp, nullptr);
  // Only the signature header and the header it points to are read; member data stays on disk.
  const Source source{static_cast<u64>(std::max<s64>(size, 0)), [this](u64 offset, size_t length, u8* out) {
                        // Asking for one item of the full length makes a short read count as a
                        // failure.
                        return fseeko(m_fp, static_cast<off_t>(offset), SEEK_SET) == 0 &&
                               std::fread(out, length, 1, m_fp) == 1;
                      }};
  const int result = (size < 0) ? SZ_ERROR_READ : ParseHeader(source, m_members, m_block_sizes);
  if (result != SZ_OK)
  {
    Error::SetStringFmt(error, "Failed to open 7z arcade ROM archive '{}' (7z error {}).", path, result);
    return false;
  }
  return true;
}

ArchiveMemberInfo SevenZipArchive::GetMemberInfo(u32 index) const
{
  // The index is not checked; it has to be below the number of members.
  return m_members[index].info;
}

// Runs the same header parser on an image in memory. Members parsed before a failure are still
// handed back, so the result code has to be looked at.
int SevenZipArchive::ParseForTest(std::span<const u8> image, std::vector<ArchiveMemberInfo>* members)
{
  const Source source{image.size(), [image](u64 offset, size_t length, u8* out) {
                        std::memcpy(out, image.data() + offset, length);
                        return true;
                      }};
  std::vector<Member> parsed;
  std::vector<u64> block_sizes;
  const int result = ParseHeader(source, parsed, block_sizes);
  if (members)
  {
    members->clear();
    for (const Member& member : parsed)
      members->push_back(member.info);
  }
  return result;
}

u64 SevenZipArchive::GetBlockDecodeCount()
{
  return s_block_decodes.load();
}

// Members of the cached block cost only a copy, so the order of the calls matters: with A and B in
// block 0 and C in block 1, the order A, B, C decodes twice and A, C, B three times. A member
// without a stream gives empty data and success.
int SevenZipArchive::Extract(u32 index, std::vector<u8>& data)
{
  const Member& member = m_members[index];
  data.clear();
  if (!member.has_stream)
    return SZ_OK;
  if (m_cached_block != member.block)
  {
    if (const int result = DecodeBlock(member.block); result != SZ_OK)
      return result;
  }
  const auto& span = m_block_spans[index];
  data.assign(m_block_data.begin() + static_cast<ptrdiff_t>(span.first),
              m_block_data.begin() + static_cast<ptrdiff_t>(span.first + span.second));
  return SZ_OK;
}

int SevenZipArchive::DecodeBlock(u32 block)
{
  // The cache is marked empty before its data goes, so a decode that fails cannot leave an old
  // block number on other bytes. The old block's memory is given back before the new one grows.
  m_cached_block = NO_BLOCK;
  m_block_data.clear();
  m_block_data.shrink_to_fit();
  m_block_spans.assign(m_members.size(), {0, 0});
  // Counted before the archive is opened, so failed attempts are included.
  s_block_decodes++;

  archive* reader = archive_read_new();
  archive_read_support_format_7zip(reader);
  int result = SZ_OK;
  // libarchive opens the file again by its path and does not touch the position of m_fp.
  if (archive_read_open_filename(reader, m_path.c_str(), 65536) != ARCHIVE_OK)
    result = SZ_ERROR_READ;

  // Entries come in the header's file order; the block's members are kept, the others skipped.
  u8 buffer[65536];
  archive_entry* entry = nullptr;
  for (u32 i = 0; result == SZ_OK && i < m_members.size(); i++)
  {
    if (archive_read_next_header(reader, &entry) != ARCHIVE_OK)
    {
      result = SZ_ERROR_DATA;
      break;
    }
    const Member& member = m_members[i];
    // Both listings must agree on the order, or a member's bytes would go to another.
    const char* entry_name = archive_entry_pathname_utf8(entry);
    if (entry_name && member.info.name != entry_name)
    {
      result = SZ_ERROR_DATA;
      break;
    }
    if (!member.has_stream || member.block != block)
    {
      // ReadFilesInfo gives out block numbers that never fall from one member to the next, so the
      // first member of a later block ends the search.
      if (member.has_stream && member.block > block)
        break;
      continue;
    }
    const u64 start = m_block_data.size();
    for (;;)
    {
      const la_ssize_t count = archive_read_data(reader, buffer, sizeof(buffer));
      if (count < 0)
      {
        result = SZ_ERROR_DATA;
        break;
      }
      if (count == 0)
        break;
      // Never more than the header promised for the member.
      if (static_cast<u64>(count) > member.info.size - (m_block_data.size() - start))
      {
        result = SZ_ERROR_DATA;
        break;
      }
      m_block_data.insert(m_block_data.end(), buffer, buffer + count);
    }
    // The span holds the bytes that arrived, and its start counts from the beginning of the block
    // data.
    m_block_spans[i] = {start, m_block_data.size() - start};
  }
  archive_read_free(reader);
  // Only a decode without errors makes the block available to later calls.
  if (result == SZ_OK)
    m_cached_block = block;
  return result;
}

bool Open7zArchive(SevenZipArchive& archive, const std::string& path, Error* error)
{
  return archive.Open(path, error);
}

ArchiveMemberInfo GetSevenZipMemberInfo(const SevenZipArchive& archive, u32 index)
{
  return archive.GetMemberInfo(index);
}

} // namespace ArcadeROMLoader
