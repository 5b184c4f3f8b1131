// Internals shared by the CHD map reader and the codecs.
#pragma once

#include "util/chd_file.h"

#include <memory>
#include <span>
#include <vector>

namespace CHDInternal {

// MSB-first bit stream; bits past the end read as zero and mark the stream overrun.
class BitReader
{
public:
  BitReader(const u8* data, size_t size) : m_data(data), m_size_bits(size * 8) {}

  u32 Peek(u32 count) const;
  void Skip(u32 count)
  {
    m_position += count;
    if (m_position > m_size_bits)
      m_overrun = true;
  }
  u32 Read(u32 count)
  {
    const u32 value = Peek(count);
    Skip(count);
    return value;
  }
  bool Overrun() const { return m_overrun; }
  // Bytes consumed, rounded up to a whole byte.
  size_t BytePosition() const { return (m_position + 7) / 8; }

private:
  const u8* m_data;
  size_t m_size_bits;
  size_t m_position = 0;
  bool m_overrun = false;
};

// Canonical Huffman codes where the longest codes take the smallest values.
class HuffmanDecoder
{
public:
  HuffmanDecoder(u32 symbol_count, u32 max_bits) : m_lengths(symbol_count), m_max_bits(max_bits) {}

  std::vector<u8>& Lengths() { return m_lengths; }
  // False for an over-subscribed table or lengths above the maximum.
  bool Build();
  // -1 for a code that no symbol has.
  s32 Decode(BitReader& reader) const;

  // The map's type table: 4-bit length fields with runs.
  bool ImportRLE(BitReader& reader);
  // The huff codec's table: a small tree of 24 symbols coding the 256 lengths.
  bool ImportTreeHuffman(BitReader& reader);

private:
  std::vector<u8> m_lengths;
  u32 m_max_bits;
  std::vector<u32> m_lookup; // symbol << 8 | length; 0 length = no code
};

// CRC-16/CCITT-FALSE of the map and of v5 hunks.
u16 CRC16(const void* data, size_t length);

class CodecBase
{
public:
  virtual ~CodecBase() = default;
  // Decodes `input` into exactly `output.size()` bytes.
  virtual bool Decompress(std::span<const u8> input, std::span<u8> output) = 0;
};

std::unique_ptr<CodecBase> CreateCodec(u32 tag, u32 hunkbytes);

} // namespace CHDInternal

class CHDFile::Codec
{
public:
  std::unique_ptr<CHDInternal::CodecBase> impl;
};
