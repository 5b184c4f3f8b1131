// A small CHD writer for test fixtures, written from the format description alone: versions 3
// to 5, raw and compressed maps, every codec, self and parent hunks, metadata and both SHA-1s.
#pragma once

#include "common/types.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace TestSupport {

inline constexpr u32 ChdTag(const char (&text)[5])
{
  return (static_cast<u32>(static_cast<u8>(text[0])) << 24) | (static_cast<u32>(static_cast<u8>(text[1])) << 16) |
         (static_cast<u32>(static_cast<u8>(text[2])) << 8) | static_cast<u32>(static_cast<u8>(text[3]));
}

struct ChdMetadata
{
  u32 tag;
  u8 flags;
  std::vector<u8> data;

  // A text item, stored with its terminating zero.
  static ChdMetadata Text(u32 tag, const std::string& text);
};

struct ChdParent
{
  std::vector<u8> data; // the parent's logical bytes
  std::array<u8, 20> sha1; // its combined SHA-1 (v3: its raw SHA-1)
};

struct ChdOptions
{
  u32 version = 5;
  std::array<u32, 4> codecs = {}; // v5 codec tags; v3/v4 use zlib when codecs[0] is set
  bool compressed_map = true;     // v5 only: false writes the raw map
  u32 hunkbytes = 19584;
  u32 unitbytes = 2448;
  bool self_hunks = true;   // hunks equal to an earlier one become self references
  bool mini_hunks = true;   // v3/v4: hunks of one repeated 8-byte value
  bool cd_ecc_bitmap = true; // CD codecs: drop sync and parity that the reader can rebuild
  bool raw_map_stores_zero_hunks = false; // v5 raw map: zero hunks get a slot instead of a 0 entry
  const ChdParent* parent = nullptr;
};

struct ChdImage
{
  std::vector<u8> file;
  std::array<u8, 20> raw_sha1;
  std::array<u8, 20> sha1; // combined
};

// A raw deflate stream (no zlib header), as CHD and PBP blocks store it.
std::vector<u8> RawDeflate(std::span<const u8> input);

ChdImage WriteChd(const ChdOptions& options, std::span<const u8> data, const std::vector<ChdMetadata>& metadata);

// CD tracks for a CHD: frames of 2448 bytes (sector then sub-code), each track padded to four frames.
struct ChdCDTrack
{
  std::string type; // "MODE2_RAW", "AUDIO", ...
  std::string subtype = "NONE";
  u32 frames;       // stored frames, pregap included when it is stored
  u32 pregap = 0;
  std::string pgtype = "MODE1";
  bool chtr = false; // write the older four-field item
};

struct ChdCDLayout
{
  std::vector<u8> data;
  std::vector<ChdMetadata> metadata;
  std::vector<u32> first_frame; // CHD frame of each track's first stored frame
};

// `frame(track_index, frame_in_track, out2448)` fills each stored frame.
template<typename FrameFunction>
ChdCDLayout BuildChdCDLayout(const std::vector<ChdCDTrack>& tracks, FrameFunction&& frame);

std::string ChdTrackText(u32 number, const ChdCDTrack& track);

template<typename FrameFunction>
ChdCDLayout BuildChdCDLayout(const std::vector<ChdCDTrack>& tracks, FrameFunction&& frame)
{
  ChdCDLayout layout;
  u32 total = 0;
  for (u32 t = 0; t < tracks.size(); t++)
  {
    layout.first_frame.push_back(total);
    const u32 padded = (tracks[t].frames + 3) / 4 * 4;
    layout.data.resize(static_cast<size_t>(total + padded) * 2448, 0);
    for (u32 f = 0; f < tracks[t].frames; f++)
      frame(t, f, &layout.data[static_cast<size_t>(total + f) * 2448]);
    total += padded;
    layout.metadata.push_back(
      ChdMetadata::Text(tracks[t].chtr ? ChdTag("CHTR") : ChdTag("CHT2"), ChdTrackText(t + 1, tracks[t])));
  }
  return layout;
}

} // namespace TestSupport
