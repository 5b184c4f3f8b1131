/*
 * Builds CHD hard-disk and CD images of versions 3, 4 and 5 in memory. `WriteChd` cuts the data
 * into zero-padded hunks and decides for each how it is stored: as a reference to an earlier hunk
 * or to the parent, as a repeated eight-byte pattern, as the smallest codec output, or raw. It
 * then lays out header, map, metadata and blocks for the version. The layouts differ in where the
 * map goes and how it is coded, so offsets are computed from the sizes of the parts that precede
 * them, and the parts must be appended in that same order. The codec helpers each return a bare
 * block without the container headers that a normal encoder would add.
 */
#include "chd_writer.h"

#include "common/sha1_digest.h"
#include "util/cd_sector.h"

#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <queue>

namespace TestSupport {

namespace {

using Bytes = std::vector<u8>;

// A CD frame in a hunk is the 2352-byte sector followed by 96 bytes of sub-code.
constexpr u32 FRAME = 2448;
constexpr u32 SECTOR = 2352;

// Appends the low `bytes` bytes of the value, most significant first; higher bits are dropped.
// 0x1234 in 3 bytes becomes 00 12 34.
void PutBE(Bytes& out, u64 value, u32 bytes)
{
  for (u32 i = 0; i < bytes; i++)
    out.push_back(static_cast<u8>(value >> (8 * (bytes - 1 - i))));
}

// The same byte order as `PutBE`, but written over existing bytes: the buffer must already reach
// to `at + bytes`. The header is filled this way after its size has been reserved.
void SetBE(u8* at, u64 value, u32 bytes)
{
  for (u32 i = 0; i < bytes; i++)
    at[i] = static_cast<u8>(value >> (8 * (bytes - 1 - i)));
}

// CRC-16 with polynomial 0x1021, start value 0xFFFF, high bit first and no final inversion. The v5
// map uses it twice: over each stored hunk before compression and over the expanded map.
u16 MapCRC16(const Bytes& data)
{
  u16 crc = 0xFFFF;
  for (const u8 byte : data)
  {
    crc ^= static_cast<u16>(byte << 8);
    for (int bit = 0; bit < 8; bit++)
      crc = static_cast<u16>((crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1));
  }
  return crc;
}

// Packs values into bytes from the high bit down. Writing 5 in 3 bits to an empty writer gives
// 0xA0; the unused low bits of the last byte stay 0.
class BitWriter
{
public:
  // With `bits` 0 nothing is written. The v5 map relies on that when a field's width comes out as
  // 0.
  void Write(u32 value, u32 bits)
  {
    for (u32 i = bits; i > 0; i--)
    {
      // A byte is added just when its first bit arrives, so the output has no surplus byte after a
      // full one.
      if (m_bit == 0)
        m_bytes.push_back(0);
      if ((value >> (i - 1)) & 1)
        m_bytes.back() |= static_cast<u8>(0x80 >> m_bit);
      m_bit = (m_bit + 1) & 7;
    }
  }
  const Bytes& Bytes_() const { return m_bytes; }

private:
  Bytes m_bytes;
  // Position of the next bit in the last byte, counted from the high end; 0 means that a new byte
  // is needed.
  u32 m_bit = 0;
};

// Width needed to hold the value: 0 gives 0, 1 gives 1, 5 gives 3.
u32 BitsFor(u64 value)
{
  u32 bits = 0;
  while (value >> bits)
    bits++;
  return bits;
}

// Huffman code lengths no longer than `limit`, flattening the counts until they fit.
std::vector<u8> CodeLengths(std::vector<u64> counts, u32 limit)
{
  std::vector<u8> lengths(counts.size(), 0);
  for (;;)
  {
    std::vector<u32> used;
    for (u32 i = 0; i < counts.size(); i++)
      if (counts[i] != 0)
        used.push_back(i);
    // No symbol in use: the lengths stay 0, and no code can be written with them.
    if (used.empty())
      return lengths;
    // A lone symbol would be the root at depth 0 and get a code of no bits, so it is given one
    // bit.
    if (used.size() == 1)
    {
      lengths[used[0]] = 1;
      return lengths;
    }

    struct Node
    {
      u64 weight;
      s32 left, right, symbol;
    };
    // Children are held as indices, not pointers, because the vector may move its nodes as it
    // grows.
    std::vector<Node> nodes;
    using Item = std::pair<u64, s32>;
    // Smallest weight first; equal weights are ordered by node index, which makes the resulting
    // lengths the same on each run.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    for (const u32 symbol : used)
    {
      nodes.push_back({counts[symbol], -1, -1, static_cast<s32>(symbol)});
      queue.push({counts[symbol], static_cast<s32>(nodes.size() - 1)});
    }
    while (queue.size() > 1)
    {
      const Item a = queue.top();
      queue.pop();
      const Item b = queue.top();
      queue.pop();
      nodes.push_back({a.first + b.first, a.second, b.second, -1});
      queue.push({a.first + b.first, static_cast<s32>(nodes.size() - 1)});
    }
    u32 max_depth = 0;
    std::function<void(s32, u32)> walk = [&](s32 node, u32 depth) {
      // Leaves carry a symbol of 0 or more and joined nodes carry -1. A leaf's depth is its code
      // length.
      if (nodes[node].symbol >= 0)
      {
        lengths[nodes[node].symbol] = static_cast<u8>(depth);
        max_depth = std::max(max_depth, depth);
        return;
      }
      walk(nodes[node].left, depth + 1);
      walk(nodes[node].right, depth + 1);
    };
    walk(queue.top().second, 0);
    if (max_depth <= limit)
      return lengths;
    // Halving brings the counts closer together, which makes the tree shallower: 1000 and 1 become
    // 501 and 1. The added 1 keeps a used symbol from falling to 0 and losing its code. Another
    // pass then builds the tree anew and overwrites the lengths.
    for (u64& count : counts)
      if (count)
        count = count / 2 + 1;
  }
}

// Canonical codes: longest lengths take the smallest values.
std::vector<u32> CanonicalCodes(const std::vector<u8>& lengths)
{
  u32 counts[33] = {};
  for (const u8 length : lengths)
    counts[length]++;
  u32 first[33] = {};
  u32 start = 0;
  // `start` is the first free code of the current length; halving it drops the last bit for the
  // next shorter length. Lengths {1, 2, 2} give first codes 0 for length 2 and (0 + 2) / 2 = 1 for
  // length 1, so the codes are 1, 00 and 01.
  for (u32 length = 32; length > 0; length--)
  {
    first[length] = start;
    start = (start + counts[length]) / 2;
  }
  std::vector<u32> codes(lengths.size());
  // Symbols of equal length take consecutive codes in symbol order; unused symbols keep 0 and must
  // not be written.
  for (u32 symbol = 0; symbol < lengths.size(); symbol++)
    if (lengths[symbol])
      codes[symbol] = first[lengths[symbol]]++;
  return codes;
}

} // namespace

std::vector<u8> RawDeflate(std::span<const u8> input)
{
  z_stream stream = {};
  // The negative window size makes zlib write a bare deflate stream, without its header and
  // checksum.
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // `deflateBound` gives the worst case for these settings, so one call with `Z_FINISH` can take
  // the whole input. It has to follow the initialisation, because it reads the settings from the
  // stream.
  Bytes out(deflateBound(&stream, input.size()) + 16);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

namespace {

// A raw LZMA1 stream carries no header, so the parameters and dictionary size chosen here are not
// in the output. A decoder has to arrive at them from the hunk size alone.
Bytes Lzma(std::span<const u8> input)
{
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 9);
  options.lc = 3;
  options.lp = 0;
  options.pb = 2;
  u32 dict = 4096;
  // Takes the smallest size of the form 2 << i or 3 << i that holds the input, from 4096 up. For
  // 19584 bytes (eight CD frames) the steps are 4096, 6144, 8192, 12288, 16384 and then 24576,
  // which is taken.
  for (u32 i = 11; i < 30; i++)
  {
    if ((2u << i) >= input.size())
    {
      dict = 2u << i;
      break;
    }
    if ((3u << i) >= input.size())
    {
      dict = 3u << i;
      break;
    }
  }
  options.dict_size = dict;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
    return {};
  Bytes out(input.size() * 2 + 1024);
  stream.next_in = input.data();
  stream.avail_in = input.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  // The call is repeated until it returns something other than `LZMA_OK`, which at the normal end
  // is `LZMA_STREAM_END`.
  while (lzma_code(&stream, LZMA_FINISH) == LZMA_OK)
  {
  }
  out.resize(stream.total_out);
  lzma_end(&stream);
  return out;
}

Bytes Zstd(std::span<const u8> input)
{
  Bytes out(ZSTD_compressBound(input.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), input.data(), input.size(), 3));
  return out;
}

// The block is a small tree, then the 256 code lengths written with that tree, then the input
// bytes written with the codes those lengths define. Codes are not stored, since `CanonicalCodes`
// derives them from the lengths.
Bytes Huff(std::span<const u8> input)
{
  std::vector<u64> counts(256, 0);
  for (const u8 byte : input)
    counts[byte]++;
  const std::vector<u8> lengths = CodeLengths(counts, 16);

  // The 256 lengths as small-tree symbols: length + 1, or 0 for a run of the last length.
  std::vector<std::pair<u32, std::pair<u32, u32>>> small_symbols; // symbol, (extra value, extra bits)
  // The last length starts as 0, so unused byte values at the front can already be coded as a run.
  u8 last = 0;
  for (u32 i = 0; i < 256;)
  {
    u32 run = 0;
    while (i + run < 256 && lengths[i + run] == last && run < 264)
      run++;
    // Runs of 2 to 8 take three bits holding run - 2, that is 0 to 6. The value 7 marks a longer
    // run, followed by eight bits holding run - 9: a run of 20 is written as 7, then 11. A single
    // repeat is written as an ordinary length.
    if (run >= 2)
    {
      if (run <= 8)
        small_symbols.push_back({0, {run - 2, 3}});
      else
        small_symbols.push_back({0, {(7u << 8) | (run - 9), 11}});
      i += run;
      continue;
    }
    last = lengths[i];
    small_symbols.push_back({last + 1u, {0, 0}});
    i++;
  }
  // Byte lengths reach 16 at most, so the symbols used here end at 17 and the last entries of the
  // 24 stay unused.
  std::vector<u64> small_counts(24, 0);
  for (const auto& s : small_symbols)
    small_counts[s.first]++;
  // The small lengths are written in three bits, and 7 is taken by the end mark below, hence the
  // limit of 6.
  const std::vector<u8> small_lengths = CodeLengths(small_counts, 6);
  const std::vector<u32> small_codes = CanonicalCodes(small_lengths);

  BitWriter writer;
  // Symbol 0, the run code, comes first by itself. The next three bits say how many unused symbols
  // after it are skipped: if symbol 5 is the next one used, 4 is written.
  writer.Write(small_lengths[0], 3);
  u32 start = 1;
  while (start < 8 && small_lengths[start] == 0)
    start++;
  writer.Write(start - 1, 3);
  for (u32 i = start; i < 24; i++)
  {
    // Once the remaining lengths are all 0, a 7 ends the list in their place.
    if (std::all_of(small_lengths.begin() + i, small_lengths.end(), [](u8 l) { return l == 0; }))
    {
      writer.Write(7, 3);
      break;
    }
    writer.Write(small_lengths[i], 3);
  }
  for (const auto& s : small_symbols)
  {
    writer.Write(small_codes[s.first], small_lengths[s.first]);
    if (s.second.second)
      writer.Write(s.second.first, s.second.second);
  }

  const std::vector<u32> codes = CanonicalCodes(lengths);
  for (const u8 byte : input)
    writer.Write(codes[byte], lengths[byte]);
  return writer.Bytes_();
}

// FLAC frames only (no stream header) of 16-bit stereo samples.
Bytes FlacFrames(std::span<const u8> input, bool big_endian, u32 block_size)
{
  Bytes out;
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
  FLAC__stream_encoder_set_sample_rate(encoder, 44100);
  FLAC__stream_encoder_set_blocksize(encoder, block_size);
  FLAC__stream_encoder_set_compression_level(encoder, 5);
  // libFLAC also passes its stream header and metadata to this callback, with a sample count of 0.
  // Skipping those calls leaves just the audio frames.
  const auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, u32 samples, u32,
                        void* client) {
    if (samples != 0)
      static_cast<Bytes*>(client)->insert(static_cast<Bytes*>(client)->end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  };
  FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr, &out);
  std::vector<FLAC__int32> samples(input.size() / 2);
  for (size_t i = 0; i < samples.size(); i++)
  {
    const u8 hi = big_endian ? input[i * 2] : input[i * 2 + 1];
    const u8 lo = big_endian ? input[i * 2 + 1] : input[i * 2];
    // The cast to `s16` gives the sample its sign before it is widened to the 32 bits the encoder
    // takes.
    samples[i] = static_cast<s16>((hi << 8) | lo);
  }
  // The count is per channel, hence half the number of samples.
  FLAC__stream_encoder_process_interleaved(encoder, samples.data(), static_cast<u32>(samples.size() / 2));
  FLAC__stream_encoder_finish(encoder);
  FLAC__stream_encoder_delete(encoder);
  return out;
}

