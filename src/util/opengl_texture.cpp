/*
 * Implements GL textures, samplers, readback targets and shader-readable buffers of 16-bit
 * elements. Texels go in through one shared upload stream bound as a pixel unpack buffer, or
 * straight from client memory when the stream is absent or its chunks are too small. Readbacks
 * land in a persistently mapped pack buffer guarded by a fence, or in plain memory. Creation and
 * uploads bind on a scratch texture unit and put the unpack state back to GL's defaults. The
 * device is told before a bound object is deleted, so that it can drop its bindings.
 */
#include "util/opengl_texture.h"
#include "util/opengl_device.h"
#include "util/opengl_stream_buffer.h"
#include "util/shadergen.h"

#include "common/assert.h"
#include "common/log.h"

#include <epoxy/gl.h>

#include <array>
#include <cstring>

LOG_CHANNEL(OpenGLDevice);

namespace {

// Borrowed and shared by all textures. It is never deleted here, so its owner has to keep it alive
// while uploads can happen, or set it to null first.
OpenGLStreamBuffer* s_upload_stream = nullptr;
// Raised by Create and lowered by the destructor, both through GetMemoryUsage, so the two amounts
// cancel out.
u64 s_total_memory_usage = 0;

struct FormatMapping
{
  GLenum internal_format;
  GLenum format;
  GLenum type;
};

// Indexed by the Format value, so rows must follow the enum's order. A format added at the end
// without a row would be filled with zeros, and Create would refuse it.
constexpr std::array<FormatMapping, static_cast<size_t>(GPUTexture::Format::MaxCount)> s_mapping = {{
  {0, 0, 0},                                                      // Unknown
  {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},                          // RGBA8
  {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},                          // BGRA8
  {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},                   // RGB565
  {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},           // RGB5551
  {GL_R8, GL_RED, GL_UNSIGNED_BYTE},                              // R8
  {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},  // D16
  {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},  // D24S8
  {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT},          // D32F
  {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV}, // D32FS8S
  {GL_R16, GL_RED, GL_UNSIGNED_SHORT},                            // R16
  {GL_R16I, GL_RED_INTEGER, GL_SHORT},                            // R16I
  {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT},                  // R16U
  {GL_R16F, GL_RED, GL_HALF_FLOAT},                               // R16F
  {GL_R32I, GL_RED_INTEGER, GL_INT},                              // R32I
  {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT},                    // R32U
  {GL_R32F, GL_RED, GL_FLOAT},                                    // R32F
  {GL_RG8, GL_RG, GL_UNSIGNED_BYTE},                              // RG8
  {GL_RG16, GL_RG, GL_UNSIGNED_SHORT},                            // RG16
  {GL_RG16F, GL_RG, GL_HALF_FLOAT},                               // RG16F
  {GL_RG32F, GL_RG, GL_FLOAT},                                    // RG32F
  {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT},                        // RGBA16
  {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},                           // RGBA16F
  {GL_RGBA32F, GL_RGBA, GL_FLOAT},                                // RGBA32F
  {GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV},         // RGB10A2
}};

// ES has no 16-bit normalised formats and takes no GL_BGRA uploads of packed 16/32-bit pixels.
FormatMapping GLESMapping(GPUTexture::Format format)
{
  switch (format)
  {
    // The pixel type changes together with the storage, so on ES the bytes uploaded for these
    // formats are read as half floats.
    case GPUTexture::Format::R16:
      return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case GPUTexture::Format::RG16:
      return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case GPUTexture::Format::RGBA16:
      return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case GPUTexture::Format::RGB5551:
    case GPUTexture::Format::RGB10A2:
      // A zero internal format marks the format as unsupported; Create tests for it before it
      // touches GL.
      return {0, 0, 0};
    default:
      return s_mapping[static_cast<size_t>(format)];
  }
}

FormatMapping Mapping(GPUTexture::Format format)
{
  return g_gl_caps.is_gles ? GLESMapping(format) : s_mapping[static_cast<size_t>(format)];
}

// Creation and uploads bind on the scratch unit; the device's mirror learns that it is active.
void ActivateScratchUnit()
{
  // Working on a unit of its own leaves the textures bound for drawing alone. The device must hear
  // of the switch, or its idea of the active unit would be out of date.
  glActiveTexture(GL_TEXTURE0 + OpenGLTexture::SCRATCH_UNIT);
  if (OpenGLDevice* dev = OpenGLDevice::GetInstance())
    dev->NoteActiveTextureUnit(OpenGLTexture::SCRATCH_UNIT);
}

void CommitClear(OpenGLTexture* tex)
{
  // Called ahead of texel uploads and readbacks, so that a clear still held back by the device
  // keeps its place in the order instead of landing on newer texels.
  if (OpenGLDevice* dev = OpenGLDevice::GetInstance())
    dev->CommitPendingClear(tex);
}

GLenum TargetFor(u32 layers, u32 samples)
{
  return (samples > 1) ? GL_TEXTURE_2D_MULTISAMPLE : ((layers > 1) ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D);
}

} // namespace

