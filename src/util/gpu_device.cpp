/*
 * Holds what the rendering backends share: start-up and shutdown, the shader and pipeline caches
 * on disk, pools of reusable textures, and the drawing of ImGui's lists. Create takes the window,
 * has the backend make its device, opens the caches and then builds the base resources, whose
 * shaders already pass through the cache. Textures travel from FetchTexture to their user, back
 * through RecycleTexture, and leave the pools by age in TrimTexturePool or by number. Destroy
 * releases pools, surface and resources and writes the pipeline cache while the backend device
 * still exists.
 */
#include "util/gpu_device.h"
#include "util/opengl_device.h"
#include "util/vulkan_device.h"
#include "util/shadergen.h"

#include "common/assert.h"
#include "common/compression.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/sha1_digest.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

LOG_CHANNEL(GPUDevice);

// Null while there is no device; PooledTextureDeleter relies on that to choose between recycling
// and deleting.
std::unique_ptr<GPUDevice> g_gpu_device;

GPUDevice::Statistics GPUDevice::s_stats = {};
// API and debug flag sit in one atomic value, so another thread reads a matching pair.
std::atomic<GPUDevice::CreatedDevice> GPUDevice::s_created_device{};

namespace {

// The pipeline-cache file of the current device and what was read from it.
std::string s_pipeline_cache_path;
// Size and hash describe the decompressed data. CloseShaderCache compares them with the backend's
// current data and rewrites the file when they differ.
u64 s_pipeline_cache_size = 0;
SHA1Digest::Digest s_pipeline_cache_hash = {};

void ForgetPipelineCacheData()
{
  // With a size of zero, any non-empty cache counts as changed at close and gets written.
  s_pipeline_cache_size = 0;
  s_pipeline_cache_hash = {};
}

} // namespace

const char* GetRenderAPIName(RenderAPI api)
{
  // Indexed by the enum's value, so the order here must follow the enum. Values past the end give
  // "Unknown".
  static constexpr const char* names[] = {"None", "D3D11", "D3D12", "Vulkan", "OpenGL", "OpenGLES", "Metal"};
  return (static_cast<size_t>(api) < std::size(names)) ? names[static_cast<size_t>(api)] : "Unknown";
}

const char* GetShaderStageName(GPUShaderStage stage)
{
  static constexpr const char* names[] = {"Vertex", "Fragment", "Geometry", "Compute"};
  return (static_cast<size_t>(stage) < std::size(names)) ? names[static_cast<size_t>(stage)] : "Unknown";
}

const char* GetShaderLanguageName(GPUShaderLanguage language)
{
  switch (language)
  {
    case GPUShaderLanguage::HLSL:
      return "HLSL";
    case GPUShaderLanguage::GLSL:
      return "GLSL";
    case GPUShaderLanguage::GLSLES:
      return "GLSLES";
    case GPUShaderLanguage::MSL:
      return "MSL";
    case GPUShaderLanguage::SPV:
      return "SPV";
    default:
      return "Unknown";
  }
}

std::array<float, 4> GPUSampler::Config::GetBorderFloatColor() const
{
  // Red is the lowest byte and alpha the highest: 0xFF000000 becomes {0, 0, 0, 1}.
  const u32 color = border_color();
  return {static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
          static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>(color >> 24) / 255.0f};
}

GPUSampler::~GPUSampler() = default;
GPUShader::~GPUShader() = default;
GPUPipeline::~GPUPipeline() = default;

GPUPipeline::VertexAttribute GPUPipeline::VertexAttribute::Make(u8 index, Semantic semantic, u8 semantic_index,
                                                                Type type, u8 components, u16 offset)
{
  Assert(components > 0 && components <= MAX_COMPONENTS);
  // Packs the attribute into 32 bits: index in bits 0-3, semantic from 4, semantic index in 6-7,
  // type from 8, components from 12, offset from 16. Semantic and type are not masked, so a
  // semantic above 3 would spill into the semantic index. The packed key is also what
  // InputLayoutHash hashes.
  return VertexAttribute{static_cast<u32>(index & 0xF) | (static_cast<u32>(semantic) << 4) |
                         (static_cast<u32>(semantic_index & 3) << 6) | (static_cast<u32>(type) << 8) |
                         (static_cast<u32>(components) << 12) | (static_cast<u32>(offset) << 16)};
}

GPUPipeline::BlendState GPUPipeline::BlendState::Make(bool enable, BlendFunc src, BlendFunc src_alpha, BlendFunc dst,
                                                      BlendFunc dst_alpha, BlendOp op, BlendOp alpha_op,
                                                      u32 write_mask, u32 constant)
{
  // Four bits for each factor from bit 1, three for each operation from bit 17, the write mask in
  // 24-27 and the constant in the upper half. The casts to u64 come before the shifts because
  // shifting a 32-bit value by 32 is undefined.
  return BlendState{static_cast<u64>(enable) | (static_cast<u64>(src) << 1) | (static_cast<u64>(src_alpha) << 5) |
                    (static_cast<u64>(dst) << 9) | (static_cast<u64>(dst_alpha) << 13) |
                    (static_cast<u64>(op) << 17) | (static_cast<u64>(alpha_op) << 20) |
                    (static_cast<u64>(write_mask & 0xF) << 24) | (static_cast<u64>(constant) << 32)};
}