// Four bytes make one stereo sample pair; the count is halved until it is within the limit. Eight
// CD sectors are 18816 bytes, so 4704 pairs, which with a limit of 2352 gives 2352.
u32 FlacBlockSize(u32 bytes, u32 limit)
{
  u32 size = bytes / 4;
  while (size > limit)
    size /= 2;
  return size;
}

// The plain codecs take the hunk as it is. The CD codecs need a hunk made of whole 2448-byte
// frames, which they split so that sectors and sub-code are compressed apart.
Bytes Compress(u32 tag, std::span<const u8> hunk, bool ecc_bitmap)
{
  switch (tag)
  {
    case ChdTag("zlib"):
      return RawDeflate(hunk);
    case ChdTag("lzma"):
      return Lzma(hunk);
    case ChdTag("huff"):
      return Huff(hunk);
    case ChdTag("zstd"):
      return Zstd(hunk);
    case ChdTag("flac"):
    {
      // The leading letter tells the byte order of the samples: `L` for low byte first, as
      // `FlacFrames` is asked to read them here.
      Bytes out{'L'};
      const Bytes frames = FlacFrames(hunk, false, FlacBlockSize(static_cast<u32>(hunk.size()), 2048));
      out.insert(out.end(), frames.begin(), frames.end());
      return out;
    }
    default:
      break;
  }

  // CD codecs: sector data and sub-code apart.
  const u32 frames = static_cast<u32>(hunk.size() / FRAME);
  // One bit per frame, rounded up to whole bytes: 8 frames take one byte, 9 take two.
  Bytes sectors, subcodes, bitmap((frames + 7) / 8, 0);
  for (u32 f = 0; f < frames; f++)
  {
    u8 sector[SECTOR];
    std::memcpy(sector, &hunk[static_cast<size_t>(f) * FRAME], SECTOR);
    // A sector is stripped when regenerating its sync and ECC gives back exactly the same bytes. A
    // sector with differing ECC, or an audio sector, fails the comparison and is kept whole, as
    // otherwise its content would be lost. The FLAC form has no bitmap to record this in.
    if (ecc_bitmap && tag != ChdTag("cdfl"))
    {
      u8 rebuilt[SECTOR];
      std::memcpy(rebuilt, sector, SECTOR);
      CDSector::WriteSync(rebuilt);
      CDSector::GenerateECC(rebuilt);
      if (std::memcmp(rebuilt, sector, SECTOR) == 0)
      {
        bitmap[f / 8] |= static_cast<u8>(1u << (f % 8));
        // Zeroed rather than removed, so that a sector still takes 2352 bytes; the zeros compress
        // to almost nothing.
        std::memset(sector, 0, 12);
        std::memset(sector + CDSector::ECC_P_OFFSET, 0, CDSector::ECC_P_SIZE + CDSector::ECC_Q_SIZE);
      }
    }
    sectors.insert(sectors.end(), sector, sector + SECTOR);
    subcodes.insert(subcodes.end(), &hunk[static_cast<size_t>(f) * FRAME + SECTOR],
                    &hunk[static_cast<size_t>(f) * FRAME + FRAME]);
  }

  Bytes base, sub;
  Bytes out;
  if (tag == ChdTag("cdfl"))
  {
    // The sub-code follows the FLAC frames directly, with no length between them.
    out = FlacFrames(sectors, true, FlacBlockSize(static_cast<u32>(sectors.size()), SECTOR));
    sub = RawDeflate(subcodes);
    out.insert(out.end(), sub.begin(), sub.end());
    return out;
  }
  if (tag == ChdTag("cdzl"))
  {
    base = RawDeflate(sectors);
    sub = RawDeflate(subcodes);
  }
  else if (tag == ChdTag("cdlz"))
  {
    base = Lzma(sectors);
    sub = RawDeflate(subcodes);
  }
  else
  {
    base = Zstd(sectors);
    sub = Zstd(subcodes);
  }
  // Bitmap, length of the sector part, sector part, sub-code. The length takes two bytes for hunks
  // below 65536 bytes and three from there on; the sub-code needs none, as it fills the rest.
  out = bitmap;
  PutBE(out, base.size(), (hunk.size() < 65536) ? 2 : 3);
  out.insert(out.end(), base.begin(), base.end());
  out.insert(out.end(), sub.begin(), sub.end());
  return out;
}

