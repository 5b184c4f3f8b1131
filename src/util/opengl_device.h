// The OpenGL and OpenGL ES graphics device: context, state mirror, framebuffer cache, streamed draw
// data, program and vertex-array caches, the program cache file, presentation and GPU timing.
#pragma once

#include "util/gpu_device.h"
#include "util/opengl_pipeline.h"

#include "common/types.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

// Declared without their bodies. The device holds the first two through unique_ptr, so its
// constructor and destructor have to be defined where both types are complete; an inline or
// defaulted destructor in this header would not compile for its users.
class OpenGLContext;
class OpenGLStreamBuffer;
class OpenGLTexture;

// The driver facts the feature checks read; filled from the current context, or made up by tests.
struct OpenGLDriverFacts
{
  bool gles = false;
  // OpenGL 4.6 gives 46 and OpenGL ES 3.1 gives 31, so a comparison of versions means little until
  // `gles` has been looked at too.
  u32 version = 0; // major * 10 + minor
  std::string vendor;
  std::string renderer;

  bool arb_buffer_storage = false;
  bool ext_buffer_storage = false;
  bool arb_blend_func_extended = false;
  bool ext_blend_func_extended = false;
  bool arm_shader_framebuffer_fetch = false;
  bool ext_shader_framebuffer_fetch = false;
  bool arb_shader_storage_buffer_object = false;
  bool arb_sample_shading = false;
  bool ext_disjoint_timer_query = false;
  bool has_disjoint_query_entry_points = false;
  bool arb_get_program_binary = false;

  // Query results; -1 where the query left the value untouched.
  s32 max_texture_size = -1;
  s32 max_samples = -1;
  // From here on the limits start at 0 instead of -1, so a value that was not filled in reads the
  // same as a reported limit of zero.
  s32 max_dual_source_draw_buffers = 0;
  s32 max_texture_buffer_size = 0;
  s32 max_fragment_storage_blocks = 0;
  // 64 bits wide because a driver may report a block size of 2 GiB or more, and 2147483648 no
  // longer fits in an s32.
  s64 max_storage_block_size = 0;
  s32 num_program_binary_formats = 0;

  // Reads the facts of the current context.
  static OpenGLDriverFacts Query();
};

// What CheckFeatures hands back by value. The two disable flags are driver decisions that stand
// outside the generic feature set; the device has members of the same names for them, which the
// texture classes can ask about.
struct OpenGLFeatureResult
{
  GPUDevice::Features features = {};
  u32 max_texture_size = 0;
  u32 max_multisamples = 0;
  bool disable_pbo = false;
  bool disable_async_download = false;
};

// Joins a linked program, a vertex array and the fixed-function state that goes with them.
// Programs and vertex arrays live in reference-counted caches owned by the device, so several
// pipelines can share one; the keys kept here are what UnrefProgram and UnrefVAO need to give a
// reference back.
class OpenGLPipeline final : public GPUPipeline
{
public:
  // 7 attribute words, the stride and the attribute count.
  struct VertexArrayCacheKey
  {
    u32 vertex_attributes[MAX_VERTEX_ATTRIBUTES];
    u32 vertex_attribute_stride;
    u32 num_vertex_attributes;

    // Must agree with KeyHash: two keys that compare equal have to hash equal, or the map would
    // hold the same layout twice.
    bool operator==(const VertexArrayCacheKey& rhs) const;
  };
  // 7 * 4 bytes of attributes + 4 + 4 = 36, which leaves no room for hidden padding. Adding a
  // member or another attribute trips this check, and it also changes the size of ProgramCacheKey.
  static_assert(sizeof(VertexArrayCacheKey) == 36);

  // Identifies a program by the hash and length of each of its three shader stages together with
  // the vertex layout. The same shaders used with two different layouts are therefore two entries,
  // each with its own program.
  struct ProgramCacheKey
  {
    u8 vs_hash[16];
    u8 gs_hash[16];
    u8 fs_hash[16];
    u32 vs_length;
    u32 gs_length;
    u32 fs_length;
    VertexArrayCacheKey va_key;

