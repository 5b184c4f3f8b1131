/*
 * Resolves a relative path below a folder one component at a time, so that names written without
 * regard to case find their entries in listings that keep it. FindIgnoringCase gets the listings
 * through a hook; ListFolder fits that hook and takes them from FileSystem.
 */
#include "util/fx/fx_file_lookup.h"

#include "common/file_system.h"

#include <algorithm>
#include <strings.h>

namespace FX {

namespace {

std::string Join(const std::string& folder, const std::string& name)
{
  if (folder.empty())
    return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

std::vector<std::string> ListFolder(const std::string& folder)
{
  std::vector<FileSystem::FindResult> entries;
  // An empty folder is listed as ".", in step with Join, which puts no slash after an empty
  // folder.
  FileSystem::FindFiles(folder.empty() ? "." : folder.c_str(), "*",
                        FileSystem::FindFlags::Files | FileSystem::FindFlags::Folders |
                          FileSystem::FindFlags::HiddenFiles | FileSystem::FindFlags::RelativePaths,
                        &entries);
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (FileSystem::FindResult& entry : entries)
    names.push_back(std::move(entry.file_name));
  return names;
}

std::optional<std::string> FindIgnoringCase(const std::string& folder, const std::string& name,
                                            const ListFolderHook& list)
{
  std::string path = folder;
  size_t start = 0;
  while (start <= name.size())
  {
    const size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string component = name.substr(start, end - start);
    // After the last component `end` is name.size(), so `start` becomes one more and the loop
    // ends.
    start = end + 1;
    // Empty components, from doubled or trailing separators, are dropped; "." and ".." join the
    // path without a look-up, since a listing need not hold them.
    if (component.empty() || component == "." || component == "..")
    {
      if (!component.empty())
        path = Join(path, component);
      continue;
    }

    const std::vector<std::string> entries = list(path);
    if (std::find(entries.begin(), entries.end(), component) == entries.end())
    {
      const std::string* match = nullptr;
      for (const std::string& entry : entries)
      {
        if (strcasecmp(entry.c_str(), component.c_str()) != 0)
          continue;
        if (match)
          return std::nullopt;
        match = &entry;
      }
      if (!match)
        return std::nullopt;
      path = Join(path, *match);
    }
    else
    {
      path = Join(path, component);
    }
  }
  return path;
}

} // namespace FX
