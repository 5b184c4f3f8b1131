/*
 * Stands in for a graphics backend without touching a GPU: textures, buffers and shaders are plain
 * memory, and draws change no pixels. What a test can inspect is the trail left behind, namely a
 * text log of many of the device calls, counters, the last uniform data and a record inside each
 * pipeline. The options given to the constructor choose the reported limits and which steps fail,
 * so error paths can be reached on demand. Shader text travels from shader creation into the
 * pipeline record, and as the "binary" through the shader cache. Mapped vertex, index and uniform
 * memory belongs to the device and is reused by the next mapping.
 */
#include "support/null_gpu_device.h"

#include "common/error.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace TestSupport {

namespace {

// Holds pixels for a single layer and level. Update and Map ignore the layer and level they are
// given, so writes to different ones land in the same storage. The live count goes up on
// construction and down on destruction, which lets a test find leaked textures.
class NullTexture final : public GPUTexture
{
public:
  // The pixel storage starts zeroed with rows tightly packed: 64x32 at 4 bytes a pixel takes 8192
  // bytes. live_count is kept as a raw pointer and must outlive the texture.
  NullTexture(u32 width, u32 height, u32 layers, u32 levels, u32 samples, Type type, Format format, bool fail_update,
              u32* live_count)
    : GPUTexture(static_cast<u16>(width), static_cast<u16>(height), static_cast<u8>(layers), static_cast<u8>(levels),
                 static_cast<u8>(samples), type, format),
      m_pixels(static_cast<size_t>(width) * height * GetPixelSize(format)), m_fail_update(fail_update),
      m_live_count(live_count)
  {
    (*m_live_count)++;
  }
  ~NullTexture() override { (*m_live_count)--; }

  // Copies row by row because the caller's pitch may differ from the texture's own row length. The
  // rectangle must lie inside the texture, as nothing is clipped here.
  bool Update(u32 x, u32 y, u32 width, u32 height, const void* data, u32 pitch, u32, u32) override
  {
    if (m_fail_update)
      return false;
    const u32 pixel_size = GetPixelSize(m_format);
    for (u32 row = 0; row < height; row++)
    {
      std::memcpy(&m_pixels[(static_cast<size_t>(y + row) * m_width + x) * pixel_size],
                  static_cast<const u8*>(data) + static_cast<size_t>(row) * pitch,
                  static_cast<size_t>(width) * pixel_size);
    }
    // Reached only once the rows are copied; a refused update leaves the state as it was.
    m_state = State::Dirty;
    return true;
  }

  // Hands out a pointer into the live storage, so writes take effect at once and Unmap has nothing
  // to do. The stride is that of a full texture row, not of the mapped area: in a 16-wide texture
  // of 4-byte pixels, x=2, y=1 gives byte offset (16+2)*4 = 72 and stride 64.
  bool Map(void** map, u32* map_stride, u32 x, u32 y, u32, u32, u32, u32) override
  {
    const u32 pixel_size = GetPixelSize(m_format);
    *map = &m_pixels[(static_cast<size_t>(y) * m_width + x) * pixel_size];
    *map_stride = m_width * pixel_size;
    return true;
  }

  void Unmap() override {}
  void SetDebugName(std::string_view) override {}

private:
  std::vector<u8> m_pixels;
  bool m_fail_update;
  u32* m_live_count;
};

class NullSampler final : public GPUSampler
{
public:
  void SetDebugName(std::string_view) override {}
};

// The source is held by shared pointer so that a pipeline's record can go on using the text after
// the shader object is destroyed.
class NullShader final : public GPUShader
{
public:
  NullShader(GPUShaderStage stage, std::string_view source)
    : GPUShader(stage), m_source(std::make_shared<const std::string>(source))
  {
  }
  void SetDebugName(std::string_view) override {}