u32 GPUPipeline::GraphicsConfig::GetRenderTargetCount() const
{
  u32 count = 0;
  // Counts up to the first Unknown, so targets must be filled without gaps: {RGBA8, Unknown,
  // RGBA8} counts as 1.
  while (count < color_formats.size() && color_formats[count] != GPUTexture::Format::Unknown)
    count++;
  return count;
}

u64 GPUPipeline::InputLayoutHash(const InputLayout& layout)
{
  u64 h = 0;
  // Count and stride are hashed along with the attribute keys, because the same attributes with
  // another stride are a different layout.
  GPUHashCombine(h, static_cast<u64>(layout.vertex_attributes.size()));
  GPUHashCombine(h, layout.vertex_stride);
  for (const VertexAttribute& va : layout.vertex_attributes)
    GPUHashCombine(h, va.key);
  return h;
}

std::optional<float> WindowInfo::QueryRefreshRateForWindow(const WindowInfo& wi)
{
  // No rate is looked up here, so callers must cope with nullopt.
  static_cast<void>(wi);
  return std::nullopt;
}

GPUDevice::GPUDevice()
{
  // The statistics are static and outlive a device; each new one starts them from zero.
  ResetStatistics();
}

GPUDevice::~GPUDevice() = default;

void GPUDevice::ResetStatistics()
{
  s_stats = {};
}

bool GPUDevice::IsRenderAPIBuilt(RenderAPI api)
{
  // Keep this list in step with CreateDeviceForAPI, which returns null for every API not named
  // here.
  return api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES || api == RenderAPI::Vulkan;
}

std::unique_ptr<GPUDevice> GPUDevice::CreateDeviceForAPI(RenderAPI api)
{
  // Direct3D does not exist on this platform.
  switch (api)
  {
    // Both variants use one class, and the choice between them is not handed to the constructor.
    case RenderAPI::OpenGL:
    case RenderAPI::OpenGLES:
      return std::make_unique<OpenGLDevice>();
    case RenderAPI::Vulkan:
      return std::make_unique<VulkanDevice>();
    default:
      return nullptr;
  }
}

GPUDevice::AdapterInfoList GPUDevice::GetAdapterListForAPI(RenderAPI api)
{
  // Other APIs get an empty list, meaning there is no adapter to choose from.
  return (api == RenderAPI::Vulkan) ? VulkanDevice::GetAdapterList() : AdapterInfoList();
}

GPUShaderLanguage GPUDevice::GetShaderLanguageForAPI(RenderAPI api)
{
  switch (api)
  {
    case RenderAPI::D3D11:
    case RenderAPI::D3D12:
      return GPUShaderLanguage::HLSL;
    case RenderAPI::Vulkan:
    case RenderAPI::Metal:
      return GPUShaderLanguage::GLSLVK;
    case RenderAPI::OpenGL:
      return GPUShaderLanguage::GLSL;
    case RenderAPI::OpenGLES:
      return GPUShaderLanguage::GLSLES;
    default:
      return GPUShaderLanguage::None;
  }
}

bool GPUDevice::Create(std::string_view adapter, std::string_view shader_cache_path, u32 shader_cache_version,
                       bool debug_device, GPUVSyncMode vsync, bool allow_present_throttle, bool threaded_presentation,
                       std::optional<bool> exclusive_fullscreen_control, FeatureMask disabled_features, Error* error)
{
  // These settings and the window info below are not arguments of CreateDevice, so they have to be
  // in the members before it runs. The debug flag also goes into the cache file names.
  m_vsync_mode = vsync;
  m_allow_present_throttle = allow_present_throttle;
  m_debug_device = debug_device;

  std::optional<WindowInfo> wi = Host::AcquireRenderWindow(true);
  if (!wi.has_value())
  {
    Error::SetStringView(error, "Failed to acquire window from host.");
    return false;
  }
  INFO_LOG("Render window is {}x{}.", wi->surface_width, wi->surface_height);
  m_window_info = wi.value();

  if (!CreateDevice(adapter, threaded_presentation, exclusive_fullscreen_control, disabled_features, error))
  {
    // Keeps the backend's own reason when it gave one, and fills in a general message otherwise.
    if (error && !error->IsValid())
      error->SetStringView("Failed to create device.");
    return false;
  }

  INFO_LOG("Graphics Driver Info:\n{}", GetDriverInfo());

  // Must come after CreateDevice, since it reads the feature flags and the API, and before
  // CreateResources, whose shaders use the cache. It reports no failure: without a cache, shaders
  // are compiled from source.
  OpenShaderCache(shader_cache_path, shader_cache_version);

  if (!CreateResources(error))
  {
    Error::AddPrefix(error, "Failed to create base resources.");
    return false;
  }

  // Published last, so a device whose base resources failed is not announced to other threads.
  s_created_device.store(CreatedDevice{GetRenderAPI(), debug_device}, std::memory_order_release);
  return true;
}