    bool operator==(const ProgramCacheKey& rhs) const;
  };
  // 3 * 16 bytes of hashes + 3 * 4 bytes of lengths + the 36-byte vertex key = 96, again without
  // padding.
  static_assert(sizeof(ProgramCacheKey) == 96);

  struct KeyHash
  {
    size_t operator()(const VertexArrayCacheKey& key) const;
    size_t operator()(const ProgramCacheKey& key) const;
  };

  // One cached program: its GL name, the number of references to it, and where its binary lies in
  // the cache file. The compressed size tells how much to read at the offset, the uncompressed
  // size how large the buffer for the result must be.
  struct ProgramCacheItem
  {
    u32 program_id;
    u32 reference_count;
    u32 file_format;
    u32 file_offset;
    u32 file_compressed_size;
    u32 file_uncompressed_size;
  };

  struct VertexArrayCacheItem
  {
    u32 vao_id;
    u32 reference_count;
  };

  using ProgramCache = std::unordered_map<ProgramCacheKey, ProgramCacheItem, KeyHash>;
  using VertexArrayCache = std::unordered_map<VertexArrayCacheKey, VertexArrayCacheItem, KeyHash>;
  // Elements of the map stay where they are when it grows; iterators do not.
  using VertexArrayCacheEntry = VertexArrayCache::value_type;

  // Keeps the `vao` pointer and not a copy of the entry, so the entry must stay in the device's
  // map for as long as the pipeline exists.
  OpenGLPipeline(const ProgramCacheKey& key, u32 program, const VertexArrayCacheEntry* vao,
                 const RasterizationState& rs, const DepthState& ds, const BlendState& bs, u32 topology);
  ~OpenGLPipeline() override;

  static ProgramCacheKey GetProgramCacheKey(const GraphicsConfig& plconfig);
  static VertexArrayCacheKey GetVertexArrayCacheKey(const InputLayout& layout);

  const ProgramCacheKey& GetKey() const { return m_key; }
  u32 GetProgram() const { return m_program; }
  // Reads through m_vao without a null check, so a pipeline must be built with a real cache entry.
  u32 GetVAO() const { return m_vao->second.vao_id; }
  // The reference points into the map entry itself and dies with it.
  const VertexArrayCacheKey& GetVAOKey() const { return m_vao->first; }
  const RasterizationState& GetRasterizationState() const { return m_rasterization_state; }
  const DepthState& GetDepthState() const { return m_depth_state; }
  const BlendState& GetBlendState() const { return m_blend_state; }
  u32 GetTopology() const { return m_topology; }

  void SetDebugName(std::string_view name) override;

private:
  ProgramCacheKey m_key;
  const VertexArrayCacheEntry* m_vao;
  u32 m_program;
  BlendState m_blend_state;
  RasterizationState m_rasterization_state;
  DepthState m_depth_state;
  u32 m_topology;
};

class OpenGLDevice final : public GPUDevice
{
public:
  static constexpr u32 NUM_TIMESTAMP_QUERIES = 3;
  static constexpr u32 VERTEX_BUFFER_SIZE = 8 * 1024 * 1024;
  // Indices are 16-bit, so 4 MiB has room for 2,097,152 of them.
  static constexpr u32 INDEX_BUFFER_SIZE = 4 * 1024 * 1024;
  static constexpr u32 UNIFORM_BUFFER_SIZE = 2 * 1024 * 1024;
  static constexpr u32 TEXTURE_STREAM_BUFFER_SIZE = 16 * 1024 * 1024;
  // Equal to the 96-byte ProgramCacheKey plus the four 4-byte file_ fields of ProgramCacheItem. A
  // change to either one changes the layout on disk as well.
  static constexpr u32 PIPELINE_CACHE_ENTRY_SIZE = 112;
  static constexpr u32 PIPELINE_CACHE_FOOTER_SIZE = 392;

