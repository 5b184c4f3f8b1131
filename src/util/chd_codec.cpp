// CHD codecs: each decodes one stored block into one hunk.
#include "util/chd_file_private.h"
#include "util/cd_sector.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>

namespace CHDInternal {

namespace {

// Decodes one compressed hunk at a time into an output span that already has the expected size,
// and a codec that cannot fill it fails. CreateCodec picks the object for a tag, and that object
// can be reused for hunk after hunk. CDCodec combines two of the plain codecs, or FlacDecoder and
// one of them, and interleaves their outputs into frames. BitReader and HuffmanDecoder serve both
// the Huffman codec and the compressed hunk map, and CRC16 checks that map and its hunks.
constexpr u32 CD_FRAME_SIZE = 2448;
constexpr u32 CD_SECTOR_SIZE = 2352;
constexpr u32 CD_SUBCODE_SIZE = 96;

// Table for a CRC with polynomial 0x1021, most significant bit first, built at compile time. Entry
// i is the effect of byte i in the top half of the register, so CRC16 advances a whole byte per
// step.
struct CRC16Table
{
  u16 entries[256] = {};
  constexpr CRC16Table()
  {
    for (u32 i = 0; i < 256; i++)
    {
      u32 value = i << 8;
      for (int bit = 0; bit < 8; bit++)
        value = (value << 1) ^ ((value & 0x8000) ? 0x1021u : 0u);
      entries[i] = static_cast<u16>(value);
    }
  }
};
constexpr CRC16Table s_crc16_table;

// Raw deflate, without zlib header or checksum. The state is set up once and reset per block; m_ok
// keeps Decompress and the destructor away from a state whose setup failed.
class ZlibCodec final : public CodecBase
{
public:
  ZlibCodec() { m_ok = (inflateInit2(&m_stream, -15) == Z_OK); }
  ~ZlibCodec() override
  {
    if (m_ok)
      inflateEnd(&m_stream);
  }

  bool Decompress(std::span<const u8> input, std::span<u8> output) override
  {
    if (!m_ok || inflateReset(&m_stream) != Z_OK)
      return false;
    m_stream.next_in = const_cast<Bytef*>(input.data());
    m_stream.avail_in = static_cast<uInt>(input.size());
    m_stream.next_out = output.data();
    m_stream.avail_out = static_cast<uInt>(output.size());
    const int result = inflate(&m_stream, Z_FINISH);
    // A full output decides success. Z_OK and Z_BUF_ERROR are accepted with it because inflate can
    // write the last byte before it has consumed the end-of-block code.
    return (result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR) && m_stream.avail_out == 0;
  }

private:
  z_stream m_stream = {};
  bool m_ok = false;
};

// Raw LZMA1. The blocks carry no properties, so lc, lp and pb are fixed here and must match the
// encoder's, and the dictionary size is derived from the output size.
class LzmaCodec final : public CodecBase
{
public:
  bool Decompress(std::span<const u8> input, std::span<u8> output) override
  {
    lzma_options_lzma options = {};
    options.dict_size = DictionarySize(static_cast<u32>(output.size()));
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
      return false;
    stream.next_in = input.data();
    stream.avail_in = input.size();
    stream.next_out = output.data();
    stream.avail_out = output.size();
    lzma_ret result = LZMA_OK;
    // A raw stream need not have an end marker, so a full output ends the loop. A call that moves
    // neither input nor output would only repeat itself, and ends it too.
    while (stream.avail_out > 0 && result == LZMA_OK)
    {
      const size_t before_in = stream.avail_in;
      const size_t before_out = stream.avail_out;
      result = lzma_code(&stream, LZMA_RUN);
      if (result == LZMA_OK && stream.avail_in == before_in && stream.avail_out == before_out)
        break;
    }
    const bool full = (stream.avail_out == 0);
    lzma_end(&stream);
    return full && (result == LZMA_OK || result == LZMA_STREAM_END);
  }

private:
  // Rounds up to the next 2^n or 3*2^n, from 4096 on. For 18816 bytes, eight CD sectors, 16384 is
  // too small and 24576 is returned.
  static u32 DictionarySize(u32 hint)
  {
    for (u32 i = 11; i < 30; i++)
    {
      if ((2u << i) >= hint)
        return 2u << i;
      if ((3u << i) >= hint)
        return 3u << i;
    }
    return 3u << 29;
  }
};

class ZstdCodec final : public CodecBase
{
public:
  ZstdCodec() : m_context(ZSTD_createDCtx()) {}
  ~ZstdCodec() override { ZSTD_freeDCtx(m_context); }

