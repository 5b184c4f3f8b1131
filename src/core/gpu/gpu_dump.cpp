// VRAM dumps: the whole used VRAM as an image or as raw bytes, and 16-bit pixel blocks as images.
#include "core/gpu/gpu.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include "util/gpu_device.h"
#include "util/image.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <string>
#include <strings.h>

LOG_CHANNEL(GPU);

bool GPU::DumpVRAMToFile(const char* filename)
{
  const u32 height = g_gpu_layout.vram_height;
  ReadVRAM(0, 0, VRAM_WIDTH, height);

  const std::string extension(Path::GetExtension(filename));
  if (strcasecmp(extension.c_str(), "png") == 0)
    return WriteVRAMImage(filename, VRAM_WIDTH, height, VRAM_WIDTH * sizeof(u16), g_vram, true);

  if (strcasecmp(extension.c_str(), "bin") == 0)
  {
    // VRAM is little-endian u16 in host memory, which is the file's layout on this host.
    static_assert(std::endian::native == std::endian::little);
    Error error;
    if (!FileSystem::WriteAtomicFile(filename, g_vram, static_cast<size_t>(height) * VRAM_WIDTH * sizeof(u16),
                                     &error))
    {
      ERROR_LOG("Failed to write '{}': {}", Path::GetFileName(filename), error.GetDescription());
      return false;
    }
    return true;
  }

  ERROR_LOG("Unknown extension: '{}'", filename);
  return false;
}

bool GPU::WriteVRAMImage(const char* filename, u32 width, u32 height, u32 stride, const void* pixels,
                         bool remove_alpha)
{
  std::vector<u32> rgba(static_cast<size_t>(width) * height);
  const u8* row = static_cast<const u8*>(pixels);
  for (u32 y = 0; y < height; y++, row += stride)
  {
    u32* out = &rgba[static_cast<size_t>(y) * width];
    for (u32 x = 0; x < width; x++)
    {
      u16 pixel;
      std::memcpy(&pixel, row + x * sizeof(u16), sizeof(pixel));
      out[x] = VRAMPixelToRGBA8(pixel, remove_alpha);
    }
  }

  // Written beside the target and renamed over it, so a failed save leaves no partial file.
  return Image(width, height, std::move(rgba)).SaveToFileName(filename, 85);
}

void GPU::WriteTransferDump(const char* kind, u32* id, u32 width, u32 height, const u16* pixels)
{
  const std::string path = Path::Combine(Host::GetGPUDumpsFolder(), fmt::format("{}_{}.png", kind, (*id)++));
  WriteVRAMImage(path.c_str(), width, height, width * sizeof(u16), pixels, true);
}
