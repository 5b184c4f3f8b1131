/*
 * Reads a downloaded ZIP archive from memory and either tests its effects or installs its files.
 * Both paths begin with ScanArchive, which validates the member names, records where each file
 * lies and finds the shader root; ExtractMember then unpacks single files through the archive left
 * open. CheckPackageCompatibility stages the shader tree in a temporary folder and runs a loader
 * on the effects. InstallPackage stages the chosen files, copies them into the ReShade folder and
 * writes a manifest, which later updates and RemovePackage use to know which files belong to the
 * package.
 */
#include "qt/reshadepackageinstaller.h"

#include "core/post_processing/post_processing_shader_fx.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"

#include <algorithm>
#include <cstring>

namespace ReShadePackages {

namespace {

// Holds a name of up to 4095 bytes and its closing zero; ScanArchive rejects longer ones.
constexpr size_t NAME_BUFFER_SIZE = 4096;
constexpr size_t READ_CHUNK_SIZE = 0x10000;

constexpr const char* NO_SHADER_ROOT = "No ReShade FX shader directory could be found in the package.";
constexpr const char* TEXTURE_EXTENSIONS[] = {".png", ".jpg", ".jpeg", ".dds", ".bmp", ".tga"};

// Returns false so that a caller can set the message and leave in one statement. `error` may be
// null when nobody wants the text.
bool Fail(std::string* error, std::string text)
{
  if (error)
    *error = std::move(text);
  return false;
}

// The size is compared first because the subtraction would wrap around for a text shorter than the
// suffix.
bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool ContainsNoCase(const std::vector<std::string>& list, std::string_view name)
{
  return std::any_of(list.begin(), list.end(), [name](const std::string& entry) { return EqualsNoCase(entry, name); });
}

// Matches "Bloom.fx" and "BLOOM.FX" but not the include file "Common.fxh", so the effect filters
// leave include files alone.
bool IsEffectFile(std::string_view name)
{
  return name.size() > 2 && EndsWithNoCase(name, ".fx");
}

// The folder part of a file path; empty when it has none.
std::string ParentFolder(const std::string& path)
{
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos) ? std::string() : path.substr(0, slash);
}

// A path without a folder part needs nothing created and counts as success.
bool CreateParentFolder(const std::string& path)
{
  const std::string folder = ParentFolder(path);
  return folder.empty() || FileSystem::DirectoryExists(folder.c_str()) ||
         FileSystem::CreateDirectory(folder.c_str(), true, nullptr);
}

// Deletes a leftover and creates the folder afresh.
bool ResetFolder(const std::string& path)
{
  if (FileSystem::DirectoryExists(path.c_str()))
    FileSystem::RecursiveDeleteDirectory(path.c_str());
  return FileSystem::CreateDirectory(path.c_str(), true, nullptr);
}

// Deletes the folder when the scope ends, whatever the outcome.
class FolderRemover
{
public:
  explicit FolderRemover(std::string path) : m_path(std::move(path)) {}
  ~FolderRemover() { FileSystem::RecursiveDeleteDirectory(m_path.c_str()); }
  // Not copyable: the first copy to go out of scope would delete the folder while another still
  // relied on it.
  FolderRemover(const FolderRemover&) = delete;
  FolderRemover& operator=(const FolderRemover&) = delete;

private:
  std::string m_path;
};

// minizip refuses to open an archive without members: a lone end-of-directory record with no entries.
bool IsEmptyZip(const std::vector<u8>& data)
{
  static constexpr size_t RECORD_SIZE = 22;
  if (data.size() < RECORD_SIZE)
    return false;
  // Looks at the last 22 bytes, the size of the record without a trailing comment: the signature
  // "PK", 5, 6 and, at offset 10, the 16-bit total of entries.
  const u8* record = data.data() + data.size() - RECORD_SIZE;
  return record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6 && record[10] == 0 && record[11] == 0;
}

// The prefix keeps the compatibility and install folders of one package apart. Names that share a
// slug share a folder, and ResetFolder empties it, so two runs of the same kind must not overlap
// for them.
std::string StagingFolder(const char* prefix, const PackageInfo& package)
{
  return Path::Combine(GetPackagesFolder(), std::string(prefix) + MakePackageSlug(package.package_name));
}

// File names compare as the file system does: byte for byte.
bool ContainsFile(const std::vector<std::string>& files, std::string_view file)
{
  return std::find(files.begin(), files.end(), file) != files.end();
}

// The manifest of a newly installed package. Two names can make one slug ("Fancy FX", "Fancy-FX"):
// the package that came second takes the first free numbered name and leaves the other's manifest.
std::string NewManifestPath(const PackageInfo& package)
{
  std::string base = MakePackageSlug(package.package_name);
  if (!package.section.empty())
    base += "-" + MakePackageSlug(package.section);
  const std::string folder = GetPackagesFolder();
  std::string path = Path::Combine(folder, base + ".manifest");
  // When "base.manifest" is taken, "base-2.manifest" is tried, then "base-3.manifest". The name is
  // not reserved, so the caller has to write the file before another one is chosen.
  for (u32 number = 2; FileSystem::EntryExists(path.c_str()); number++)
    path = Path::Combine(folder, base + "-" + std::to_string(number) + ".manifest");
  return path;
}

} // namespace