  bool Decompress(std::span<const u8> input, std::span<u8> output) override
  {
    if (!m_context)
      return false;
    ZSTD_DCtx_reset(m_context, ZSTD_reset_session_only);
    const size_t result = ZSTD_decompressDCtx(m_context, output.data(), output.size(), input.data(), input.size());
    // On success the result is the number of bytes written, so a block that decodes to less than a
    // hunk is refused too.
    return !ZSTD_isError(result) && result == output.size();
  }

private:
  ZSTD_DCtx* m_context;
};

// Each block starts with its own code table for the 256 byte values, itself Huffman-coded,
// followed by one code per output byte.
class HuffCodec final : public CodecBase
{
public:
  bool Decompress(std::span<const u8> input, std::span<u8> output) override
  {
    BitReader reader(input.data(), input.size());
    HuffmanDecoder decoder(256, 16);
    if (!decoder.ImportTreeHuffman(reader) || !decoder.Build())
      return false;
    for (u8& byte : output)
    {
      const s32 symbol = decoder.Decode(reader);
      if (symbol < 0)
        return false;
      byte = static_cast<u8>(symbol);
    }
    return !reader.Overrun();
  }
};

// FLAC frames without a stream header: 2 channels, 16 bits, 44100 Hz. A stream header is served
// in front of them so the library accepts the frames.
class FlacDecoder
{
public:
  FlacDecoder() : m_decoder(FLAC__stream_decoder_new()) {}
  ~FlacDecoder()
  {
    if (m_decoder)
      FLAC__stream_decoder_delete(m_decoder);
  }

