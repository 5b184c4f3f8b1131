// ReShade effect packages: the records of the public package catalog and of the install manifests,
// their text formats, the folders they live in and the rules every archive or manifest path must
// pass before it names a file. No Qt here: the package manager's dialog builds on these.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ReShadePackages {

// Where the catalog is fetched from (base layer).
inline constexpr const char* CATALOG_URL_SECTION = "ShaderPackages";
inline constexpr const char* CATALOG_URL_KEY = "CatalogURL";
inline constexpr const char* DEFAULT_CATALOG_URL =
  "https://raw.githubusercontent.com/crosire/reshade-shaders/list/EffectPackages.ini";

// The description of an installed package that the current catalog no longer lists.
inline constexpr const char* NOT_IN_CATALOG_DESCRIPTION =
  "This installed package is no longer present in the current official catalog.";

enum class CompatibilityState
{
  Compatible,
  Unsupported,
  Unknown,
};

struct EffectCompatibility
{
  std::string effect;
  CompatibilityState state = CompatibilityState::Unknown;
  std::string message;
};

// One entry of the package list: a catalog section, or an installed package the catalog lacks.
struct PackageInfo
{
  std::string section;
  std::string package_name;
  std::string description;
  std::string install_path;
  std::string texture_install_path;
  std::string download_url;
  std::string repository_url;
  std::vector<std::string> effect_files;
  std::vector<std::string> deny_effect_files;
  std::vector<EffectCompatibility> compatibility;
  bool compatibility_checked = false;
  bool in_catalog = true;
};

// One parsed manifest. Every entry of `files` is a manifest file path (below), relative to the ReShade folder.
struct InstalledPackage
{
  std::string manifest_path;
  std::string package_name;
  std::string download_url;
  std::string repository_url;
  std::vector<std::string> files;
  std::vector<std::string> selected_effects;
};

// The catalog's address from the base settings.
std::string GetCatalogURL();

// "reshade" under the shaders folder: the root every manifest path is relative to.
std::string GetReShadeFolder();
// "reshade/Shaders", "reshade/Textures" and "reshade/.packages" (manifests and staging folders).
std::string GetShadersFolder();
std::string GetTexturesFolder();
std::string GetPackagesFolder();

// ASCII letters compared without case, other bytes as they are; lengths must match.
bool EqualsNoCase(std::string_view lhs, std::string_view rhs);
// Ascending order of the same comparison.
bool LessNoCase(const std::string& lhs, const std::string& rhs);

// "\" becomes "/", leading "./" pairs and then leading "/" are dropped.
std::string NormalizeArchivePath(std::string_view path);
// Relative, no drive colon, no line break, no ".." component, not empty once normalised.
bool IsSafeRelativePath(std::string_view path);
// The normalised path without empty and "." components; none when it is unsafe or nothing is left.
std::optional<std::string> MakeSafeRelativePath(std::string_view path);
// A value a manifest line gives back byte for byte: no line feed, no white space at either end.
bool IsManifestValue(std::string_view value);
// A file path a manifest records: a manifest value that is its own safe form, so that one file has
// one name and every comparison of names is one of files.
bool IsManifestFilePath(std::string_view path);
// Every value of the record reads back from its manifest text unchanged.
bool IsManifestRecordable(const InstalledPackage& package);
// Lower-case ASCII letters and digits, each other run of bytes one "-" between them; "package" when empty.
std::string MakePackageSlug(std::string_view text);

// A catalog list value: cut at ",", pieces trimmed, empty pieces dropped.
std::vector<std::string> SplitCatalogList(std::string_view value);
// The entries of an "EffectPackages.ini" text that have a name and a download address, in text order.
std::vector<PackageInfo> ParseCatalog(std::string_view text);
// By package name, ASCII case-insensitive ascending.
void SortPackages(std::vector<PackageInfo>* packages);

// The manifest text of an installed package: name, download and repository address, the selected
// effects, then the files. It reads back as the record when IsManifestRecordable holds.
std::string FormatManifest(const InstalledPackage& package);
// Fills `package` (manifest_path untouched) from a manifest text; false when it lacks a name or an address.
// A safe file is kept in its safe form, and dropped when that is not a manifest value.
bool ParseManifest(std::string_view text, InstalledPackage* package);
// Every valid "*.manifest" of the packages folder (created when missing), sorted by file name.
std::vector<InstalledPackage> LoadInstalledPackages();
// The manifest with the package's download address, else with its name; -1 when none.
int FindInstalledPackage(const std::vector<InstalledPackage>& installed, const PackageInfo& package);
// Appends an entry for each manifest that no package matches by address or name.
void MergeInstalledPackages(std::vector<PackageInfo>* packages, const std::vector<InstalledPackage>& installed);

} // namespace ReShadePackages