void GPUDevice::OpenShaderCache(std::string_view base_path, u32 version)
{
  static constexpr const char* function = "OpenShaderCache";

  if (m_features.shader_cache && !base_path.empty())
  {
    const std::string basename = GetShaderCacheBaseName("shaders");
    const std::string filename = Path::Combine(base_path, basename);
    // Open has already given the cache its path, which is why Create below needs no arguments.
    if (!m_shader_cache.Open(filename.c_str(), version))
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Failed to open shader cache. Creating new cache.");
      if (!m_shader_cache.Create())
        NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to create new shader cache.");

      // Both caches start over together.
      if (m_features.pipeline_cache)
      {
        // The old file has to go before OpenPipelineCache runs further down, or its contents would
        // be read back in. A failed deletion is ignored.
        const std::string pc_filename =
          Path::Combine(base_path, fmt::format("{}.bin", GetShaderCacheBaseName("pipelines")));
        if (FileSystem::FileExists(pc_filename.c_str()))
        {
          NAMED_FUNCTION_LOG(LOGLEVEL::Info, function, "Removing old pipeline cache '{}'",
                             Path::GetFileName(pc_filename));
          FileSystem::DeleteFile(pc_filename.c_str(), nullptr);
        }
      }
    }
  }
  else
  {
    // Stays closed: it only learns its (empty) path.
    m_shader_cache.Open(std::string_view(), version);
  }

  // The path is set again only when OpenPipelineCache succeeds. While it is empty,
  // CloseShaderCache writes no pipeline cache.
  s_pipeline_cache_path = {};
  ForgetPipelineCacheData();
  if (m_features.pipeline_cache && !base_path.empty())
  {
    // For example "vulkan_pipelines.bin", or "vulkan_pipelines_debug.bin" on a debug device.
    const std::string filename = Path::Combine(base_path, fmt::format("{}.bin", GetShaderCacheBaseName("pipelines")));
    if (OpenPipelineCache(filename))
      s_pipeline_cache_path = filename;
    else
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Failed to read pipeline cache.");
  }
}

bool GPUDevice::CreateResources(Error* error)
{
  // CreateSampler is not given the error object, so the message is set here. RenderImGui draws
  // with the linear sampler.
  if (!(m_nearest_sampler = CreateSampler(GPUSampler::GetNearestConfig())) ||
      !(m_linear_sampler = CreateSampler(GPUSampler::GetLinearConfig())))
  {
    Error::SetStringView(error, "Failed to create samplers");
    return false;
  }

  const RenderAPI render_api = GetRenderAPI();
  ShaderGen shadergen(render_api, GetShaderLanguageForAPI(render_api), m_features.dual_source_blend,
                      m_features.framebuffer_fetch);

  std::unique_ptr<GPUShader> imgui_vs =
    CreateShader(GPUShaderStage::Vertex, shadergen.GetLanguage(), shadergen.GenerateImGuiVertexShader(), error);
  // Compiled only when the vertex shader succeeded, so that the error keeps the first failure.
  std::unique_ptr<GPUShader> imgui_fs =
    imgui_vs ?
      CreateShader(GPUShaderStage::Fragment, shadergen.GetLanguage(), shadergen.GenerateImGuiFragmentShader(), error) :
      nullptr;
  if (!imgui_vs || !imgui_fs)
  {
    Error::AddPrefix(error, "Failed to compile ImGui shaders: ");
    return false;
  }
  imgui_vs->SetDebugName("ImGui Vertex Shader");
  imgui_fs->SetDebugName("ImGui Fragment Shader");

  using VA = GPUPipeline::VertexAttribute;
  // Two floats at 0, two at 8 and four bytes at 16 make 20 bytes. These offsets must match the
  // vertices that RenderImGui copies in units of VERTEX_SIZE.
  static const VA imgui_attributes[] = {
    VA::Make(0, VA::Semantic::Position, 0, VA::Type::Float, 2, 0),
    VA::Make(1, VA::Semantic::TexCoord, 0, VA::Type::Float, 2, 8),
    VA::Make(2, VA::Semantic::Color, 0, VA::Type::UNorm8, 4, 16),
  };

  GPUPipeline::GraphicsConfig plconfig;
  plconfig.layout = GPUPipeline::Layout::SingleTextureAndPushConstants;
  plconfig.primitive = GPUPipeline::Primitive::Triangles;
  plconfig.input_layout.vertex_attributes = imgui_attributes;
  plconfig.input_layout.vertex_stride = ImGuiDrawList::VERTEX_SIZE;
  plconfig.rasterization = GPUPipeline::RasterizationState::Make(GPUPipeline::CullMode::None);
  plconfig.depth = GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Always, false);
  // The factors alternate between colour and alpha. Colour becomes source * a + target * (1 - a):
  // at an alpha of 0.25, a quarter of the source over three quarters of the target. Alpha has the
  // factors One and Zero, but the write mask 0x7 leaves the fourth channel out.
  plconfig.blend = GPUPipeline::BlendState::Make(
    true, GPUPipeline::BlendFunc::SrcAlpha, GPUPipeline::BlendFunc::One, GPUPipeline::BlendFunc::InvSrcAlpha,
    GPUPipeline::BlendFunc::Zero, GPUPipeline::BlendOp::Add, GPUPipeline::BlendOp::Add, 0x7);
  // Without a surface there is no format to follow, so RGBA8 is taken.
  plconfig.color_formats[0] = HasSurface() ? m_window_info.surface_format : GPUTexture::Format::RGBA8;
  plconfig.depth_format = GPUTexture::Format::Unknown;
  plconfig.samples = 1;
  plconfig.per_sample_shading = false;
  plconfig.render_pass_flags = GPUPipeline::NoRenderPassFlags;
  // The config borrows the shaders. Both are freed when this function returns, so a pipeline must
  // not depend on the shader objects after CreatePipeline.
  plconfig.vertex_shader = imgui_vs.get();
  plconfig.geometry_shader = nullptr;
  plconfig.fragment_shader = imgui_fs.get();

  m_imgui_pipeline = CreatePipeline(plconfig, error);
  if (!m_imgui_pipeline)
  {
    Error::AddPrefix(error, "Failed to compile ImGui pipeline: ");
    return false;
  }
  m_imgui_pipeline->SetDebugName("ImGui Pipeline");
  return true;
}

