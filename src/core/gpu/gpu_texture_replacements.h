// User texture replacements: images named after the 128-bit hash of a CPU-to-VRAM upload, kept in
// one folder per game, and PNG dumps of uploads named the same way.
#pragma once

#include "common/types.h"

#include <optional>
#include <string>
#include <string_view>

class Image;

namespace TextureReplacements {

// XXH3-128 of an upload's pixels as the GPU received them.
struct VRAMWriteHash
{
  u64 low;
  u64 high;

  bool operator==(const VRAMWriteHash& other) const = default;
};

VRAMWriteHash HashVRAMWrite(u32 width, u32 height, const void* pixels);

// "vram-write-" followed by the high and the low half as 16 upper-case hexadecimal digits each.
std::string GetVRAMWriteTitle(const VRAMWriteHash& hash);

// Rebuilds the index for a game whose serial differs from the stored one.
void Reload(std::string_view serial);
// Rebuilds the index (and preloads) for the stored game; images no longer indexed are freed.
void FindTextures();

std::optional<std::string> GetVRAMReplacement(const VRAMWriteHash& hash);
// The decoded image, cached; null when the file cannot be read or decoded. Valid until the next
// FindTextures() or Shutdown().
const Image* LoadTexture(const std::string& path);

// The upload is large enough for the dump thresholds of the settings.
bool ShouldDumpVRAMWrite(u32 width, u32 height);
// Writes the upload as a PNG named after its hash, unless that file exists.
void DumpVRAMWrite(u32 width, u32 height, const void* pixels);

void Shutdown();

} // namespace TextureReplacements
