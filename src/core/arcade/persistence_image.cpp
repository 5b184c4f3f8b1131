#include "core/arcade/persistence_image.h"

#include "core/arcade_save_state.h"
#include "core/emu_folders.h"

#include "core/host.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace ArcadePersistence {

std::optional<std::vector<u8>> ReadSizedImage(const std::string& path, std::initializer_list<u64> sizes, u64* actual)
{
  *actual = 0;
  FILE* fp = FileSystem::OpenCFile(path.c_str(), "rb", nullptr);
  if (!fp)
    return std::nullopt;
  std::optional<std::vector<u8>> result;
  struct stat st;
  if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode))
  {
    *actual = static_cast<u64>(st.st_size);
    if (std::find(sizes.begin(), sizes.end(), *actual) != sizes.end())
    {
      std::vector<u8> data(*actual);
      if (std::fread(data.data(), 1, data.size(), fp) == data.size())
        result = std::move(data);
      else
        *actual = 0;
    }
  }
  std::fclose(fp);
  return result;
}

namespace {
bool CreateFolder(const std::string& path)
{
  return FileSystem::DirectoryExists(path.c_str()) || FileSystem::CreateDirectory(path.c_str(), false, nullptr);
}
} // namespace

bool CreateSetFolder(const std::string& set_folder)
{
  return CreateFolder(Path::Combine(EmuFolders::DataRoot, "nvram")) && CreateFolder(set_folder);
}

bool WriteSetFile(const std::string& set_folder, const std::string& path, std::span<const u8> bytes, Error* error)
{
  if (!CreateSetFolder(set_folder))
  {
    Error::SetStringFmt(error, "Failed to create the folder '{}'.", set_folder);
    return false;
  }
  return FileSystem::WriteAtomicFile(path, bytes.data(), bytes.size(), error);
}

void ReportSaveFailure(std::string_view path, const Error& error)
{
  static std::mutex s_mutex;
  static std::set<std::string, std::less<>> s_told;
  {
    const std::lock_guard lock(s_mutex);
    if (!s_told.emplace(path).second)
      return;
  }
  const std::string reason = error.IsValid() ? error.GetDescription() : std::string("the write failed");
  Host::ReportErrorAsync(
    Host::TranslateToString("ArcadePersistence", "Board Memory Not Saved"),
    fmt::format(fmt::runtime(Host::TranslateToString(
                  "ArcadePersistence", "The board's memory file '{0}' could not be written:\n{1}\n\nWhat the game "
                                       "stored there this session (its settings, high scores and bookkeeping) is not "
                                       "kept.")),
                path, reason));
}

void RecordFile(Arcade::NVRAMPersistenceState& record, const std::string& path, std::span<const u8> bytes)
{
  record.path = path;
  record.contents_hash = ArcadeSaveState::HashBytes(bytes);
  record.recorded = true;
  record.file_existed = true;
}

} // namespace ArcadePersistence
