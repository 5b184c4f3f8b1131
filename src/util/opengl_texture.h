// OpenGL textures and samplers, and the table from texture formats to GL formats.
#pragma once

#include "util/gpu_device.h"
#include "util/gpu_texture.h"

#include "common/types.h"

#include <memory>
#include <tuple>

class OpenGLStreamBuffer;

class OpenGLTexture final : public GPUTexture
{
public:
  // Creation and uploads bind here, so the device's tracked units 0 to 7 keep their bindings.
  static constexpr u32 SCRATCH_UNIT = 8;
  // Upload rows are padded to this many bytes.
  static constexpr u32 UPLOAD_PITCH_ALIGNMENT = 64;

  ~OpenGLTexture() override;

  u32 GetGLId() const { return m_id; }
  u32 GetGLTarget() const;

  bool Update(u32 x, u32 y, u32 width, u32 height, const void* data, u32 pitch, u32 layer = 0,
              u32 level = 0) override;
  bool Map(void** map, u32* map_stride, u32 x, u32 y, u32 width, u32 height, u32 layer = 0, u32 level = 0) override;
  void Unmap() override;
  void SetDebugName(std::string_view name) override;

  // (internal format, pixel format, pixel type); an internal format of 0 is unsupported.
  static std::tuple<u32, u32, u32> GetPixelFormatMapping(Format format, bool gles);
  static u32 GetUploadPitch(Format format, u32 width);
  // Where a texture of the format is attached for copies and read-back: colour 0, depth, or depth-stencil.
  static u32 GetCopyAttachment(Format format);

  static std::unique_ptr<OpenGLTexture> Create(u32 width, u32 height, u32 layers, u32 levels, u32 samples, Type type,
                                               Format format, const void* data = nullptr, u32 data_pitch = 0);

  // Bytes held by all GL textures of the process (every level, layer and sample).
  static u64 GetTotalMemoryUsage();
  u64 GetMemoryUsage() const;

  // The device's texture upload stream; uploads that fit one of its chunks go through it.
  static void SetUploadStream(OpenGLStreamBuffer* stream);

private:
  OpenGLTexture(u32 width, u32 height, u32 layers, u32 levels, u32 samples, Type type, Format format, u32 id);

  // Sets GL_UNPACK_ALIGNMENT for a pitch that is not a multiple of 4; returns whether it changed.
  static bool SetUnpackAlignment(u32 pitch);
  void UploadRect(u32 x, u32 y, u32 width, u32 height, u32 layer, u32 level, const void* data_or_offset);

  u32 m_id = 0;
  u32 m_map_offset = 0;
  MappedRegion m_map;
};

class OpenGLSampler final : public GPUSampler
{
public:
  explicit OpenGLSampler(u32 id);
  ~OpenGLSampler() override;

  u32 GetGLId() const { return m_id; }
  void SetDebugName(std::string_view name) override;

  static std::unique_ptr<OpenGLSampler> Create(const Config& config);

private:
  u32 m_id;
};

class OpenGLDownloadTexture final : public GPUDownloadTexture
{
public:
  ~OpenGLDownloadTexture() override;

  // A persistently mapped pack buffer read after a fence when `use_pack_buffer` and buffer storage allow,
  // else CPU memory: the caller's (never freed here) or its own.
  static std::unique_ptr<OpenGLDownloadTexture> Create(u32 width, u32 height, GPUTexture::Format format, void* memory,
                                                       size_t memory_size, u32 memory_pitch, bool use_pack_buffer);

  void CopyFromTexture(u32 dst_x, u32 dst_y, GPUTexture* src, u32 src_x, u32 src_y, u32 width, u32 height,
                       u32 src_layer, u32 src_level, bool use_transfer_pitch = true) override;
  bool Map(u32 x, u32 y, u32 width, u32 height) override;
  void Unmap() override;
  void Flush() override;
  void SetDebugName(std::string_view name) override;

  bool UsesPackBuffer() const { return m_buffer_id != 0; }

private:
  OpenGLDownloadTexture(u32 width, u32 height, GPUTexture::Format format, bool imported, u32 buffer_id, u8* cpu_buffer,
                        const u8* map_ptr, u32 map_pitch);

  u32 m_buffer_id = 0;
  void* m_sync = nullptr; // GLsync
  u8* m_cpu_buffer = nullptr;
  u32 m_read_fbo = 0;
};

class OpenGLTextureBuffer final : public GPUTextureBuffer
{
public:
  ~OpenGLTextureBuffer() override;

  // 2-byte R16UI elements in a stream buffer, seen through a buffer texture, or bound as a storage
  // buffer when `use_ssbo` emulates texel buffers.
  static std::unique_ptr<OpenGLTextureBuffer> Create(Format format, u32 size_in_elements, bool use_ssbo);

  OpenGLStreamBuffer* GetBuffer() const { return m_buffer.get(); }
  u32 GetTextureId() const { return m_texture_id; }

  void* Map(u32 required_elements) override;
  void Unmap(u32 used_elements) override;
  void SetDebugName(std::string_view name) override;

private:
  OpenGLTextureBuffer(Format format, u32 size_in_elements, std::unique_ptr<OpenGLStreamBuffer> buffer,
                      u32 texture_id);

  std::unique_ptr<OpenGLStreamBuffer> m_buffer;
  u32 m_texture_id = 0;
};