std::array<u8, 20> Sha1(std::span<const u8> data)
{
  return SHA1Digest::GetDigest(data.data(), data.size());
}

// Hashes the raw data's SHA-1 followed by a 24-byte record (tag and SHA-1 of the content) for each
// metadata item with flag 1. Without such items the result is still a hash of the hash, not the
// raw SHA-1 itself.
std::array<u8, 20> CombinedSha1(const std::array<u8, 20>& raw, const std::vector<ChdMetadata>& metadata)
{
  std::vector<std::array<u8, 24>> records;
  for (const ChdMetadata& item : metadata)
  {
    if (!(item.flags & 1))
      continue;
    std::array<u8, 24> record;
    SetBE(record.data(), item.tag, 4);
    const std::array<u8, 20> hash = Sha1(item.data);
    std::copy(hash.begin(), hash.end(), record.begin() + 4);
    records.push_back(record);
  }
  // Sorting makes the result independent of the order in which the metadata is given.
  std::sort(records.begin(), records.end());
  SHA1Digest digest;
  digest.Update(raw.data(), raw.size());
  for (const auto& record : records)
    digest.Update(record.data(), record.size());
  std::array<u8, 20> result;
  digest.Final(result);
  return result;
}

// Metadata entries placed at `offset`, linked in order.
Bytes MetadataBlock(const std::vector<ChdMetadata>& metadata, u64 offset)
{
  Bytes out;
  for (size_t i = 0; i < metadata.size(); i++)
  {
    const ChdMetadata& item = metadata[i];
    // The link is a file offset, taken while `out` still ends where this entry starts; 16 is the
    // entry's header. At offset 124, a first item of 10 bytes links to 124 + 0 + 16 + 10 = 150.
    // The last entry links to 0.
    const u64 next = (i + 1 < metadata.size()) ? offset + out.size() + 16 + item.data.size() : 0;
    PutBE(out, item.tag, 4);
    // Flags in the top byte, length in the lower 24 bits: an item's data has to stay below 16 MiB.
    PutBE(out, (static_cast<u64>(item.flags) << 24) | item.data.size(), 4);
    PutBE(out, next, 8);
    out.insert(out.end(), item.data.begin(), item.data.end());
  }
  return out;
}

} // namespace