void GPUDevice::Destroy()
{
  // Withdrawn first, so that other threads stop seeing a created device before its parts go away.
  s_created_device.store(CreatedDevice{}, std::memory_order_release);
  m_texture_pool_counter = 0;
  // The pools own GPU textures, so they are emptied while the device still exists.
  // DestroyResources later resets the font texture directly instead of recycling it, which keeps
  // the pools empty.
  DestroyTexturePools();
  if (HasSurface())
    DestroySurface();
  DestroyResources();
  m_shader_cache.Close();
  // Has to run before DestroyDevice, because it asks the backend for its pipeline cache data.
  CloseShaderCache();
  DestroyDevice();
}

void GPUDevice::DestroyResources()
{
  m_imgui_font_texture.reset();
  m_imgui_pipeline.reset();
  m_linear_sampler.reset();
  m_nearest_sampler.reset();
}

void GPUDevice::DestroyTexturePools()
{
  m_texture_pool.clear();
  m_target_pool.clear();
}

bool GPUDevice::SupportsExclusiveFullscreen() const
{
  return false;
}

void GPUDevice::ClearRenderTarget(GPUTexture* t, u32 c)
{
  // Only notes the colour and the state; no GPU work is issued here. ResizeTexture reads both to
  // carry such a clear over to a new texture without copying.
  t->SetClearColor(c);
  t->SetState(GPUTexture::State::Cleared);
}

void GPUDevice::ClearDepth(GPUTexture* t, float d)
{
  t->SetClearDepth(d);
  t->SetState(GPUTexture::State::Cleared);
}

void GPUDevice::InvalidateRenderTarget(GPUTexture* t)
{
  // Marks the contents as not worth keeping; ResizeTexture then copies nothing.
  t->SetState(GPUTexture::State::Invalidated);
}

void GPUDevice::PushDebugGroup(const char* name)
{
  static_cast<void>(name);
}

void GPUDevice::PopDebugGroup()
{
}

void GPUDevice::InsertDebugMessage(const char* message)
{
  static_cast<void>(message);
}

bool GPUDevice::SetGPUTimingEnabled(bool enabled)
{
  // Timing cannot be switched here: the call succeeds only if the requested state is already the
  // current one.
  return (enabled == m_gpu_timing_enabled);
}

float GPUDevice::GetAndResetAccumulatedGPUTime()
{
  return 0.0f;
}

std::unique_ptr<GPUShader> GPUDevice::CreateShader(GPUShaderStage stage, GPUShaderLanguage language,
                                                   std::string_view source, Error* error, const char* entry_point)
{
  // With the cache closed, the shader is compiled from source each time, and null tells the
  // backend that no binary is wanted.
  if (!m_shader_cache.IsOpen())
    return CreateShaderFromSource(stage, language, source, entry_point, nullptr, error);

  // Stage, language, source and entry point all form the key, so changing any of them leads to a
  // new compile.
  const GPUShaderCache::CacheIndexKey key = GPUShaderCache::GetCacheKey(stage, language, source, entry_point);
  std::optional<GPUShaderCache::ShaderBinary> binary = m_shader_cache.Lookup(key);
  if (binary.has_value())
  {
    std::unique_ptr<GPUShader> shader = CreateShaderFromBinary(stage, binary->cspan(), error);
    if (shader)
      return shader;

    // One rejected binary casts doubt on all the others, so the whole cache is emptied. Control
    // then falls through to compile from source, and the insert below starts the cache anew.
    ERROR_LOG("Failed to create shader from binary (driver changed?). Clearing cache.");
    m_shader_cache.Clear();
  }

  GPUShaderCache::ShaderBinary new_binary;
  std::unique_ptr<GPUShader> shader = CreateShaderFromSource(stage, language, source, entry_point, &new_binary, error);
  // A backend that returns no binary stores nothing. A failed insert does not lose the shader: it
  // is still returned.
  if (shader && new_binary.size() > 0 &&
      !m_shader_cache.Insert(key, new_binary.data(), static_cast<u32>(new_binary.size())))
  {
    // The cache is off for the rest of the device's life.
    m_shader_cache.Close();
  }

  return shader;
}