  std::shared_ptr<const std::string> m_source;
};

// Null for a stage that the pipeline leaves unset. The cast relies on the shader having been
// created by this device.
std::shared_ptr<const std::string> SourceOf(const GPUShader* shader)
{
  return shader ? static_cast<const NullShader*>(shader)->m_source : nullptr;
}

class NullPipeline final : public GPUPipeline
{
public:
  // The serial tells apart pipelines built from equal configurations.
  NullPipeline(const GraphicsConfig& config, u64 serial)
    : m_record{config, SourceOf(config.vertex_shader), SourceOf(config.geometry_shader),
               SourceOf(config.fragment_shader), serial}
  {
  }
  void SetDebugName(std::string_view) override {}

  NullGPUDevice::PipelineRecord m_record;
};

class NullTextureBuffer final : public GPUTextureBuffer
{
public:
  NullTextureBuffer(Format format, u32 size) : GPUTextureBuffer(format, size), m_data(size) {}
  // Each mapping starts at the beginning of the buffer again, and Unmap replaces the position
  // instead of adding to it: after 100 elements and then 40, it reads 40.
  void* Map(u32) override { return m_data.data(); }
  void Unmap(u32 used_elements) override { m_current_position = used_elements; }
  void SetDebugName(std::string_view) override {}

private:
  std::vector<u16> m_data;
};

class NullDownloadTexture final : public GPUDownloadTexture
{
public:
  // With caller memory, m_own stays empty and the caller must keep that memory alive as long as
  // this object; otherwise m_own supplies pitch * height bytes. Either way m_data points at the
  // storage in use.
  NullDownloadTexture(u32 width, u32 height, GPUTexture::Format format, u8* memory, u32 pitch, bool copy_pixels)
    : GPUDownloadTexture(width, height, format, memory != nullptr),
      m_own(memory ? 0 : static_cast<size_t>(pitch) * height), m_copy_pixels(copy_pixels)
  {
    m_data = memory ? memory : m_own.data();
    // Set once for the object's whole life, which is why Map can simply return true and Unmap does
    // nothing.
    m_map_pointer = m_data;
    m_current_pitch = pitch;
  }

  // With copy_downloads, the source's pixels arrive at once, top row first.
  void CopyFromTexture(u32 dst_x, u32 dst_y, GPUTexture* src, u32 src_x, u32 src_y, u32 width, u32 height,
                       u32 src_layer, u32 src_level, bool) override
  {
    GPUDevice::GetStatistics().num_downloads++;
    // Set before the early returns, so a caller sees a pending flush even when no pixels are
    // copied.
    m_needs_flush = true;
    if (!m_copy_pixels)
      return;
    void* source;
    u32 source_pitch;
    if (!src->Map(&source, &source_pitch, src_x, src_y, width, height, src_layer, src_level))
      return;
    // The pixel size comes from this object's format and is used for both sides, so the source
    // must have the same pixel size.
    const u32 pixel_size = GPUTexture::GetPixelSize(m_format);
    for (u32 row = 0; row < height; row++)
    {
      std::memcpy(m_data + static_cast<size_t>(dst_y + row) * m_current_pitch + static_cast<size_t>(dst_x) * pixel_size,
                  static_cast<const u8*>(source) + static_cast<size_t>(row) * source_pitch,
                  static_cast<size_t>(width) * pixel_size);
    }
    src->Unmap();
  }
  bool Map(u32, u32, u32, u32) override { return true; }
  void Unmap() override {}
  void Flush() override { m_needs_flush = false; }
  void SetDebugName(std::string_view) override {}

private:
  std::vector<u8> m_own;
  u8* m_data;
  bool m_copy_pixels;
};

} // namespace

// Static, so it counts the live textures of all null devices together, not those of one device.
u32 NullGPUDevice::s_live_textures = 0;

NullGPUDevice::NullGPUDevice() : NullGPUDevice(Options())
{
}

NullGPUDevice::NullGPUDevice(const Options& options) : m_options(options)
{
  // Usable without Create() for tests of the shared services.
  m_features = m_options.features;
  m_max_texture_size = m_options.max_texture_size;
  m_max_multisamples = m_options.max_multisamples;
  m_max_uniform_buffer_size = m_options.max_uniform_buffer_size;
  // The limits above are assigned again in CreateDevice; the feature level is set only here.
  m_d3d_feature_level = m_options.d3d_feature_level;
}

