/*
 * Turns the bytes of a RIFF WAVE file into a WAVSound by walking its chunks once, front to back.
 * The format chunk fills in rate, channels and sample width and is checked on the spot; the data
 * chunk needs that result to find the frame size, so it must come second, and the walk ends with
 * the first one. Other chunks are stepped over. A failure sets the error and gives back nothing,
 * never a half-filled sound.
 */
#include "common/wav_reader.h"

#include "common/error.h"

#include <cstring>

namespace {

constexpr u16 FORMAT_PCM = 1;
constexpr size_t RIFF_HEADER_SIZE = 12;
constexpr size_t CHUNK_HEADER_SIZE = 8;
constexpr size_t FMT_SIZE = 16;

u16 ReadU16(const u8* p)
{
  return static_cast<u16>(p[0] | (p[1] << 8));
}

u32 ReadU32(const u8* p)
{
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
         (static_cast<u32>(p[3]) << 24);
}

} // namespace

std::optional<WAVSound> ParseWAV(std::span<const u8> file, Error* error)
{
  if (file.size() < RIFF_HEADER_SIZE || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0)
  {
    Error::SetStringView(error, "Not a RIFF WAVE file.");
    return std::nullopt;
  }

  WAVSound sound = {};
  bool have_format = false;
  size_t pos = RIFF_HEADER_SIZE;
  // `pos` never passes the end of the file, so the subtraction cannot wrap; a tail of fewer than 8
  // bytes ends the walk.
  while (file.size() - pos >= CHUNK_HEADER_SIZE)
  {
    const u8* header = file.data() + pos;
    const u32 size = ReadU32(header + 4);
    pos += CHUNK_HEADER_SIZE;
    const size_t left = file.size() - pos;
    if (std::memcmp(header, "fmt ", 4) == 0)
    {
      if (size < FMT_SIZE || size > left)
      {
        Error::SetStringView(error, "The format chunk is cut short.");
        return std::nullopt;
      }
      const u8* fmt = file.data() + pos;
      const u16 format = ReadU16(fmt);
      sound.channels = ReadU16(fmt + 2);
      sound.sample_rate = ReadU32(fmt + 4);
      const u16 block_align = ReadU16(fmt + 12);
      sound.bits_per_sample = ReadU16(fmt + 14);
      // The block size must agree with the other fields: 2 channels of 16 bits give 2 * 16 / 8 =
      // 4.
      if (format != FORMAT_PCM || (sound.channels != 1 && sound.channels != 2) ||
          (sound.bits_per_sample != 8 && sound.bits_per_sample != 16) || sound.sample_rate == 0 ||
          block_align != sound.channels * sound.bits_per_sample / 8)
      {
        Error::SetStringFmt(error, "Unsupported sample format (format {}, {} channels, {} bits, {} Hz).", format,
                            sound.channels, sound.bits_per_sample, sound.sample_rate);
        return std::nullopt;
      }
      have_format = true;
    }
    else if (std::memcmp(header, "data", 4) == 0)
    {
      if (!have_format)
      {
        Error::SetStringView(error, "The data chunk comes before the format chunk.");
        return std::nullopt;
      }
      if (size > left)
      {
        Error::SetStringFmt(error, "The data chunk is cut short ({} of {} bytes).", left, size);
        return std::nullopt;
      }
      const size_t frame = sound.channels * sound.bits_per_sample / 8;
      // A trailing partial frame is dropped: 10 bytes of 16-bit stereo, at 4 per frame, keep 8.
      const size_t whole = size - size % frame;
      sound.data.assign(file.data() + pos, file.data() + pos + whole);
      return sound;
    }
    // Chunks are padded to an even size.
    const u64 skipped = u64{size} + (size & 1);
    // A size that runs past the end, padding included, stops the walk.
    if (skipped > left)
      break;
    pos += static_cast<size_t>(skipped);
  }

  Error::SetStringView(error, "No sample data.");
  return std::nullopt;
}
