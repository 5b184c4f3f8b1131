// RGBA8 images (red in the lowest byte, alpha in the highest, rows top to bottom) and their PNG, JPEG
// and WebP files. Every function is reentrant.
#pragma once

#include "common/types.h"

#include <cstdio>
#include <optional>
#include <vector>

class Image
{
public:
  // Decoders refuse images with a side above this.
  static constexpr u32 MAX_DIMENSION = 16384;

  Image();
  Image(u32 width, u32 height, std::vector<u32> pixels);
  ~Image();

  bool IsValid() const { return (m_width > 0 && m_height > 0); }
  u32 GetWidth() const { return m_width; }
  u32 GetHeight() const { return m_height; }
  const std::vector<u32>& GetPixels() const { return m_pixels; }
  u32 GetPixel(u32 x, u32 y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }

  void SetPixels(u32 width, u32 height, std::vector<u32> pixels);

  // The file name only picks the codec, by its extension.
  bool LoadFromFile(const char* filename, std::FILE* fp);
  bool LoadFromBuffer(const char* filename, const void* buffer, size_t buffer_size);
  bool SaveToFile(const char* filename, std::FILE* fp, u8 quality = 85) const;
  std::optional<std::vector<u8>> SaveToBuffer(const char* filename, u8 quality = 85) const;

  // Writes beside the target and replaces it only once the whole image is written.
  bool SaveToFileName(const char* path, u8 quality = 85) const;

private:
  u32 m_width = 0;
  u32 m_height = 0;
  std::vector<u32> m_pixels;
};