// Compares whole path components and returns the shortest path that ends in `name`, spelled as in
// the archive. From "pack/extra/Shaders/b.fx" and "pack/Shaders/a.fx" it picks "pack/Shaders". On
// equal length the earlier path wins.
std::optional<std::string> FindDirectoryPrefix(const std::vector<std::string>& paths, std::string_view name)
{
  std::optional<std::string> best;
  for (const std::string& path : paths)
  {
    size_t start = 0;
    for (;;)
    {
      const size_t slash = path.find('/', start);
      const size_t end = (slash == std::string::npos) ? path.size() : slash;
      if (EqualsNoCase(std::string_view(path).substr(start, end - start), name) && (!best || end < best->size()))
        best = path.substr(0, end);
      if (slash == std::string::npos)
        break;
      start = slash + 1;
    }
  }
  return best;
}

// An empty string is a real result, meaning a matching file at the top of the archive; nullopt
// means that no file matched. Length is counted in characters rather than depth, so "a/b" beats
// "effects".
std::optional<std::string> FindShortestFileDirectory(const std::vector<std::string>& paths, bool textures)
{
  std::optional<std::string> best;
  for (const std::string& path : paths)
  {
    const bool matches =
      textures ? std::any_of(std::begin(TEXTURE_EXTENSIONS), std::end(TEXTURE_EXTENSIONS),
                             [&path](const char* extension) { return EndsWithNoCase(path, extension); }) :
                 EndsWithNoCase(path, ".fx");
    if (!matches)
      continue;
    const size_t slash = path.find_last_of("/\\");
    std::string folder = (slash == std::string::npos) ? std::string() : path.substr(0, slash);
    if (!best || folder.size() < best->size())
      best = std::move(folder);
  }
  return best;
}

std::optional<std::string> MakeRootRelativePath(std::string_view path, std::string_view root)
{
  if (root.empty())
    return std::string(path);
  // Asks for a slash right after the root and at least one character behind it. With root
  // "pack/Shaders", "pack/shaders/a.fx" gives "a.fx", while "pack/Shaders2/a.fx" gives nothing.
  if (path.size() > root.size() + 1 && EqualsNoCase(path.substr(0, root.size()), root) && path[root.size()] == '/')
    return std::string(path.substr(root.size() + 1));
  return std::nullopt;
}

std::string GetArchiveFileName(std::string_view path)
{
  const size_t slash = path.find_last_of("/\\");
  return std::string((slash == std::string_view::npos) ? path : path.substr(slash + 1));
}