std::unique_ptr<GPUTexture> GPUDevice::FetchTexture(u32 width, u32 height, u32 layers, u32 levels, u32 samples,
                                                    GPUTexture::Type type, GPUTexture::Format format,
                                                    const void* data, u32 data_stride)
{
  const bool is_texture = (type == GPUTexture::Type::Texture || type == GPUTexture::Type::DynamicTexture);
  // Plain and dynamic textures share a pool but are not mixed up, since the type is part of the
  // key. Every other type goes to the target pool.
  TexturePool& pool = is_texture ? m_texture_pool : m_target_pool;
  // The casts drop high bits: a width of 65537 would become 1 and match one-pixel textures.
  // key_fits below rules such sizes out of the search.
  const TexturePoolKey key = {static_cast<u16>(width), static_cast<u16>(height), static_cast<u8>(layers),
                              static_cast<u8>(levels),  static_cast<u8>(samples), type,
                              format,                   0u};

  // A texture recycled in this frame may still be in use by the GPU; skip it while the pool has room.
  const bool prefer_unused =
    is_texture && m_features.prefer_unused_textures && pool.size() <= (MAX_TEXTURE_POOL_SIZE - 1);
  // Sizes the key cannot hold match nothing; creation refuses them.
  const bool key_fits = (width <= 0xFFFF && height <= 0xFFFF && layers <= 0xFF && levels <= 0xFF && samples <= 0xFF);
  for (auto it = pool.begin(); key_fits && it != pool.end(); ++it)
  {
    // RecycleTexture appends at the back, so stamps run from old to new. The first entry with the
    // current stamp means that the rest are just as fresh, and the search can end.
    if (prefer_unused && it->remove_count == m_texture_pool_counter)
      break;
    if (it->key != key)
      continue;

    // After a failed upload the texture stays in the pool and a new one is created instead.
    // Without data, nothing here resets a pooled texture, so the caller must not count on its
    // contents.
    if (data && !it->texture->Update(0, 0, width, height, data, data_stride, 0, 0))
    {
      ERROR_LOG("Failed to upload {}x{} to pooled texture", width, height);
      break;
    }

    std::unique_ptr<GPUTexture> ret = std::move(it->texture);
    // Erasing invalidates the iterator, so the texture is moved out first and the loop is left at
    // once.
    pool.erase(it);
    return ret;
  }

  return CreateTexture(width, height, layers, levels, samples, type, format, data, data_stride);
}

void GPUDevice::RecycleTexture(std::unique_ptr<GPUTexture> texture)
{
  // Null is accepted: ResizeTexture and UpdateImGuiFontTexture pass on pointers that may be empty.
  if (!texture)
    return;

  const GPUTexture::Type type = texture->GetType();
  const bool is_texture = (type == GPUTexture::Type::Texture || type == GPUTexture::Type::DynamicTexture);
  TexturePool& pool = is_texture ? m_texture_pool : m_target_pool;
  const u32 max_size = is_texture ? MAX_TEXTURE_POOL_SIZE : MAX_TARGET_POOL_SIZE;

  // Built before the move below, which leaves the pointer empty. The fields must match those in
  // FetchTexture, or the texture would not be found again.
  const TexturePoolKey key = {static_cast<u16>(texture->GetWidth()),
                              static_cast<u16>(texture->GetHeight()),
                              static_cast<u8>(texture->GetLayers()),
                              static_cast<u8>(texture->GetLevels()),
                              static_cast<u8>(texture->GetSamples()),
                              type,
                              texture->GetFormat(),
                              0u};
  pool.push_back(TexturePoolEntry{std::move(texture), m_texture_pool_counter, key});
  // The front holds the oldest entries, so those are dropped when the pool exceeds its limit.
  while (pool.size() > max_size)
    pool.pop_front();
}

void GPUDevice::PurgeOldTextures(TexturePool& pool, u32 previous_counter)
{
  // Only the front needs checking, as it is the oldest. A stamp of 5 at a counter of 12 has age 7;
  // stamps must not lie ahead of the counter, or the unsigned difference would be huge.
  while (!pool.empty() && (previous_counter - pool.front().remove_count) >= POOL_PURGE_DELAY)
    pool.pop_front();
}

