#include "core/arcade/persistence_image.h"

#include "common/file_system.h"

#include <algorithm>
#include <cstdio>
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

} // namespace ArcadePersistence