std::tuple<u32, u32, u32> OpenGLTexture::GetPixelFormatMapping(Format format, bool gles)
{
  const FormatMapping fm = gles ? GLESMapping(format) : s_mapping[static_cast<size_t>(format)];
  return {fm.internal_format, fm.format, fm.type};
}

u32 OpenGLTexture::GetUploadPitch(Format format, u32 width)
{
  // The mask only works when UPLOAD_PITCH_ALIGNMENT is a power of two. If it were 64, ten RGBA8
  // pixels of 40 bytes would take a 64-byte row.
  return ((width * GetPixelSize(format)) + (UPLOAD_PITCH_ALIGNMENT - 1)) & ~(UPLOAD_PITCH_ALIGNMENT - 1);
}

u32 OpenGLTexture::GetCopyAttachment(Format format)
{
  // Formats with stencil need the combined attachment point, those with depth alone the depth
  // point; anything else is read as colour.
  switch (format)
  {
    case Format::D16:
    case Format::D32F:
      return GL_DEPTH_ATTACHMENT;
    case Format::D24S8:
    case Format::D32FS8S:
      return GL_DEPTH_STENCIL_ATTACHMENT;
    default:
      return GL_COLOR_ATTACHMENT0;
  }
}

void OpenGLTexture::SetUploadStream(OpenGLStreamBuffer* stream)
{
  s_upload_stream = stream;
}

OpenGLTexture::OpenGLTexture(u32 width, u32 height, u32 layers, u32 levels, u32 samples, Type type, Format format,
                             u32 id)
  : GPUTexture(static_cast<u16>(width), static_cast<u16>(height), static_cast<u8>(layers), static_cast<u8>(levels),
               static_cast<u8>(samples), type, format),
    m_id(id)
{
}

OpenGLTexture::~OpenGLTexture()
{
  if (m_id == 0)
    return;
  // Has to come before the delete: GL may give the freed name to a new texture, which a leftover
  // binding record would then mistake for this one.
  if (OpenGLDevice* dev = OpenGLDevice::GetInstance())
    dev->UnbindTexture(this);
  glDeleteTextures(1, &m_id);
  s_total_memory_usage -= GetMemoryUsage();
}

u64 OpenGLTexture::GetTotalMemoryUsage()
{
  return s_total_memory_usage;
}

u64 OpenGLTexture::GetMemoryUsage() const
{
  // Sums the nominal texel bytes of the mip chain, not what the driver really allocates. A 256x256
  // RGBA8 texture with two levels counts 262144 + 65536 = 327680 bytes. The cast keeps the product
  // in 64 bits.
  u64 size = 0;
  for (u32 level = 0; level < m_levels; level++)
    size += static_cast<u64>(GetMipWidth(level)) * GetMipHeight(level) * m_layers * m_samples * GetPixelSize(m_format);
  return size;
}

u32 OpenGLTexture::GetGLTarget() const
{
  return TargetFor(m_layers, m_samples);
}

