// How the ZN content loaders copy one ROM of a manifest into its region image.
#pragma once

#include "core/arcade_database.h"

#include "common/types.h"

#include <span>
#include <vector>

class Error;

namespace SonyZN {

// No segments, no word swap, interleave 1, group size 1, skip 0.
bool IsSimpleROMLayout(const ArcadeDatabase::ROMEntry& rom);

bool LoadSimpleROMRegion(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region,
                         Error* error);
// Simple or byte-interleaved layouts, each with its maker's messages.
bool LoadAtlusROMRegion(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region,
                        Error* error);
bool LoadEightingRaizingROMRegion(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data,
                                  std::vector<u8>& region, Error* error);
bool LoadTaitoBankedROM(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region,
                        Error* error);
// Word-swapped layouts, whole or segmented.
bool LoadQSoundROMRegion(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region,
                         Error* error);
// One word-swapped copy step.
bool LoadQSoundSegmentedROM(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region,
                            Error* error, u32 source_offset, u32 length, u32 offset, u32 group_size, u32 skip,
                            bool reverse);
// Replaces the region's contents with `size` copies of `value`.
void FillRegion(std::vector<u8>& region, u32 size, u8 value);

} // namespace SonyZN
