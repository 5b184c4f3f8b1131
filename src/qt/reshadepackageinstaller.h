// The file work of the effect-package manager, without Qt: scanning a downloaded archive, the
// compatibility preflight in a private staging folder, installing through a staging folder with an
// ownership check, and removal by manifest.
#pragma once

#include "qt/memoryzip.h"
#include "qt/reshadepackages.h"

#include "common/types.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Error;

namespace ReShadePackages {

// Inclusive limits: one member's stated size, and the total one preflight or install extracts.
inline constexpr u64 MAX_MEMBER_SIZE = 0x10000000;
inline constexpr u64 MAX_EXTRACTED_SIZE = 0x30000000;

struct ArchiveMember
{
  std::string stored_name;
  std::string path;
  u64 uncompressed_size = 0;
  // Its entry in the archive's directory, found again without a search by name.
  unz64_file_pos position = {};
};

// A downloaded archive, open for reading, with its accepted file members and its shader root.
// `data` must outlive it.
struct ScannedArchive
{
  // The reader points at `stream`: the record stays where it is.
  ScannedArchive() = default;
  ScannedArchive(const ScannedArchive&) = delete;
  ScannedArchive& operator=(const ScannedArchive&) = delete;

  MemoryZipStream stream = {};
  ZipHandle zip;
  std::vector<ArchiveMember> members;
  std::vector<std::string> paths;
  std::string shader_root;
};

// Opens and scans `data`; false with the failure text. Every name is checked before anything else.
bool ScanArchive(const std::vector<u8>& data, ScannedArchive* archive, std::string* error);

// The texts one caller reports for the three ways extracting a member can fail.
struct ExtractTexts
{
  const char* reopen;
  const char* extracting;
  const char* crc;
};
// The member's bytes, read in 64 KiB chunks; none with the matching text in `error`.
std::optional<std::vector<u8>> ExtractMember(ScannedArchive* archive, const ArchiveMember& member,
                                             const ExtractTexts& texts, std::string* error);

// The shortest path prefix ending at a component named `name` (ASCII case-insensitive).
std::optional<std::string> FindDirectoryPrefix(const std::vector<std::string>& paths, std::string_view name);
// The shortest folder holding an ".fx" file, or an image file when `textures` is set ("" for the top).
std::optional<std::string> FindShortestFileDirectory(const std::vector<std::string>& paths, bool textures);
// `path` relative to `root` (the whole path for the empty root); none when it is not below it.
std::optional<std::string> MakeRootRelativePath(std::string_view path, std::string_view root);
// The text after the last "/" or "\".
std::string GetArchiveFileName(std::string_view path);
// The normalised text after the first component named `name`; empty when none or when it is last.
std::string StripThroughComponent(std::string_view path, std::string_view name);
// Both normalised paths joined with one "/"; the normalised second when the first is empty.
std::string JoinRelativePath(std::string_view first, std::string_view second);

// Loads one staged effect the way the post-processing chain would, with `include_dir` as the extra
// include folder; false with the reason.
using EffectLoader =
  std::function<bool(const std::string& name, const std::string& path, const std::string& include_dir, Error* error)>;
// The loader of this build: a ReShade FX stage loaded only for its options (no GPU device), as the
// chain would load it.
bool LoadEffectWithPostProcessing(const std::string& name, const std::string& path, const std::string& include_dir,
                                  Error* error);

// Stages the archive's shader tree in ".compat-<slug>" and loads each offered effect. On success
// fills the entry's effect list and results; on failure leaves the entry unchanged. The staging
// folder is gone afterwards either way.
bool CheckPackageCompatibility(PackageInfo* package, const std::vector<u8>& data, const EffectLoader& loader,
                               std::string* error);

// Installs the chosen files of the archive and writes the package's manifest. `installed` is the
// list of manifests the ownership check and an update read.
bool InstallPackage(const PackageInfo& package, const std::vector<u8>& data, const std::vector<std::string>& selected,
                    const std::vector<InstalledPackage>& installed, std::string* error);

// Deletes the manifest's files and then the manifest, stopping at the first failure. Folders stay.
bool RemovePackage(const InstalledPackage& package, std::string* error);

} // namespace ReShadePackages