  OpenGLDevice();
  ~OpenGLDevice() override;

  // The device that exists now, or null; resources reach it on destruction.
  static OpenGLDevice* GetInstance() { return s_instance; }

  // Pure feature checks over the driver facts, so that every vendor rule can be tested.
  static OpenGLFeatureResult CheckFeatures(const OpenGLDriverFacts& facts, FeatureMask disabled_features);

  RenderAPI GetRenderAPI() const override;
  bool HasSurface() const override;
  void DestroySurface() override;
  bool UpdateWindow() override;
  void ResizeWindow(u32 new_window_width, u32 new_window_height, float new_window_scale) override;
  std::string GetDriverInfo() const override;
  void FlushCommands() override;

  std::unique_ptr<GPUTexture> CreateTexture(u32 width, u32 height, u32 layers, u32 levels, u32 samples,
                                            GPUTexture::Type type, GPUTexture::Format format,
                                            const void* data = nullptr, u32 data_stride = 0) override;
  std::unique_ptr<GPUSampler> CreateSampler(const GPUSampler::Config& config) override;
  std::unique_ptr<GPUTextureBuffer> CreateTextureBuffer(GPUTextureBuffer::Format format,
                                                        u32 size_in_elements) override;
  std::unique_ptr<GPUDownloadTexture> CreateDownloadTexture(u32 width, u32 height, GPUTexture::Format format,
                                                            void* memory, size_t memory_size,
                                                            u32 memory_stride) override;
  std::unique_ptr<GPUDownloadTexture> CreateDownloadTexture(u32 width, u32 height,
                                                            GPUTexture::Format format) override;
  void CopyTextureRegion(GPUTexture* dst, u32 dst_x, u32 dst_y, u32 dst_layer, u32 dst_level, GPUTexture* src,
                         u32 src_x, u32 src_y, u32 src_layer, u32 src_level, u32 width, u32 height) override;
  void ResolveTextureRegion(GPUTexture* dst, u32 dst_x, u32 dst_y, u32 dst_layer, u32 dst_level, GPUTexture* src,
                            u32 src_x, u32 src_y, u32 width, u32 height) override;
  void ClearRenderTarget(GPUTexture* t, u32 c) override;
  void ClearDepth(GPUTexture* t, float d) override;
  void InvalidateRenderTarget(GPUTexture* t) override;

  std::unique_ptr<GPUPipeline> CreatePipeline(const GPUPipeline::GraphicsConfig& config, Error* error) override;

  void MapVertexBufferSlow(u32 vertex_size, u32 vertex_count, void** map_ptr, u32* map_space,
                           u32* map_base_vertex) override;
  void UnmapVertexBufferSlow(u32 vertex_size, u32 vertex_count) override;
  void MapIndexBuffer(u32 index_count, u16** map_ptr, u32* map_space, u32* map_base_index) override;
  // Takes the number of indices really used, which is separate from the number asked for in
  // MapIndexBuffer.
  void UnmapIndexBuffer(u32 used_index_count) override;
  void PushUniformBuffer(const void* data, u32 data_size) override;
  void* MapUniformBuffer(u32 size) override;
  void UnmapUniformBuffer(u32 size) override;
  void SetRenderTargets(GPUTexture* const* rts, u32 num_rts, GPUTexture* ds,
                        GPUPipeline::RenderPassFlag flags = GPUPipeline::NoRenderPassFlags) override;
  void SetPipeline(GPUPipeline* pipeline) override;
  void SetTextureSampler(u32 slot, GPUTexture* texture, GPUSampler* sampler) override;
  void SetTextureBuffer(u32 slot, GPUTextureBuffer* buffer) override;
  void SetViewport(s32 left, s32 top, s32 right, s32 bottom) override;
  void SetScissor(s32 left, s32 top, s32 right, s32 bottom) override;
  void Draw(u32 vertex_count, u32 base_vertex) override;
  void DrawIndexed(u32 index_count, u32 base_index, u32 base_vertex) override;
  void DrawIndexedWithBarrier(u32 index_count, u32 base_index, u32 base_vertex, DrawBarrier type) override;