void GPUDevice::TrimTexturePool()
{
  // With nothing to age, the counter stands still.
  if (m_texture_pool.empty() && m_target_pool.empty())
    return;

  // Ages are measured against the value before the increment, so a texture recycled since the last
  // trim has age 0.
  const u32 previous_counter = m_texture_pool_counter++;
  PurgeOldTextures(m_texture_pool, previous_counter);
  PurgeOldTextures(m_target_pool, previous_counter);

  if (m_texture_pool_counter != 0)
    return;

  // The counter wrapped: renumber the stamps so that ages stay the same.
  std::optional<u32> min_stamp;
  // Each pool's front has its smallest stamp, so comparing the two fronts finds the overall
  // minimum.
  for (const TexturePool* pool : {&m_texture_pool, &m_target_pool})
  {
    if (!pool->empty())
      min_stamp = std::min(min_stamp.value_or(pool->front().remove_count), pool->front().remove_count);
  }
  if (!min_stamp.has_value())
    return;

  for (TexturePool* pool : {&m_texture_pool, &m_target_pool})
  {
    for (TexturePoolEntry& entry : *pool)
      entry.remove_count -= min_stamp.value();
  }
  // The unsigned negation gives the distance from the oldest stamp to the wrap. With a minimum of
  // 0xFFFFFFF0 the counter becomes 16, and a stamp of 0xFFFFFFFA becomes 10: its age is 6 before
  // and after.
  m_texture_pool_counter = 0u - min_stamp.value();
}

bool GPUDevice::ResizeTexture(std::unique_ptr<GPUTexture>* tex, u32 new_width, u32 new_height, GPUTexture::Type type,
                              GPUTexture::Format format, bool preserve)
{
  // Fetched before the old texture is touched, so on failure the caller keeps what it had.
  std::unique_ptr<GPUTexture> new_tex = FetchTexture(new_width, new_height, 1, 1, 1, type, format);
  if (!new_tex)
  {
    ERROR_LOG("Failed to create new {}x{} texture", new_width, new_height);
    return false;
  }

  GPUTexture* old_tex = tex->get();
  if (old_tex)
  {
    switch (old_tex->GetState())
    {
      case GPUTexture::State::Dirty:
        // The copy covers only the area both sizes share. Going from 640x480 to 800x600, the
        // strips to the right and below would otherwise hold leftovers from a pooled texture.
        if (new_tex->IsRenderTarget())
          ClearRenderTarget(new_tex.get(), 0);
        CopyTextureRegion(new_tex.get(), 0, 0, 0, 0, old_tex, 0, 0, 0, 0,
                          std::min(old_tex->GetWidth(), new_tex->GetWidth()),
                          std::min(old_tex->GetHeight(), new_tex->GetHeight()));
        break;

      // No pixels need copying here: the new target takes over the pending clear and its colour.
      case GPUTexture::State::Cleared:
        if (new_tex->IsRenderTarget())
          ClearRenderTarget(new_tex.get(), old_tex->GetClearColor());
        break;

      case GPUTexture::State::Invalidated:
        break;
    }
  }
  else if (preserve && new_tex->IsRenderTarget())
  {
    ClearRenderTarget(new_tex.get(), 0);
  }

  // Comes after the copy, which still reads the old texture. The pointer may be null.
  RecycleTexture(std::move(*tex));
  *tex = std::move(new_tex);
  return true;
}

void GPUDevice::PooledTextureDeleter::operator()(GPUTexture* const tex)
{
  // A handle may outlive the device. There is no pool to return to then, so the texture is
  // deleted.
  if (g_gpu_device)
    g_gpu_device->RecycleTexture(std::unique_ptr<GPUTexture>(tex));
  else
    delete tex;
}

bool GPUDevice::UpdateImGuiFontTexture(const ImGuiFontAtlas& atlas)
{
  const u32 pitch = atlas.width * sizeof(u32);
  // An atlas of unchanged size is updated in place, and the texture pointer stays the same. If the
  // size differs or the update fails, a new texture is fetched below.
  if (m_imgui_font_texture && m_imgui_font_texture->GetWidth() == atlas.width &&
      m_imgui_font_texture->GetHeight() == atlas.height &&
      m_imgui_font_texture->Update(0, 0, atlas.width, atlas.height, atlas.pixels, pitch, 0, 0))
  {
    if (atlas.texture_id)
      *atlas.texture_id = m_imgui_font_texture.get();
    return true;
  }

  std::unique_ptr<GPUTexture> new_font = FetchTexture(atlas.width, atlas.height, 1, 1, 1, GPUTexture::Type::Texture,
                                                      GPUTexture::Format::RGBA8, atlas.pixels, pitch);
  if (!new_font)
    return false;

  // The old font is given up only once its replacement exists, so a failed fetch leaves the
  // previous one in place.
  RecycleTexture(std::move(m_imgui_font_texture));
  m_imgui_font_texture = std::move(new_font);
  if (atlas.texture_id)
    *atlas.texture_id = m_imgui_font_texture.get();
  return true;
}

