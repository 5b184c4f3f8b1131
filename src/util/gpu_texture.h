// Textures, texel buffers and read-back textures of the host graphics device, and the
// conversions of read-back pixel data.
#pragma once

#include "common/types.h"

#include <algorithm>
#include <string_view>
#include <vector>

class GPUTexture
{
public:
  enum class Type : u8
  {
    Unknown,
    RenderTarget,
    DepthStencil,
    Texture,
    DynamicTexture, // CPU-writable, updated through Map
    RWTexture,      // render target that can also be bound as a read-write image
  };

  enum class Format : u8
  {
    Unknown,
    RGBA8,
    BGRA8,
    RGB565,
    RGB5551,
    R8,
    D16,
    D24S8,
    D32F,
    D32FS8S,
    R16,
    R16I,
    R16U,
    R16F,
    R32I,
    R32U,
    R32F,
    RG8,
    RG16,
    RG16F,
    RG32F,
    RGBA16,
    RGBA16F,
    RGBA32F,
    RGB10A2,
    MaxCount
  };

  enum class State : u8
  {
    Dirty,       // contents defined, nothing pending
    Cleared,     // a clear with the stored clear value is pending
    Invalidated, // contents undefined, a discard is pending
  };

  virtual ~GPUTexture();

  virtual bool Update(u32 x, u32 y, u32 width, u32 height, const void* data, u32 pitch, u32 layer = 0,
                      u32 level = 0) = 0;
  virtual bool Map(void** map, u32* map_stride, u32 x, u32 y, u32 width, u32 height, u32 layer = 0,
                   u32 level = 0) = 0;
  virtual void Unmap() = 0;
  virtual void MakeReadyForSampling() {}
  virtual void SetDebugName(std::string_view name) = 0;

  static u32 GetPixelSize(Format format);
  static const char* GetFormatName(Format format);
  static bool IsDepthFormat(Format format);

  // Checks a texture description against the current device's limits; logs and returns false when it
  // cannot be created.
  static bool ValidateConfig(u32 width, u32 height, u32 layers, u32 levels, u32 samples, Type type);

  // Turns read-back pixels of `format` into RGBA8 (red in the lowest byte); the data and pitch may be replaced.
  static bool ConvertTextureDataToRGBA8(u32 width, u32 height, std::vector<u32>& texture_data, u32& texture_data_stride,
                                        Format format);
  static void FlipTextureDataRGBA8(u32 width, u32 height, u8* texture_data, u32 texture_data_stride);

  u32 GetWidth() const { return m_width; }
  u32 GetHeight() const { return m_height; }
  u32 GetLayers() const { return m_layers; }
  u32 GetLevels() const { return m_levels; }
  u32 GetSamples() const { return m_samples; }
  Type GetType() const { return m_type; }
  Format GetFormat() const { return m_format; }
  State GetState() const { return m_state; }
  void SetState(State state) { m_state = state; }
  u32 GetClearColor() const { return m_clear_value; }
  float GetClearDepth() const;
  void SetClearColor(u32 color) { m_clear_value = color; }
  void SetClearDepth(float depth);
  u32 GetMipWidth(u32 level) const { return std::max<u32>(m_width >> level, 1u); }
  u32 GetMipHeight(u32 level) const { return std::max<u32>(m_height >> level, 1u); }
  bool IsRenderTarget() const { return m_type == Type::RenderTarget; }
  bool IsMultisampled() const { return m_samples > 1; }

protected:
  // The rectangle a Map() handed out, kept for its Unmap().
  struct MappedRegion
  {
    u16 x = 0;
    u16 y = 0;
    u16 width = 0;
    u16 height = 0;
    u8 layer = 0;
    u8 level = 0;

    void Set(u32 x_, u32 y_, u32 width_, u32 height_, u32 layer_, u32 level_)
    {
      x = static_cast<u16>(x_);
      y = static_cast<u16>(y_);
      width = static_cast<u16>(width_);
      height = static_cast<u16>(height_);
      layer = static_cast<u8>(layer_);
      level = static_cast<u8>(level_);
    }
  };

  GPUTexture(u16 width, u16 height, u8 layers, u8 levels, u8 samples, Type type, Format format);

  u16 m_width = 0;
  u16 m_height = 0;
  u8 m_layers = 0;
  u8 m_levels = 0;
  u8 m_samples = 0;
  Type m_type = Type::Unknown;
  Format m_format = Format::Unknown;
  State m_state = State::Dirty;
  u32 m_clear_value = 0;
};

// A texel buffer written by the CPU and read by shaders.
class GPUTextureBuffer
{
public:
  enum class Format : u8
  {
    R16UI,
  };

  virtual ~GPUTextureBuffer();

  Format GetFormat() const { return m_format; }
  u32 GetSizeInElements() const { return m_size_in_elements; }
  u32 GetCurrentPosition() const { return m_current_position; }

  virtual void* Map(u32 required_elements) = 0;
  virtual void Unmap(u32 used_elements) = 0;
  virtual void SetDebugName(std::string_view name) = 0;

protected:
  GPUTextureBuffer(Format format, u32 size_in_elements);

  Format m_format;
  u32 m_size_in_elements;
  u32 m_current_position = 0;
};

// Read-back of texture data into CPU memory: the object's own, or memory the caller hands over.
class GPUDownloadTexture
{
public:
  virtual ~GPUDownloadTexture();

  u32 GetWidth() const { return m_width; }
  u32 GetHeight() const { return m_height; }
  GPUTexture::Format GetFormat() const { return m_format; }
  const u8* GetMapPointer() const { return m_map_pointer; }
  u32 GetMapPitch() const { return m_current_pitch; }
  bool IsImported() const { return m_is_imported; }
  bool NeedsFlush() const { return m_needs_flush; }

  virtual void CopyFromTexture(u32 dst_x, u32 dst_y, GPUTexture* src, u32 src_x, u32 src_y, u32 width, u32 height,
                               u32 src_layer, u32 src_level, bool use_transfer_pitch = true) = 0;
  virtual bool Map(u32 x, u32 y, u32 width, u32 height) = 0;
  virtual void Unmap() = 0;
  virtual void Flush() = 0;
  virtual void SetDebugName(std::string_view name) = 0;

protected:
  GPUDownloadTexture(u32 width, u32 height, GPUTexture::Format format, bool is_imported);

  u32 m_width;
  u32 m_height;
  GPUTexture::Format m_format;
  const u8* m_map_pointer = nullptr;
  u32 m_current_pitch = 0;
  bool m_is_imported;
  bool m_needs_flush = false;
};