bool OpenGLTexture::SetUnpackAlignment(u32 pitch)
{
  // GL pads each row to the unpack alignment, 4 by default. A 10-byte pitch would be read as 12
  // and skew the image, so it gets alignment 2, and an odd pitch gets 1. True tells the caller to
  // restore 4 afterwards.
  if ((pitch % 4) == 0)
    return false;
  glPixelStorei(GL_UNPACK_ALIGNMENT, (pitch & 1) ? 1 : 2);
  return true;
}

std::unique_ptr<OpenGLTexture> OpenGLTexture::Create(u32 width, u32 height, u32 layers, u32 levels, u32 samples,
                                                     Type type, Format format, const void* data, u32 data_pitch)
{
  if (!ValidateConfig(width, height, layers, levels, samples, type))
    return nullptr;

  if (layers > 1 && data)
  {
    ERROR_LOG("Loading texture array data not currently supported");
    return nullptr;
  }

  const FormatMapping fm = Mapping(format);
  if (fm.internal_format == 0)
  {
    ERROR_LOG("Format {} is not supported", GetFormatName(format));
    return nullptr;
  }

  const GLenum target = TargetFor(layers, samples);
  const u32 pixel_size = GetPixelSize(format);

  ActivateScratchUnit();
  // Drops an older error, so the single check at the end covers just the calls made here.
  glGetError();

  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(target, id);

  if (samples > 1)
  {
    // Multisampled textures cannot be filled by a pixel upload, so initial data is a caller error.
    Assert(!data);
    if (g_gl_caps.has_texture_storage_multisample)
      glTexStorage2DMultisample(target, samples, fm.internal_format, width, height, GL_FALSE);
    else
      glTexImage2DMultisample(target, samples, fm.internal_format, width, height, GL_FALSE);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
  }
  else
  {
    const bool use_storage = g_gl_caps.has_texture_storage;
    // Immutable storage allocates all levels at once, and the loop below then only fills them.
    // Without it, the loop allocates each level itself, even when there is no data.
    if (use_storage)
    {
      if (layers > 1)
        glTexStorage3D(target, levels, fm.internal_format, width, height, layers);
      else
        glTexStorage2D(target, levels, fm.internal_format, width, height);
    }

    bool alignment_changed = false;
    if (data)
    {
      GPUDevice::GetStatistics().num_uploads++;
      GPUDevice::GetStatistics().buffer_streamed += height * data_pitch;
      // The row length is counted in pixels, so the byte pitch is divided by the pixel size. It
      // applies to level 0 alone, the only level that may have padded rows.
      glPixelStorei(GL_UNPACK_ROW_LENGTH, data_pitch / pixel_size);
      alignment_changed = SetUnpackAlignment(data_pitch);
    }

    // Later levels follow the previous one tightly packed: each is advanced past by its own pitch x height.
    const u8* level_data = static_cast<const u8*>(data);
    u32 level_pitch = data_pitch;
    for (u32 i = 0; i < levels; i++)
    {
      const u32 level_width = std::max<u32>(width >> i, 1u);
      const u32 level_height = std::max<u32>(height >> i, 1u);
      if (use_storage)
      {
        if (level_data)
          glTexSubImage2D(target, i, 0, 0, level_width, level_height, fm.format, fm.type, level_data);
      }
      else if (layers > 1)
      {
        glTexImage3D(target, i, fm.internal_format, level_width, level_height, layers, 0, fm.format, fm.type, nullptr);
      }
      else
      {
        glTexImage2D(target, i, fm.internal_format, level_width, level_height, 0, fm.format, fm.type, level_data);
      }

      if (level_data)
      {
        // An 8x8 RGBA8 image with a 64-byte pitch uses 512 bytes for level 0. Level 1 starts at
        // 512 with a pitch of 16 and takes 64 bytes, so level 2 starts at 576.
        level_data += level_pitch * level_height;
        level_pitch = std::max<u32>(level_width >> 1, 1u) * pixel_size;
        if (i + 1 < levels)
        {
          glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
          // Small levels can need a finer alignment than level 0: one-byte pixels, 8 wide, reach a
          // pitch of 2 at level 2 and 1 at level 3. The flag gathers changes from any level, so
          // the default is restored once at the end.
          alignment_changed |= SetUnpackAlignment(level_pitch);
        }
      }
    }

    if (!use_storage)
    {
      // Mutable textures default to a far higher maximum level; without this limit, a chain that
      // stops early would count as incomplete for mipmapped sampling.
      glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
      glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
    }

    if (data)
    {
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      if (alignment_changed)
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
  }

  // By now the unpack state is back to its defaults, so a failure only has the texture name to
  // clean up.
  if (const GLenum error = glGetError(); error != GL_NO_ERROR)
  {
    ERROR_LOG("Failed to create texture: 0x{:X}", error);
    glDeleteTextures(1, &id);
    return nullptr;
  }

  std::unique_ptr<OpenGLTexture> tex(new OpenGLTexture(width, height, layers, levels, samples, type, format, id));
  s_total_memory_usage += tex->GetMemoryUsage();
  return tex;
}

void OpenGLTexture::UploadRect(u32 x, u32 y, u32 width, u32 height, u32 layer, u32 level, const void* data_or_offset)
{
  // Expects the texture to be bound on the active unit. The last argument is a byte offset while
  // an unpack buffer is bound, and a client memory address otherwise.
  const FormatMapping fm = Mapping(m_format);
  const GLenum target = GetGLTarget();
  if (m_layers > 1)
    glTexSubImage3D(target, level, x, y, layer, width, height, 1, fm.format, fm.type, data_or_offset);
  else
    glTexSubImage2D(target, level, x, y, width, height, fm.format, fm.type, data_or_offset);
}

bool OpenGLTexture::Update(u32 x, u32 y, u32 width, u32 height, const void* data, u32 pitch, u32 layer, u32 level)
{
  const u32 pixel_size = GetPixelSize(m_format);
  const u32 upload_pitch = GetUploadPitch(m_format, width);
  const u32 size = upload_pitch * height;
  // The clear is committed before binding, since the device may change GL state while doing it.
  CommitClear(this);
  GPUDevice::GetStatistics().num_uploads++;
  GPUDevice::GetStatistics().buffer_streamed += size;

  const GLenum target = GetGLTarget();
  ActivateScratchUnit();
  glBindTexture(target, m_id);

  // The limit is the stream's chunk size, which for the fenced store is a sixteenth of the whole,
  // so one large upload cannot take over the ring. Bigger ones go directly from the caller's
  // memory.
  if (s_upload_stream && s_upload_stream->GetChunkSize() >= size)
  {
    const auto map = s_upload_stream->Map(UPLOAD_PITCH_ALIGNMENT, size);
    const u32 row_bytes = width * pixel_size;
    u8* dst = static_cast<u8*>(map.pointer);
    const u8* src = static_cast<const u8*>(data);
    // One copy is right only if the rows have no padding. With padding, copying `size` bytes could
    // read past the end of the caller's last row, so rows are then copied one by one.
    if (pitch == upload_pitch && pitch == row_bytes)
    {
      std::memcpy(dst, src, size);
    }
    else
    {
      for (u32 row = 0; row < height; row++, src += pitch, dst += upload_pitch)
        std::memcpy(dst, src, row_bytes);
    }
    // Must precede the upload: with the glBufferData strategy, this is the moment the texels reach
    // the GL buffer.
    const u32 offset = s_upload_stream->Unmap(size);

    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s_upload_stream->GetGLBufferId());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, upload_pitch / pixel_size);
    UploadRect(x, y, width, height, layer, level, reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // While an unpack buffer stays bound, later uploads from client memory would have their
    // pointers taken as offsets.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
  else
  {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / pixel_size);
    const bool alignment_changed = SetUnpackAlignment(pitch);
    UploadRect(x, y, width, height, layer, level, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (alignment_changed)
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }

  glBindTexture(target, 0);
  return true;
}

bool OpenGLTexture::Map(void** map, u32* map_stride, u32 x, u32 y, u32 width, u32 height, u32 layer, u32 level)
{
  // The rectangle is tested against the size of the chosen level, not of the whole texture.
  if ((x + width) > GetMipWidth(level) || (y + height) > GetMipHeight(level) || layer >= m_layers ||
      level >= m_levels)
  {
    return false;
  }

  const u32 upload_pitch = GetUploadPitch(m_format, width);
  const u32 size = upload_pitch * height;
  // The limit here is the full stream rather than a chunk, so larger rectangles than in Update are
  // accepted, possibly at the cost of waiting on fences. On false nothing is mapped, and Unmap
  // must not be called.
  if (!s_upload_stream || size > s_upload_stream->GetSize())
    return false;

  // The region is not reserved until Unmap commits it. No other texture may use the shared stream
  // in between, or both would write to the same bytes.
  const auto res = s_upload_stream->Map(UPLOAD_PITCH_ALIGNMENT, size);
  *map = res.pointer;
  *map_stride = upload_pitch;
  m_map_offset = res.buffer_offset;
  m_map.Set(x, y, width, height, layer, level);
  return true;
}

void OpenGLTexture::Unmap()
{
  const u32 pixel_size = GetPixelSize(m_format);
  // Works out the same pitch and size as Map from the saved rectangle, so the committed bytes
  // match the region handed out.
  const u32 upload_pitch = GetUploadPitch(m_format, m_map.width);
  const u32 size = upload_pitch * m_map.height;
  CommitClear(this);
  GPUDevice::GetStatistics().num_uploads++;
  GPUDevice::GetStatistics().buffer_streamed += size;

  // Commits before the upload reads the buffer. The offset saved by Map is still the right one,
  // since both stream strategies commit where they mapped.
  s_upload_stream->Unmap(size);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s_upload_stream->GetGLBufferId());
  ActivateScratchUnit();
  const GLenum target = GetGLTarget();
  glBindTexture(target, m_id);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, upload_pitch / pixel_size);
  UploadRect(m_map.x, m_map.y, m_map.width, m_map.height, m_map.layer, m_map.level,
             reinterpret_cast<const void*>(static_cast<uintptr_t>(m_map_offset)));
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(target, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void OpenGLTexture::SetDebugName(std::string_view name)
{
  static_cast<void>(name);
}

OpenGLSampler::OpenGLSampler(u32 id) : m_id(id)
{
}

OpenGLSampler::~OpenGLSampler()
{
  // The device lets go of the id first, because GL may reuse it for another sampler.
  if (OpenGLDevice* dev = OpenGLDevice::GetInstance())
    dev->UnbindSamplerId(m_id);
  glDeleteSamplers(1, &m_id);
}

void OpenGLSampler::SetDebugName(std::string_view name)
{
  static_cast<void>(name);
}

std::unique_ptr<OpenGLSampler> OpenGLSampler::Create(const Config& config)
{
  glGetError();
  GLuint id = 0;
  glGenSamplers(1, &id);
  if (const GLenum error = glGetError(); error != GL_NO_ERROR)
  {
    ERROR_LOG("Failed to create sampler: {:X}", error);
    return nullptr;
  }

  // Indexed by the address mode's value, so the order has to match that enum.
  static constexpr std::array<GLenum, 4> wrap = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT};
  // [min linear][mip linear]
  static constexpr GLenum mip_filters[2][2] = {{GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
                                               {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}};
  const bool min_linear = (config.min_filter() == Filter::Linear);
  const bool mip_linear = (config.mip_filter() == Filter::Linear);

  glSamplerParameteri(id, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap[static_cast<u8>(config.address_u())]));
  glSamplerParameteri(id, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap[static_cast<u8>(config.address_v())]));
  glSamplerParameteri(id, GL_TEXTURE_WRAP_R, static_cast<GLint>(wrap[static_cast<u8>(config.address_w())]));
  // With both LOD limits at 0 just the base level can be sampled, so a filter without mipmaps is
  // chosen. Otherwise the table decides: linear min with nearest mip gives
  // GL_LINEAR_MIPMAP_NEAREST.
  const GLenum min_filter = (config.min_lod() == 0 && config.max_lod() == 0) ? (min_linear ? GL_LINEAR : GL_NEAREST) :
                                                                               mip_filters[min_linear][mip_linear];
  glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min_filter));
  glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER,
                      (config.mag_filter() == Filter::Linear) ? GL_LINEAR : GL_NEAREST);
  glSamplerParameterf(id, GL_TEXTURE_MIN_LOD, static_cast<float>(config.min_lod()));
  glSamplerParameterf(id, GL_TEXTURE_MAX_LOD, static_cast<float>(config.max_lod()));
  glSamplerParameterfv(id, GL_TEXTURE_BORDER_COLOR, config.GetBorderFloatColor().data());
  // GL's default is 1, so the parameter is only touched when anisotropic filtering is really
  // wanted.
  if (config.anisotropy() > 1)
    glSamplerParameterf(id, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(config.anisotropy()));

  return std::make_unique<OpenGLSampler>(id);
}