void GPUDevice::RenderImGui(const ImGuiDrawData& draw_data)
{
  if (draw_data.lists.empty())
    return;

  // A target size of zero stands for the window surface.
  const s32 surface_width =
    static_cast<s32>(draw_data.target_width ? draw_data.target_width : m_window_info.surface_width);
  const s32 surface_height =
    static_cast<s32>(draw_data.target_height ? draw_data.target_height : m_window_info.surface_height);
  SetPipeline(m_imgui_pipeline.get());
  SetViewport(0, 0, surface_width, surface_height);
  SetScissor(0, 0, surface_width, surface_height);

  const float w = static_cast<float>(surface_width);
  const float h = static_cast<float>(surface_height);
  // Maps pixels to clip space, with the offsets in the last four values. On a 1280x720 target, x =
  // 640 gives 2 / 1280 * 640 - 1 = 0, and y = 720 gives -2 / 720 * 720 + 1 = -1, the bottom edge.
  const float projection[16] = {2.0f / w, 0.0f, 0.0f, 0.0f, 0.0f, -2.0f / h, 0.0f, 0.0f,
                                0.0f,     0.0f, 0.5f, 0.0f, -1.0f, 1.0f,     0.5f, 1.0f};
  PushUniformBuffer(projection, sizeof(projection));

  // OpenGL counts scissor rows from the bottom of the target, ImGui from the top.
  const bool flip = (GetRenderAPI() == RenderAPI::OpenGL || GetRenderAPI() == RenderAPI::OpenGLES);
  for (const ImGuiDrawList& list : draw_data.lists)
  {
    // The vertices are raw bytes, hence the division, while the indices are counted as elements.
    const u32 vertex_count = static_cast<u32>(list.vertices.size() / ImGuiDrawList::VERTEX_SIZE);
    const u32 index_count = static_cast<u32>(list.indices.size());

    void* vertex_map;
    u32 vertex_space, base_vertex;
    MapVertexBuffer(ImGuiDrawList::VERTEX_SIZE, vertex_count, &vertex_map, &vertex_space, &base_vertex);
    std::memcpy(vertex_map, list.vertices.data(), static_cast<size_t>(vertex_count) * ImGuiDrawList::VERTEX_SIZE);
    UnmapVertexBuffer(ImGuiDrawList::VERTEX_SIZE, vertex_count);

    u16* index_map;
    u32 index_space, base_index;
    // Each list numbers its vertices and indices from its own start. The base values returned by
    // the two mappings are added in DrawIndexed to find them in the shared buffers.
    MapIndexBuffer(index_count, &index_map, &index_space, &base_index);
    std::memcpy(index_map, list.indices.data(), list.indices.size_bytes());
    UnmapIndexBuffer(index_count);

    for (const ImGuiDrawCommand& cmd : list.commands)
    {
      if (cmd.element_count == 0 || cmd.clip_rect[0] >= cmd.clip_rect[2] || cmd.clip_rect[1] >= cmd.clip_rect[3])
        continue;

      // ImGui clips some commands a pixel outside the target (the dimmed backdrop of a modal window);
      // a scissor rectangle may not start left of or above it.
      const s32 left = std::max(static_cast<s32>(cmd.clip_rect[0]), 0);
      const s32 top = std::max(static_cast<s32>(cmd.clip_rect[1]), 0);
      // Measured from the clamped left edge: a clip from -1 to 1281 on a 1280-pixel surface gives
      // left 0 and width 1280.
      const s32 width = std::min(static_cast<s32>(cmd.clip_rect[2]), surface_width) - left;
      const s32 height = std::min(static_cast<s32>(cmd.clip_rect[3]), surface_height) - top;
      // Nothing is left of a rectangle wholly outside the target.
      if (width <= 0 || height <= 0)
        continue;
      if (flip)
      {
        // For a height of 720, a rectangle at top 100 and 50 high starts at 720 - 150 = 570.
        // SetScissor takes the far edges rather than a size, so it ends at 620.
        const s32 flipped_top = surface_height - (top + height);
        SetScissor(left, flipped_top, width + left, flipped_top + height);
      }
      else
      {
        SetScissor(left, top, width + left, height + top);
      }

      SetTextureSampler(0, cmd.texture, m_linear_sampler.get());
      DrawIndexed(cmd.element_count, base_index + cmd.index_offset, base_vertex + cmd.vertex_offset);
    }
  }
}

bool GPUDevice::ParseFullscreenMode(std::string_view mode, u32* width, u32* height, float* refresh_rate)
{
  // from_chars stops at the first character that does not belong to the number, so the rest of the
  // string may follow. It does not skip leading spaces, which is what skip_space is for.
  const auto parse_u32 = [](std::string_view text, u32* out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *out);
    return (result.ec == std::errc() && result.ptr != text.data());
  };
  const auto skip_space = [](std::string_view text) {
    size_t pos = 0;
    // The cast matters because isspace is undefined for negative char values.
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
      pos++;
    return text.substr(pos);
  };

  *width = 0;
  *height = 0;
  *refresh_rate = 0.0f;

  // "1920x1080 @ 59.94" splits at the x into 1920 and "1080 @ 59.94", then at the @ into 1080 and
  // 59.94. The rate is required, and text after it, such as " Hz", is ignored. The outputs are
  // zeroed above and filled only when all three numbers parse, so a failure leaves zeros.
  const size_t x_pos = mode.find('x');
  u32 w, h;
  float rate;
  if (x_pos == std::string_view::npos || !parse_u32(mode, &w))
    return false;

  const std::string_view after_x = skip_space(mode.substr(x_pos + 1));
  const size_t at_pos = after_x.find('@');
  if (at_pos == std::string_view::npos || !parse_u32(after_x, &h))
    return false;

  const std::string_view after_at = skip_space(after_x.substr(at_pos + 1));
  const auto result = std::from_chars(after_at.data(), after_at.data() + after_at.size(), rate);
  if (result.ec != std::errc() || result.ptr == after_at.data())
    return false;

  *width = w;
  *height = h;
  *refresh_rate = rate;
  return true;
}

