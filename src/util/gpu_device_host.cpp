// The device services that read the system core's settings and folders through the host interface. Kept
// apart from the rest of the device so that only programs that use them need the core's symbols.
#include "util/gpu_device.h"

#include "common/file_system.h"
#include "common/path.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>

bool GPUDevice::GetRequestedExclusiveFullscreenMode(u32* width, u32* height, float* refresh_rate)
{
  const std::string mode = Host::GetRequestedFullscreenModeSetting();
  return ParseFullscreenMode(mode, width, height, refresh_rate);
}

void GPUDevice::DumpBadShader(std::string_view code, std::string_view errors)
{
  static std::atomic<u32> s_next_bad_shader_id{0};

  const u32 id = ++s_next_bad_shader_id;
  const std::string filename = Path::Combine(Host::GetGPUDumpsFolder(), fmt::format("bad_shader_{}.txt", id));
  std::FILE* fp = FileSystem::OpenCFile(filename.c_str(), "wb", nullptr);
  if (!fp)
    return;

  static constexpr std::string_view separator = "\n\n**** ERRORS ****\n";
  std::fwrite(code.data(), code.size(), 1, fp);
  std::fwrite(separator.data(), separator.size(), 1, fp);
  std::fwrite(errors.data(), errors.size(), 1, fp);
  std::fclose(fp);
}