OpenGLDownloadTexture::OpenGLDownloadTexture(u32 width, u32 height, GPUTexture::Format format, bool imported,
                                             u32 buffer_id, u8* cpu_buffer, const u8* map_ptr, u32 map_pitch)
  : GPUDownloadTexture(width, height, format, imported), m_buffer_id(buffer_id), m_cpu_buffer(cpu_buffer)
{
  // The pointer stays the same for the object's lifetime, whether it leads to a mapped GL buffer,
  // to memory allocated by Create, or to the caller's memory.
  m_map_pointer = map_ptr;
  m_current_pitch = map_pitch;
}

OpenGLDownloadTexture::~OpenGLDownloadTexture()
{
  if (m_read_fbo != 0)
    glDeleteFramebuffers(1, &m_read_fbo);

  // A buffer id means that the memory belongs to GL and is unmapped, not freed. Without one, the
  // memory is freed unless it was imported, in which case it remains the caller's.
  if (m_buffer_id != 0)
  {
    if (m_sync)
      glDeleteSync(static_cast<GLsync>(m_sync));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, m_buffer_id);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &m_buffer_id);
  }
  else if (!m_is_imported)
  {
    std::free(m_cpu_buffer);
  }
}

std::unique_ptr<OpenGLDownloadTexture> OpenGLDownloadTexture::Create(u32 width, u32 height, GPUTexture::Format format,
                                                                     void* memory, size_t memory_size,
                                                                     u32 memory_pitch, bool use_pack_buffer)
{
  // Imported memory keeps the caller's pitch and size; otherwise the rows are padded as for
  // uploads.
  const u32 pitch = memory ? memory_pitch : OpenGLTexture::GetUploadPitch(format, width);
  const u32 size = memory ? static_cast<u32>(memory_size) : (height * pitch);

  // Imported memory never takes this path, since the copy has to end up at the caller's address.
  if (!memory && use_pack_buffer && g_gl_caps.has_buffer_storage)
  {
    GLuint buffer_id = OpenGLStreamBuffer::CreateStorageBuffer(
      GL_PIXEL_PACK_BUFFER, size, GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT);
    u8* mapped = static_cast<u8*>(glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, size, GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (!mapped)
    {
      ERROR_LOG("Failed to map persistent download buffer");
      glDeleteBuffers(1, &buffer_id);
      return nullptr;
    }

    return std::unique_ptr<OpenGLDownloadTexture>(
      new OpenGLDownloadTexture(width, height, format, false, buffer_id, nullptr, mapped, pitch));
  }

  u8* cpu_buffer = static_cast<u8*>(memory);
  if (!cpu_buffer)
  {
    // The size is rounded up to a multiple of 16, as aligned_alloc requires: 100 bytes become 112.
    cpu_buffer = static_cast<u8*>(std::aligned_alloc(16, (size + 15u) & ~15u));
    if (!cpu_buffer)
      return nullptr;
  }

  return std::unique_ptr<OpenGLDownloadTexture>(
    new OpenGLDownloadTexture(width, height, format, memory != nullptr, 0, cpu_buffer, cpu_buffer, pitch));
}

void OpenGLDownloadTexture::CopyFromTexture(u32 dst_x, u32 dst_y, GPUTexture* src, u32 src_x, u32 src_y, u32 width,
                                            u32 height, u32 src_layer, u32 src_level, bool use_transfer_pitch)
{
  OpenGLTexture* const src_tex = static_cast<OpenGLTexture*>(src);
  CommitClear(src_tex);
  const u32 pixel_size = GPUTexture::GetPixelSize(m_format);
  // The pitch can change with each copy, so readers must use the current one. With the transfer
  // pitch, rows are only as long as the copied width needs; imported memory keeps its fixed pitch.
  if (!m_is_imported)
    m_current_pitch = OpenGLTexture::GetUploadPitch(m_format, use_transfer_pitch ? width : m_width);
  const u32 pitch = m_current_pitch;

  GPUDevice::GetStatistics().num_downloads++;
  // Picks the largest of 1, 2 and 4 that divides the pitch, so GL adds no padding of its own: 6
  // gives 2 and 8 gives 4.
  glPixelStorei(GL_PACK_ALIGNMENT, (pitch & 1) ? 1 : ((pitch & 2) ? 2 : 4));
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>((pitch + pixel_size - 1) / pixel_size));

  // With a pitch of 256 and 4-byte pixels, destination (2, 3) starts at 3 * 256 + 2 * 4 = 776.
  const size_t offset = static_cast<size_t>(dst_y) * pitch + static_cast<size_t>(dst_x) * pixel_size;
  void* dst;
  if (m_buffer_id != 0)
  {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, m_buffer_id);
    // With a pack buffer bound, GL takes the pointer argument as an offset into that buffer.
    dst = reinterpret_cast<void*>(offset);
  }
  else
  {
    dst = m_cpu_buffer + offset;
  }

  // Format and type come from this object, not from the source, so the source texture needs a
  // matching format.
  const auto [internal_format, format, type] = OpenGLTexture::GetPixelFormatMapping(m_format, g_gl_caps.is_gles);
  if (g_gl_caps.has_get_texture_sub_image)
  {
    glGetTextureSubImage(src_tex->GetGLId(), src_level, src_x, src_y, src_layer, width, height, 1, format, type,
                         static_cast<GLsizei>(height * pitch), dst);
  }
  else
  {
    // Made on first use and kept for later copies; the destructor deletes it.
    if (m_read_fbo == 0)
      glGenFramebuffers(1, &m_read_fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_read_fbo);
    // Depth formats are read from a depth attachment; a colour attachment would leave the framebuffer incomplete.
    const GLenum attachment = OpenGLTexture::GetCopyAttachment(m_format);
    if (src_tex->GetLayers() > 1)
      glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, attachment, src_tex->GetGLId(), src_level, src_layer);
    else
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, GL_TEXTURE_2D, src_tex->GetGLId(), src_level);
    glReadPixels(src_x, src_y, width, height, format, type, dst);
    // Detaching keeps the cached framebuffer from holding on to a texture that may be deleted
    // later.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }

  if (m_buffer_id != 0)
  {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // The newer fence stands in for the older one: GL finishes commands in order, so passing it
    // means the earlier copies are done as well.
    if (m_sync)
      glDeleteSync(static_cast<GLsync>(m_sync));
    m_sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    m_needs_flush = true;
  }
  else
  {
    // A read into client memory is complete when the call returns, so there is nothing to wait
    // for.
    m_needs_flush = false;
  }

  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