std::string GPUDevice::GetShaderCacheBaseName(std::string_view type) const
{
  // Debug devices get files of their own, so their binaries do not mix with the normal ones:
  // "vulkan_shaders_debug" beside "vulkan_shaders".
  const std::string_view suffix = m_debug_device ? "_debug" : "";
  switch (GetRenderAPI())
  {
    case RenderAPI::D3D12:
      return fmt::format("d3d12_{}{}", type, suffix);
    case RenderAPI::Vulkan:
      return fmt::format("vulkan_{}{}", type, suffix);
    case RenderAPI::OpenGL:
      return fmt::format("opengl_{}{}", type, suffix);
    case RenderAPI::OpenGLES:
      return fmt::format("opengles_{}{}", type, suffix);
    // Any API without a case above ends up here as well. The shader model in the name keeps caches
    // of different feature levels apart.
    default:
    {
      std::string_view shader_model;
      switch (m_d3d_feature_level)
      {
        case 0xA000:
          shader_model = "sm40";
          break;
        case 0xA100:
          shader_model = "sm41";
          break;
        case 0xB000:
        case 0xB100:
          shader_model = "sm50";
          break;
        default:
          shader_model = "unk";
          break;
      }
      return fmt::format("d3d11_{}_{}{}", type, shader_model, suffix);
    }
  }
}

const std::string& GPUDevice::GetPipelineCacheFileName() const
{
  return s_pipeline_cache_path;
}

bool GPUDevice::OpenPipelineCache(const std::string& filename)
{
  // A missing or empty file starts an empty cache, written at close like any other.
  FileSystem::StatData sd;
  const bool has_file = (FileSystem::StatFile(filename.c_str(), &sd) && sd.size > 0);

  Error error;
  std::optional<DynamicHeapArray<u8>> data =
    has_file ?
      Compression::DecompressFile(Compression::CompressType::Zstandard, filename.c_str(), std::nullopt, &error) :
      std::nullopt;
  if (!has_file)
  {
    ForgetPipelineCacheData();
  }
  else if (data.has_value())
  {
    // Taken from the decompressed bytes, because that is the form in which GetPipelineCacheData
    // returns them at close.
    s_pipeline_cache_size = data->size();
    s_pipeline_cache_hash = SHA1Digest::GetDigestOfSpan(data->cspan());
  }
  else
  {
    ERROR_LOG("Failed to load pipeline cache from '{}': {}", Path::GetFileName(filename), error.GetDescription());
    ForgetPipelineCacheData();
  }

  // Called even without data, so that the backend can start an empty cache after a missing or
  // unreadable file. Its answer alone decides whether the cache is used.
  if (ReadPipelineCache(std::move(data)))
  {
    INFO_LOG("Pipeline cache hash: {}", SHA1Digest::DigestToString(s_pipeline_cache_hash));
    return true;
  }

  ForgetPipelineCacheData();
  return false;
}

bool GPUDevice::ReadPipelineCache(std::optional<DynamicHeapArray<u8>> data)
{
  static_cast<void>(data);
  // Refusing here leaves the cache path empty, which turns off the writing at close too.
  return false;
}

bool GPUDevice::GetPipelineCacheData(DynamicHeapArray<u8>* data)
{
  static_cast<void>(data);
  return false;
}

void GPUDevice::CloseShaderCache()
{
  m_shader_cache.Close();

  // The path is cleared at the end, so a second call does not write again.
  if (s_pipeline_cache_path.empty())
    return;

  DynamicHeapArray<u8> data;
  if (GetPipelineCacheData(&data))
  {
    // The sizes are compared first, which spares the hashing when they already differ. Unchanged
    // data is not compressed and written again.
    if (data.size() != s_pipeline_cache_size || SHA1Digest::GetDigestOfSpan(data.cspan()) != s_pipeline_cache_hash)
    {
      INFO_LOG("Compressing and writing {} bytes to '{}'", data.size(), Path::GetFileName(s_pipeline_cache_path));
      Error error;
      if (!Compression::CompressToFile(Compression::CompressType::Zstandard, s_pipeline_cache_path.c_str(),
                                       data.cspan(), Compression::DEFAULT_LEVEL, true, &error))
      {
        // A failed write is only logged: shutdown goes on.
        ERROR_LOG("Failed to write pipeline cache to '{}': {}", Path::GetFileName(s_pipeline_cache_path),
                  error.GetDescription());
      }
    }
    else
    {
      INFO_LOG("Skipping updating pipeline cache '{}' due to no changes.", Path::GetFileName(s_pipeline_cache_path));
    }
  }

  s_pipeline_cache_path = {};
}