  bool BeginPresent(bool skip_present, u32 clear_color = 0xFF000000u) override;
  void EndPresent(bool explicit_present) override;
  void SubmitPresent() override;
  void SetVSyncMode(GPUVSyncMode mode, bool allow_present_throttle) override;
  bool SupportsTextureFormat(GPUTexture::Format format) const override;
  bool SetGPUTimingEnabled(bool enabled) override;
  float GetAndResetAccumulatedGPUTime() override;

  // Helpers for the resource classes.
  void CommitPendingClear(OpenGLTexture* tex);
  void UnbindTexture(OpenGLTexture* tex);
  // GL may give the name of a deleted object to the next one created. If the mirror still held the
  // old name, the new object would look as if it were already bound and its bind would be skipped.
  void UnbindTextureId(u32 id);
  void UnbindSamplerId(u32 id);
  void UnbindStorageBuffer(u32 buffer_id);
  // Resource code made `unit` active behind the mirror.
  void NoteActiveTextureUnit(u32 unit) { m_last_texture_unit = unit; }
  // m_current_pipeline is a plain pointer, so it has to be dropped before the pipeline it points
  // to is freed.
  void UnbindPipeline(const OpenGLPipeline* pl);
  void UnrefProgram(const OpenGLPipeline::ProgramCacheKey& key);
  // `key` may be the one stored in the map entry, as GetVAOKey returns, so it must not be read
  // after that entry is erased. m_last_vao points into the same map and must not outlast the entry
  // either.
  void UnrefVAO(const OpenGLPipeline::VertexArrayCacheKey& key);

  OpenGLContext* GetContext() const { return m_gl_context.get(); }
  bool IsPBOUploadsDisabled() const { return m_disable_pbo; }
  bool IsAsyncDownloadDisabled() const { return m_disable_async_download; }
  u32 GetCurrentFramebuffer() const { return m_current_fbo; }
  size_t GetFramebufferCacheSize() const { return m_framebuffer_cache.size(); }
  const OpenGLPipeline::ProgramCache& GetProgramCache() const { return m_program_cache; }
  const OpenGLPipeline::VertexArrayCache& GetVAOCache() const { return m_vao_cache; }
  u32 GetTimestampQueriesWaiting() const { return m_waiting_timestamp_queries; }
  bool IsTimestampQueryStarted() const { return m_timestamp_query_started; }

protected:
  bool CreateDevice(std::string_view adapter, bool threaded_presentation,
                    std::optional<bool> exclusive_fullscreen_control, FeatureMask disabled_features,
                    Error* error) override;
  void DestroyDevice() override;

  bool OpenPipelineCache(const std::string& filename) override;
  bool GetPipelineCacheData(DynamicHeapArray<u8>* data) override;

  std::unique_ptr<GPUShader> CreateShaderFromBinary(GPUShaderStage stage, std::span<const u8> data,
                                                    Error* error) override;
  std::unique_ptr<GPUShader> CreateShaderFromSource(GPUShaderStage stage, GPUShaderLanguage language,
                                                    std::string_view source, const char* entry_point,
                                                    DynamicHeapArray<u8>* out_binary, Error* error) override;

private:
  // Attachments are told apart by texture address. An entry must go before one of its textures is
  // freed, since a later texture at the same address would otherwise find a framebuffer built for
  // the old one.
  struct FramebufferKey
  {
    GPUTexture* rts[MAX_RENDER_TARGETS];
    GPUTexture* ds;
    u32 num_rts;
    // Fills the gap that 8-byte pointer alignment would leave after num_rts. Being a named member,
    // it can be set to a fixed value, so that no byte of the key is left undefined.
    u32 padding;