NullGPUDevice::~NullGPUDevice() = default;

// Fills in the creation arguments that tests do not vary. Whether the device ends up with a
// surface depends on m_window_info, which CreateDevice looks at.
bool NullGPUDevice::CreateForTest(std::string_view shader_cache_path, bool debug_device, Error* error)
{
  return Create("", shader_cache_path, SHADER_CACHE_VERSION, debug_device, GPUVSyncMode::FIFO, false, false,
                std::nullopt, FeatureMask(0), error);
}

// Valid only for pipelines made by this class's CreatePipeline. The reference points into the
// pipeline and dies with it.
const NullGPUDevice::PipelineRecord& NullGPUDevice::GetPipelineRecord(const GPUPipeline& pipeline)
{
  return static_cast<const NullPipeline&>(pipeline).m_record;
}

// Empties the log as it returns it, so each call yields just what was recorded since the previous
// one.
std::vector<std::string> NullGPUDevice::TakeCalls()
{
  return std::exchange(m_calls, {});
}

// Without record_calls the log stays empty and does not grow over a long run.
void NullGPUDevice::Record(std::string call)
{
  if (m_options.record_calls)
    m_calls.push_back(std::move(call));
}

RenderAPI NullGPUDevice::GetRenderAPI() const
{
  return m_options.render_api;
}

bool NullGPUDevice::HasSurface() const
{
  return m_has_surface;
}

// From here on BeginPresent returns false, since it tests m_has_surface.
void NullGPUDevice::DestroySurface()
{
  Record("DestroySurface");
  m_has_surface = false;
  m_window_info.type = WindowInfo::Type::Surfaceless;
  m_window_info.surface_width = 0;
  m_window_info.surface_height = 0;
  m_window_info.surface_scale = 1.0f;
}

// Reports failure every time and leaves the surface state untouched.
bool NullGPUDevice::UpdateWindow()
{
  Record("UpdateWindow");
  return false;
}

void NullGPUDevice::ResizeWindow(u32 new_window_width, u32 new_window_height, float new_window_scale)
{
  m_window_info.surface_width = new_window_width;
  m_window_info.surface_height = new_window_height;
  m_window_info.surface_scale = new_window_scale;
}

std::string NullGPUDevice::GetDriverInfo() const
{
  return "Null device";
}

void NullGPUDevice::FlushCommands()
{
}

bool NullGPUDevice::CreateDevice(std::string_view, bool, std::optional<bool>, FeatureMask, Error* error)
{
  Record("CreateDevice");
  // The call is logged before this check, so a failed attempt shows up too. An empty error text
  // leaves the caller's error as it was, which allows a failure without a message.
  if (m_options.fail_create_device)
  {
    if (!m_options.create_device_error.empty())
      Error::SetStringView(error, m_options.create_device_error);
    return false;
  }

  m_features = m_options.features;
  m_max_texture_size = m_options.max_texture_size;
  m_max_multisamples = m_options.max_multisamples;
  m_max_uniform_buffer_size = m_options.max_uniform_buffer_size;
  m_has_surface = !m_window_info.IsSurfaceless();
  // The surface format is filled in only for a real window; a surfaceless device keeps the format
  // it had.
  if (m_has_surface)
    m_window_info.surface_format = m_options.surface_format;
  return true;
}

void NullGPUDevice::DestroyDevice()
{
  Record("DestroyDevice");
}

// Keeps a copy of the bytes for tests to compare. A call without data leaves the earlier copy in
// place, and the result depends on the option alone, not on the contents.
bool NullGPUDevice::ReadPipelineCache(std::optional<DynamicHeapArray<u8>> data)
{
  Record(data.has_value() ? fmt::format("ReadPipelineCache({} bytes)", data->size()) : "ReadPipelineCache(none)");
  if (data.has_value())
    m_read_pipeline_cache = std::vector<u8>(data->begin(), data->end());
  return m_options.accept_pipeline_cache;
}

