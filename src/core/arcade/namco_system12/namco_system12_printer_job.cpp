// The Techno Drive printer's inputs: the print job's items and the TIM images of its artwork.
#include "core/arcade/namco_system12/namco_system12_printer.h"

#include <cstring>

namespace NamcoSystem12
{
namespace
{

// Two independent decoders work over read-only byte spans. The reader walks a job from a position
// the caller owns: a call to Next yields one item and moves the position past it, while carriage
// returns and unrecognised escapes are swallowed on the way. The TIM decoder checks headers and
// block sizes against the ROM before it reads a pixel, then expands palette indices to 16-bit
// values. A character that cannot be converted becomes a question mark, but a cut-off sequence or
// an unacceptable image ends the decoding with false or nullopt.
constexpr u32 QUESTION_MARK = '?';

// ESC 0x13 c: the character each code stands for.
u32 EscapeCharacter(u8 c)
{
  if (c == 1)
    return 0x25A0; // black square
  // Code 8 gives "0" and 17 gives "9"; in the next range 24 gives "A" and 26 gives "C".
  if (c >= 8 && c <= 17)
    return '0' + (c - 8);
  if (c >= 24 && c <= 28)
    return 'A' + (c - 24);
  switch (c)
  {
    case 18:
      return '.';
    case 19:
      return '[';
    case 20:
      return ']';
    case 21:
      return '%';
    case 22:
      return '+';
    case 23:
      return '-';
    default:
      return QUESTION_MARK;
  }
}

// The gap from 0xA0 to 0xDF holds the half-width katakana, which are single bytes and must not
// swallow the byte after them.
constexpr bool IsLeadByte(u8 b)
{
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The copy allows unaligned offsets; bounds are the caller's duty.
u32 ReadLE32(std::span<const u8> data, size_t at)
{
  u32 value;
  std::memcpy(&value, data.data() + at, sizeof(value));
  return value;
}

u16 ReadLE16(std::span<const u8> data, size_t at)
{
  return static_cast<u16>(data[at] | (data[at + 1] << 8));
}

} // namespace

TechnoDrivePrintReader::TechnoDrivePrintReader(std::span<const u8> job)
  : m_job(job), m_cd(iconv_open("UTF-32LE", "CP932"))
{
}

TechnoDrivePrintReader::~TechnoDrivePrintReader()
{
  if (m_cd != reinterpret_cast<iconv_t>(-1))
    iconv_close(m_cd);
}

// Strict conversion of one character; whatever does not convert becomes "?".
u32 TechnoDrivePrintReader::Convert(const u8* bytes, size_t length)
{
  if (m_cd == reinterpret_cast<iconv_t>(-1))
    return QUESTION_MARK;
  char input[2];
  // The length must be 1 or 2, the size of the input buffer.
  std::memcpy(input, bytes, length);
  char output[8];
  char* in = input;
  char* out = output;
  size_t in_left = length;
  size_t out_left = sizeof(output);
  const size_t result = iconv(m_cd, &in, &in_left, &out, &out_left);
  // Returns the descriptor to its initial state, so that a failed character cannot affect the next
  // one.
  iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
  // Exactly one UTF-32 unit is accepted, hence the four output bytes.
  if (result == static_cast<size_t>(-1) || in_left != 0 || sizeof(output) - out_left != 4)
    return QUESTION_MARK;
  u32 code_point;
  std::memcpy(&code_point, output, sizeof(code_point));
  return code_point;
}

bool TechnoDrivePrintReader::Next(size_t& position, TechnoDrivePrintItem& item)
{
  const size_t size = m_job.size();
  while (position < size)
  {
    const u8 b = m_job[position];
    item = {};
    if (b == 0x0D)
    {
      position++;
      continue;
    }
    if (b == ESC)
    {
      if (position + 1 >= size)
        return false;
      const u8 code = m_job[position + 1];
      // An unlisted code counts as having no parameters, so just the ESC and the code byte are
      // skipped and what follows is read as text.
      const size_t parameters = (code == 0x10 || code == 0x11 || code == 0x12) ? 2 :
                                (code == 0x15 || code == ESC_CHARACTER)        ? 1 :
                                                                                 0;
      if (parameters == 0)
      {
        position += 2;
        continue;
      }
      // The last parameter sits at position + 1 + parameters. With ESC 0x10 at 5 in a job of 8
      // bytes that is 8, one past the end, so the position stays on the ESC and the job ends.
      if (position + 1 + parameters >= size)
        return false;
      item.control = code;
      item.p1 = m_job[position + 2];
      if (parameters == 2)
        item.p2 = m_job[position + 3];
      if (code == ESC_CHARACTER)
      {
        item.code_point = EscapeCharacter(item.p1);
        item.width = 1;
      }
      position += 2 + parameters;
      return true;
    }
    // Width and control stay 0, which is what IsLineFeed tests.
    if (b == 0x0A)
    {
      item.code_point = 0x0A;
      position++;
      return true;
    }
    // Both bytes are consumed even if the pair does not convert, giving one double-width "?".
    if (IsLeadByte(b))
    {
      if (position + 1 >= size)
        return false;
      item.code_point = Convert(&m_job[position], 2);
      item.width = 2;
      position += 2;
      return true;
    }
    item.code_point = Convert(&m_job[position], 1);
    item.width = 1;
    position++;
    return true;
  }
  return false;
}

std::optional<TIMImage> DecodeTIMImage(std::span<const u8> rom, u32 offset, u32 expected_width,
                                       u32 expected_height)
{
  constexpr u32 TIM_ID = 0x10;
  constexpr u32 FLAG_CLUT = 0x08;
  constexpr u32 BLOCK_HEADER = 12;
  constexpr u32 MAX_UNITS = 1024;
  // Subtracting after the first test avoids an overflow in offset + 8.
  if (offset > rom.size() || rom.size() - offset < 8)
    return std::nullopt;
  const std::span<const u8> data = rom.subspan(offset);
  const u32 flags = ReadLE32(data, 4);
  if (ReadLE32(data, 0) != TIM_ID || (flags & ~0xBu) != 0)
    return std::nullopt;
  const u32 mode = flags & 3;
  const bool clut = (flags & FLAG_CLUT) != 0;
  if (mode == 3 || (mode < 2 && !clut))
    return std::nullopt;

  size_t at = 8;
  size_t colours = 0;
  if (clut)
  {
    if (data.size() - at < 4)
      return std::nullopt;
    const u32 length = ReadLE32(data, at);
    // The minimum covers the header and a full palette: 12 + 16 * 2 = 44 and 12 + 256 * 2 = 524.
    // No pixel index can then read past the block.
    const u32 minimum = (mode == 0) ? 44 : (mode == 1) ? 524 : BLOCK_HEADER;
    if (length < minimum || length > data.size() - at)
      return std::nullopt;
    colours = at + BLOCK_HEADER;
    at += length;
  }

  if (data.size() - at < BLOCK_HEADER)
    return std::nullopt;
  const u32 length = ReadLE32(data, at);
  const u32 units = ReadLE16(data, at + 8);
  const u32 height = ReadLE16(data, at + 10);
  // The limit of 1024 keeps the product within 32 bits, and the exact length keeps the rows inside
  // the ROM.
  if (units < 1 || units > MAX_UNITS || height < 1 || height > MAX_UNITS ||
      length != units * height * 2 + BLOCK_HEADER || length > data.size() - at)
  {
    return std::nullopt;
  }
  const u32 per_unit = (mode == 0) ? 4 : (mode == 1) ? 2 : 1;
  const u32 width = units * per_unit;
  if (width != expected_width || height != expected_height)
    return std::nullopt;

  const size_t pixels = at + BLOCK_HEADER;
  TIMImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  for (u32 y = 0; y < height; y++)
  {
    const size_t row = pixels + static_cast<size_t>(y) * units * 2;
    for (u32 x = 0; x < width; x++)
    {
      u16 value;
      if (mode == 2)
      {
        value = ReadLE16(data, row + x * 2);
      }
      else
      {
        const u8 byte = data[row + (mode == 0 ? x / 2 : x)];
        // The low nibble is the left pixel: 0x21 gives index 1, then 2.
        const u32 index = (mode == 0) ? ((x & 1) ? (byte >> 4) : (byte & 0xF)) : byte;
        value = ReadLE16(data, colours + index * 2);
      }
      image.pixels[static_cast<size_t>(y) * width + x] = value;
    }
  }
  return image;
}

} // namespace NamcoSystem12