  // Decodes output.size() / 4 stereo frames; `consumed` is where the last FLAC frame ended.
  bool Decode(std::span<const u8> input, std::span<u8> output, bool big_endian, size_t* consumed)
  {
    if (!m_decoder)
      return false;
    m_input = input;
    m_read_position = 0;
    m_output = output;
    m_frames_written = 0;
    m_big_endian = big_endian;
    m_error = false;

    // Init needs an uninitialised decoder. The finish call below restores that state after failed
    // decodes as well, which lets one object decode many blocks.
    if (FLAC__stream_decoder_init_stream(m_decoder, &ReadCallback, nullptr, &TellCallback, nullptr, nullptr,
                                         &WriteCallback, nullptr, &ErrorCallback,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
      return false;
    }

    const u32 frames_needed = static_cast<u32>(output.size() / 4);
    bool ok = FLAC__stream_decoder_process_until_end_of_metadata(m_decoder);
    while (ok && !m_error && m_frames_written < frames_needed)
    {
      if (!FLAC__stream_decoder_process_single(m_decoder) ||
          FLAC__stream_decoder_get_state(m_decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
      {
        ok = false;
      }
    }
    ok = ok && !m_error && m_frames_written == frames_needed;

    FLAC__uint64 position = 0;
    if (ok && consumed)
    {
      // The decode position leaves out bytes the library has buffered but not used, and it
      // includes the 42 header bytes: position 1042 means 1000 bytes of input. It must be fetched
      // before finish resets the decoder. The value in consumed counts only when Decode returns
      // true.
      ok = FLAC__stream_decoder_get_decode_position(m_decoder, &position) && position >= sizeof(STREAM_HEADER) &&
           position - sizeof(STREAM_HEADER) <= input.size();
      *consumed = static_cast<size_t>(position - sizeof(STREAM_HEADER));
    }
    FLAC__stream_decoder_finish(m_decoder);
    return ok;
  }

private:
  static constexpr u8 STREAM_HEADER[42] = {
    'f',  'L',  'a',  'C',  0x80, 0x00, 0x00, 0x22, // last metadata block: STREAMINFO, 34 bytes
    0x00, 0x10, 0xFF, 0xFF,                         // block size 16 to 65535
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // frame sizes unknown
    0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x00, 0x00, 0x00, // 44100 Hz, 2 channels, 16 bits, length unknown
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

  // Serves STREAM_HEADER and then the input as one stream, with m_read_position running over both.
  // Returning zero bytes signals the end.
  static FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                    void* client)
  {
    FlacDecoder* self = static_cast<FlacDecoder*>(client);
    const size_t total = sizeof(STREAM_HEADER) + self->m_input.size();
    const size_t count = std::min(*bytes, total - self->m_read_position);
    for (size_t i = 0; i < count; i++, self->m_read_position++)
    {
      buffer[i] = (self->m_read_position < sizeof(STREAM_HEADER)) ?
                    STREAM_HEADER[self->m_read_position] :
                    self->m_input[self->m_read_position - sizeof(STREAM_HEADER)];
    }
    *bytes = count;
    return (count == 0) ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  static FLAC__StreamDecoderTellStatus TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
  {
    *offset = static_cast<FlacDecoder*>(client)->m_read_position;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }

  // Interleaves the two channel arrays into 16-bit stereo. Each frame states its own format, so
  // the channel count is checked before buffer[1] is read.
  static FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                      const FLAC__int32* const buffer[], void* client)
  {
    FlacDecoder* self = static_cast<FlacDecoder*>(client);
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16)
    {
      self->m_error = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const u32 capacity = static_cast<u32>(self->m_output.size() / 4);
    for (u32 i = 0; i < frame->header.blocksize; i++)
    {
      // The FLAC frames have to end exactly where the output does; surplus samples are an error
      // and are not cut off.
      if (self->m_frames_written == capacity)
      {
        self->m_error = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
      }
      u8* out = &self->m_output[static_cast<size_t>(self->m_frames_written++) * 4];
      for (u32 channel = 0; channel < 2; channel++)
      {
        const u16 sample = static_cast<u16>(buffer[channel][i]);
        out[channel * 2 + (self->m_big_endian ? 0 : 1)] = static_cast<u8>(sample >> 8);
        out[channel * 2 + (self->m_big_endian ? 1 : 0)] = static_cast<u8>(sample);
      }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  // The library can carry on after lost sync or a bad frame checksum, so the flag is what makes
  // Decode give up.
  static void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
  {
    static_cast<FlacDecoder*>(client)->m_error = true;
  }

  FLAC__StreamDecoder* m_decoder;
  std::span<const u8> m_input;
  size_t m_read_position = 0;
  std::span<u8> m_output;
  u32 m_frames_written = 0;
  bool m_big_endian = false;
  bool m_error = false;
};

// The first byte gives the byte order of the output samples, 'L' for little and 'B' for big, and
// the FLAC frames follow. Bytes after the last needed frame are ignored.
class FlacCodec final : public CodecBase
{
public:
  bool Decompress(std::span<const u8> input, std::span<u8> output) override
  {
    if (input.empty() || (input[0] != 'L' && input[0] != 'B'))
      return false;
    return m_decoder.Decode(input.subspan(1), output, input[0] == 'B', nullptr);
  }

private:
  FlacDecoder m_decoder;
};

// Sector data and sub-code compressed apart behind a header of the ECC bitmap and the length of
// the sector-data stream; flagged frames get their sync and ECC back.
class CDCodec final : public CodecBase
{
public:
  CDCodec(std::unique_ptr<CodecBase> base, std::unique_ptr<CodecBase> subcode, bool flac_base)
    : m_base(std::move(base)), m_subcode(std::move(subcode)), m_flac_base(flac_base)
  {
  }

  bool Decompress(std::span<const u8> input, std::span<u8> output) override
  {
    if (output.size() % CD_FRAME_SIZE != 0)
      return false;
    const u32 frames = static_cast<u32>(output.size() / CD_FRAME_SIZE);
    m_sectors.resize(static_cast<size_t>(frames) * CD_SECTOR_SIZE);
    m_subcodes.resize(static_cast<size_t>(frames) * CD_SUBCODE_SIZE);

    size_t subcode_start;
    std::span<const u8> ecc_bitmap;
    if (m_flac_base)
    {
      size_t consumed;
      // This layout has no header: FLAC frames start at byte 0 and the sub-code begins where they
      // end. The bitmap stays empty, so no frame is rebuilt.
      if (!m_flac.Decode(input, m_sectors, true, &consumed))
        return false;
      subcode_start = consumed;
    }
    else
    {
      // Eight frames make a 19584-byte hunk: one bitmap byte, two length bytes, sector data from
      // byte 3. From 27 frames, 66096 bytes, the length takes three bytes.
      const size_t bitmap_bytes = (frames + 7) / 8;
      const size_t length_bytes = (output.size() < 65536) ? 2 : 3;
      const size_t header_bytes = bitmap_bytes + length_bytes;
      if (input.size() < header_bytes)
        return false;
      size_t base_length = 0;
      for (size_t i = 0; i < length_bytes; i++)
        base_length = (base_length << 8) | input[bitmap_bytes + i];
      if (base_length > input.size() - header_bytes)
        return false;
      ecc_bitmap = input.subspan(0, bitmap_bytes);
      if (!m_base->Decompress(input.subspan(header_bytes, base_length), m_sectors))
        return false;
      subcode_start = header_bytes + base_length;
    }

    if (!m_subcode->Decompress(input.subspan(subcode_start), m_subcodes))
      return false;

    for (u32 frame = 0; frame < frames; frame++)
    {
      u8* out = &output[static_cast<size_t>(frame) * CD_FRAME_SIZE];
      std::memcpy(out, &m_sectors[static_cast<size_t>(frame) * CD_SECTOR_SIZE], CD_SECTOR_SIZE);
      std::memcpy(out + CD_SECTOR_SIZE, &m_subcodes[static_cast<size_t>(frame) * CD_SUBCODE_SIZE], CD_SUBCODE_SIZE);
      // Bits run from the lowest up: frame 9 is bit 1 of byte 1. Parity is computed from the
      // sector bytes just copied, so this must follow the memcpy. Address, mode and EDC come from
      // the stream.
      if (!ecc_bitmap.empty() && (ecc_bitmap[frame / 8] & (1u << (frame % 8))))
      {
        CDSector::WriteSync(out);
        CDSector::GenerateECC(out);
      }
    }
    return true;
  }

private:
  std::unique_ptr<CodecBase> m_base;
  std::unique_ptr<CodecBase> m_subcode;
  bool m_flac_base;
  FlacDecoder m_flac;
  std::vector<u8> m_sectors;
  std::vector<u8> m_subcodes;
};

} // namespace

// Returns the next bits, most significant first, without moving the position. Bits past the end
// read as zero, so Decode can look at a full window when the last code is shorter.
u32 BitReader::Peek(u32 count) const
{
  u32 value = 0;
  for (u32 i = 0; i < count; i++)
  {
    const size_t bit = m_position + i;
    value <<= 1;
    if (bit < m_size_bits)
      value |= (m_data[bit / 8] >> (7 - (bit % 8))) & 1;
  }
  return value;
}

// Derives canonical codes from m_lengths and fills the table Decode needs. The longest codes get
// the lowest values: lengths 1, 2, 2 give codes 1, 00, 01. Length 0 marks an unused symbol.
bool HuffmanDecoder::Build()
{
  u32 counts[33] = {};
  for (const u8 length : m_lengths)
  {
    if (length > m_max_bits)
      return false;
    counts[length]++;
  }

  u32 first[33] = {};
  u32 start = 0;
  for (u32 length = 32; length > 0; length--)
  {
    // Codes of one length pair up under a prefix one bit shorter, so an odd total is refused.
    // Length 1 is exempt, which admits a single one-bit code.
    if (length > 1 && ((start + counts[length]) & 1) != 0)
      return false;
    // Refusing more codes than the length has room for also keeps the fill below inside m_lookup.
    if (length < 32 && static_cast<u64>(start) + counts[length] > (1ull << length))
      return false;
    first[length] = start;
    start = (start + counts[length]) / 2;
  }

  m_lookup.assign(static_cast<size_t>(1) << m_max_bits, 0);
  for (u32 symbol = 0; symbol < m_lengths.size(); symbol++)
  {
    const u32 length = m_lengths[symbol];
    if (length == 0)
      continue;
    const u32 code = first[length]++;
    const u32 shift = m_max_bits - length;
    // Each window that starts with the code maps to its symbol. With 8-bit windows, the 3-bit code
    // 5 fills entries 160 to 191.
    const size_t base = static_cast<size_t>(code) << shift;
    for (size_t i = 0; i < (static_cast<size_t>(1) << shift); i++)
      m_lookup[base + i] = (symbol << 8) | length;
  }
  return true;
}

// Finds the symbol in one lookup and skips only its code's length. Returns -1 for a bit pattern
// that belongs to no code and for a code that runs past the data.
s32 HuffmanDecoder::Decode(BitReader& reader) const
{
  const u32 entry = m_lookup[reader.Peek(m_max_bits)];
  if ((entry & 0xFF) == 0)
    return -1;
  reader.Skip(entry & 0xFF);
  return reader.Overrun() ? -1 : static_cast<s32>(entry >> 8);
}

// Reads code lengths in 4-bit units with 1 as the escape. The units 1, 1 mean a single length of
// 1, while 1, 5, 2 write length 5 for 2 + 3 symbols.
bool HuffmanDecoder::ImportRLE(BitReader& reader)
{
  size_t symbol = 0;
  while (symbol < m_lengths.size())
  {
    const u32 value = reader.Read(4);
    if (value != 1)
    {
      m_lengths[symbol++] = static_cast<u8>(value);
      continue;
    }
    const u32 length = reader.Read(4);
    if (length == 1)
    {
      m_lengths[symbol++] = 1;
      continue;
    }
    const u32 repeat = reader.Read(4) + 3;
    if (symbol + repeat > m_lengths.size())
      return false;
    for (u32 i = 0; i < repeat; i++)
      m_lengths[symbol++] = static_cast<u8>(length);
  }
  return !reader.Overrun();
}

// Reads lengths through a small 24-symbol code whose own lengths come first, 3 bits each. Its
// symbol 0 repeats the previous length, and symbol n stands for length n - 1.
bool HuffmanDecoder::ImportTreeHuffman(BitReader& reader)
{
  HuffmanDecoder small(24, 6);
  std::vector<u8>& small_lengths = small.Lengths();
  small_lengths[0] = static_cast<u8>(reader.Read(3));
  const u32 start = reader.Read(3) + 1;
  for (u32 i = 1; i < 24; i++)
  {
    if (i < start)
      continue;
    const u32 value = reader.Read(3);
    if (value == 7)
      break;
    small_lengths[i] = static_cast<u8>(value);
  }
  if (small_lengths[0] == 7 || !small.Build())
    return false;

  size_t symbol = 0;
  u8 last = 0;
  while (symbol < m_lengths.size())
  {
    const s32 value = small.Decode(reader);
    if (value < 0)
      return false;
    if (value != 0)
    {
      last = static_cast<u8>(value - 1);
      m_lengths[symbol++] = last;
      continue;
    }
    // A field of 0 to 6 repeats 2 to 8 times; 7 adds another byte, so 7 then 20 gives 29. Unlike
    // in ImportRLE, a run past the last symbol is cut off.
    u32 count = reader.Read(3) + 2;
    if (count == 9)
      count += reader.Read(8);
    for (u32 i = 0; i < count && symbol < m_lengths.size(); i++)
      m_lengths[symbol++] = last;
  }
  return !reader.Overrun();
}

// Starts at 0xFFFF, which is also the result for an empty range.
u16 CRC16(const void* data, size_t length)
{
  const u8* bytes = static_cast<const u8*>(data);
  u16 crc = 0xFFFF;
  for (size_t i = 0; i < length; i++)
    crc = static_cast<u16>((crc << 8) ^ s_crc16_table.entries[((crc >> 8) ^ bytes[i]) & 0xFF]);
  return crc;
}

// Returns null for an unknown tag or a hunk size that does not divide into the whole CD frames or
// 4-byte stereo samples the codec needs. Sub-code uses zlib, except beside zstd.
std::unique_ptr<CodecBase> CreateCodec(u32 tag, u32 hunkbytes)
{
  const bool cd_geometry = (hunkbytes % CD_FRAME_SIZE) == 0;
  switch (tag)
  {
    case CHDMakeTag('z', 'l', 'i', 'b'):
      return std::make_unique<ZlibCodec>();
    case CHDMakeTag('l', 'z', 'm', 'a'):
      return std::make_unique<LzmaCodec>();
    case CHDMakeTag('h', 'u', 'f', 'f'):
      return std::make_unique<HuffCodec>();
    case CHDMakeTag('f', 'l', 'a', 'c'):
      return (hunkbytes % 4 == 0) ? std::make_unique<FlacCodec>() : nullptr;
    case CHDMakeTag('z', 's', 't', 'd'):
      return std::make_unique<ZstdCodec>();
    case CHDMakeTag('c', 'd', 'z', 'l'):
      return cd_geometry ? std::make_unique<CDCodec>(std::make_unique<ZlibCodec>(), std::make_unique<ZlibCodec>(), false) : nullptr;
    case CHDMakeTag('c', 'd', 'l', 'z'):
      return cd_geometry ? std::make_unique<CDCodec>(std::make_unique<LzmaCodec>(), std::make_unique<ZlibCodec>(), false) : nullptr;
    case CHDMakeTag('c', 'd', 'z', 's'):
      return cd_geometry ? std::make_unique<CDCodec>(std::make_unique<ZstdCodec>(), std::make_unique<ZstdCodec>(), false) : nullptr;
    case CHDMakeTag('c', 'd', 'f', 'l'):
      return cd_geometry ? std::make_unique<CDCodec>(nullptr, std::make_unique<ZlibCodec>(), true) : nullptr;
    default:
      return nullptr;
  }
}

} // namespace CHDInternal
