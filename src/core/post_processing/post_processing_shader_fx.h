// The ReShade FX stage: effects in the ReShade FX language, preprocessed, parsed and checked by our effect
// compiler, with their uniforms split into user options and values the program fills every frame.
#pragma once

#include "core/post_processing/post_processing_shader.h"

#include "util/fx/fx_codegen_glsl.h"
#include "util/fx/fx_module.h"
#include "util/fx/fx_parser.h"
#include "util/gpu_device.h"

#include <array>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

class Error;

namespace PostProcessing {

class ReShadeFXShader final : public Shader
{
public:
  static constexpr u32 MAX_RENDER_TARGETS = 4;
  static constexpr u32 MAX_TEXTURE_SLOTS = 8;
  static constexpr u32 MAX_SAMPLER_SLOTS = 8;
  // The buffer size an effect sees when it is loaded only for its options.
  static constexpr s32 CONFIG_BUFFER_WIDTH = 3840;
  static constexpr s32 CONFIG_BUFFER_HEIGHT = 2160;

  enum class SourceOptionType : u32
  {
    None,
    Zero,
    HasDepth,
    Timer,
    FrameTime,
    FrameCount,
    FrameCountF,
    PingPong,
    MousePoint,
    Random,
    RandomF,
    BufferWidth,
    BufferHeight,
    BufferWidthF,
    BufferHeightF,
    InternalWidth,
    InternalHeight,
    InternalWidthF,
    InternalHeightF,
    NativeWidth,
    NativeHeight,
    NativeWidthF,
    NativeHeightF,
    UpscaleMultiplier,
    ViewportX,
    ViewportY,
    ViewportWidth,
    ViewportHeight,
    ViewportOffset,
    ViewportSize,
    InternalPixelSize,
    InternalNormPixelSize,
    NativePixelSize,
    NativeNormPixelSize,
    BufferToViewportRatio,
  };

  // A uniform whose value the program computes every frame.
  struct SourceOption
  {
    SourceOptionType source = SourceOptionType::None;
    u32 offset = 0;
    float min = 0.0f;
    float max = 0.0f;
    float smoothing = 0.0f;
    std::array<float, 2> step = {};
    // The initial value; for PingPong, components 0 and 1 are the running position and direction.
    ShaderOption::ValueVector value = {};
  };

  // What a pipeline compilation asks each pass's code of. The parse that made the generator's module
  // stays with it, so that the generator's tree outlives every code request.
  struct CodeGenerator
  {
    explicit CodeGenerator(const FX::GLSLGenerator::Options& options) : generator(options) {}

    FX::Parser parser;
    FX::GLSLGenerator generator;
  };

  // Texture ids a pass reads or writes; 0 and up index m_textures.
  static constexpr s32 InputColorID = -1;
  static constexpr s32 InputDepthID = -2;
  static constexpr s32 OutputID = -3;

  struct Texture
  {
    std::unique_ptr<GPUTexture> texture; // render targets are created by ResizeOutput
    std::string reshade_name;            // empty for an anonymous back buffer
    GPUTexture::Format format = GPUTexture::Format::Unknown;
    float rt_scale = 0.0f; // 0 for image textures; render targets are the output size times this
  };

  struct Sampler
  {
    u32 slot = 0;
    s32 texture_id = -1;
    bool has_texture = false;
    GPUSampler* sampler = nullptr;
  };

  // Fixed room, so that drawing a pass allocates nothing.
  template<typename T, u32 N>
  struct InlineList
  {
    std::array<T, N> items{};
    u32 count = 0;

    const T* begin() const { return items.data(); }
    const T* end() const { return items.data() + count; }
    T* begin() { return items.data(); }
    T* end() { return items.data() + count; }
    u32 size() const { return count; }
    bool full() const { return count == N; }
    void push_back(const T& item) { items[count++] = item; }
  };

  struct Pass
  {
    std::unique_ptr<GPUPipeline> pipeline;
    InlineList<s32, MAX_RENDER_TARGETS> render_targets;
    InlineList<Sampler, MAX_TEXTURE_SLOTS> samplers;
    u32 num_vertices = 0;
  };

  ReShadeFXShader();
  ~ReShadeFXShader() override;