bool NullGPUDevice::GetPipelineCacheData(DynamicHeapArray<u8>* data)
{
  Record("GetPipelineCacheData");
  // On this path *data is not written.
  if (!m_options.has_pipeline_cache_data)
    return false;
  *data = DynamicHeapArray<u8>(std::span<const u8>(m_options.pipeline_cache_data));
  return true;
}

// Does not raise m_shader_compiles, so that counter separates shaders loaded from a cache from
// those compiled.
std::unique_ptr<GPUShader> NullGPUDevice::CreateShaderFromBinary(GPUShaderStage stage, std::span<const u8> data,
                                                                 Error* error)
{
  RecordFmt("CreateShaderFromBinary({})", data.size());
  if (m_options.fail_shader_from_binary)
  {
    Error::SetStringView(error, "Binary refused.");
    return nullptr;
  }
  // The "binary" is the source text.
  return std::make_unique<NullShader>(stage,
                                      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::unique_ptr<GPUShader> NullGPUDevice::CreateShaderFromSource(GPUShaderStage stage, GPUShaderLanguage language,
                                                                 std::string_view source, const char* entry_point,
                                                                 DynamicHeapArray<u8>* out_binary, Error* error)
{
  RecordFmt("CreateShaderFromSource({}, {}, {})", GetShaderStageName(stage),
                     GetShaderLanguageName(language), entry_point);
  // The limit counts successes: with a limit of 2 the first two compiles pass and later ones fail,
  // and a limit of 0 refuses the first. Refused compiles are still in the log.
  if (m_options.fail_shader_compile ||
      (m_shader_compile_limit && m_shader_compiles >= *m_shader_compile_limit))
  {
    Error::SetStringView(error, "Compile failed.");
    return nullptr;
  }
  m_shader_compiles++;
  // The "binary" is the source text itself, so cached entries can be checked byte for byte.
  if (out_binary)
    *out_binary = DynamicHeapArray<u8>(std::span<const u8>(reinterpret_cast<const u8*>(source.data()), source.size()));
  return std::make_unique<NullShader>(stage, source);
}

std::unique_ptr<GPUTexture> NullGPUDevice::CreateTexture(u32 width, u32 height, u32 layers, u32 levels, u32 samples,
                                                         GPUTexture::Type type, GPUTexture::Format format,
                                                         const void* data, u32 data_stride)
{
  // In both width options 0 means unused. A maximum of 1024 refuses 1025 and wider, while
  // refused_texture_width refuses that exact width. The return comes before the logging, so the
  // log lists only textures that were created.
  if (!GPUTexture::ValidateConfig(width, height, layers, levels, samples, type) ||
      (m_options.max_creatable_texture_width != 0 && width > m_options.max_creatable_texture_width) ||
      (m_options.refused_texture_width != 0 && width == m_options.refused_texture_width))
    return nullptr;

  RecordFmt("CreateTexture({}x{} {})", width, height, GPUTexture::GetFormatName(format));
  auto tex = std::make_unique<NullTexture>(width, height, layers, levels, samples, type, format,
                                           m_options.fail_texture_update, &s_live_textures);
  // A running total that never goes down, unlike s_live_textures.
  m_textures_created++;
  if (data)
  {
    m_options.fail_texture_update ? false : tex->Update(0, 0, width, height, data, data_stride, 0, 0);
    s_stats.num_uploads++;
  }
  return tex;
}

std::unique_ptr<GPUSampler> NullGPUDevice::CreateSampler(const GPUSampler::Config& config)
{
  // Logged before the refusal check, so unlike textures, refused samplers appear in the log.
  RecordFmt("CreateSampler(0x{:X})", config.key);
  if (m_options.fail_samplers ||
      (m_sampler_limit && m_samplers_created >= *m_sampler_limit))
    return nullptr;
  m_samplers_created++;
  return std::make_unique<NullSampler>();
}

std::unique_ptr<GPUTextureBuffer> NullGPUDevice::CreateTextureBuffer(GPUTextureBuffer::Format format,
                                                                     u32 size_in_elements)
{
  return std::make_unique<NullTextureBuffer>(format, size_in_elements);
}

// The unnamed size is not checked: the memory must hold memory_stride * height bytes.
std::unique_ptr<GPUDownloadTexture> NullGPUDevice::CreateDownloadTexture(u32 width, u32 height,
                                                                         GPUTexture::Format format, void* memory,
                                                                         size_t, u32 memory_stride)
{
  return std::make_unique<NullDownloadTexture>(width, height, format, static_cast<u8*>(memory), memory_stride,
                                               m_options.copy_downloads);
}

// Uses its own memory with no padding between rows, so 320 pixels of 4 bytes give a pitch of 1280.
std::unique_ptr<GPUDownloadTexture> NullGPUDevice::CreateDownloadTexture(u32 width, u32 height,
                                                                         GPUTexture::Format format)
{
  return std::make_unique<NullDownloadTexture>(width, height, format, nullptr,
                                               width * GPUTexture::GetPixelSize(format), m_options.copy_downloads);
}

// Only the coordinates are logged and the copy counted; the destination's pixels stay as they
// were.
void NullGPUDevice::CopyTextureRegion(GPUTexture* dst, u32 dst_x, u32 dst_y, u32, u32, GPUTexture* src, u32 src_x,
                                      u32 src_y, u32, u32, u32 width, u32 height)
{
  static_cast<void>(dst);
  static_cast<void>(src);
  RecordFmt("CopyTextureRegion({},{} <- {},{} {}x{})", dst_x, dst_y, src_x, src_y, width, height);
  s_stats.num_copies++;
}

void NullGPUDevice::ResolveTextureRegion(GPUTexture*, u32, u32, u32, u32, GPUTexture*, u32, u32, u32, u32)
{
  Record("ResolveTextureRegion");
  s_stats.num_copies++;
}

void NullGPUDevice::ClearRenderTarget(GPUTexture* t, u32 c)
{
  RecordFmt("ClearRenderTarget(0x{:08X})", c);
  // The base class still carries out its own handling of the clear; this override only adds the
  // log line.
  GPUDevice::ClearRenderTarget(t, c);
}

std::unique_ptr<GPUPipeline> NullGPUDevice::CreatePipeline(const GPUPipeline::GraphicsConfig& config, Error*)
{
  RecordFmt("CreatePipeline({})", GPUTexture::GetFormatName(config.color_formats[0]));
  // Incremented before use, so the first pipeline on a device whose counter starts at 0 gets
  // serial 1.
  return std::make_unique<NullPipeline>(config, ++m_pipeline_serial);
}

void NullGPUDevice::MapVertexBufferSlow(u32 vertex_size, u32 vertex_count, void** map_ptr, u32* map_space,
                                        u32* map_base_vertex)
{
  // Room for more than was asked, as a stream buffer has, so that draws can share one mapping.
  const u32 space = std::max(vertex_count, STREAM_VERTICES);
  // Resizing may move the storage, so a pointer from an earlier mapping must not be used after
  // this. The base vertex returned below is 100 rather than 0, so a draw that forgets to add it
  // can be told from the log: four vertices from the start of a mapping should read "Draw(4,100)".
  m_vertex_buffer.resize(static_cast<size_t>(vertex_size) * space);
  *map_ptr = m_vertex_buffer.data();
  *map_space = space;
  *map_base_vertex = 100;
}

void NullGPUDevice::UnmapVertexBufferSlow(u32 vertex_size, u32 vertex_count)
{
  m_last_unmapped_vertices = vertex_count;
  // Counts the bytes used, not the space offered: 4 vertices of 20 bytes add 80.
  s_stats.buffer_streamed += static_cast<u64>(vertex_size) * vertex_count;
}

// Works like the vertex mapping, but with a base of 200, so that mixed-up vertex and index bases
// are visible in a DrawIndexed line.
void NullGPUDevice::MapIndexBuffer(u32 index_count, u16** map_ptr, u32* map_space, u32* map_base_index)
{
  const u32 space = std::max(index_count, STREAM_INDICES);
  m_index_buffer.resize(space);
  *map_ptr = m_index_buffer.data();
  *map_space = space;
  *map_base_index = 200;
}

void NullGPUDevice::UnmapIndexBuffer(u32 used_index_count)
{
  m_last_unmapped_indices = used_index_count;
  s_stats.buffer_streamed += static_cast<u64>(used_index_count) * sizeof(u16);
}

// Copies the data, so the caller may reuse its memory on return. The buffer is shared with
// MapUniformBuffer, and it holds whatever came last by either route.
void NullGPUDevice::PushUniformBuffer(const void* data, u32 data_size)
{
  m_uniform_buffer.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + data_size);
  RecordFmt("PushUniformBuffer({})", data_size);
}

// Counted in m_uniform_maps instead of logged. The caller writes straight into m_uniform_buffer,
// so unmapping needs no work; the pointer holds until the next push or map.
void* NullGPUDevice::MapUniformBuffer(u32 size)
{
  m_uniform_maps++;
  m_uniform_buffer.resize(size);
  return m_uniform_buffer.data();
}

void NullGPUDevice::UnmapUniformBuffer(u32)
{
}

void NullGPUDevice::SetRenderTargets(GPUTexture* const*, u32 num_rts, GPUTexture*, GPUPipeline::RenderPassFlag)
{
  RecordFmt("SetRenderTargets({})", num_rts);
}

void NullGPUDevice::SetPipeline(GPUPipeline*)
{
  Record("SetPipeline");
}

void NullGPUDevice::SetTextureSampler(u32 slot, GPUTexture* texture, GPUSampler* sampler)
{
  // A slot out of range is logged but not stored. The stored pointers do not own the textures.
  if (slot < m_bound_textures.size())
    m_bound_textures[slot] = texture;
  RecordFmt("SetTextureSampler({}, {})", slot, sampler == GetLinearSampler() ? "linear" : "other");
}

void NullGPUDevice::SetTextureBuffer(u32, GPUTextureBuffer*)
{
}

void NullGPUDevice::SetViewport(s32 left, s32 top, s32 right, s32 bottom)
{
  RecordFmt("SetViewport({},{},{},{})", left, top, right, bottom);
}

void NullGPUDevice::SetScissor(s32 left, s32 top, s32 right, s32 bottom)
{
  RecordFmt("SetScissor({},{},{},{})", left, top, right, bottom);
}

void NullGPUDevice::Draw(u32 vertex_count, u32 base_vertex)
{
  RecordFmt("Draw({},{})", vertex_count, base_vertex);
  // Saves the textures bound at this moment, because later SetTextureSampler calls overwrite the
  // slots. Indexed draws take no such snapshot.
  if (m_options.record_calls)
    m_textures_at_draws.push_back(m_bound_textures);
  s_stats.num_draws++;
}

void NullGPUDevice::DrawIndexed(u32 index_count, u32 base_index, u32 base_vertex)
{
  RecordFmt("DrawIndexed({},{},{})", index_count, base_index, base_vertex);
  s_stats.num_draws++;
}

// The barrier is dropped, so the log shows the same line as for a plain indexed draw.
void NullGPUDevice::DrawIndexedWithBarrier(u32 index_count, u32 base_index, u32 base_vertex, DrawBarrier)
{
  DrawIndexed(index_count, base_index, base_vertex);
}

bool NullGPUDevice::BeginPresent(bool skip_present, u32)
{
  if (skip_present || !m_has_surface)
  {
    // Without a surface the caller gets false and EndPresent is not expected to follow, so the
    // pool is trimmed here instead. A deliberately skipped present trims nothing.
    if (!skip_present)
      TrimTexturePool();
    return false;
  }
  return true;
}

void NullGPUDevice::EndPresent(bool)
{
  m_presents++;
  TrimTexturePool();
}

void NullGPUDevice::SubmitPresent()
{
}

// Only stores the values; presenting is never throttled by them here.
void NullGPUDevice::SetVSyncMode(GPUVSyncMode mode, bool allow_present_throttle)
{
  m_vsync_mode = mode;
  m_allow_present_throttle = allow_present_throttle;
}

bool NullGPUDevice::SupportsTextureFormat(GPUTexture::Format format) const
{
  return (format != GPUTexture::Format::Unknown);
}

} // namespace TestSupport
