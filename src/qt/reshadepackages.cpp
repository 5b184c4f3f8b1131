/*
 * Turns catalog text and install manifests into records, writes manifests back out, and joins both
 * kinds of record into one package list. Catalog and manifest text pass through the same line
 * splitter and key/value splitter; catalog entries are then collected section by section, while
 * manifest file paths must first pass the path rules. Nothing is remembered between calls, so
 * callers own all the lists and the results of one step are handed to the next. Merging appends at
 * the end of the list, so a caller that wants it in name order sorts after merging.
 */
#include "qt/reshadepackages.h"

#include "core/emu_folders.h"
#include "core/host.h"

#include "common/file_system.h"
#include "common/path.h"

#include <algorithm>
#include <cctype>

namespace ReShadePackages {

namespace {

bool IsSpace(char ch)
{
  // The cast is needed because std::isspace is undefined for negative values, which the bytes of
  // non-ASCII text are where char is signed.
  return std::isspace(static_cast<unsigned char>(ch)) != 0;
}

char ToLowerASCII(char ch)
{
  // A plain range test keeps the result independent of the locale and leaves the bytes of UTF-8
  // sequences untouched.
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

std::string_view Trim(std::string_view text)
{
  while (!text.empty() && IsSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

// Calls `line` for each line of the text, carriage return dropped, trimmed, empty ones skipped.
template<typename Callback>
void ForEachLine(std::string_view text, const Callback& line)
{
  while (!text.empty())
  {
    const size_t end = text.find('\n');
    std::string_view current = text.substr(0, end);
    // The last line has no line feed. Without the separate case, npos + 1 would wrap to 0, give
    // the whole text back and loop forever.
    text = (end == std::string_view::npos) ? std::string_view() : text.substr(end + 1);
    if (!current.empty() && current.back() == '\r')
      current.remove_suffix(1);
    current = Trim(current);
    if (!current.empty())
      line(current);
  }
}

// Key and value around the first "=", trimmed; false without "=" or without a key.
bool SplitKeyValue(std::string_view line, std::string_view* key, std::string_view* value)
{
  // Only the first "=" splits, so a value may hold more of them: "RepositoryUrl=a?b=c" gives
  // "RepositoryUrl" and "a?b=c". Both results are views into the line and last no longer than its
  // text.
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos || equals == 0)
    return false;
  *key = Trim(line.substr(0, equals));
  *value = Trim(line.substr(equals + 1));
  return !key->empty();
}

// Finishes a catalog section: an entry without a name or a download address is dropped, any other
// is moved into the list. After the move the entry must be refilled by emplace() or left alone.
void CloseEntry(std::vector<PackageInfo>* packages, PackageInfo* entry)
{
  if (entry->package_name.empty() || entry->download_url.empty())
    return;
  // The deny list is applied here and not while reading keys, because either list may come first
  // in a section. "EffectFiles=A.fx,B.fx" with "DenyEffectFiles=b.FX" leaves A.fx.
  std::erase_if(entry->effect_files, [entry](const std::string& name) {
    return std::any_of(entry->deny_effect_files.begin(), entry->deny_effect_files.end(),
                       [&name](const std::string& denied) { return EqualsNoCase(name, denied); });
  });
  packages->push_back(std::move(*entry));
}

// Unknown keys are ignored, and a key given twice in a section keeps its last value, lists
// included.
void SetCatalogKey(PackageInfo* entry, std::string_view key, std::string_view value)
{
  struct TextKey
  {
    const char* name;
    // A pointer to member, so that one loop serves every plain text key; a new text key needs only
    // a new row in the table.
    std::string PackageInfo::*field;
  };
  static constexpr TextKey text_keys[] = {
    {"PackageName", &PackageInfo::package_name},   {"PackageDescription", &PackageInfo::description},
    {"InstallPath", &PackageInfo::install_path},   {"TextureInstallPath", &PackageInfo::texture_install_path},
    {"DownloadUrl", &PackageInfo::download_url},   {"RepositoryUrl", &PackageInfo::repository_url},
  };
  for (const TextKey& text_key : text_keys)
  {
    if (EqualsNoCase(key, text_key.name))
    {
      entry->*text_key.field = value;
      return;
    }
  }
  if (EqualsNoCase(key, "EffectFiles"))
    entry->effect_files = SplitCatalogList(value);
  else if (EqualsNoCase(key, "DenyEffectFiles"))
    entry->deny_effect_files = SplitCatalogList(value);
}

std::string ReShadeSubFolder(const char* name)
{
  return Path::Combine(GetReShadeFolder(), name);
}

} // namespace

std::string GetCatalogURL()
{
  return Host::GetBaseStringSettingValue(CATALOG_URL_SECTION, CATALOG_URL_KEY, DEFAULT_CATALOG_URL);
}

std::string GetReShadeFolder()
{
  // Built anew on each call, so a change of the shaders folder takes effect at once. The three
  // folders below all derive from this one.
  return Path::Combine(EmuFolders::Shaders, "reshade");
}

std::string GetShadersFolder()
{
  return ReShadeSubFolder("Shaders");
}

std::string GetTexturesFolder()
{
  return ReShadeSubFolder("Textures");
}

std::string GetPackagesFolder()
{
  return ReShadeSubFolder(".packages");
}

bool EqualsNoCase(std::string_view lhs, std::string_view rhs)
{
  // The lengths must be compared first: this form of std::equal reads as many bytes from rhs as
  // lhs has and would run past a shorter rhs.
  return lhs.size() == rhs.size() &&
         std::equal(lhs.begin(), lhs.end(), rhs.begin(), [](char a, char b) { return ToLowerASCII(a) == ToLowerASCII(b); });
}

bool LessNoCase(const std::string& lhs, const std::string& rhs)
{
  return std::lexicographical_compare(lhs.begin(), lhs.end(), rhs.begin(), rhs.end(), [](char a, char b) {
    // Compared as unsigned, so non-ASCII bytes sort after ASCII on every platform, whether char is
    // signed or not.
    return static_cast<unsigned char>(ToLowerASCII(a)) < static_cast<unsigned char>(ToLowerASCII(b));
  });
}

std::string NormalizeArchivePath(std::string_view path)
{
  std::string result(path);
  // Must come before the prefix loops, which look only for "/": ".\Shaders\A.fx" first becomes
  // "./Shaders/A.fx" and then "Shaders/A.fx".
  std::replace(result.begin(), result.end(), '\\', '/');
  size_t start = 0;
  while (result.size() - start >= 2 && result.compare(start, 2, "./") == 0)
    start += 2;
  while (start < result.size() && result[start] == '/')
    start++;
  return result.substr(start);
}

bool IsSafeRelativePath(std::string_view path)
{
  // Tested on the raw path, since normalising strips leading slashes and would turn an absolute
  // "/a/b" into an acceptable "a/b".
  if (path.empty() || path.front() == '/' || path.front() == '\\')
    return false;
  const std::string normalized = NormalizeArchivePath(path);
  // A line break would split a manifest's "File=" line in two.
  if (normalized.empty() || normalized.find_first_of(":\r\n") != std::string::npos)
    return false;
  std::string_view rest = normalized;
  for (;;)
  {
    const size_t slash = rest.find('/');
    // Whole components are compared, so "a/../b" is refused while "a..b/c" passes. Without a
    // further slash, substr takes the rest of the path as the last component.
    if (rest.substr(0, slash) == "..")
      return false;
    if (slash == std::string_view::npos)
      return true;
    rest.remove_prefix(slash + 1);
  }
}

std::optional<std::string> MakeSafeRelativePath(std::string_view path)
{
  // Normalising comes before the check, so a leading slash is dropped here and not refused:
  // "/Shaders/A.fx" gives "Shaders/A.fx", although IsSafeRelativePath alone rejects it.
  const std::string normalized = NormalizeArchivePath(path);
  if (!IsSafeRelativePath(normalized))
    return std::nullopt;
  std::string result;
  std::string_view rest = normalized;
  for (;;)
  {
    const size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    // "Shaders//./A.fx" has the components "Shaders", "", "." and "A.fx"; the middle two are
    // skipped and the result is "Shaders/A.fx".
    if (!component.empty() && component != ".")
    {
      if (!result.empty())
        result.push_back('/');
      result.append(component);
    }
    if (slash == std::string_view::npos)
      break;
    rest.remove_prefix(slash + 1);
  }
  // Reached by a path such as "./.", which passes the check but has no component that names
  // anything.
  if (result.empty())
    return std::nullopt;
  return result;
}

bool IsManifestValue(std::string_view value)
{
  // An empty value passes, so a package without a repository address can still be recorded.
  return value.find('\n') == std::string_view::npos && Trim(value).size() == value.size();
}

bool IsManifestFilePath(std::string_view path)
{
  const std::optional<std::string> safe = MakeSafeRelativePath(path);
  // The last test is not covered by the first two: " Shaders/A.fx" is its own safe form, but would
  // lose its leading space when the manifest is read.
  return safe.has_value() && *safe == path && IsManifestValue(path);
}

bool IsManifestRecordable(const InstalledPackage& package)
{
  const auto values = [](const std::vector<std::string>& list) {
    return std::all_of(list.begin(), list.end(), [](const std::string& value) { return IsManifestValue(value); });
  };
  // Empty lists pass. The manifest path is not tested because FormatManifest does not write it.
  return IsManifestValue(package.package_name) && IsManifestValue(package.download_url) &&
         IsManifestValue(package.repository_url) && values(package.selected_effects) &&
         std::all_of(package.files.begin(), package.files.end(),
                     [](const std::string& file) { return IsManifestFilePath(file); });
}

// "Film Grain (v2)" gives "film-grain-v2": the space and bracket before "v2" make one dash, and
// the dash for the closing bracket is cut at the end. Different names can share a slug, as "A+B"
// and "A B" both give "a-b".
std::string MakePackageSlug(std::string_view text)
{
  std::string slug;
  bool separated = false;
  for (const char ch : text)
  {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))
    {
      slug.push_back(ToLowerASCII(ch));
      separated = false;
    }
    else if (!slug.empty() && !separated)
    {
      slug.push_back('-');
      separated = true;
    }
  }
  while (!slug.empty() && slug.back() == '-')
    slug.pop_back();
  return slug.empty() ? std::string("package") : slug;
}

std::vector<std::string> SplitCatalogList(std::string_view value)
{
  std::vector<std::string> pieces;
  for (;;)
  {
    const size_t comma = value.find(',');
    const std::string_view piece = Trim(value.substr(0, comma));
    if (!piece.empty())
      pieces.emplace_back(piece);
    if (comma == std::string_view::npos)
      return pieces;
    value.remove_prefix(comma + 1);
  }
}

std::vector<PackageInfo> ParseCatalog(std::string_view text)
{
  std::vector<PackageInfo> packages;
  std::optional<PackageInfo> entry;
  ForEachLine(text, [&](std::string_view line) {
    // Only whole lines are comments; a "#" or ";" after a value stays part of that value.
    if (line.front() == '#' || line.front() == ';')
      return;
    if (line.front() == '[' && line.size() >= 2 && line.back() == ']')
    {
      // The previous section must be closed before emplace() replaces it with an empty one.
      if (entry.has_value())
        CloseEntry(&packages, &entry.value());
      entry.emplace();
      entry->section = Trim(line.substr(1, line.size() - 2));
      return;
    }
    std::string_view key, value;
    // Keys before the first section header have no entry to go to and are skipped.
    if (entry.has_value() && SplitKeyValue(line, &key, &value))
      SetCatalogKey(&entry.value(), key, value);
  });
  // No header follows the last section, so it is closed here; without this the last package would
  // be lost.
  if (entry.has_value())
    CloseEntry(&packages, &entry.value());
  return packages;
}

void SortPackages(std::vector<PackageInfo>* packages)
{
  // std::sort is not stable, so packages whose names differ only in case may end up in either
  // order.
  std::sort(packages->begin(), packages->end(),
            [](const PackageInfo& lhs, const PackageInfo& rhs) { return LessNoCase(lhs.package_name, rhs.package_name); });
}

std::string FormatManifest(const InstalledPackage& package)
{
  std::string text;
  // Values are written without escaping, so a line feed inside one would start a new manifest
  // line. Nothing is checked here; IsManifestRecordable is the test to make beforehand.
  const auto line = [&text](std::string_view key, std::string_view value) {
    text.append(key);
    text.push_back('=');
    text.append(value);
    text.push_back('\n');
  };
  line("PackageName", package.package_name);
  line("DownloadUrl", package.download_url);
  line("RepositoryUrl", package.repository_url);
  for (const std::string& effect : package.selected_effects)
    line("SelectedEffect", effect);
  for (const std::string& file : package.files)
    line("File", file);
  return text;
}

// Effects and files are appended to what the record already holds, so it should start out empty.
// Fields read before a false result stay filled in.
bool ParseManifest(std::string_view text, InstalledPackage* package)
{
  ForEachLine(text, [package](std::string_view line) {
    std::string_view key, value;
    if (!SplitKeyValue(line, &key, &value))
      return;
    if (EqualsNoCase(key, "PackageName"))
      package->package_name = value;
    else if (EqualsNoCase(key, "DownloadUrl"))
      package->download_url = value;
    else if (EqualsNoCase(key, "RepositoryUrl"))
      package->repository_url = value;
    else if (EqualsNoCase(key, "SelectedEffect"))
      package->selected_effects.emplace_back(value);
    else if (EqualsNoCase(key, "File") && IsSafeRelativePath(value))
    {
      // "Shaders//A.fx" and "Shaders/A.fx" are one file and read as one name.
      if (std::optional<std::string> file = MakeSafeRelativePath(value); file && IsManifestValue(*file))
        package->files.push_back(std::move(*file));
    }
  });
  // A refused file path does not fail the manifest; that file is just missing from the record.
  return !package->package_name.empty() && !package->download_url.empty();
}

std::vector<InstalledPackage> LoadInstalledPackages()
{
  std::vector<InstalledPackage> installed;
  const std::string folder = GetPackagesFolder();
  if (!FileSystem::DirectoryExists(folder.c_str()))
    FileSystem::CreateDirectory(folder.c_str(), true, nullptr);

  std::vector<FileSystem::FindResult> files;
  FileSystem::FindFiles(folder.c_str(), "*.manifest",
                        FileSystem::Files | FileSystem::RelativePaths | FileSystem::Sorted, &files);
  for (const FileSystem::FindResult& file : files)
  {
    const std::string path = Path::Combine(folder, file.file_name);
    const std::optional<std::string> text = FileSystem::ReadFileToString(path.c_str(), nullptr);
    // A fresh record for each file, because ParseManifest appends to the lists.
    InstalledPackage package;
    if (!text.has_value() || !ParseManifest(text.value(), &package))
      continue;
    package.manifest_path = path;
    installed.push_back(std::move(package));
  }
  return installed;
}

int FindInstalledPackage(const std::vector<InstalledPackage>& installed, const PackageInfo& package)
{
  // The address pass runs over the whole list before any name is tried. If entry 0 matches by name
  // and entry 1 by address, the result is 1.
  for (size_t i = 0; i < installed.size(); i++)
  {
    if (EqualsNoCase(installed[i].download_url, package.download_url))
      return static_cast<int>(i);
  }
  for (size_t i = 0; i < installed.size(); i++)
  {
    if (EqualsNoCase(installed[i].package_name, package.package_name))
      return static_cast<int>(i);
  }
  return -1;
}

void MergeInstalledPackages(std::vector<PackageInfo>* packages, const std::vector<InstalledPackage>& installed)
{
  for (const InstalledPackage& manifest : installed)
  {
    const auto matches = [&manifest](const PackageInfo& package) {
      return EqualsNoCase(package.download_url, manifest.download_url);
    };
    const auto same_name = [&manifest](const PackageInfo& package) {
      return EqualsNoCase(package.package_name, manifest.package_name);
    };
    // The list grows during the loop, so manifests are also matched against entries added for
    // earlier ones: two unlisted manifests with the same name give one entry.
    if (std::any_of(packages->begin(), packages->end(), matches) ||
        std::any_of(packages->begin(), packages->end(), same_name))
      continue;

    PackageInfo extra;
    extra.package_name = manifest.package_name;
    extra.download_url = manifest.download_url;
    extra.repository_url = manifest.repository_url;
    extra.description = NOT_IN_CATALOG_DESCRIPTION;
    extra.in_catalog = false;
    // May reallocate the list, so references and pointers to its entries do not survive a merge.
    packages->push_back(std::move(extra));
  }
}

} // namespace ReShadePackages
