// MPEG-1, MPEG-2 and MPEG-2.5 audio Layer III decoder whose whole carried state is one fixed record,
// so a save state taken mid-stream continues bit-identically.
//
// DecodeFrame takes every byte the caller holds. It decodes the frame at the first valid Layer III
// header whose whole frame is in the buffer and is followed by a matching header (or by the buffer's
// end, or continues the previous frame's stream); consumed counts the skipped bytes plus that frame
// and is 0 when no complete frame is present. Layer I and II headers are junk. A frame whose main data
// reaches back beyond what the reservoir holds, or whose side information is damaged, is consumed,
// feeds the reservoir and gives 0 samples. Output is interleaved s16: 1,152 (MPEG-1) or 576 samples
// per channel, mono as one channel. Decoding allocates nothing.
//
// The record (STATE_SIZE bytes, little-endian floats and integers, in this order):
// - the IMDCT overlap, 576 floats: channel 0 then 1, subband 0 to 31, 9 values each. After a normal
//   or stop block (and a mixed block's two long subbands) the 9 values are the unwindowed second half of
//   its 36-point transform up to its centre of symmetry (the rest mirrors it); after a start or short
//   block, whose windowed overlap is zero in its last 6 lines, they are the first 6 windowed lines and
//   3 unwindowed values of the symmetric short-window slope. The lowest mantissa bit of the first value
//   tells the form: set for the long one.
// - the synthesis history, 960 floats: channel 0 then 1, the 15 previous time slots oldest first, each
//   the 32 values of the slot's cosine transform from which the filter bank's 64 values follow.
// - u32 reservoir byte count (at most 511), u32 free-format frame size (without padding; 0 when none
//   was seen), the last frame header's 4 bytes as they stood in the stream, the 511 reservoir bytes.
#pragma once

#include "common/types.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

class Error;
class StateWrapper;

namespace MP3 {

enum class Version : u8
{
  MPEG1,
  MPEG2,
  MPEG25,
};

enum class ChannelMode : u8
{
  Stereo = 0,
  JointStereo = 1,
  DualChannel = 2,
  Mono = 3,
};

constexpr u32 HEADER_SIZE = 4;
constexpr u32 MAX_SAMPLES_PER_CHANNEL = 1152;
constexpr u32 MAX_OUTPUT_SAMPLES = MAX_SAMPLES_PER_CHANNEL * 2;
constexpr u32 MAX_RESERVOIR_BYTES = 511;
// The largest frame: MPEG-1 at 640 kbit/s (free format) and 32 kHz, with padding.
constexpr u32 MAX_FRAME_BYTES = 2881;

struct FrameHeader
{
  Version version;
  u8 layer;            // 1 to 3
  bool has_crc;        // a 16-bit check word follows the header
  u8 bitrate_index;    // 0 = free format
  u32 bitrate_kbps;    // 0 for free format
  u8 sample_rate_index;
  u32 sample_rate;
  bool padding;
  ChannelMode mode;
  u8 mode_extension;   // bit 1: mid/side stereo, bit 0: intensity stereo
  bool free_format;
  u32 frame_bytes;     // with padding; 0 for free format (the stream tells its size)

  u32 GetChannels() const { return (mode == ChannelMode::Mono) ? 1 : 2; }
  u32 GetSamplesPerChannel() const { return (version == Version::MPEG1) ? 1152 : 576; }
  u32 GetSideInfoBytes() const;
};

// Parses the 4 header bytes; false unless they are a valid Layer III header.
bool ParseHeader(const u8* bytes, FrameHeader* header);

// The synchronisation rule: same version and layer bits, same sample-rate index, both free-format or
// both not. Headers are the 4 bytes packed big-endian.
bool HeadersMatch(u32 a, u32 b);

// Offset of the first valid Layer III header in the buffer.
std::optional<size_t> FindHeader(std::span<const u8> data);

class Decoder
{
public:
  static constexpr size_t OVERLAP_VALUES = 2 * 32 * 9;
  static constexpr size_t SYNTH_VALUES = 2 * 15 * 32;
  static constexpr size_t STATE_SIZE = OVERLAP_VALUES * 4 + SYNTH_VALUES * 4 + 4 + 4 + 4 + MAX_RESERVOIR_BYTES;

  struct Result
  {
    u32 consumed = 0;
    u32 samples = 0;      // per channel; 0 when the frame gave no sound
    u32 channels = 0;     // of the decoded frame
    u32 sample_rate = 0;  // of the decoded frame
  };

  Decoder();
  ~Decoder();

  // No previous frame: empty reservoir, no last header or free-format size, silent history.
  void Reset();

  // pcm must hold MAX_OUTPUT_SAMPLES values.
  Result DecodeFrame(std::span<const u8> data, s16* pcm);

  void SaveState(std::span<u8, STATE_SIZE> record) const;
  // Refuses a short record, a reservoir count above 511 and a free-format size above the largest frame;
  // the decoder is unchanged then.
  bool LoadState(std::span<const u8> record, Error* error);
  // The record as raw bytes in a save state.
  bool DoState(StateWrapper& sw);

private:
  struct Scratch;

  struct FrameLocation
  {
    size_t offset;
    u32 length;
    FrameHeader header;
  };

  std::optional<FrameLocation> LocateFrame(std::span<const u8> data) const;
  std::optional<u32> FreeFormatLength(std::span<const u8> data, size_t offset, const FrameHeader& header) const;
  bool FrameIsConfirmed(std::span<const u8> data, size_t offset, u32 length) const;
  void FeedReservoir(const u8* main_data, u32 size);
  bool DecodeMainData(const FrameHeader& header, u32 main_data_bytes, s16* pcm);
  void DecodeGranule(const FrameHeader& header, u32 gr, s16* pcm);
  void Synthesize(u32 ch, u32 channels, s16* pcm);

  // The carried state.
  std::array<float, OVERLAP_VALUES> m_overlap;
  std::array<float, SYNTH_VALUES> m_synth;
  u32 m_reservoir_bytes;
  u32 m_free_format_bytes;
  std::array<u8, 4> m_last_header;
  std::array<u8, MAX_RESERVOIR_BYTES> m_reservoir;

  // Working memory of one frame; nothing in it outlives the frame.
  std::unique_ptr<Scratch> m_scratch;
};

} // namespace MP3
