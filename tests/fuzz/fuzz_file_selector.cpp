// The fullscreen file selector's paths: the input is split at NUL bytes into a directory (relative
// ones are found in a folder of awkward names the target makes, the working folder) and the file
// filters. The selector opens there (an opening directory that does not exist is the working
// folder), and is then pointed at the directory text as it stands. Each listing must keep to its
// directory: no trailing separator but at the root, each entry named below it, and a parent entry
// that is shorter, so that climbing always ends at the top level; the selector climbs there through
// its parent entries. The folders above the working folder are climbed through once, when the process
// starts: each input opened there would list them again, and those listings dwarf the folder's own.
#include "util/imgui_fullscreen.h"

#include "common/file_system.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <unistd.h>

namespace {

// Names a user's folders hold: cases, dots, spaces, wildcard and bracket characters, UTF-8.
constexpr const char* FILES[] = {"game.zip", "GAME.ZIP", "disc.chd", ".hidden.zip", "a*b?.zip", "[x].cue",
                                 "space name.zip", "\xc3\xbcn\xc3\xaf.bin", "no_extension", "folder/inner.zip",
                                 "folder.zip/deep/x.chd"};

// The deepest folder the climbs start from, in separators; the folder of names is a few deep.
constexpr std::ptrdiff_t MOST_SEPARATORS = 32;

bool CheckListing()
{
  const std::string& directory = ImGuiFullscreen::GetFileSelectorDirectory();
  const std::vector<ImGuiFullscreen::FileSelectorItem>& items = ImGuiFullscreen::GetFileSelectorItems();
  if (directory.empty())
    return !items.empty();
  if (items.empty() || (directory.size() > 1 && directory.back() == '/'))
    return false;
  const std::string& parent = items.front().full_path;
  if (items.front().is_file || parent.size() >= directory.size())
    return false;
  const std::string prefix = directory == "/" ? directory : directory + "/";
  for (size_t i = 1; i < items.size(); i++)
  {
    const std::string& path = items[i].full_path;
    if (!path.starts_with(prefix) || path.size() == prefix.size() || path.find('/', prefix.size()) != std::string::npos)
      return false;
  }
  return true;
}

// The folders above the working folder, whose climb to the top level was checked at the start.
std::unordered_set<std::string> s_climbed;

// Climbs through the parent entries to the top level, checking each listing; a climb that reaches a
// folder already climbed from stops there.
void Climb(size_t most_steps)
{
  for (size_t steps = 0; !ImGuiFullscreen::GetFileSelectorDirectory().empty(); steps++)
  {
    if (!CheckListing() || steps > most_steps)
      std::abort();
    if (s_climbed.contains(ImGuiFullscreen::GetFileSelectorDirectory()))
      return;
    ImGuiFullscreen::PopulateFileSelectorItems(ImGuiFullscreen::GetFileSelectorItems().front().full_path);
  }
  if (!CheckListing())
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  const char* tmp = std::getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorlax_fuzz_file_selector";
  for (const char* name : FILES)
  {
    const std::string path = root + "/" + name;
    FileSystem::CreateDirectory(std::string(path.substr(0, path.rfind('/'))).c_str(), true, nullptr);
    FileSystem::WriteStringToFile(path.c_str(), "", nullptr);
  }
  if (chdir(root.c_str()) != 0)
    std::abort();

  // The whole climb from the working folder, once; the folders above it are kept, all but the root:
  // an input that reaches the root still takes its step to the top level.
  const std::string working = FileSystem::GetWorkingDirectory();
  ImGuiFullscreen::OpenFileSelector("fuzz", false, [](const std::string&) {}, {}, working);
  Climb(working.size() + 1);
  for (std::string directory = working; !directory.empty();)
  {
    ImGuiFullscreen::PopulateFileSelectorItems(directory);
    directory = ImGuiFullscreen::GetFileSelectorItems().front().full_path;
    if (!directory.empty() && directory != "/")
      s_climbed.insert(directory);
  }
  ImGuiFullscreen::CloseFileSelector();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (size_t start = 0; start <= input.size();)
  {
    const size_t end = std::min(input.find('\0', start), input.size());
    parts.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::string directory = std::move(parts.front());
  parts.erase(parts.begin());
  // Each separator is a step of the climbs, which lists a folder again; a text with more climbs
  // through nothing a shorter one does not, at a cost that grows with the square of its length.
  if (std::count(directory.begin(), directory.end(), '/') > MOST_SEPARATORS)
    return 0;

  // Each step up is shorter, so a climb is bounded by the directory's length.
  ImGuiFullscreen::OpenFileSelector("fuzz", false, [](const std::string&) {}, std::move(parts), directory);
  Climb(ImGuiFullscreen::GetFileSelectorDirectory().size() + 1);
  ImGuiFullscreen::PopulateFileSelectorItems(directory);
  Climb(directory.size() + 1);
  ImGuiFullscreen::CloseFileSelector();
  return 0;
}