    bool operator==(const FramebufferKey& rhs) const;
  };
  struct FramebufferKeyHash
  {
    size_t operator()(const FramebufferKey& key) const;
  };
  using FramebufferCache = std::unordered_map<FramebufferKey, u32, FramebufferKeyHash>;

  bool CreateBuffers();
  void DestroyBuffers();
  void SetSwapInterval();
  void ClearWindowAndSwap();
  // GL applies the colour write mask to clears as well as draws. A clear that needs every channel
  // has to open the mask first, and afterwards the mask must match the blend state again or the
  // next draw writes the wrong channels.
  void RestoreColorMask();

  u32 LookupFramebuffer(const FramebufferKey& key);
  u32 CreateFramebuffer(const FramebufferKey& key);
  void CommitAttachmentClear(u32 index, OpenGLTexture* tex);
  void CommitDepthClear(OpenGLTexture* tex);
  // Depth clears obey the depth write mask too; with depth writes off, a GL clear leaves the
  // buffer as it was.
  void ClearDepthAttachment(float depth);
  void AttachScratch(u32 fb_target, OpenGLTexture* tex, u32 level, u32 layer);
  // Work on another framebuffer leaves the GL binding different from m_current_fbo. It has to be
  // put back before the next draw, which would otherwise land in the wrong target.
  void RestoreFramebufferBindings();
  // A base vertex can be expressed by moving the attribute pointers: with a stride of 20 bytes,
  // base vertex 100 means reading from 2000 bytes further on. The pointers are part of the bound
  // vertex array, which other pipelines may share, so the shift stays in force until they are
  // specified again.
  void BindVertexBufferForBaseVertex(u32 base_vertex);
  // glVertexAttrib(I)Pointer for one attribute word, reading from `offset` in the bound array buffer.
  static void SpecifyVertexAttribute(u32 index, u32 attribute_word, u32 stride, uintptr_t offset);

  bool ApplyRasterizationState(GPUPipeline::RasterizationState rs);
  void ApplyDepthState(GPUPipeline::DepthState ds);
  void ApplyBlendState(GPUPipeline::BlendState bs);

  // Programs, vertex arrays and the program cache file.
  OpenGLPipeline::ProgramCache::iterator LookupProgramCache(const OpenGLPipeline::ProgramCacheKey& key,
                                                            const GPUPipeline::GraphicsConfig& plconfig,
                                                            Error* error);
  u32 CompileProgram(const GPUPipeline::GraphicsConfig& plconfig, Error* error);
  // Linking resets uniform block bindings and sampler units to their defaults, and so does loading
  // a program binary. Bindings made through the API therefore have to be set again for a program
  // from either source.
  void PostLinkProgram(const GPUPipeline::GraphicsConfig& plconfig, u32 program_id);
  // The returned pointer stays good across later insertions, unlike the iterator from
  // LookupProgramCache, which a rehash invalidates.
  const OpenGLPipeline::VertexArrayCacheEntry* LookupVAOCache(const OpenGLPipeline::VertexArrayCacheKey& key,
                                                                  Error* error);
  u32 CreateVAO(const OpenGLPipeline::VertexArrayCacheKey& key, Error* error);
  // A driver is free to refuse a binary it produced earlier, for instance after a driver update,
  // so a cached entry is no promise of a usable program.
  u32 CreateProgramFromPipelineCache(const OpenGLPipeline::ProgramCacheItem& it,
                                     const GPUPipeline::GraphicsConfig& plconfig);
  // Takes the item by non-const pointer because its file_ fields describe where the binary was
  // stored.
  void AddToPipelineCache(OpenGLPipeline::ProgramCacheItem* it);
  bool DiscardPipelineCache();
  void ClosePipelineCache();
  bool ReadPipelineCacheIndex(std::FILE* fp);