bool OpenGLDownloadTexture::Map(u32 x, u32 y, u32 width, u32 height)
{
  static_cast<void>(x);
  static_cast<void>(y);
  static_cast<void>(width);
  static_cast<void>(height);
  // The memory is reachable from construction on, so there is nothing to map. This does not wait
  // for a copy; that is the job of Flush.
  return true;
}

void OpenGLDownloadTexture::Unmap()
{
}

void OpenGLDownloadTexture::Flush()
{
  // Makes repeated calls cheap: after one wait there is no fence left until the next copy into the
  // pack buffer.
  if (!m_needs_flush || !m_sync)
    return;
  m_needs_flush = false;
  // The flush bit submits the fence if it is still queued, since waiting on one that was never
  // sent could block forever.
  glClientWaitSync(static_cast<GLsync>(m_sync), GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
  glDeleteSync(static_cast<GLsync>(m_sync));
  m_sync = nullptr;
}

void OpenGLDownloadTexture::SetDebugName(std::string_view name)
{
  // Only the pack buffer is a GL object that can carry a label; plain memory has none. The length
  // is passed along because a string_view need not end in a null.
  if (name.empty() || m_buffer_id == 0 || !g_gl_caps.has_object_label)
    return;
  glObjectLabel(GL_BUFFER, m_buffer_id, static_cast<GLsizei>(name.length()), name.data());
}

OpenGLTextureBuffer::OpenGLTextureBuffer(Format format, u32 size_in_elements,
                                         std::unique_ptr<OpenGLStreamBuffer> buffer, u32 texture_id)
  : GPUTextureBuffer(format, size_in_elements), m_buffer(std::move(buffer)), m_texture_id(texture_id)
{
}

OpenGLTextureBuffer::~OpenGLTextureBuffer()
{
  OpenGLDevice* const dev = OpenGLDevice::GetInstance();
  // A zero texture id marks the storage buffer variant, which has no texture to release. The
  // device lets go of the buffer here, before the member's own destructor deletes it.
  if (m_texture_id != 0)
  {
    if (dev)
      dev->UnbindTextureId(m_texture_id);
    glDeleteTextures(1, &m_texture_id);
  }
  else if (dev)
  {
    dev->UnbindStorageBuffer(m_buffer->GetGLBufferId());
  }
}

std::unique_ptr<OpenGLTextureBuffer> OpenGLTextureBuffer::Create(Format format, u32 size_in_elements, bool use_ssbo)
{
  const u32 buffer_size = sizeof(u16) * size_in_elements;
  if (use_ssbo)
  {
    // Only storage buffers are held to this limit. A size of 1000 elements is compared as 2000
    // bytes.
    GLint64 max_size = 0;
    glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &max_size);
    if (static_cast<GLint64>(buffer_size) > max_size)
    {
      ERROR_LOG("Buffer size of {} not supported, max is {}", buffer_size, max_size);
      return nullptr;
    }
  }

  const GLenum target = use_ssbo ? GL_SHADER_STORAGE_BUFFER : GL_TEXTURE_BUFFER;
  auto buffer = OpenGLStreamBuffer::Create(target, buffer_size);
  if (!buffer)
    return nullptr;
  buffer->Unbind();

  GLuint texture_id = 0;
  if (!use_ssbo)
  {
    glGetError();
    glGenTextures(1, &texture_id);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
    {
      ERROR_LOG("Failed to create texture for buffer: 0x{:X}", error);
      return nullptr;
    }
    ActivateScratchUnit();
    glBindTexture(GL_TEXTURE_BUFFER, texture_id);
    // The texture refers to the buffer object rather than to a copy of its data, so later commits
    // show up without attaching it again.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R16UI, buffer->GetGLBufferId());
  }

  return std::unique_ptr<OpenGLTextureBuffer>(
    new OpenGLTextureBuffer(format, size_in_elements, std::move(buffer), texture_id));
}

void* OpenGLTextureBuffer::Map(u32 required_elements)
{
  const auto res = m_buffer->Map(sizeof(u16), sizeof(u16) * required_elements);
  // Counted in elements, not bytes: a region at byte 300 starts at element 150.
  m_current_position = res.index_aligned;
  return res.pointer;
}

void OpenGLTextureBuffer::Unmap(u32 used_elements)
{
  // Turns the element count back into bytes. Only this much is committed, so fewer elements may be
  // used than were asked for in Map.
  const u32 size = sizeof(u16) * used_elements;
  GPUDevice::GetStatistics().num_uploads++;
  GPUDevice::GetStatistics().buffer_streamed += size;
  m_buffer->Unmap(size);
}

void OpenGLTextureBuffer::SetDebugName(std::string_view name)
{
  static_cast<void>(name);
}