// Cuts after the first component equal to `name`: "reshade-shaders/Shaders/Fancy" with "Shaders"
// gives "Fancy". The result is empty both when the component comes last and when it is absent;
// InstallSubfolder has to tell these two cases apart.
std::string StripThroughComponent(std::string_view path, std::string_view name)
{
  const std::string normalized = NormalizeArchivePath(path);
  size_t start = 0;
  for (;;)
  {
    const size_t slash = normalized.find('/', start);
    const size_t end = (slash == std::string::npos) ? normalized.size() : slash;
    if (EqualsNoCase(std::string_view(normalized).substr(start, end - start), name))
      return (slash == std::string::npos) ? std::string() : normalized.substr(slash + 1);
    if (slash == std::string::npos)
      return std::string();
    start = slash + 1;
  }
}

// An empty first part yields the second alone, so optional subfolders can be passed without a
// check. "Shaders" and "Fancy/a.fx" give "Shaders/Fancy/a.fx".
std::string JoinRelativePath(std::string_view first, std::string_view second)
{
  std::string result = NormalizeArchivePath(first);
  if (result.empty())
    return NormalizeArchivePath(second);
  if (!second.empty())
  {
    if (result.back() != '/')
      result.push_back('/');
    result.append(NormalizeArchivePath(second));
  }
  return result;
}