  void CreateTimestampQueries();
  void DestroyTimestampQueries();
  void PopTimestampQuery();
  void KickTimestampQuery();

  static OpenGLDevice* s_instance;

  // Declared before the stream buffers. Members are destroyed in reverse order, so the context
  // outlives them, and deleting GL objects needs a context.
  std::unique_ptr<OpenGLContext> m_gl_context;

  std::unique_ptr<OpenGLStreamBuffer> m_vertex_buffer;
  std::unique_ptr<OpenGLStreamBuffer> m_index_buffer;
  std::unique_ptr<OpenGLStreamBuffer> m_uniform_buffer;
  std::unique_ptr<OpenGLStreamBuffer> m_texture_stream_buffer;

  OpenGLPipeline::VertexArrayCache m_vao_cache;
  OpenGLPipeline::ProgramCache m_program_cache;
  FramebufferCache m_framebuffer_cache;

  // The VAO bound now, or none.
  const OpenGLPipeline::VertexArrayCacheEntry* m_last_vao = nullptr;

  // The three state mirrors start with set bits in place of a real state, so that the first state
  // applied differs from them and reaches GL instead of being taken as already set.
  GPUPipeline::BlendState m_last_blend_state = {0xFFFFFFFFFFFFFFFFull};
  GPUPipeline::RasterizationState m_last_rasterization_state = {0xFF};
  GPUPipeline::DepthState m_last_depth_state = {0xFF};
  // Offsets of bound uniform ranges must be multiples of this. With an alignment of 256, a
  // 100-byte block at offset 0 puts the next one at 256; the starting value 1 puts no limit on
  // offsets.
  u32 m_uniform_buffer_alignment = 1;
  u32 m_last_program = 0;
  // Texture binds act on the active unit, so if this falls out of step with GL, a texture ends up
  // in the wrong slot. NoteActiveTextureUnit exists to keep it right.
  u32 m_last_texture_unit = 0;
  // A pair of GL names for each slot, with zero meaning nothing bound.
  std::array<std::pair<u32, u32>, MAX_TEXTURE_SAMPLERS> m_last_samplers = {};
  u32 m_last_ssbo = 0;
  std::array<s32, 4> m_last_viewport = {0, 0, 0, 0};
  std::array<s32, 4> m_last_scissor = {0, 0, 1, 1};

  u32 m_read_fbo = 0;
  u32 m_write_fbo = 0;
  // In GL, 0 names the default framebuffer, so it is a valid value here and not just a mark for
  // nothing bound.
  u32 m_current_fbo = 0;
  u32 m_num_current_render_targets = 0;
  // Plain pointers that own nothing; a texture must be taken out of here, and out of
  // m_current_depth_target, before it is destroyed.
  std::array<OpenGLTexture*, MAX_RENDER_TARGETS> m_current_render_targets = {};
  OpenGLTexture* m_current_depth_target = nullptr;
  OpenGLPipeline* m_current_pipeline = nullptr;

  std::array<u32, NUM_TIMESTAMP_QUERIES> m_timestamp_queries = {};
  float m_accumulated_gpu_time = 0.0f;
  u8 m_read_timestamp_query = 0;
  u8 m_write_timestamp_query = 0;
  // With three query slots, equal read and write positions can mean that no query is pending or
  // that all three are. This count tells the two apart.
  u8 m_waiting_timestamp_queries = 0;
  bool m_timestamp_query_started = false;

  // A raw handle that no destructor closes by itself, so it needs an explicit close; null while no
  // cache file is open.
  std::FILE* m_pipeline_disk_cache_file = nullptr;
  std::string m_pipeline_disk_cache_filename;
  // An offset of 32 bits, like file_offset in the cache items, which keeps the file's data below 4
  // GiB.
  u32 m_pipeline_disk_cache_data_end = 0;
  bool m_pipeline_disk_cache_changed = false;

  bool m_disable_pbo = false;
  bool m_disable_async_download = false;
};
