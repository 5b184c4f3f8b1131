/*
 * Finds and loads the cheats of a set from a folder, trying the set's own short name and then its
 * parent's. FindCheatFile checks each name before it becomes part of a path, and the first result
 * other than NotFound ends the search. The source record tells the caller which file answered and
 * whether it was the parent's.
 */
#include "core/mame_cheats_file.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"

#include <fmt/format.h>

namespace MAMECheats::CheatArchive {

namespace {

// A short name is used as a file and member name as given, so it must not leave the cheats folder.
bool IsValidShortName(std::string_view name)
{
  // Names such as "a/b" and ".." are refused, while "a.b" passes because a dot inside a name
  // cannot change the folder.
  return !name.empty() && name.find_first_of("/\\") == std::string_view::npos && name != "." && name != "..";
}

void FillSource(CheatSource* source, u32 kind, std::string path, std::string_view name, bool from_parent)
{
  if (!source)
    return;
  source->kind = kind;
  source->path = std::move(path);
  source->set_name = std::string(name);
  source->from_parent = from_parent;
}

// The set's loose file, then its archive member; the first answer other than "not found" wins.
s32 ReadSet(std::string_view folder, std::string_view name, bool from_parent, std::vector<PackageEntry>* out,
            CheatSource* source, Error* error)
{
  const s32 result = ReadFromDirectory(folder, name, from_parent, out, source, error);
  if (result != NotFound)
    return result;
  return ReadFrom7z(folder, name, from_parent, out, source, error);
}

} // namespace

s32 FindCheatFile(std::string_view folder, std::string_view set_name, std::string_view parent_name,
                  std::vector<PackageEntry>* out, CheatSource* source, Error* error)
{
  // Cleared before any check, so an early return leaves no stale error or source from a previous
  // call.
  if (error)
    *error = Error();
  if (source)
    *source = CheatSource();

  if (!out)
  {
    Error::SetStringView(error, "MAME cheat output list is null.");
    return Failed;
  }
  out->clear();

  if (folder.empty())
  {
    Error::SetStringView(error, "MAME cheat directory is empty.");
    return Failed;
  }
  if (!IsValidShortName(set_name))
  {
    Error::SetStringView(error, "Invalid MAME cheat shortname.");
    return Failed;
  }

  const s32 result = ReadSet(folder, set_name, false, out, source, error);
  // Only NotFound leads on to the parent: a set file that exists but fails to load returns Failed
  // instead of being hidden by the parent's cheats. A parent equal to the set is not searched
  // twice.
  if (result != NotFound || parent_name.empty() || parent_name == set_name)
    return result;

  if (!IsValidShortName(parent_name))
  {
    Error::SetStringView(error, "Invalid MAME cheat parent shortname.");
    return Failed;
  }
  return ReadSet(folder, parent_name, true, out, source, error);
}

s32 ReadFromDirectory(std::string_view folder, std::string_view name, bool from_parent, std::vector<PackageEntry>* out,
                      CheatSource* source, Error* error)
{
  std::string path = Path::Combine(folder, fmt::format("{}.xml", name));
  if (!FileSystem::FileExists(path.c_str()))
    return NotFound;
  if (!LoadCheatFile(path, out, error))
    return Failed;
  // Filled only after a successful load, so a failed one does not name a source. The path is moved
  // away here and must not be used afterwards.
  FillSource(source, CheatSource::LooseFile, std::move(path), name, from_parent);
  return Found;
}

// The archive container reader is not built yet: an existing archive is reported, never passed over.
s32 ReadFrom7z(std::string_view folder, std::string_view name, bool from_parent, std::vector<PackageEntry>* out,
               CheatSource* source, Error* error)
{
  (void)name;
  (void)from_parent;
  (void)out;
  (void)source;
  const std::string path = Path::Combine(folder, "cheat.7z");
  if (!FileSystem::FileExists(path.c_str()))
    return NotFound;
  Error::SetStringView(error, "Reading MAME cheat.7z is not built yet.");
  return Failed;
}

} // namespace MAMECheats::CheatArchive