// Flag 1 makes the item count in `CombinedSha1`. The closing zero byte is part of the data, so it
// is in the stored length and in the hash too.
ChdMetadata ChdMetadata::Text(u32 tag, const std::string& text)
{
  ChdMetadata item{tag, 1, Bytes(text.begin(), text.end())};
  item.data.push_back(0);
  return item;
}

std::string ChdTrackText(u32 number, const ChdCDTrack& track)
{
  char text[256];
  // The short form has no place for a pregap, so `pregap` and `pgtype` are dropped there.
  if (track.chtr)
    std::snprintf(text, sizeof(text), "TRACK:%u TYPE:%s SUBTYPE:%s FRAMES:%u", number, track.type.c_str(),
                  track.subtype.c_str(), track.frames);
  else
    std::snprintf(text, sizeof(text), "TRACK:%u TYPE:%s SUBTYPE:%s FRAMES:%u PREGAP:%u PGTYPE:%s PGSUB:NONE POSTGAP:0",
                  number, track.type.c_str(), track.subtype.c_str(), track.frames, track.pregap, track.pgtype.c_str());
  return text;
}

// Chooses the storage of the hunks first, then writes one of three layouts: versions 3 and 4,
// version 5 with a raw map, version 5 with a compressed map. `hunkbytes` and `unitbytes` must not
// be 0, and a hunk should be a whole number of units, since parent references count in units.
ChdImage WriteChd(const ChdOptions& requested, std::span<const u8> data, const std::vector<ChdMetadata>& metadata)
{
  // Without a first codec a v5 file has a raw map.
  ChdOptions options = requested;
  options.compressed_map = options.compressed_map && options.codecs[0] != 0;
  const u32 hunkbytes = options.hunkbytes;
  const u32 hunks = static_cast<u32>((data.size() + hunkbytes - 1) / hunkbytes);
  const u32 units_per_hunk = hunkbytes / options.unitbytes;
  std::vector<Bytes> hunk_data(hunks);
  for (u32 h = 0; h < hunks; h++)
  {
    // The last hunk is filled up with zeros. The hashes and the size in the header cover the data
    // without this padding.
    hunk_data[h].assign(hunkbytes, 0);
    const size_t start = static_cast<size_t>(h) * hunkbytes;
    std::copy(data.begin() + start, data.begin() + std::min(data.size(), start + hunkbytes), hunk_data[h].begin());
  }

  ChdImage image;
  image.raw_sha1 = Sha1(data);
  // The version 3 header written below holds one SHA-1 of the image, that of the raw data, so no
  // combined one is made.
  image.sha1 = (options.version == 3) ? image.raw_sha1 : CombinedSha1(image.raw_sha1, metadata);

  // What each hunk becomes: 0-3 codec, 4 raw, 5 self (value hunk), 6 parent (value unit or hunk), 7 mini.
  struct Entry
  {
    u32 type;
    u64 value;
    Bytes block;
    u16 crc16;
  };
  std::vector<Entry> entries(hunks);
  Bytes parent_padded;
  if (options.parent)
  {
    parent_padded = options.parent->data;
    // Rounded up to whole hunks plus one more hunk of zeros, so that a hunk can be compared even
    // from the parent's last unit. With 4096-byte hunks, 5000 bytes grow to 8192 + 4096 = 12288.
    parent_padded.resize((parent_padded.size() + hunkbytes - 1) / hunkbytes * hunkbytes + hunkbytes, 0);
  }
  for (u32 h = 0; h < hunks; h++)
  {
    Entry& entry = entries[h];
    const Bytes& hunk = hunk_data[h];
    entry.crc16 = MapCRC16(hunk);

    // The search runs from the front, so it finds the first hunk with this content, which cannot
    // itself be a self reference. References therefore never form chains.
    std::optional<u32> self;
    if (options.self_hunks)
      for (u32 earlier = 0; earlier < h && !self; earlier++)
        if (hunk_data[earlier] == hunk)
          self = earlier;
    if (self)
    {
      entry.type = 5;
      entry.value = *self;
      continue;
    }

    if (options.parent)
    {
      const u64 parent_units = options.parent->data.size() / options.unitbytes;
      std::optional<u64> unit;
      const u64 same = static_cast<u64>(h) * units_per_hunk;
      const auto matches = [&](u64 u) {
        return (u + units_per_hunk) * options.unitbytes <= parent_padded.size() && u < parent_units &&
               std::equal(hunk.begin(), hunk.end(), parent_padded.begin() + u * options.unitbytes);
      };
      // The same position is tried first because the compressed map has a symbol for it that needs
      // no further bits. Version 5 then searches from unit 0; the older versions accept no other
      // position.
      if (matches(same))
        unit = same;
      for (u64 u = 0; u < parent_units && !unit && options.version == 5; u++)
        if (matches(u))
          unit = u;
      if (unit && (options.version == 5 || *unit % units_per_hunk == 0))
      {
        entry.type = 6;
        // Version 5 counts parent references in units, the older versions in hunks.
        entry.value = (options.version == 5) ? *unit : *unit / units_per_hunk;
        continue;
      }
    }

    if (options.version < 5 && options.mini_hunks &&
        std::equal(hunk.begin() + 8, hunk.end(), hunk.begin()))
    {
      // A hunk equal to itself shifted by eight bytes is one eight-byte pattern repeated, so the
      // pattern goes into the map in place of an offset and no block is stored.
      entry.type = 7;
      for (u32 i = 0; i < 8; i++)
        entry.value = (entry.value << 8) | hunk[i];
      continue;
    }

    // Raw is the starting point, and a codec replaces it just when its block is strictly smaller
    // than the best so far. On a tie the earlier slot wins.
    entry.type = 4;
    entry.block = hunk;
    const u32 slots = (options.version < 5) ? 1 : 4;
    for (u32 slot = 0; slot < slots; slot++)
    {
      if (options.codecs[slot] == 0)
        continue;
      if (options.version == 5 && !options.compressed_map)
        break;
      // For versions 3 and 4 a non-zero first codec merely turns compression on; the method is
      // zlib whatever the tag.
      Bytes block = Compress((options.version < 5) ? ChdTag("zlib") : options.codecs[slot], hunk, options.cd_ecc_bitmap);
      if (block.size() < entry.block.size())
      {
        entry.type = slot;
        entry.block = std::move(block);
      }
    }
  }

  Bytes& file = image.file;
  const u32 header_size = (options.version == 3) ? 120 : (options.version == 4) ? 108 : 124;
  file.assign(header_size, 0);
  std::memcpy(file.data(), "MComprHD", 8);
  SetBE(&file[8], header_size, 4);
  SetBE(&file[12], options.version, 4);

  if (options.version < 5)
  {
    // Map right after the header, then metadata, then blocks.
    const u64 map_offset = header_size;
    // The map has one 16-byte entry more than there are hunks, for the end mark.
    const u64 meta_offset = map_offset + static_cast<u64>(hunks + 1) * 16;
    const Bytes meta = MetadataBlock(metadata, meta_offset);
    u64 block_offset = meta_offset + meta.size();
    Bytes map, blocks;
    for (u32 h = 0; h < hunks; h++)
    {
      const Entry& entry = entries[h];
      static constexpr u8 v3_types[] = {1, 1, 1, 1, 2, 4, 5, 3};
      const u64 offset = (entry.type <= 4) ? block_offset + blocks.size() : entry.value;
      PutBE(map, offset, 8);
      // The checksum covers the uncompressed hunk with its padding, also where the entry is a
      // reference.
      PutBE(map, crc32(0, hunk_data[h].data(), hunkbytes), 4);
      const u32 length = (entry.type <= 4) ? static_cast<u32>(entry.block.size()) : 0;
      // A 24-bit length split in two: the low 16 bits, then the high 8. 70000 (0x11170) is written
      // as 11 70 01.
      PutBE(map, length & 0xFFFF, 2);
      map.push_back(static_cast<u8>(length >> 16));
      map.push_back(v3_types[entry.type]);
      blocks.insert(blocks.end(), entry.block.begin(), entry.block.end());
    }
    // Fifteen letters and the closing zero fill the 16 bytes of one map entry.
    const char cookie[16] = "EndOfListCookie";
    map.insert(map.end(), cookie, cookie + 16);
    file.insert(file.end(), map.begin(), map.end());
    file.insert(file.end(), meta.begin(), meta.end());
    file.insert(file.end(), blocks.begin(), blocks.end());

    SetBE(&file[16], options.parent ? 1 : 0, 4);
    SetBE(&file[20], options.codecs[0] ? 1 : 0, 4);
    SetBE(&file[24], hunks, 4);
    SetBE(&file[28], data.size(), 8);
    SetBE(&file[36], metadata.empty() ? 0 : meta_offset, 8);
    if (options.version == 3)
    {
      // The fields from here on sit at different places in versions 3 and 4, while those above are
      // shared.
      SetBE(&file[76], hunkbytes, 4);
      std::copy(image.raw_sha1.begin(), image.raw_sha1.end(), file.begin() + 80);
      if (options.parent)
        std::copy(options.parent->sha1.begin(), options.parent->sha1.end(), file.begin() + 100);
    }
    else
    {
      SetBE(&file[44], hunkbytes, 4);
      std::copy(image.sha1.begin(), image.sha1.end(), file.begin() + 48);
      if (options.parent)
        std::copy(options.parent->sha1.begin(), options.parent->sha1.end(), file.begin() + 68);
      std::copy(image.raw_sha1.begin(), image.raw_sha1.end(), file.begin() + 88);
    }
    return image;
  }

  // Four zero codecs mark the map as uncompressed.
  for (u32 i = 0; i < 4; i++)
    SetBE(&file[16 + i * 4], options.compressed_map ? options.codecs[i] : 0, 4);
  SetBE(&file[32], data.size(), 8);
  SetBE(&file[56], hunkbytes, 4);
  SetBE(&file[60], options.unitbytes, 4);
  std::copy(image.raw_sha1.begin(), image.raw_sha1.end(), file.begin() + 64);
  std::copy(image.sha1.begin(), image.sha1.end(), file.begin() + 84);
  if (options.parent)
    std::copy(options.parent->sha1.begin(), options.parent->sha1.end(), file.begin() + 104);

  if (!options.compressed_map)
  {
    // Header, map, metadata, then hunks at multiples of hunkbytes; 0 entries read the parent.
    const u64 map_offset = header_size;
    const u64 meta_offset = map_offset + static_cast<u64>(hunks) * 4;
    const Bytes meta = MetadataBlock(metadata, meta_offset);
    SetBE(&file[40], map_offset, 8);
    SetBE(&file[48], metadata.empty() ? 0 : meta_offset, 8);
    Bytes map;
    // Entries count in hunks from the start of the file. With 10 hunks of 4096 bytes and no
    // metadata, the map ends at 124 + 40 = 164, so the first stored hunk is number 1. The header
    // keeps this above 0, which leaves 0 free as a mark.
    u64 slot = (meta_offset + meta.size() + hunkbytes - 1) / hunkbytes;
    std::vector<u32> stored;
    for (u32 h = 0; h < hunks; h++)
    {
      // An entry of 0 can point to the parent just at the same position. Matches elsewhere in the
      // parent and repeats of earlier hunks are stored in full.
      const bool from_parent = entries[h].type == 6 && entries[h].value == static_cast<u64>(h) * units_per_hunk;
      // Zero hunks are left out just without a parent, because with one the 0 entry would read the
      // parent's hunk instead.
      const bool zero = !options.parent && !options.raw_map_stores_zero_hunks && std::all_of(hunk_data[h].begin(), hunk_data[h].end(), [](u8 b) { return b == 0; });
      if (from_parent || zero)
      {
        PutBE(map, 0, 4);
        continue;
      }
      PutBE(map, slot++, 4);
      stored.push_back(h);
    }
    file.insert(file.end(), map.begin(), map.end());
    file.insert(file.end(), meta.begin(), meta.end());
    // Pads to the boundary that `slot` was rounded up to, so that the hunks land where the map
    // says.
    file.resize((file.size() + hunkbytes - 1) / hunkbytes * hunkbytes, 0);
    for (const u32 h : stored)
      file.insert(file.end(), hunk_data[h].begin(), hunk_data[h].end());
    return image;
  }

  // Header, metadata, blocks, then the compressed map.
  const u64 meta_offset = header_size;
  const Bytes meta = MetadataBlock(metadata, meta_offset);
  file.insert(file.end(), meta.begin(), meta.end());
  const u64 first_block = file.size();
  u64 max_length = 0, max_self = 0, max_parent = 0;
  for (const Entry& entry : entries)
  {
    // Blocks lie back to back in hunk order, which the map depends on: it stores lengths and no
    // offsets. References have an empty block and add nothing.
    file.insert(file.end(), entry.block.begin(), entry.block.end());
    // Raw blocks are left out because their length is not written; it is the hunk size.
    if (entry.type <= 3)
      max_length = std::max<u64>(max_length, entry.block.size());
    if (entry.type == 5)
      max_self = std::max(max_self, entry.value);
    if (entry.type == 6)
      max_parent = std::max(max_parent, entry.value);
  }
  const u32 length_bits = BitsFor(max_length), self_bits = BitsFor(max_self), parent_bits = BitsFor(max_parent);

  // Type symbols: self and parent references use the pseudo-types where they fit (SELF_0/SELF_1 for
  // the last self hunk or the one after it, PARENT_SELF for the same position, PARENT_0/PARENT_1 for
  // the last parent unit or the hunk after it); runs of one symbol use the RLE codes.
  std::vector<u32> symbols(hunks);
  // A reader has to follow the same two values. They start at 0, so a first self reference to hunk
  // 0 takes symbol 9 and one to hunk 1 takes symbol 10. They are updated after each reference,
  // whichever symbol it got.
  u64 last_self = 0, last_parent = 0;
  for (u32 h = 0; h < hunks; h++)
  {
    const u64 value = entries[h].value;
    symbols[h] = entries[h].type;
    if (entries[h].type == 5)
    {
      symbols[h] = (value == last_self) ? 9 : (value == last_self + 1) ? 10 : 5;
      last_self = value;
    }
    else if (entries[h].type == 6)
    {
      symbols[h] = (value == static_cast<u64>(h) * units_per_hunk) ? 11 :
                   (value == last_parent)                         ? 12 :
                   (value == last_parent + units_per_hunk)        ? 13 :
                                                                    6;
      last_parent = value;
    }
  }

  BitWriter writer;
  for (u32 i = 0; i < 16; i++)
    writer.Write(4, 4); // every symbol four bits long: symbol i is code i
  for (u32 h = 0; h < hunks;)
  {
    writer.Write(symbols[h], 4);
    u32 run = 0;
    // Counts the repeats after the symbol just written. The limit of 274 is 19 + 255, the most
    // that two four-bit values can express.
    while (h + 1 + run < hunks && symbols[h + 1 + run] == symbols[h] && run < 274)
      run++;
    h++;
    // Symbol 8 carries run - 19 in two four-bit parts: 40 repeats give 21, written as 1 and 5.
    // Symbol 7 covers 3 to 18 repeats with one part. Fewer are written out as plain symbols by the
    // next rounds, since `h` has moved on by just one.
    if (run >= 19)
    {
      const u32 extra = run - 19;
      writer.Write(8, 4);
      writer.Write(extra / 16, 4);
      writer.Write(extra % 16, 4);
      h += run;
    }
    else if (run >= 3)
    {
      writer.Write(7, 4);
      writer.Write(run - 3, 4);
      h += run;
    }
  }

  // The map as a reader rebuilds it, 12 bytes per hunk: type, length, offset, CRC. It is not
  // stored, but its checksum is.
  Bytes expanded;
  u64 cursor = first_block;
  for (u32 h = 0; h < hunks; h++)
  {
    const Entry& entry = entries[h];
    u32 length = 0;
    u64 offset = entry.value;
    u16 crc = 0;
    if (entry.type <= 4)
    {
      // For a raw block the length goes into the expanded entry but not into the bit stream, which
      // has just its CRC.
      length = static_cast<u32>(entry.block.size());
      offset = cursor;
      cursor += length;
      crc = entry.crc16;
      if (entry.type <= 3)
        writer.Write(length, length_bits);
      writer.Write(crc, 16);
    }
    else if (symbols[h] == 5)
    {
      writer.Write(static_cast<u32>(entry.value), self_bits);
    }
    else if (symbols[h] == 6)
    {
      writer.Write(static_cast<u32>(entry.value), parent_bits);
    }
    // The basic type 5 or 6 is recorded, not the pseudo-type used in the bit stream.
    expanded.push_back(static_cast<u8>(entry.type));
    PutBE(expanded, length, 3);
    PutBE(expanded, offset, 6);
    PutBE(expanded, crc, 2);
  }

  const Bytes& body = writer.Bytes_();
  const u64 map_offset = file.size();
  // A 16-byte map header precedes the bit stream: its size, the offset of the first block, the
  // checksum of the expanded map, the three field widths and a zero byte.
  PutBE(file, body.size(), 4);
  PutBE(file, first_block, 6);
  PutBE(file, MapCRC16(expanded), 2);
  file.push_back(static_cast<u8>(length_bits));
  file.push_back(static_cast<u8>(self_bits));
  file.push_back(static_cast<u8>(parent_bits));
  file.push_back(0);
  file.insert(file.end(), body.begin(), body.end());
  // The map comes last, so its offset is known just now and is put into the header reserved at the
  // start.
  SetBE(&file[40], map_offset, 8);
  SetBE(&file[48], metadata.empty() ? 0 : meta_offset, 8);
  return image;
}

} // namespace TestSupport