  bool IsUsable() const override;
  bool UsesDepthBuffer() const override;
  bool ResizeOutput(GPUTexture::Format format, u32 width, u32 height) override;
  bool CompilePipeline(GPUTexture::Format format, u32 width, u32 height, ProgressCallback* progress,
                       Error* error = nullptr) override;
  // Fills the uniform buffer and draws every pass, the last one into `final_target` (null: the window).
  bool Apply(GPUTexture* input_color, GPUTexture* input_depth, GPUTexture* final_target,
             const GPUDisplayRect& final_rect, s32 orig_width, s32 orig_height, s32 native_width, s32 native_height,
             u32 target_width, u32 target_height) override;

  // Called before loading.
  void SetIncludeDirectory(std::string directory);
  bool LoadFromFile(std::string name, std::string filename, bool only_config, Error* error);
  // `filename` names the effect for its includes and messages.
  bool LoadFromString(std::string name, std::string filename, std::string code, bool only_config, Error* error);

  // Preprocesses and parses `code` for a buffer of width x height into `module`; the code generator is
  // handed over when `generator` is given.
  bool CreateModule(s32 width, s32 height, FX::Module* module, std::unique_ptr<CodeGenerator>* generator,
                    std::string code, Error* error);
  // Splits the module's uniforms into options and source options.
  bool CreateOptions(const FX::Module& module, Error* error);
  // Refuses passes the stage cannot draw: compute, storage bindings, too many targets or slots.
  static bool CheckPasses(const FX::Module& module, Error* error);

  // The annotation `name` of the uniform as the uniform's component type; `default_value` without it.
  static ShaderOption::ValueVector GetVectorAnnotationValue(const FX::UniformInfo& uniform, std::string_view name,
                                                            const ShaderOption::ValueVector& default_value);

  const std::string& GetFilename() const { return m_filename; }
  const std::vector<SourceOption>& GetSourceOptions() const { return m_source_options; }
  u32 GetUniformsSize() const { return m_uniforms_size; }
  const std::vector<Texture>& GetTextures() const { return m_textures; }
  const std::vector<Pass>& GetPasses() const { return m_passes; }

  GPUTexture* GetTextureByID(s32 id, GPUTexture* input_color, GPUTexture* input_depth,
                             GPUTexture* final_target) const;
  // False for a topology the pipelines have no primitive for (line strips).
  static bool MapPrimitive(FX::PrimitiveTopology topology, GPUPipeline::Primitive* primitive);

private:
  // The source a uniform's "source" annotation (or BUFFER_WIDTH/BUFFER_HEIGHT initial value) asks for;
  // None for a user option. False with `error` set when the source is unknown or the type does not fit.
  static bool GetSourceOption(const FX::UniformInfo& uniform, SourceOptionType* source, Error* error);
  void AddSourceOption(const FX::UniformInfo& uniform, SourceOptionType source);
  bool AddOption(const FX::UniformInfo& uniform, Error* error);
  void InsertOption(ShaderOption option);
  void WriteUniforms(u8* buffer, bool has_depth, const GPUDisplayRect& final_rect, s32 orig_width, s32 orig_height,
                     s32 native_width, s32 native_height, u32 target_width, u32 target_height);
  void DestroyTexturesAndPasses();
  bool CreateTextures(const FX::Module& module, GPUTexture::Format format, Error* error);
  bool CreatePasses(const FX::Module& module, GPUTexture::Format format, Error* error);
  bool BuildPipelines(GPUTexture::Format format, u32 width, u32 height, ProgressCallback* progress, Error* error);
  bool CreatePipelines(const FX::Module& module, const CodeGenerator& cg, RenderAPI api, GPUTexture::Format format,
                       ProgressCallback* progress, Error* error);
  std::unique_ptr<GPUShader> CompileShader(const CodeGenerator& cg, RenderAPI api, u32 pass_index,
                                           const std::string& entry_point, GPUShaderStage stage, Error* reason);
  // Moves the position and direction held in the option's value by `seconds` of time.
  void UpdatePingPong(SourceOption& option, double seconds);

  std::string m_filename;
  std::string m_include_directory;
  std::vector<SourceOption> m_source_options;
  std::vector<Texture> m_textures;
  std::vector<Pass> m_passes;
  u32 m_uniforms_size = 0;
  bool m_valid = false;
  bool m_wants_depth_buffer = false;
  u64 m_frame_timer = 0;
  u32 m_frame_count = 0;
  std::mt19937 m_random;
};

} // namespace PostProcessing
