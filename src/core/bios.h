// Console BIOS images: loading, identification against the known images, choosing the
// best image of the BIOS folder for a region, and the fast-boot patch; the Konami boards'
// BIOS images from ROM archives.
#pragma once

#include "core/core_types.h"

#include "common/small_string.h"
#include "common/types.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Error;

namespace ArcadeDatabase {
struct GameEntry;
}

namespace BIOS {

inline constexpr u32 BIOS_SIZE = 0x80000;
// Dumps of the second-generation consoles' ROM hold the first-generation BIOS at their start.
inline constexpr u32 BIOS_SIZE_PS2 = 0x3E66F0;
inline constexpr u32 BIOS_SIZE_PS3 = 0x400000;

// MD5 of the whole file as read.
using Hash = std::array<u8, 16>;

enum class FastBootPatch : u8
{
  None = 0,
  Type1 = 1, // fixed offset
  Type2 = 2, // found by pattern, with a fallback offset
};

struct ImageInfo
{
  const char* description;
  ConsoleRegion region; // Auto: suits every region
  Hash hash;
  FastBootPatch fastboot_patch;
  u8 priority; // smaller is preferred
};

struct Image
{
  const ImageInfo* info = nullptr; // null for an unknown image
  Hash hash = {};
  std::vector<u8> data; // exactly BIOS_SIZE bytes
};

// True for the sizes a BIOS file may have.
bool IsValidBIOSFileSize(u64 size);

// The known-image row for an image's bytes and digest, or null.
const ImageInfo* GetInfoForHash(std::span<const u8> image, const Hash& hash);
// The rows digests are known for, in search order (without the OpenBIOS row).
std::span<const ImageInfo> GetKnownImages();
const ImageInfo& GetOpenBIOSInfo();

// The folder search's rule: whether an image identified as `next` replaces the candidate
// `candidate` (null rows are unknown images) when searching for `region`.
bool IsPreferredImage(const ImageInfo* candidate, const ImageInfo* next, ConsoleRegion region);

std::optional<Image> LoadImageFromFile(const char* path, Error* error);

// The image configured for the region, else the best image of the BIOS folder.
std::optional<Image> GetBIOSImage(ConsoleRegion region, Error* error);

// Every loadable image of a folder: relative file name and known row (or null).
std::vector<std::pair<std::string, const ImageInfo*>> FindBIOSImagesInDirectory(const char* directory);

// Makes the call that would start the shell only switch the display on. False leaves the image alone.
bool PatchBIOSFastBoot(u8* image, u32 image_size, FastBootPatch type);

TinyString HashToString(const Hash& hash);

// The Konami boards read their BIOS with the arcade ROM reader: these two are defined in the arcade
// library (core/arcade/konami/konami_bios.cpp), so only programs that link it may call them.
// Member "999a01.7e" of "konamigv.zip", else "konamigv.7z", in the folder.
std::optional<Image> LoadKonamiGVBIOS(std::string_view folder, Error* error);
// The ROM of role "bios" of the game or its parents, found from the archive anchor.
std::optional<Image> LoadKonamiGQBIOS(std::string_view anchor_path, const ArcadeDatabase::GameEntry& game,
                                      Error* error);

} // namespace BIOS