// On success the archive stays open for ExtractMember; on failure it is closed. Names and declared
// sizes are checked for the whole archive before a caller extracts anything, so one bad entry
// rejects the package.
bool ScanArchive(const std::vector<u8>& data, ScannedArchive* archive, std::string* error)
{
  // The stream points at `data` instead of copying it, so the buffer must outlive the open
  // archive.
  archive->stream = {&data, 0};
  archive->zip = OpenMemoryZip(&archive->stream);
  archive->members.clear();
  archive->paths.clear();
  if (!archive->zip)
  {
    return Fail(error, IsEmptyZip(data) ? "The downloaded ZIP archive is empty." :
                                          "The downloaded file is not a readable ZIP archive.");
  }

  const auto fail = [archive, error](const char* text) {
    archive->zip.reset();
    return Fail(error, text);
  };

  unzFile zf = archive->zip.get();
  if (unzGoToFirstFile(zf) != UNZ_OK)
    return fail("The downloaded ZIP archive is empty.");

  for (;;)
  {
    unz_file_info64 info = {};
    char name[NAME_BUFFER_SIZE] = {};
    if (unzGetCurrentFileInfo64(zf, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
      return fail("Failed to read ZIP member information.");
    // The library ends the name with a zero only when it is shorter than the buffer.
    if (info.size_filename >= sizeof(name))
      return fail("The package contains an archive path longer than 4095 bytes.");

    // A name is what the file functions see of it: up to its first zero byte.
    const std::string_view stored(name, strnlen(name, info.size_filename));
    std::optional<std::string> path = MakeSafeRelativePath(stored);
    if (!path)
      return fail("The package contains an unsafe archive path.");

    // A name ending in a slash is a folder entry. Its path has been checked like the others, but
    // it is not listed, since folders are created when files are written.
    if (stored.back() != '/' && stored.back() != '\\')
    {
      // ExtractMember allocates this declared size in one piece, so it is bounded here.
      if (info.uncompressed_size > MAX_MEMBER_SIZE)
        return fail("The package contains an unexpectedly large file.");
      // Remembering the position lets ExtractMember jump straight to the member instead of
      // searching for its name.
      unz64_file_pos position = {};
      if (unzGetFilePos64(zf, &position) != UNZ_OK)
        return fail("Failed to read ZIP member information.");
      // The copy into `paths` must come before the next line moves the string away.
      archive->paths.push_back(*path);
      archive->members.push_back({std::string(stored), std::move(*path), info.uncompressed_size, position});
    }

    const int next = unzGoToNextFile(zf);
    if (next == UNZ_END_OF_LIST_OF_FILE)
      break;
    if (next != UNZ_OK)
      return fail("Failed while scanning the ZIP archive.");
  }

  // A folder named "Shaders" has priority; otherwise the shortest folder holding an .fx file
  // serves. The root may therefore be empty, which makes the whole archive the shader tree.
  std::optional<std::string> root = FindDirectoryPrefix(archive->paths, "Shaders");
  if (!root)
    root = FindShortestFileDirectory(archive->paths, false);
  if (!root)
    return fail(NO_SHADER_ROOT);
  archive->shader_root = std::move(*root);
  return true;
}

// Returns the complete member or nothing. A failure also closes the archive, so the caller must
// stop extracting from it.
std::optional<std::vector<u8>> ExtractMember(ScannedArchive* archive, const ArchiveMember& member,
                                             const ExtractTexts& texts, std::string* error)
{
  const auto fail = [archive, error](const char* text) {
    archive->zip.reset();
    Fail(error, text);
    return std::nullopt;
  };

  unzFile zf = archive->zip.get();
  // A copy, because the library takes the position through a non-const pointer.
  unz64_file_pos position = member.position;
  if (unzGoToFilePos64(zf, &position) != UNZ_OK || unzOpenCurrentFile(zf) != UNZ_OK)
    return fail(texts.reopen);

  std::vector<u8> bytes(static_cast<size_t>(member.uncompressed_size));
  size_t filled = 0;
  while (filled < bytes.size())
  {
    // A member of 150000 bytes is asked for in pieces of at most 65536, 65536 and 18928 bytes. A
    // read may deliver less, so the loop goes by the bytes received.
    const size_t chunk = std::min(READ_CHUNK_SIZE, bytes.size() - filled);
    const int read = unzReadCurrentFile(zf, bytes.data() + filled, static_cast<unsigned>(chunk));
    // Zero counts as a failure too: the data ended before the declared size was reached.
    if (read <= 0)
    {
      unzCloseCurrentFile(zf);
      return fail(texts.extracting);
    }
    filled += static_cast<size_t>(read);
  }
  // minizip compares the checksum on closing, once the whole member has been read, so this result
  // decides whether the bytes may be used.
  if (unzCloseCurrentFile(zf) != UNZ_OK)
    return fail(texts.crc);
  return bytes;
}

bool LoadEffectWithPostProcessing(const std::string& name, const std::string& path, const std::string& include_dir,
                                  Error* error)
{
  // A stage of its own, loaded only for its options: no GPU device is needed or touched.
  PostProcessing::ReShadeFXShader shader;
  shader.SetIncludeDirectory(include_dir);
  return shader.LoadFromFile(name, path, true, error);
}

// Returns false only when the package could not be examined. An effect that fails to load is a
// finding, stored in the results, and the function still returns true. `package` is changed at the
// very end, so a failed check leaves it as it was.
bool CheckPackageCompatibility(PackageInfo* package, const std::vector<u8>& data, const EffectLoader& loader,
                               std::string* error)
{
  ScannedArchive archive;
  if (!ScanArchive(data, &archive, error))
    return false;
  const std::string& root = archive.shader_root;

  // Each member under the root with its relative path.
  std::vector<std::pair<const ArchiveMember*, std::string>> tree;
  // `tree` points into archive.members, which must not change from here on.
  for (const ArchiveMember& member : archive.members)
  {
    if (std::optional<std::string> relative = MakeRootRelativePath(member.path, root))
      tree.emplace_back(&member, std::move(*relative));
  }

  // The catalog's list is taken as it is. Without one, the effects found under the root are used,
  // minus the denied ones; names differing only in case count once, and sorting makes the order
  // independent of the archive.
  std::vector<std::string> effects = package->effect_files;
  if (effects.empty())
  {
    for (const auto& [member, relative] : tree)
    {
      std::string name = GetArchiveFileName(relative);
      if (IsEffectFile(name) && !ContainsNoCase(package->deny_effect_files, name) && !ContainsNoCase(effects, name))
        effects.push_back(std::move(name));
    }
    std::sort(effects.begin(), effects.end(), LessNoCase);
  }

  const std::string staging = StagingFolder(".compat-", *package);
  if (!ResetFolder(staging))
  {
    // The remover does not exist yet, so whatever is left of the folder is deleted by hand.
    FileSystem::RecursiveDeleteDirectory(staging.c_str());
    return Fail(error, "Failed to create the compatibility staging directory.");
  }
  const FolderRemover remover(staging);

  static constexpr ExtractTexts texts = {"Failed to reopen a ZIP member during compatibility analysis.",
                                         "Failed while extracting a shader file for compatibility analysis.",
                                         "ZIP CRC validation failed during compatibility analysis."};
  u64 total = 0;
  // The whole tree is staged, not just the effects, because effects include other files from it.
  // The running total is checked before the member is unpacked, so the limit also holds for many
  // small files.
  for (const auto& [member, relative] : tree)
  {
    total += member->uncompressed_size;
    if (total > MAX_EXTRACTED_SIZE)
      return Fail(error, "The shader tree expands beyond Vorlax's safety limit.");
    const std::optional<std::vector<u8>> bytes = ExtractMember(&archive, *member, texts, error);
    if (!bytes)
      return false;
    const std::string destination = Path::Combine(staging, relative);
    if (!CreateParentFolder(destination))
      return Fail(error, "Failed to create a compatibility staging subdirectory.");
    if (!FileSystem::WriteBinaryFile(destination.c_str(), bytes->data(), bytes->size(), nullptr))
      return Fail(error, "Failed to write a staged shader file.");
  }
  archive.zip.reset();

  std::vector<EffectCompatibility> results;
  for (const std::string& name : effects)
  {
    EffectCompatibility result{name, CompatibilityState::Unknown, {}};
    // Effects are matched by file name alone, whatever their subfolder. If two folders hold the
    // same name, the first in archive order is tested.
    const auto found = std::find_if(tree.begin(), tree.end(), [&name](const auto& entry) {
      const std::string file = GetArchiveFileName(entry.second);
      return IsEffectFile(file) && EqualsNoCase(file, name);
    });
    if (found == tree.end())
    {
      result.message = "The effect listed by the catalog was not found in the downloaded package.";
    }
    else
    {
      Error load_error;
      // The staging folder doubles as the include directory, so includes resolve against the
      // package's own shader root.
      if (loader(name, Path::Combine(staging, found->second), staging, &load_error))
      {
        result.state = CompatibilityState::Compatible;
        result.message = "Passes Vorlax's ReShadeFX parser and runtime-feature preflight.";
      }
      else
      {
        result.state = CompatibilityState::Unsupported;
        result.message = load_error.GetDescription().empty() ? "Vorlax's ReShadeFX loader rejected this effect." :
                                                               load_error.GetDescription();
      }
    }
    results.push_back(std::move(result));
  }

  package->effect_files = std::move(effects);
  package->compatibility = std::move(results);
  package->compatibility_checked = true;
  return true;
}

namespace {

// `member` points into the scanned archive, which must outlive the item. `destination` is relative
// to the ReShade folder and is also the name recorded in the manifest.
struct InstallItem
{
  const ArchiveMember* member;
  std::string destination;
};

// The install subfolder below "Shaders" or "Textures" for a catalog install path.
std::string InstallSubfolder(const PackageInfo& package, const std::string& install_path, const char* folder)
{
  std::string subfolder = StripThroughComponent(install_path, folder);
  // An empty subfolder is kept when the path names the folder itself: "reshade-shaders/Shaders"
  // installs directly into "Shaders". A path such as "Fancy", which does not mention it, gets the
  // package's slug instead, so the files still have a folder of their own.
  if (!install_path.empty() && subfolder.empty() && NormalizeArchivePath(install_path).find(folder) == std::string::npos)
    subfolder = MakePackageSlug(package.package_name);
  return subfolder;
}

} // namespace

// Runs in phases: choose the files, check the manifest record, stage everything, copy it into
// place, delete files the new version dropped, write the manifest. The ReShade folder stays
// unchanged until the copying starts, so a bad archive or a name conflict ends the installation
// before that.
bool InstallPackage(const PackageInfo& package, const std::vector<u8>& data, const std::vector<std::string>& selected,
                    const std::vector<InstalledPackage>& installed, std::string* error)
{
  ScannedArchive archive;
  if (!ScanArchive(data, &archive, error))
    return false;

  std::optional<std::string> texture_root = FindDirectoryPrefix(archive.paths, "Textures");
  if (!texture_root)
    texture_root = FindShortestFileDirectory(archive.paths, true);

  const std::string shader_subfolder = InstallSubfolder(package, package.install_path, "Shaders");
  const std::string texture_subfolder = InstallSubfolder(package, package.texture_install_path, "Textures");

  std::vector<InstallItem> items;
  u64 total = 0;
  for (const ArchiveMember& member : archive.members)
  {
    std::string destination;
    // The shader root is tried first, so a member below both roots goes under "Shaders", an image
    // included.
    if (std::optional<std::string> relative = MakeRootRelativePath(member.path, archive.shader_root))
    {
      const std::string name = GetArchiveFileName(*relative);
      // With A.fx and B.fx in the catalog and only A.fx selected, B.fx is skipped. An effect the
      // catalog does not list is still installed unless it is denied, and so is an include file.
      if (IsEffectFile(name) && (ContainsNoCase(package.deny_effect_files, name) ||
                                 (ContainsNoCase(package.effect_files, name) && !ContainsNoCase(selected, name))))
      {
        continue;
      }
      destination = JoinRelativePath("Shaders", JoinRelativePath(shader_subfolder, *relative));
    }
    else if (std::optional<std::string> texture =
               texture_root ? MakeRootRelativePath(member.path, *texture_root) : std::nullopt)
    {
      destination = JoinRelativePath("Textures", JoinRelativePath(texture_subfolder, *texture));
    }
    else
    {
      continue;
    }

    // The manifest must give back the very name written, or a removal would delete another file.
    if (!IsManifestFilePath(destination))
      return Fail(error, "The package produced an unsafe installation path.");
    total += member.uncompressed_size;
    if (total > MAX_EXTRACTED_SIZE)
      return Fail(error, "The package expands beyond Vorlax's safety limit.");
    items.push_back({&member, std::move(destination)});
  }
  if (items.empty())
    return Fail(error, "No installable files remained after package filtering.");

  // The record is built and tested before any file is written, since files without a manifest
  // could not be traced back to the package.
  InstalledPackage record;
  record.package_name = package.package_name;
  record.download_url = package.download_url;
  record.repository_url = package.repository_url;
  record.selected_effects = selected;
  for (const InstallItem& item : items)
    record.files.push_back(item.destination);
  if (!IsManifestRecordable(record))
    return Fail(error, "The package's name, addresses or effect names cannot be recorded in its manifest.");

  const int manifest_index = FindInstalledPackage(installed, package);
  // Points to the earlier installation of this package, or is null for a first one. It decides
  // which existing files may be replaced and where the manifest goes.
  const InstalledPackage* manifest = (manifest_index >= 0) ? &installed[static_cast<size_t>(manifest_index)] : nullptr;

  const std::string reshade = GetReShadeFolder();
  const std::string staging = StagingFolder(".staging-", package);
  if (!ResetFolder(staging))
  {
    FileSystem::RecursiveDeleteDirectory(staging.c_str());
    return Fail(error, "Failed to create the package staging directory.");
  }
  const FolderRemover remover(staging);

  static constexpr ExtractTexts texts = {"Failed to reopen a ZIP member during extraction.",
                                         "Failed while extracting a ZIP member.",
                                         "ZIP CRC validation failed during extraction."};
  // Ownership and checksums of all items are settled in this loop, before the next one touches the
  // ReShade folder. An existing file passes only if the earlier manifest lists that exact name.
  for (const InstallItem& item : items)
  {
    const std::string final_path = Path::Combine(reshade, item.destination);
    // Any entry there counts, a link whose target is missing included.
    if (FileSystem::EntryExists(final_path.c_str()) && !(manifest && ContainsFile(manifest->files, item.destination)))
      return Fail(error, "Installation would overwrite a shader or texture not owned by this package: " + item.destination);

    const std::optional<std::vector<u8>> bytes = ExtractMember(&archive, *item.member, texts, error);
    if (!bytes)
      return false;
    const std::string staged = Path::Combine(staging, item.destination);
    if (!CreateParentFolder(staged))
      return Fail(error, "Failed to create a staging subdirectory.");
    if (!FileSystem::WriteBinaryFile(staged.c_str(), bytes->data(), bytes->size(), nullptr))
      return Fail(error, "Failed to write a staged package file.");
  }
  // Everything needed is staged by now, so the archive can be closed.
  archive.zip.reset();

  for (const InstallItem& item : items)
  {
    const std::string final_path = Path::Combine(reshade, item.destination);
    if (!CreateParentFolder(final_path))
      return Fail(error, "Failed to create the final package directory.");
    if (!FileSystem::CopyFilePath(Path::Combine(staging, item.destination).c_str(), final_path.c_str(), true))
      return Fail(error, "Failed to copy a package file into the shader directory.");
  }

  // Removes what the earlier version had and this one lacks, after the new files are in place.
  // With a.fx and b.fx before and a.fx and c.fx now, b.fx goes. Entries with an unsafe path are
  // passed over, so nothing outside the ReShade folder is deleted.
  if (manifest)
  {
    for (const std::string& old_file : manifest->files)
    {
      if (ContainsFile(record.files, old_file) || !IsSafeRelativePath(old_file))
        continue;
      const std::string old_path = Path::Combine(reshade, old_file);
      if (FileSystem::FileExists(old_path.c_str()))
        FileSystem::DeleteFile(old_path.c_str(), nullptr);
    }
  }

  // An update rewrites its own manifest, even one with a numbered name; asking for a new name
  // would leave two manifests for one package.
  const std::string manifest_path = manifest ? manifest->manifest_path : NewManifestPath(package);
  if (!FileSystem::WriteStringToFile(manifest_path.c_str(), FormatManifest(record), nullptr))
    return Fail(error, "The package files were installed, but Vorlax could not write the package manifest.");
  return true;
}

bool RemovePackage(const InstalledPackage& package, std::string* error)
{
  // Nothing is deleted when any entry is unsafe: the message says the package was not removed.
  if (!std::all_of(package.files.begin(), package.files.end(),
                   [](const std::string& file) { return IsSafeRelativePath(file); }))
  {
    return Fail(error, "The package manifest contains an unsafe path and was not removed.");
  }
  // Files that are already gone are skipped, so a removal that stopped halfway can be run again.
  const std::string reshade = GetReShadeFolder();
  for (const std::string& file : package.files)
  {
    const std::string path = Path::Combine(reshade, file);
    if (FileSystem::FileExists(path.c_str()) && !FileSystem::DeleteFile(path.c_str(), nullptr))
      return Fail(error, "Failed to remove package file: " + file);
  }
  // The manifest goes last: if deleting a file fails, the list is still there for another attempt.
  if (FileSystem::FileExists(package.manifest_path.c_str()) &&
      !FileSystem::DeleteFile(package.manifest_path.c_str(), nullptr))
  {
    return Fail(error, "Failed to remove the package manifest.");
  }
  return true;
}

} // namespace ReShadePackages
