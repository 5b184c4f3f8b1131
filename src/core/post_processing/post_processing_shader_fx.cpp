/*
 * Loads a ReShade FX effect as one post-processing stage and draws it on the GPU. Loading
 * preprocesses and parses the source into a module, turns its uniforms into user options or
 * per-frame values, and checks its passes, without creating GPU objects. CompilePipeline re-reads
 * the file for the real target size and builds textures, passes and pipelines; ResizeOutput must
 * then create the render targets before Apply can draw. Passes refer to textures by number: an
 * index into m_textures, or a negative ID for the chain's input, depth and output. Compiling and
 * resizing clear m_valid first and set it again on success.
 */
#include "core/post_processing/post_processing_shader_fx.h"
#include "core/emu_folders.h"
#include "core/gpu/gpu.h"
#include "core/host.h"
#include "core/post_processing/post_processing.h"

#include "util/fx/fx_preprocessor.h"
#include "util/gpu_device.h"
#include "util/image.h"
#include "util/shadergen.h"
#include "util/input_manager.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/progress_callback.h"
#include "common/timer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

LOG_CHANNEL(ReShadeFXShader);

namespace PostProcessing {

namespace {

using SourceOptionType = ReShadeFXShader::SourceOptionType;
using ValueVector = ShaderOption::ValueVector;

// What a source asks of its uniform's type, and which message names it when the type does not fit.
enum class SourceCheck : u8
{
  Any,
  FloatScalar,      // float scalar
  Scalar,           // any scalar: the float variant for a float base type
  ByBase,           // any type: the float variant for a float base type
  FloatingScalar,   // float or min16float scalar
  FloatingPair,     // float or min16float, exactly two components
  FloatingTwoOrMore // float or min16float, two components or more
};

enum class SourceMessage : u8
{
  Timer,
  PingPong,
  MousePoint,
  Random,
  Named,
};

// One row per source name. `type` is the variant for the plain form and `float_type` the one for a
// float uniform; a source with a single form repeats it in both. A uint framecount thus becomes
// FrameCount and a float one FrameCountF.
struct SourceKind
{
  std::string_view text;
  SourceOptionType type;
  SourceOptionType float_type;
  SourceCheck check;
  SourceMessage message;
};

constexpr SourceKind SOURCE_KINDS[] = {
  {"overlay_active", SourceOptionType::Zero, SourceOptionType::Zero, SourceCheck::Any, SourceMessage::Named},
  {"has_depth", SourceOptionType::HasDepth, SourceOptionType::HasDepth, SourceCheck::Any, SourceMessage::Named},
  {"timer", SourceOptionType::Timer, SourceOptionType::Timer, SourceCheck::FloatScalar, SourceMessage::Timer},
  {"frametime", SourceOptionType::FrameTime, SourceOptionType::FrameTime, SourceCheck::FloatScalar,
   SourceMessage::Timer},
  {"framecount", SourceOptionType::FrameCount, SourceOptionType::FrameCountF, SourceCheck::Scalar,
   SourceMessage::Timer},
  {"pingpong", SourceOptionType::PingPong, SourceOptionType::PingPong, SourceCheck::FloatingTwoOrMore,
   SourceMessage::PingPong},
  {"mousepoint", SourceOptionType::MousePoint, SourceOptionType::MousePoint, SourceCheck::FloatingTwoOrMore,
   SourceMessage::MousePoint},
  {"random", SourceOptionType::Random, SourceOptionType::RandomF, SourceCheck::Scalar, SourceMessage::Random},
  {"bufferwidth", SourceOptionType::BufferWidth, SourceOptionType::BufferWidthF, SourceCheck::ByBase,
   SourceMessage::Named},
  {"bufferheight", SourceOptionType::BufferHeight, SourceOptionType::BufferHeightF, SourceCheck::ByBase,
   SourceMessage::Named},
  {"internalwidth", SourceOptionType::InternalWidth, SourceOptionType::InternalWidthF, SourceCheck::ByBase,
   SourceMessage::Named},
  {"internalheight", SourceOptionType::InternalHeight, SourceOptionType::InternalHeightF, SourceCheck::ByBase,
   SourceMessage::Named},
  {"nativewidth", SourceOptionType::NativeWidth, SourceOptionType::NativeWidthF, SourceCheck::ByBase,
   SourceMessage::Named},
  {"nativeheight", SourceOptionType::NativeHeight, SourceOptionType::NativeHeightF, SourceCheck::ByBase,
   SourceMessage::Named},
  {"upscale_multiplier", SourceOptionType::UpscaleMultiplier, SourceOptionType::UpscaleMultiplier,
   SourceCheck::FloatingScalar, SourceMessage::Named},
  {"viewportx", SourceOptionType::ViewportX, SourceOptionType::ViewportX, SourceCheck::FloatingScalar,
   SourceMessage::Named},
  {"viewporty", SourceOptionType::ViewportY, SourceOptionType::ViewportY, SourceCheck::FloatingScalar,
   SourceMessage::Named},
  {"viewportwidth", SourceOptionType::ViewportWidth, SourceOptionType::ViewportWidth, SourceCheck::FloatingScalar,
   SourceMessage::Named},
  {"viewportheight", SourceOptionType::ViewportHeight, SourceOptionType::ViewportHeight,
   SourceCheck::FloatingScalar, SourceMessage::Named},
  {"viewportoffset", SourceOptionType::ViewportOffset, SourceOptionType::ViewportOffset, SourceCheck::FloatingPair,
   SourceMessage::Named},
  {"viewportsize", SourceOptionType::ViewportSize, SourceOptionType::ViewportSize, SourceCheck::FloatingPair,
   SourceMessage::Named},
  {"internal_pixel_size", SourceOptionType::InternalPixelSize, SourceOptionType::InternalPixelSize,
   SourceCheck::FloatingPair, SourceMessage::Named},
  {"normalized_internal_pixel_size", SourceOptionType::InternalNormPixelSize,
   SourceOptionType::InternalNormPixelSize, SourceCheck::FloatingPair, SourceMessage::Named},
  {"native_pixel_size", SourceOptionType::NativePixelSize, SourceOptionType::NativePixelSize,
   SourceCheck::FloatingPair, SourceMessage::Named},
  {"normalized_native_pixel_size", SourceOptionType::NativeNormPixelSize, SourceOptionType::NativeNormPixelSize,
   SourceCheck::FloatingPair, SourceMessage::Named},
  {"buffer_to_viewport_ratio", SourceOptionType::BufferToViewportRatio, SourceOptionType::BufferToViewportRatio,
   SourceCheck::FloatingPair, SourceMessage::Named},
};

bool IsOneComponent(const FX::Type& type)
{
  return type.rows == 1 && type.cols == 1 && !type.IsArray();
}

// The variant the type selects, or None when the type does not fit the source.
SourceOptionType CheckSourceType(const SourceKind& kind, const FX::Type& type)
{
  const bool is_float = type.base == FX::BaseType::Float;
  switch (kind.check)
  {
    case SourceCheck::Any:
      return kind.type;
    case SourceCheck::FloatScalar:
      return (is_float && IsOneComponent(type)) ? kind.type : SourceOptionType::None;
    // Integral and float scalars both fit, but the bytes written differ, so the base type picks
    // the variant; a vector or an array gives None, which GetSourceOption reports as a type error.
    case SourceCheck::Scalar:
      return IsOneComponent(type) ? (is_float ? kind.float_type : kind.type) : SourceOptionType::None;
    case SourceCheck::ByBase:
      return is_float ? kind.float_type : kind.type;
    case SourceCheck::FloatingScalar:
      return (type.IsFloating() && type.rows == 1 && type.cols == 1) ? kind.type : SourceOptionType::None;
    case SourceCheck::FloatingPair:
      return (type.IsFloating() && type.Components() == 2) ? kind.type : SourceOptionType::None;
    case SourceCheck::FloatingTwoOrMore:
      return (type.IsFloating() && type.Components() >= 2) ? kind.type : SourceOptionType::None;
  }
  return SourceOptionType::None;
}

void SetSourceTypeError(Error* error, const SourceKind& kind, const FX::UniformInfo& uniform)
{
  const std::string type = FX::TypeText(uniform.type);
  switch (kind.message)
  {
    case SourceMessage::Timer:
      Error::SetStringFmt(error, "Unexpected type '{}' for timer source in uniform '{}'", type, uniform.name);
      break;
    case SourceMessage::PingPong:
      Error::SetStringFmt(error, "Unexpected type '{}' for pingpong source in uniform '{}'", type, uniform.name);
      break;
    case SourceMessage::MousePoint:
      Error::SetStringFmt(error, "Unexpected type '{}' for mousepoint source in uniform '{}'", type, uniform.name);
      break;
    case SourceMessage::Random:
      Error::SetStringFmt(error, "Unexpected type '{}' ({} components) for random source in uniform '{}'", type,
                          uniform.type.Components(), uniform.name);
      break;
    case SourceMessage::Named:
      Error::SetStringFmt(error, "Unexpected type '{}' for {} source in uniform '{}'", type, kind.text,
                          uniform.name);
      break;
  }
}

const FX::Annotation* FindAnnotation(const FX::UniformInfo& uniform, std::string_view name)
{
  const auto it = std::find_if(uniform.annotations.begin(), uniform.annotations.end(),
                               [name](const FX::Annotation& a) { return a.name == name; });
  return (it != uniform.annotations.end()) ? &*it : nullptr;
}

// The first string annotation of that name of a uniform or texture; null without one.
template<typename Info>
const std::string* FindStringAnnotation(const Info& info, std::string_view name)
{
  const auto it = std::find_if(info.annotations.begin(), info.annotations.end(),
                               [name](const FX::Annotation& a) { return a.name == name && a.type.IsString(); });
  return (it != info.annotations.end()) ? &it->value.string_data : nullptr;
}

std::string GetStringAnnotation(const FX::UniformInfo& uniform, std::string_view name)
{
  const std::string* value = FindStringAnnotation(uniform, name);
  return value ? *value : std::string();
}

// Counts only an annotation declared as a boolean: `hidden = 1` written as an int is passed over
// and reads as false.
bool IsBoolAnnotationTrue(const FX::UniformInfo& uniform, std::string_view name)
{
  const auto it = std::find_if(uniform.annotations.begin(), uniform.annotations.end(),
                               [name](const FX::Annotation& a) { return a.name == name && a.type.IsBoolean(); });
  return it != uniform.annotations.end() && it->value.words[0].as_uint != 0;
}

bool IsBlank(std::string_view text)
{
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// A radio or combo entry that only shows text: it has no value of its own.
bool IsTextOnly(const FX::UniformInfo& uniform)
{
  const std::string* ui_type = FindStringAnnotation(uniform, "ui_type");
  if (!ui_type || (*ui_type != "radio" && *ui_type != "combo"))
    return false;
  // All three must hold: a text to show, no visible label and no items to choose from. A combo
  // with items is a real setting even when it also carries ui_text.
  const std::string* ui_text = FindStringAnnotation(uniform, "ui_text");
  const std::string* ui_label = FindStringAnnotation(uniform, "ui_label");
  const std::string* ui_items = FindStringAnnotation(uniform, "ui_items");
  return ui_text && !ui_text->empty() && (!ui_label || IsBlank(*ui_label)) && (!ui_items || ui_items->empty());
}

s32 ClampToS32(s64 value)
{
  return static_cast<s32>(std::clamp<s64>(value, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
}

// Toward zero; out-of-range values saturate and NaN gives 0.
s32 TruncateToS32(float value)
{
  if (std::isnan(value))
    return 0;
  // 2147483648.0f is exact as a float while the largest s32 is not, so the bounds are compared
  // against powers of two. The cast below then sees only values that fit, since casting an
  // out-of-range float is undefined.
  if (value <= -2147483648.0f)
    return std::numeric_limits<s32>::min();
  if (value >= 2147483648.0f)
    return std::numeric_limits<s32>::max();
  return static_cast<s32>(value);
}

s32 ParseIntAnnotation(std::string_view text)
{
  // Inside a string the name of the buffer size arrives as a name, not as a number, so it is
  // resolved here, to the fixed configuration size rather than the window's. The bounds of an
  // option thus do not depend on the window.
  if (text == "BUFFER_WIDTH")
    return ReShadeFXShader::CONFIG_BUFFER_WIDTH;
  if (text == "BUFFER_HEIGHT")
    return ReShadeFXShader::CONFIG_BUFFER_HEIGHT;
  s32 value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text that does not start with an integer, or holds one too large, falls back to 1000. A number
  // followed by other text counts ("12px" gives 12), but a leading space or '+' does not parse.
  return (ec == std::errc()) ? value : 1000;
}

float ParseFloatAnnotation(std::string_view text)
{
  if (text == "BUFFER_WIDTH")
    return static_cast<float>(ReShadeFXShader::CONFIG_BUFFER_WIDTH);
  if (text == "BUFFER_HEIGHT")
    return static_cast<float>(ReShadeFXShader::CONFIG_BUFFER_HEIGHT);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan", which are not numbers here.
  return (ec == std::errc() && std::isfinite(value)) ? value : 1000.0f;
}

// Whether a pass of the effect samples the texture.
bool IsTextureSampled(const FX::Module& module, const std::string& unique_name)
{
  for (const FX::TechniqueInfo& technique : module.techniques)
  {
    for (const FX::PassInfo& pass : technique.passes)
    {
      for (const FX::Binding& binding : pass.texture_bindings)
      {
        if (binding.index < module.samplers.size() && module.samplers[binding.index].texture_name == unique_name)
          return true;
      }
    }
  }
  return false;
}

// Only a leading '/' makes a path absolute; relative includes may come from the resources.
bool IncludeFileExists(const std::string& path)
{
  if (FileSystem::FileExists(path.c_str()))
    return true;
  return !Path::IsAbsolute(path) && Host::ResourceFileExists(path, true);
}

// Looks in the same places and order as IncludeFileExists, so a path reported as found can be
// read. BuildPipelines also reads the effect itself through here, which lets a relative path fall
// back to the resources.
std::optional<std::string> ReadIncludeFile(const std::string& path)
{
  std::optional<std::string> text = FileSystem::ReadFileToString(path.c_str(), nullptr);
  if (!text.has_value() && !Path::IsAbsolute(path))
    text = Host::ReadResourceFileToString(path, true);
  return text;
}

void DefineMacros(FX::Preprocessor& pp, s32 width, s32 height, RenderAPI api)
{
  // An option-only load may run before a device exists, hence RenderAPI::None also gets a value
  // for __RENDERER__.
  const bool d3d_renderer = (api == RenderAPI::None || api == RenderAPI::D3D11 || api == RenderAPI::D3D12);
  pp.AddMacroDefinition("__RESHADE__", "50901");
  // The size becomes literal text in the source: a width of 1280 defines BUFFER_WIDTH as 1280 and
  // BUFFER_RCP_WIDTH as 0.00078125. A new size therefore needs a new module, not just new
  // uniforms, and both sides must be above zero for the reciprocals.
  pp.AddMacroDefinition("BUFFER_WIDTH", fmt::format("{}", width));
  pp.AddMacroDefinition("BUFFER_HEIGHT", fmt::format("{}", height));
  pp.AddMacroDefinition("BUFFER_RCP_WIDTH", fmt::format("{}", 1.0f / static_cast<float>(width)));
  pp.AddMacroDefinition("BUFFER_RCP_HEIGHT", fmt::format("{}", 1.0f / static_cast<float>(height)));
  pp.AddMacroDefinition("BUFFER_COLOR_BIT_DEPTH", "32");
  pp.AddMacroDefinition("RESHADE_DEPTH_INPUT_IS_UPSIDE_DOWN", "0");
  pp.AddMacroDefinition("RESHADE_DEPTH_INPUT_IS_LOGARITHMIC", "0");
  pp.AddMacroDefinition("RESHADE_DEPTH_LINEARIZATION_FAR_PLANE", "1000.0");
  pp.AddMacroDefinition("RESHADE_DEPTH_INPUT_IS_REVERSED", "0");
  pp.AddMacroDefinition("__RENDERER__", d3d_renderer ? "0x0B000" : "0x14300");
}

// Every API gets GLSL: Vulkan GLSL (compiled to SPIR-V) except on OpenGL; Metal keeps vertex Y.
FX::GLSLGenerator::Options GetGeneratorOptions(const GPUDevice::CreatedDevice& device)
{
  FX::GLSLGenerator::Options options;
  options.vulkan_semantics = (device.render_api != RenderAPI::OpenGL && device.render_api != RenderAPI::OpenGLES);
  options.flip_vertex_y = (device.render_api != RenderAPI::Metal);
  options.debug_info = device.debug_device;
  return options;
}

// In double precision, stored as a float.
float MillisecondsSince(u64 start)
{
  return static_cast<float>(Timer::ConvertValueToMilliseconds(Internal::GetClockValue() - start));
}

template<typename T>
void Put(u8* buffer, u32 offset, T value)
{
  // Copied bytewise because the mapped buffer carries no type or alignment promise for T. T also
  // fixes how many bytes are written, which is why callers passing a plain integer name u32 or
  // s32.
  std::memcpy(buffer + offset, &value, sizeof(value));
}

void PutPair(u8* buffer, u32 offset, float x, float y)
{
  const float pair[2] = {x, y};
  std::memcpy(buffer + offset, pair, sizeof(pair));
}

// Unknown when the code has no format, or is unspecified while the compiled format is Unknown.
GPUTexture::Format MapTextureFormat(FX::TextureFormat format, GPUTexture::Format compiled_format)
{
  using F = GPUTexture::Format;
  // Indexed by the numeric value of FX::TextureFormat, so the entries must keep that order; a code
  // past the last entry gives Unknown, which CreateTextures refuses for a render target.
  static constexpr std::array<F, 16> table = {F::Unknown, F::R8,    F::R16,    F::R16F,    F::R32I,    F::R32U,
                                              F::R32F,    F::RG8,   F::RG16,   F::RG16F,   F::RG32F,   F::RGBA8,
                                              F::RGBA16,  F::RGBA16F, F::RGBA32F, F::RGB10A2};
  if (format == FX::TextureFormat::Unknown)
    return compiled_format;
  const u32 code = static_cast<u32>(format);
  return (code < table.size()) ? table[code] : F::Unknown;
}

GPUSampler::Config MakeSamplerConfig(const FX::SamplerInfo& info)
{
  u64 filter_bits = 0;
  // Bit 0 is the minification filter, bit 1 magnification and bit 2 the mip filter, each set for
  // linear: MinPointMagMipLinear is 0b110. A filter not listed falls back to point sampling on all
  // three.
  switch (info.filter)
  {
    case FX::FilterMode::MinMagMipPoint: filter_bits = 0b000; break;
    case FX::FilterMode::MinMagPointMipLinear: filter_bits = 0b100; break;
    case FX::FilterMode::MinPointMagLinearMipPoint: filter_bits = 0b010; break;
    case FX::FilterMode::MinPointMagMipLinear: filter_bits = 0b110; break;
    case FX::FilterMode::MinLinearMagMipPoint: filter_bits = 0b001; break;
    case FX::FilterMode::MinLinearMagPointMipLinear: filter_bits = 0b101; break;
    case FX::FilterMode::MinMagLinearMipPoint: filter_bits = 0b011; break;
    case FX::FilterMode::MinMagMipLinear: filter_bits = 0b111; break;
    default: filter_bits = 0; break;
  }
  const auto address = [](FX::AddressMode mode) -> u64 {
    switch (mode)
    {
      case FX::AddressMode::Wrap: return static_cast<u64>(GPUSampler::AddressMode::Repeat);
      case FX::AddressMode::Mirror: return static_cast<u64>(GPUSampler::AddressMode::MirrorRepeat);
      case FX::AddressMode::Clamp: return static_cast<u64>(GPUSampler::AddressMode::ClampToEdge);
      default: return static_cast<u64>(GPUSampler::AddressMode::ClampToBorder);
    }
  };
  // The key is put together whole, so the sampler fields not set here are zero. The filter takes
  // bits 0 to 2 and the address modes start at bits 3, 5 and 7, two bits each. Equal settings give
  // equal keys, which lets GetSampler share one sampler between passes and stages.
  GPUSampler::Config config;
  config.key = filter_bits | (address(info.address_u) << 3) | (address(info.address_v) << 5) |
               (address(info.address_w) << 7);
  return config;
}

GPUPipeline::BlendFunc MapBlendFactor(FX::BlendFactor factor)
{
  using B = GPUPipeline::BlendFunc;
  static constexpr std::array<B, 10> table = {B::Zero,     B::One,         B::SrcColor, B::InvSrcColor,
                                              B::DstColor, B::InvDstColor, B::SrcAlpha, B::InvSrcAlpha,
                                              B::DstAlpha, B::InvDstAlpha};
  const u32 code = static_cast<u32>(factor);
  return (code < table.size()) ? table[code] : B::Zero;
}

GPUPipeline::BlendOp MapBlendOp(FX::BlendOp op)
{
  using O = GPUPipeline::BlendOp;
  // Codes of FX::BlendOp start at 1, hence the shift by one: 1 gives Add, 5 gives Max, and 0 or
  // anything above 5 falls back to Add.
  static constexpr std::array<O, 5> table = {O::Add, O::Subtract, O::ReverseSubtract, O::Min, O::Max};
  const u32 code = static_cast<u32>(op);
  return (code >= 1 && code <= table.size()) ? table[code - 1] : O::Add;
}

void ReplaceAll(std::string* text, std::string_view from, std::string_view to)
{
  // The search goes on behind the inserted text, so a replacement that contains `from` is not
  // replaced again without end.
  for (size_t pos = text->find(from); pos != std::string::npos; pos = text->find(from, pos + to.size()))
    text->replace(pos, from.size(), to);
}

} // namespace

// The frame timer starts now, which gives the first frame a frame time counted from the creation
// of the stage; the fixed seed gives the same random sequence on each run.
ReShadeFXShader::ReShadeFXShader() : m_frame_timer(Internal::GetClockValue()), m_random(0x1337)
{
}

ReShadeFXShader::~ReShadeFXShader()
{
  DestroyTexturesAndPasses();
}

bool ReShadeFXShader::IsUsable() const
{
  return m_valid;
}

// Settled by CreatePasses, so the answer is known only after CompilePipeline, not after loading.
bool ReShadeFXShader::UsesDepthBuffer() const
{
  return m_wants_depth_buffer;
}

void ReShadeFXShader::DestroyTexturesAndPasses()
{
  // Textures go back to the device's pool for reuse; without a device the pointers are simply
  // dropped by clear(). Textures and passes leave together, because the passes hold indices into
  // m_textures.
  for (Texture& texture : m_textures)
  {
    if (texture.texture && g_gpu_device)
      g_gpu_device->RecycleTexture(std::move(texture.texture));
  }
  m_textures.clear();
  m_passes.clear();
}

// Runs the build with a local error so the reason is logged even when the caller passes no
// `error`, and replaces a null `progress` with the null callback object so the build can use it
// unchecked.
bool ReShadeFXShader::CompilePipeline(GPUTexture::Format format, u32 width, u32 height, ProgressCallback* progress,
                                      Error* error)
{
  Error reason;
  if (BuildPipelines(format, width, height, progress ? progress : ProgressCallback::NullProgressCallback, &reason))
    return true;
  ERROR_LOG("{}", reason.GetDescription());
  if (error)
    *error = std::move(reason);
  return false;
}

bool ReShadeFXShader::BuildPipelines(GPUTexture::Format format, u32 width, u32 height, ProgressCallback* progress,
                                     Error* error)
{
  const RenderAPI api = g_gpu_device->GetRenderAPI();
  // Invalid first: whichever step below fails, the stage stays unusable. The old textures return
  // to the pool before new ones are fetched, and the depth flag is cleared because CreatePasses
  // only ever sets it.
  m_valid = false;
  DestroyTexturesAndPasses();
  m_wants_depth_buffer = false;

  // A block bigger than the device binds would be read past its bound range.
  const u32 limit = g_gpu_device->GetMaxUniformBufferSize();
  // A limit of 0 skips the check.
  if (limit != 0 && m_uniforms_size > limit)
  {
    Error::SetStringFmt(error, "Uniform buffer of {} bytes in '{}' exceeds the {} byte limit.", m_uniforms_size,
                        m_name, limit);
    return false;
  }

  // Loading does not keep the source, so it is read again. The module, textures, passes and
  // pipelines are rebuilt from it; the options keep the values they have, because CreateOptions is
  // not run here.
  std::optional<std::string> code = ReadIncludeFile(m_filename);
  if (!code.has_value())
  {
    Error::SetStringFmt(error, "Failed to re-read shader for pipeline: '{}'", m_filename);
    return false;
  }
  if (code->empty() || code->back() != '\n')
    code->push_back('\n');

  FX::Module module;
  std::unique_ptr<CodeGenerator> cg;
  Error step_error;
  // Compiled for the chain's target size this time, where loading used the window's or the fixed
  // configuration size. The generator is kept alongside the module because CompileShader asks it
  // for the code of each pass.
  if (!CreateModule(static_cast<s32>(width), static_cast<s32>(height), &module, &cg, std::move(code.value()),
                    &step_error))
  {
    Error::SetStringFmt(error, "Failed to create module for '{}': {}", m_name, step_error.GetDescription());
    return false;
  }

  const bool has_passes = std::any_of(module.techniques.begin(), module.techniques.end(),
                                      [](const FX::TechniqueInfo& t) { return !t.passes.empty(); });
  if (!has_passes)
    Error::SetStringView(&step_error, "No passes defined.");
  // The order matters: CreatePasses finds textures by name in the list that CreateTextures fills,
  // and CreatePipelines takes its target formats from both. The chain of conditions stops at the
  // first failure, so step_error holds its reason.
  if (!has_passes || !CreateTextures(module, format, &step_error) || !CreatePasses(module, format, &step_error))
  {
    Error::SetStringFmt(error, "Failed to create passes for '{}': {}", m_name, step_error.GetDescription());
    return false;
  }

  if (!CreatePipelines(module, *cg, api, format, progress, error))
    return false;

  m_valid = true;
  return true;
}

// Builds m_textures from the declared textures: render targets as an entry with a format only,
// images loaded and uploaded at once. Positions in the list become the texture numbers of the
// passes, so entries are appended and must not move afterwards.
bool ReShadeFXShader::CreateTextures(const FX::Module& module, GPUTexture::Format format, Error* error)
{
  for (const FX::TextureInfo& ti : module.textures)
  {
    // A texture with a semantic stands for a picture the chain supplies ("COLOR" or "DEPTH"), so
    // it gets no entry; CreatePasses maps it to a texture number of its own or rejects the
    // semantic.
    if (!ti.semantic.empty())
    {
      DEV_LOG("Ignoring semantic {} texture {}", ti.semantic, ti.unique_name);
      continue;
    }

    Texture texture;
    texture.reshade_name = ti.unique_name;
    if (ti.render_target)
    {
      // A scale above zero marks the entry as one that ResizeOutput creates anew on each call; an
      // image has scale 0 and is left alone there.
      texture.rt_scale = 1.0f;
      texture.format = MapTextureFormat(ti.format, format);
      if (texture.format == GPUTexture::Format::Unknown)
      {
        Error::SetStringFmt(error, "Unsupported texture format {} for render target '{}'.",
                            static_cast<u32>(ti.format), ti.unique_name);
        return false;
      }
      DEV_LOG("Creating render target '{}' {}", ti.unique_name, GPUTexture::GetFormatName(texture.format));
    }
    else
    {
      const std::string* source = FindStringAnnotation(ti, "source");
      if (!source || source->empty())
      {
        // Headers declare textures for the effects that render them; one nothing samples here is left out.
        if (!IsTextureSampled(module, ti.unique_name))
        {
          DEV_LOG("Ignoring unused texture {} without source", ti.unique_name);
          continue;
        }
        Error::SetStringFmt(error, "Non-render target texture '{}' is missing source.", ti.unique_name);
        return false;
      }

      // The user's folder is searched first, by exact name and then ignoring case, and the bundled
      // resources last, so a user's image replaces a bundled one of the same name.
      const std::string folder = Path::Combine(EmuFolders::Shaders, "reshade/Textures");
      const std::string path = Path::Combine(folder, *source);
      Image image;
      // As for includes, a name the folder does not hold as written means the one file matching it ignoring case.
      std::string opened = path;
      std::FILE* fp = FileSystem::OpenCFile(opened.c_str(), "rb", nullptr);
      if (!fp)
      {
        if (std::optional<std::string> found = FX::FindIgnoringCase(folder, *source, &FX::ListFolder))
        {
          opened = std::move(*found);
          fp = FileSystem::OpenCFile(opened.c_str(), "rb", nullptr);
        }
      }
      if (fp)
      {
        image.LoadFromFile(opened.c_str(), fp);
        std::fclose(fp);
      }
      if (!image.IsValid())
      {
        const std::string resource = Path::Combine("shaders/reshade/Textures", *source);
        const std::optional<HeapByteArray> data = Host::ReadResourceFile(resource, true);
        if (!data.has_value() || !image.LoadFromBuffer(resource.c_str(), data->data(), data->size()))
          image = Image();
      }
      if (!image.IsValid())
      {
        Error::SetStringFmt(error, "Failed to load image '{}' (from '{}')", *source, path);
        return false;
      }

      // The last argument is the row pitch: four bytes a pixel in RGBA8, so a 256 pixel wide image
      // has rows of 1024 bytes.
      texture.texture = g_gpu_device->FetchTexture(image.GetWidth(), image.GetHeight(), 1, 1, 1,
                                                   GPUTexture::Type::Texture, GPUTexture::Format::RGBA8,
                                                   image.GetPixels().data(), image.GetWidth() * 4);
      if (!texture.texture)
      {
        Error::SetStringFmt(error, "Failed to create {}x{} texture ({})", image.GetWidth(), image.GetHeight(),
                            *source);
        return false;
      }
      DEV_LOG("Loaded {}x{} texture ({})", image.GetWidth(), image.GetHeight(), *source);
      texture.format = GPUTexture::Format::RGBA8;
      texture.rt_scale = 0.0f;
    }
    m_textures.push_back(std::move(texture));
  }
  return true;
}

// Turns the module's passes into m_passes, with names replaced by texture numbers so that Apply
// looks up nothing by name. m_passes ends up in technique and pass order, which is the drawing
// order and the order CreatePipelines relies on.
bool ReShadeFXShader::CreatePasses(const FX::Module& module, GPUTexture::Format format, Error* error)
{
  // Back buffers added below have no name; skipping them keeps an empty name from matching one.
  // The result -1 means not found, though negative numbers are reserved IDs elsewhere, so callers
  // must test it before storing it.
  const auto find_stage_texture = [this](const std::string& name) -> s32 {
    for (size_t i = 0; i < m_textures.size(); i++)
    {
      if (!m_textures[i].reshade_name.empty() && m_textures[i].reshade_name == name)
        return static_cast<s32>(i);
    }
    return -1;
  };
  // One entry per slot: a texture binding and a sampler binding with the same slot number meet in
  // it. Callers are done with the reference before the next call, which may add an entry.
  const auto find_slot = [](Pass& pass, u32 slot) -> Sampler& {
    for (Sampler& sampler : pass.samplers)
    {
      if (sampler.slot == slot)
        return sampler;
    }
    pass.samplers.push_back(Sampler{slot, -1, false, nullptr});
    return *(pass.samplers.end() - 1);
  };

  s32 color_id = InputColorID;
  for (size_t ti = 0; ti < module.techniques.size(); ti++)
  {
    const FX::TechniqueInfo& technique = module.techniques[ti];
    for (size_t pi = 0; pi < technique.passes.size(); pi++)
    {
      const FX::PassInfo& info = technique.passes[pi];
      if (!info.cs_entry_point.empty())
      {
        Error::SetStringFmt(error, "Compute pass '{}' is not supported by Vorlax post-processing.", info.name);
        return false;
      }
      if (!info.storage_bindings.empty())
      {
        Error::SetStringFmt(error, "Storage/UAV bindings in pass '{}' are not supported by Vorlax post-processing.",
                            info.name);
        return false;
      }
      GPUPipeline::Primitive primitive;
      if (!MapPrimitive(info.topology, &primitive))
      {
        Error::SetStringFmt(error, "Unsupported primitive topology in pass '{}'.", info.name);
        return false;
      }

      Pass pass;
      // The last pass of the last technique draws the stage's result, whatever render targets it
      // names.
      const bool last = (ti == module.techniques.size() - 1 && pi == technique.passes.size() - 1);
      if (last)
      {
        pass.render_targets.push_back(OutputID);
      }
      else if (!info.render_target_names[0].empty())
      {
        // Names count up to the first empty one: {"A", "B", "", "D"} binds A and B.
        for (const std::string& name : info.render_target_names)
        {
          if (name.empty())
            break;
          const s32 id = find_stage_texture(name);
          if (id < 0)
          {
            Error::SetStringFmt(error, "Unknown texture '{}' used as render target in pass '{}'.", name, info.name);
            return false;
          }
          if (pass.render_targets.full())
          {
            Error::SetStringFmt(error, "Too many render targets in pass '{}'.", info.name);
            return false;
          }
          pass.render_targets.push_back(id);
        }
      }
      else
      {
        // With no target named, a pass in the middle draws into a back buffer of its own, in the
        // chain's format. A new one for each such pass keeps it from reading the texture it
        // writes: with three passes that all sample "COLOR", the first reads the input and draws
        // buffer A, the second reads A and draws B, and the last reads B and draws the output.
        Texture back_buffer;
        back_buffer.format = format;
        back_buffer.rt_scale = 1.0f;
        m_textures.push_back(std::move(back_buffer));
        pass.render_targets.push_back(static_cast<s32>(m_textures.size() - 1));
      }

      for (const FX::Binding& binding : info.texture_bindings)
      {
        if (binding.index >= module.samplers.size() || binding.slot >= MAX_TEXTURE_SLOTS)
        {
          Error::SetStringFmt(error, "Invalid texture binding in pass '{}'.", info.name);
          return false;
        }
        Sampler& slot = find_slot(pass, binding.slot);
        const FX::SamplerInfo& si = module.samplers[binding.index];
        const auto texture = std::find_if(module.textures.begin(), module.textures.end(),
                                          [&si](const FX::TextureInfo& t) { return t.unique_name == si.texture_name; });
        if (texture == module.textures.end())
        {
          Error::SetStringFmt(error, "Unknown texture '{}' (sampler '{}') in pass '{}'.", si.texture_name, si.name,
                              info.name);
          return false;
        }
        s32 id;
        if (texture->semantic == "COLOR")
        {
          id = color_id;
        }
        else if (texture->semantic == "DEPTH")
        {
          // A single pass sampling depth makes the whole stage ask for it. When Apply still gets
          // no depth buffer, GetTextureByID supplies the dummy texture in its place.
          id = InputDepthID;
          m_wants_depth_buffer = true;
        }
        else if (!texture->semantic.empty())
        {
          Error::SetStringFmt(error, "Unknown semantic '{}' in texture '{}'.", texture->semantic, texture->name);
          return false;
        }
        else if ((id = find_stage_texture(texture->unique_name)) < 0)
        {
          Error::SetStringFmt(error, "Unknown texture '{}' (sampler '{}') in pass '{}'.", si.texture_name, si.name,
                              info.name);
          return false;
        }
        slot.texture_id = id;
        slot.has_texture = true;
      }

      for (const FX::Binding& binding : info.sampler_bindings)
      {
        if (binding.index >= module.samplers.size() || binding.slot >= MAX_SAMPLER_SLOTS)
        {
          Error::SetStringFmt(error, "Invalid sampler binding in pass '{}'.", info.name);
          return false;
        }
        Sampler& slot = find_slot(pass, binding.slot);
        const FX::SamplerInfo& si = module.samplers[binding.index];
        slot.sampler = GetSampler(MakeSamplerConfig(si));
        if (!slot.sampler)
        {
          Error::SetStringFmt(error, "Failed to create sampler '{}' in pass '{}'.", si.name, info.name);
          return false;
        }
      }

      for (const Sampler& slot : pass.samplers)
      {
        if (!slot.has_texture)
          DEV_LOG("Pass {} binding {} => sampler-only", info.name, slot.slot);
        else
          DEV_LOG("Pass {} binding {} => texture {} sampler={}", info.name, slot.slot, slot.texture_id,
                  slot.sampler != nullptr);
      }

      // Later passes that sample "COLOR" read what this pass drew into the back buffer.
      if (!last && info.render_target_names[0].empty())
        color_id = pass.render_targets.items[0];

      pass.num_vertices = info.num_vertices;
      m_passes.push_back(std::move(pass));
    }
  }
  return true;
}

// Reports topologies without a counterpart as false and leaves `primitive` as it was. CreatePasses
// refuses such a pass, which is why CreatePipelines need not look at the result.
bool ReShadeFXShader::MapPrimitive(FX::PrimitiveTopology topology, GPUPipeline::Primitive* primitive)
{
  switch (topology)
  {
    case FX::PrimitiveTopology::PointList:
      *primitive = GPUPipeline::Primitive::Points;
      return true;
    case FX::PrimitiveTopology::LineList:
      *primitive = GPUPipeline::Primitive::Lines;
      return true;
    case FX::PrimitiveTopology::TriangleList:
      *primitive = GPUPipeline::Primitive::Triangles;
      return true;
    case FX::PrimitiveTopology::TriangleStrip:
      *primitive = GPUPipeline::Primitive::TriangleStrips;
      return true;
    default:
      return false;
  }
}

// Walks the module in the same nested order as CreatePasses, so pass_index finds both the entry in
// m_passes and the code of that pass in the generator. A progress state is pushed here and must be
// popped on each way out.
bool ReShadeFXShader::CreatePipelines(const FX::Module& module, const CodeGenerator& cg, RenderAPI api,
                                      GPUTexture::Format format, ProgressCallback* progress, Error* error)
{
  progress->PushState();
  progress->SetProgressRange(static_cast<u32>(m_passes.size()));
  progress->SetProgressValue(0);

  GPUPipeline::GraphicsConfig config;
  config.layout = GPUPipeline::Layout::MultiTextureAndUBO;
  config.input_layout = {};
  config.rasterization = GPUPipeline::RasterizationState::Make(GPUPipeline::CullMode::None);
  config.depth = GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Always, false);
  config.geometry_shader = nullptr;
  config.depth_format = GPUTexture::Format::Unknown;
  config.samples = 1;
  config.per_sample_shading = false;
  config.render_pass_flags = GPUPipeline::NoRenderPassFlags;

  u32 pass_index = 0;
  for (const FX::TechniqueInfo& technique : module.techniques)
  {
    for (const FX::PassInfo& info : technique.passes)
    {
      Pass& pass = m_passes[pass_index];
      std::unique_ptr<GPUShader> vs =
        CompileShader(cg, api, pass_index, info.vs_entry_point, GPUShaderStage::Vertex, error);
      // When the vertex shader failed, the fragment shader is not tried, which keeps the first
      // reason in `error` and lets one test of fs cover both.
      std::unique_ptr<GPUShader> fs =
        vs ? CompileShader(cg, api, pass_index, info.ps_entry_point, GPUShaderStage::Fragment, error) : nullptr;
      if (!fs)
      {
        progress->PopState();
        return false;
      }

      // The config is shared by the passes, so formats left from a pass with more targets are
      // wiped first.
      config.color_formats.fill(GPUTexture::Format::Unknown);
      for (u32 i = 0; i < pass.render_targets.size(); i++)
      {
        const s32 id = pass.render_targets.items[i];
        config.color_formats[i] = (id < 0) ? format : m_textures[static_cast<size_t>(id)].format;
      }
      config.blend = GPUPipeline::BlendState::Make(
        info.blend_enable, MapBlendFactor(info.src_blend), MapBlendFactor(info.src_blend_alpha),
        MapBlendFactor(info.dest_blend), MapBlendFactor(info.dest_blend_alpha), MapBlendOp(info.blend_op),
        MapBlendOp(info.blend_op_alpha), info.color_write_mask & 0xF);
      MapPrimitive(info.topology, &config.primitive);
      // Borrowed pointers: both shaders live to the end of this round, past CreatePipeline, and
      // the next round sets new ones before the config is used again.
      config.vertex_shader = vs.get();
      config.fragment_shader = fs.get();

      Error pipeline_error;
      pass.pipeline = g_gpu_device->CreatePipeline(config, &pipeline_error);
      if (!pass.pipeline)
      {
        Error::SetStringFmt(error, "Failed to create pipeline for pass '{}': {}", info.name,
                            pipeline_error.GetDescription());
        progress->PopState();
        return false;
      }
      pass_index++;
      progress->SetProgressValue(pass_index);
    }
  }

  progress->PopState();
  return true;
}

// Takes one entry point's GLSL from the generator and adapts it to the device before compiling.
// The code is changed as text, so the patterns below must match what the generator writes to the
// letter.
std::unique_ptr<GPUShader> ReShadeFXShader::CompileShader(const CodeGenerator& cg, RenderAPI api, u32 pass_index,
                                                          const std::string& entry_point, GPUShaderStage stage,
                                                          Error* reason)
{
  Error error;
  std::string code = cg.generator.GetEntryPointCode(
    pass_index, (stage == GPUShaderStage::Vertex) ? FX::EntryPointStage::Vertex : FX::EntryPointStage::Pixel, &error);
  if (code.empty())
  {
    Error::SetStringFmt(reason, "Failed to assemble ReShadeFX function '{}': {}", entry_point,
                        error.IsValid() ? error.GetDescription() : std::string("unknown code generation error"));
    return nullptr;
  }

  if (api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES)
  {
    // The version line of the generator gives way to the one fitting the device. Code without such
    // a first line is left as it is.
    const size_t line_end = code.find('\n');
    if (line_end != std::string::npos && code.starts_with("#version "))
    {
      code = fmt::format("{}\n{}", ShaderGen::GetGLSLVersionString(api, ShaderGen::GetGLSLVersion(api)).view(),
                         std::string_view(code).substr(line_end + 1));
    }
    if (api == RenderAPI::OpenGLES)
    {
      // GLSL wants #version ahead of other statements, so the precision lines go in after the
      // first line. GLSL ES has no default float precision in fragment shaders.
      const size_t first_line = code.find('\n');
      code.insert((first_line == std::string::npos) ? code.size() : first_line + 1,
                  "precision highp float;\nprecision highp int;\nprecision highp sampler2D;\n");
    }
  }
  else if (api == RenderAPI::Vulkan || api == RenderAPI::Metal)
  {
    // The uniform block goes to descriptor set 0 and the textures to set 1. The block's layout
    // begins with std140, so the second replacement does not touch it: "layout(binding = 2)
    // uniform sampler2D" becomes "layout(set = 1, binding = 2) uniform sampler2D".
    ReplaceAll(&code, "layout(std140, column_major, binding = 0) uniform _Globals",
               "layout(std140, column_major, set = 0, binding = 0) uniform _Globals");
    ReplaceAll(&code, "layout(binding = ", "layout(set = 1, binding = ");
  }

  std::unique_ptr<GPUShader> shader = g_gpu_device->CreateShader(
    stage, GPUDevice::GetShaderLanguageForAPI(api), code, &error,
    (api == RenderAPI::D3D11 || api == RenderAPI::D3D12) ? entry_point.c_str() : "main");
  if (!shader)
    Error::SetStringFmt(reason, "Failed to compile function '{}': {}", entry_point, error.GetDescription());
  return shader;
}

// Creates the render targets in the given size. The format argument is unused, because the formats
// were settled by CompilePipeline and the pipelines depend on them. A failure midway leaves
// m_valid false.
bool ReShadeFXShader::ResizeOutput(GPUTexture::Format, u32 width, u32 height)
{
  m_valid = false;
  for (Texture& texture : m_textures)
  {
    if (texture.rt_scale == 0.0f)
      continue;
    if (texture.texture)
      g_gpu_device->RecycleTexture(std::move(texture.texture));
    const u32 w = std::max(static_cast<u32>(static_cast<float>(width) * texture.rt_scale), 1u);
    const u32 h = std::max(static_cast<u32>(static_cast<float>(height) * texture.rt_scale), 1u);
    texture.texture =
      g_gpu_device->FetchTexture(w, h, 1, 1, 1, GPUTexture::Type::RenderTarget, texture.format, nullptr, 0);
    if (!texture.texture)
    {
      ERROR_LOG("Failed to create {}x{} texture", w, h);
      return false;
    }
    // Effects read targets that a later pass draws (a previous frame's picture): they start out black, as
    // a new texture is not cleared by every device and a recycled one holds whatever it was last used for.
    g_gpu_device->ClearRenderTarget(texture.texture.get(), 0);
  }
  m_valid = true;
  return true;
}

// Turns a pass's texture number into the texture of this frame. Null is a real answer for the
// output ID when the picture goes to the swap chain, a case Apply handles by itself. An unknown
// number means broken pass data and ends in a panic.
GPUTexture* ReShadeFXShader::GetTextureByID(s32 id, GPUTexture* input_color, GPUTexture* input_depth,
                                            GPUTexture* final_target) const
{
  if (id < 0)
  {
    switch (id)
    {
      case OutputID:
        return final_target;
      case InputColorID:
        return input_color;
      case InputDepthID:
        return input_depth ? input_depth : GetDummyTexture();
      default:
        Panic("Unexpected reserved texture ID");
    }
  }
  if (static_cast<size_t>(id) >= m_textures.size())
    Panic("Unexpected texture ID");
  return m_textures[static_cast<size_t>(id)].texture.get();
}

// Draws the passes in order for one frame. Uniforms are written once and shared by the passes;
// each pass then prepares its textures, sets its targets, pipeline and bindings, and draws.
bool ReShadeFXShader::Apply(GPUTexture* input_color, GPUTexture* input_depth, GPUTexture* final_target,
                            const GPUDisplayRect& final_rect, s32 orig_width, s32 orig_height, s32 native_width,
                            s32 native_height, u32 target_width, u32 target_height)
{
  m_frame_count++;
  // Set once for the whole stage, which suits the passes' own render targets too, as they are
  // created at full size (scale 1).
  g_gpu_device->SetViewport(0, 0, static_cast<s32>(target_width), static_cast<s32>(target_height));
  g_gpu_device->SetScissor(0, 0, static_cast<s32>(target_width), static_cast<s32>(target_height));

  if (m_uniforms_size != 0)
  {
    u8* buffer = static_cast<u8*>(g_gpu_device->MapUniformBuffer(m_uniforms_size));
    WriteUniforms(buffer, input_depth != nullptr, final_rect, orig_width, orig_height, native_width, native_height,
                  target_width, target_height);
    g_gpu_device->UnmapUniformBuffer(m_uniforms_size);
  }

  for (const Pass& pass : m_passes)
  {
    // Done before the targets are set, because bringing a texture into a readable state can need a
    // barrier, which some APIs do not allow in the middle of a render pass.
    for (const Sampler& slot : pass.samplers)
    {
      if (!slot.has_texture)
        continue;
      if (GPUTexture* texture = GetTextureByID(slot.texture_id, input_color, input_depth, final_target))
        texture->MakeReadyForSampling();
    }

    // Null as the final target means the swap chain, which is entered through BeginPresent rather
    // than SetRenderTargets. When that refuses, there is nothing to draw into and false ends the
    // chain for this frame.
    if (pass.render_targets.size() == 1 && pass.render_targets.items[0] == OutputID && !final_target)
    {
      if (!g_gpu_device->BeginPresent(false, 0xFF000000u))
        return false;
    }
    else
    {
      std::array<GPUTexture*, MAX_RENDER_TARGETS> targets{};
      for (u32 i = 0; i < pass.render_targets.size(); i++)
        targets[i] = GetTextureByID(pass.render_targets.items[i], input_color, input_depth, final_target);
      g_gpu_device->SetRenderTargets(targets.data(), pass.render_targets.size(), nullptr);
    }

    g_gpu_device->SetPipeline(pass.pipeline.get());

    u32 used_slots = 0;
    for (const Sampler& slot : pass.samplers)
    {
      // Reading a texture while drawing into it is undefined on the GPU, so a slot that names one
      // of the pass's own targets gets no texture.
      const bool own_target = std::find(pass.render_targets.begin(), pass.render_targets.end(), slot.texture_id) !=
                              pass.render_targets.end();
      GPUTexture* texture = (slot.has_texture && !own_target) ?
                              GetTextureByID(slot.texture_id, input_color, input_depth, final_target) :
                              nullptr;
      g_gpu_device->SetTextureSampler(slot.slot, texture, slot.sampler);
      used_slots |= 1u << slot.slot;
    }
    // Slots this pass does not use are emptied, or they would keep the textures of an earlier
    // pass, one of which may be the target now.
    for (u32 i = 0; i < GPUDevice::MAX_TEXTURE_SAMPLERS; i++)
    {
      if (!(used_slots & (1u << i)))
        g_gpu_device->SetTextureSampler(i, nullptr, nullptr);
    }

    g_gpu_device->Draw(pass.num_vertices, 0);
  }

  // Leaves none of the stage's textures bound, since they may be recycled or become targets before
  // the next draw.
  for (u32 i = 0; i < GPUDevice::MAX_TEXTURE_SAMPLERS; i++)
    g_gpu_device->SetTextureSampler(i, nullptr, nullptr);

  // Taken at the end, so the next frame time runs from here to the writing of that frame's
  // uniforms. FrameTime and PingPong both read the old value there, before it moves on.
  m_frame_timer = Internal::GetClockValue();
  return true;
}

// Takes effect at the next CreateModule, so it has to be set before loading; the later compile
// uses the stored directory again.
void ReShadeFXShader::SetIncludeDirectory(std::string directory)
{
  m_include_directory = std::move(directory);
}

bool ReShadeFXShader::LoadFromFile(std::string name, std::string filename, bool only_config, Error* error)
{
  std::optional<std::string> code = FileSystem::ReadFileToString(filename.c_str(), error);
  if (!code.has_value())
  {
    ERROR_LOG("Failed to read '{}'.", filename);
    return false;
  }
  return LoadFromString(std::move(name), std::move(filename), std::move(code.value()), only_config, error);
}

// Fills in the options and checks the effect; of the device it asks the window size alone, and
// nothing with `only_config`. Meant to run once per object, as CreateOptions appends to its lists
// and does not empty them. `filename` must stay readable, because CompilePipeline reads the effect
// again under that name.
bool ReShadeFXShader::LoadFromString(std::string name, std::string filename, std::string code, bool only_config,
                                     Error* error)
{
  m_name = std::move(name);
  m_filename = std::move(filename);
  if (code.empty() || code.back() != '\n')
    code.push_back('\n');

  s32 width = CONFIG_BUFFER_WIDTH;
  s32 height = CONFIG_BUFFER_HEIGHT;
  if (!only_config)
  {
    if (!g_gpu_device)
    {
      Error::SetStringView(error, "No graphics device to size the effect's buffer.");
      return false;
    }
    // A minimised window has no size: the effect is compiled for the real one when the chain draws.
    if (g_gpu_device->GetWindowWidth() > 0 && g_gpu_device->GetWindowHeight() > 0)
    {
      width = static_cast<s32>(g_gpu_device->GetWindowWidth());
      height = static_cast<s32>(g_gpu_device->GetWindowHeight());
    }
  }

  FX::Module module;
  if (!CreateModule(width, height, &module, nullptr, std::move(code), error) || !CreateOptions(module, error) ||
      !CheckPasses(module, error))
  {
    return false;
  }

  m_valid = true;
  return true;
}

namespace {

// "Failed to parse: " and the compiler's messages, the first on the same line, so that a message shown as one
// line still names the reason.
void SetCompilerError(Error* error, std::string_view step, std::string_view messages)
{
  while (!messages.empty() && (messages.back() == '\n' || messages.back() == '\r'))
    messages.remove_suffix(1);
  Error::SetStringFmt(error, "{}: {}", step, messages);
}

} // namespace

// Runs preprocessor, parser and code generator over `code` and gives back the module, plus the
// generator when `generator` is not null. Loading asks for the module alone. The build needs both,
// since shader code is fetched from the generator pass by pass.
bool ReShadeFXShader::CreateModule(s32 width, s32 height, FX::Module* module,
                                   std::unique_ptr<CodeGenerator>* generator, std::string code, Error* error)
{
  FX::Preprocessor pp;
  pp.SetFileExistsHook(&IncludeFileExists);
  pp.SetReadFileHook(&ReadIncludeFile);

  // The effect's own folder is added first, then the directory set by the caller, the user's
  // shader folder and the bundled one. A path such as "a/b/c.fx" adds "a/b"; a file directly under
  // the root, or without a folder, adds nothing.
  const size_t separator = m_filename.rfind('/');
  if (separator != std::string::npos && separator > 0)
    pp.AddIncludePath(m_filename.substr(0, separator));
  if (!m_include_directory.empty())
    pp.AddIncludePath(m_include_directory);
  pp.AddIncludePath(Path::Combine(EmuFolders::Shaders, "reshade/Shaders"));
  pp.AddIncludePath("shaders/reshade/Shaders");

  // Read from what the device layer recorded, never from the device: option-only loads run on other threads.
  const GPUDevice::CreatedDevice device = GPUDevice::GetCreatedDevice();
  DefineMacros(pp, width, height, device.render_api);

  if (!pp.AppendString(code, m_filename))
  {
    SetCompilerError(error, "Failed to preprocess", pp.Errors());
    return false;
  }

  std::unique_ptr<CodeGenerator> cg = std::make_unique<CodeGenerator>(GetGeneratorOptions(device));
  if (!cg->parser.Parse(pp.Output(), m_filename))
  {
    SetCompilerError(error, "Failed to parse", cg->parser.Errors());
    return false;
  }
  Error generate_error;
  if (!cg->generator.Generate(cg->parser.GetTree(), cg->parser.GetModule(), &generate_error))
  {
    SetCompilerError(error, "Failed to parse", generate_error.GetDescription());
    return false;
  }

  *module = cg->generator.GetModule();
  if (generator)
    *generator = std::move(cg);
  return true;
}

// Finds out at load time what the stage cannot run: compute passes, storage bindings, too many
// targets, slots out of range. CreatePasses refuses these as well, but this check needs no device,
// so even an option-only load turns them down.
bool ReShadeFXShader::CheckPasses(const FX::Module& module, Error* error)
{
  if (std::none_of(module.techniques.begin(), module.techniques.end(),
                   [](const FX::TechniqueInfo& t) { return !t.passes.empty(); }))
  {
    Error::SetStringView(error, "No passes defined in file.");
    return false;
  }

  for (const FX::TechniqueInfo& technique : module.techniques)
  {
    for (const FX::PassInfo& pass : technique.passes)
    {
      if (!pass.cs_entry_point.empty())
      {
        Error::SetStringFmt(error, "Compute pass '{}' is not supported by Vorlax post-processing.", pass.name);
        return false;
      }
      if (!pass.storage_bindings.empty())
      {
        Error::SetStringFmt(error, "Storage/UAV bindings in pass '{}' are not supported by Vorlax post-processing.",
                            pass.name);
        return false;
      }

      const auto& targets = pass.render_target_names;
      const auto first_empty =
        std::find_if(targets.begin(), targets.end(), [](const std::string& name) { return name.empty(); });
      const u32 consecutive = static_cast<u32>(first_empty - targets.begin());
      if (consecutive > MAX_RENDER_TARGETS)
      {
        Error::SetStringFmt(error, "Too many render targets ({}) in pass '{}', only {} are supported.", consecutive,
                            pass.name, MAX_RENDER_TARGETS);
        return false;
      }

      for (const FX::Binding& binding : pass.texture_bindings)
      {
        if (binding.slot >= MAX_TEXTURE_SLOTS)
        {
          Error::SetStringFmt(error, "Texture binding {} in pass '{}' exceeds Vorlax's {} texture slots.",
                              binding.slot, pass.name, MAX_TEXTURE_SLOTS);
          return false;
        }
      }
      for (const FX::Binding& binding : pass.sampler_bindings)
      {
        if (binding.slot >= MAX_SAMPLER_SLOTS)
        {
          Error::SetStringFmt(error, "Sampler binding {} in pass '{}' exceeds Vorlax's {} sampler slots.",
                              binding.slot, pass.name, MAX_SAMPLER_SLOTS);
          return false;
        }
      }
    }
  }
  return true;
}

// Decides whether a uniform is fed by the program. True with None means an ordinary option; false
// means the effect is refused, for an unknown source name or a type that does not fit it.
bool ReShadeFXShader::GetSourceOption(const FX::UniformInfo& uniform, SourceOptionType* source, Error* error)
{
  *source = SourceOptionType::None;
  const std::string* text = FindStringAnnotation(uniform, "source");
  if (text && !text->empty())
  {
    if (*text == "mousebutton")
    {
      WARNING_LOG("Ignoring mousebutton source in uniform '{}', not supported.", uniform.name);
      *source = SourceOptionType::Zero;
      return true;
    }

    const auto kind = std::find_if(std::begin(SOURCE_KINDS), std::end(SOURCE_KINDS),
                                   [text](const SourceKind& k) { return k.text == *text; });
    if (kind == std::end(SOURCE_KINDS))
    {
      Error::SetStringFmt(error, "Unknown source '{}' in uniform '{}'", *text, uniform.name);
      return false;
    }
    *source = CheckSourceType(*kind, uniform.type);
    if (*source == SourceOptionType::None)
    {
      SetSourceTypeError(error, *kind, uniform);
      return false;
    }
    return true;
  }

  if (uniform.has_initializer_value)
  {
    // A uniform initialised with the macro itself would freeze the size at compile time; treated
    // as a source, it follows the target size in each frame.
    const bool is_float = uniform.type.base == FX::BaseType::Float;
    if (uniform.initializer_text == "BUFFER_WIDTH")
      *source = is_float ? SourceOptionType::BufferWidthF : SourceOptionType::BufferWidth;
    else if (uniform.initializer_text == "BUFFER_HEIGHT")
      *source = is_float ? SourceOptionType::BufferHeightF : SourceOptionType::BufferHeight;
  }
  return true;
}

// The values of min, max, smoothing and step matter to the pingpong source alone; for the rest
// they are stored and ignored. Missing annotations give a range of 0 to 1, no smoothing and a step
// pair of {0, 1}.
void ReShadeFXShader::AddSourceOption(const FX::UniformInfo& uniform, SourceOptionType source)
{
  DEV_LOG("Add source based option {} at offset {} ({})", static_cast<u32>(source), uniform.offset, uniform.name);

  ValueVector zero = {};
  ValueVector one = {};
  one.float_value[0] = 1.0f;
  ValueVector step_default = {};
  step_default.float_value[1] = 1.0f;

  SourceOption option;
  option.source = source;
  option.offset = uniform.offset;
  option.min = GetVectorAnnotationValue(uniform, "min", zero).float_value[0];
  option.max = GetVectorAnnotationValue(uniform, "max", one).float_value[0];
  option.smoothing = GetVectorAnnotationValue(uniform, "smoothing", zero).float_value[0];
  const ValueVector step = GetVectorAnnotationValue(uniform, "step", step_default);
  option.step = {step.float_value[0], step.float_value[1]};
  const size_t words = std::min<size_t>(uniform.initializer_value.size(), ShaderOption::MAX_VECTOR_COMPONENTS);
  if (words != 0)
    std::memcpy(option.value.int_value, uniform.initializer_value.data(), words * sizeof(u32));
  m_source_options.push_back(option);
}

// Sorts the uniforms into two lists: values the program supplies go to m_source_options, the
// user's settings to m_options. WriteUniforms fills the uniform block from both. Text-only entries
// go into neither.
bool ReShadeFXShader::CreateOptions(const FX::Module& module, Error* error)
{
  for (const FX::UniformInfo& uniform : module.uniforms)
  {
    SourceOptionType source;
    if (!GetSourceOption(uniform, &source, error))
      return false;
    if (source != SourceOptionType::None)
    {
      AddSourceOption(uniform, source);
      continue;
    }
    if (IsTextOnly(uniform))
      continue;
    if (!AddOption(uniform, error))
      return false;
  }

  m_uniforms_size = module.total_uniform_size;
  DEV_LOG("{}: {} options", m_filename, m_options.size());
  return true;
}

// Builds a user option from a uniform's type, initializer and ui_ annotations. The steps depend on
// each other: the range comes before the default step, the step before the derived maximum, and
// the maximum before the combo items widen it.
bool ReShadeFXShader::AddOption(const FX::UniformInfo& uniform, Error* error)
{
  ShaderOption option;
  option.name = uniform.name;
  option.category = GetStringAnnotation(uniform, "ui_category");
  option.tooltip = GetStringAnnotation(uniform, "ui_tooltip");
  // A hidden uniform keeps an empty ui_name, which sets it apart from a visible one without a
  // label, which takes its own name. Both remain options with a value.
  if (!IsBoolAnnotationTrue(uniform, "hidden"))
  {
    option.ui_name = GetStringAnnotation(uniform, "ui_label");
    if (option.ui_name.empty())
      option.ui_name = uniform.name;
  }

  switch (uniform.type.base)
  {
    case FX::BaseType::Bool:
      option.type = ShaderOption::Type::Bool;
      break;
    case FX::BaseType::Int:
    case FX::BaseType::Uint:
      option.type = ShaderOption::Type::Int;
      break;
    case FX::BaseType::Float:
      option.type = ShaderOption::Type::Float;
      break;
    default:
      Error::SetStringFmt(error, "Unhandled uniform type {} ({})", static_cast<u32>(uniform.type.base),
                          uniform.name);
      return false;
  }

  option.vector_size = uniform.type.Components();
  if (option.vector_size < 1 || option.vector_size > ShaderOption::MAX_VECTOR_COMPONENTS)
  {
    Error::SetStringFmt(error, "Unhandled vector size {} ({})", option.vector_size, uniform.name);
    return false;
  }
  option.buffer_size = uniform.size;
  option.buffer_offset = uniform.offset;

  option.min_value = GetVectorAnnotationValue(uniform, "ui_min", {});
  option.max_value = GetVectorAnnotationValue(uniform, "ui_max", {});
  ValueVector default_step = {};
  for (u32 i = 0; i < option.vector_size; i++)
  {
    if (option.type == ShaderOption::Type::Float)
    {
      // A hundredth of the range per component: 0 to 2 gives 0.02, and missing bounds give 0.
      default_step.float_value[i] = (option.max_value.float_value[i] - option.min_value.float_value[i]) / 100.0f;
    }
    else if (option.type == ShaderOption::Type::Int)
    {
      // Computed in 64 bits because max - min can exceed an s32. Whole steps stay at least 1: a
      // range of 0 to 50 gives 50 / 100 = 0, raised to 1, and 0 to 1000 gives 10.
      const s64 range = static_cast<s64>(option.max_value.int_value[i]) - option.min_value.int_value[i];
      default_step.int_value[i] = std::max<s32>(ClampToS32(range / 100), 1);
    }
  }
  option.step_value = GetVectorAnnotationValue(uniform, "ui_step", default_step);

  // With a step but no maximum the range is worked out the other way round, as 100 steps above the
  // minimum: from 0 in steps of 0.05 it ends at 5.
  if (!FindAnnotation(uniform, "ui_max") && FindAnnotation(uniform, "ui_step"))
  {
    for (u32 i = 0; i < option.vector_size; i++)
    {
      if (option.type == ShaderOption::Type::Float)
      {
        option.max_value.float_value[i] = option.min_value.float_value[i] + 100.0f * option.step_value.float_value[i];
      }
      else if (option.type == ShaderOption::Type::Int)
      {
        // The step is widened first so that 100 * step cannot overflow; the sum is then clamped
        // into s32.
        const s64 step = option.step_value.int_value[i];
        option.max_value.int_value[i] = ClampToS32(option.min_value.int_value[i] + 100 * step);
      }
    }
  }

  // Copied as raw words, since floats and ints share the union; components without an initializer
  // word stay 0.
  const size_t words = std::min<size_t>(uniform.initializer_value.size(), option.vector_size);
  if (uniform.has_initializer_value && words != 0)
    std::memcpy(option.default_value.int_value, uniform.initializer_value.data(), words * sizeof(u32));
  option.value = option.default_value;

  const std::string ui_type = GetStringAnnotation(uniform, "ui_type");
  if (ui_type == "color")
  {
    option.is_color = true;
  }
  else if (!ui_type.empty())
  {
    if (option.vector_size > 1)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "CreateOptions",
                         "Uniform '{}' has UI type of '{}' but is vector not scalar ({}), ignoring", uniform.name,
                         ui_type, option.vector_size);
    }
    else if ((ui_type == "combo" || ui_type == "radio") && option.type == ShaderOption::Type::Int)
    {
      // The items are one string with NUL between them, so its full length counts, not its length
      // as a C string. "Low\0High\0" gives two choices; empty pieces are left out.
      const std::string items = GetStringAnnotation(uniform, "ui_items");
      size_t start = 0;
      while (start <= items.size())
      {
        const size_t end = std::min(items.find('\0', start), items.size());
        if (end > start)
          option.choice_options.emplace_back(items, start, end - start);
        start = end + 1;
      }
      if (!option.choice_options.empty())
      {
        // Raised so that the last choice can be reached: three items need a maximum of at least 2,
        // even when no ui_max is given.
        option.max_value.int_value[0] =
          std::max(option.max_value.int_value[0], static_cast<s32>(option.choice_options.size()) - 1);
      }
    }
  }

  InsertOption(std::move(option));
  return true;
}

// Keeps options of one category next to each other, in order of first appearance: adding an A to
// A, B gives A, A, B. The loop below depends on this, as it walks a single unbroken run.
void ReShadeFXShader::InsertOption(ShaderOption option)
{
  const auto same_category = [&option](const ShaderOption& o) { return o.category == option.category; };
  auto it = std::find_if(m_options.begin(), m_options.end(), same_category);
  if (it == m_options.end())
  {
    m_options.push_back(std::move(option));
    return;
  }
  while (it != m_options.end() && same_category(*it))
    ++it;
  m_options.insert(it, std::move(option));
}

// Reads an annotation in the uniform's own representation, so the result can be used as int_value
// or float_value according to the uniform's type. A missing annotation returns the default
// unchanged.
ShaderOption::ValueVector ReShadeFXShader::GetVectorAnnotationValue(const FX::UniformInfo& uniform,
                                                                    std::string_view name,
                                                                    const ShaderOption::ValueVector& default_value)
{
  ValueVector result = default_value;
  const FX::Annotation* annotation = FindAnnotation(uniform, name);
  if (!annotation)
    return result;

  // A scalar annotation (a bound or step written once) applies to every component of a vector option.
  const u32 uniform_components = std::min<u32>(uniform.type.Components(), ShaderOption::MAX_VECTOR_COMPONENTS);
  // Copies component 0 into those the annotation did not give: 0.5 on a float3 becomes 0.5, 0.5,
  // 0.5. Copying the int view moves the bits unchanged, so it serves floats as well.
  const auto spread = [&result, uniform_components](u32 given) {
    for (u32 i = std::max(given, 1u); i < uniform_components; i++)
      result.int_value[i] = result.int_value[0];
    return result;
  };

  const FX::Type& type = annotation->type;
  const FX::BaseType uniform_base = FX::Type::Full(uniform.type.base);
  // A string gives a single number, read as int or float after the uniform's type. For other types
  // an error is logged and component 0 of the default is what gets spread.
  if (type.IsString())
  {
    const std::string& text = annotation->value.string_data;
    if (uniform_base == FX::BaseType::Int)
    {
      result.int_value[0] = ParseIntAnnotation(text);
    }
    else if (uniform_base == FX::BaseType::Float)
    {
      result.float_value[0] = ParseFloatAnnotation(text);
    }
    else
    {
      ERROR_LOG("Unhandled string value for '{}' (annotation type: {}, uniform type {})", uniform.name,
                FX::TypeText(type), FX::TypeText(uniform.type));
    }
    return spread(1);
  }

  const u32 count = std::min<u32>(type.Components(), ShaderOption::MAX_VECTOR_COMPONENTS);
  const FX::Constant& value = annotation->value;
  if (type.base == uniform.type.base || (type.IsIntegral() && uniform.type.IsIntegral()))
  {
    for (u32 i = 0; i < count; i++)
      result.int_value[i] = value.words[i].as_int;
    return spread(count);
  }

  const FX::BaseType annotation_base = FX::Type::Full(type.base);
  for (u32 i = 0; i < count; i++)
  {
    // The rest is converted per component: int 3 becomes 3.0f, 2.9f becomes 2 for an int, and a
    // float other than zero becomes true. A pair not listed leaves the default in place.
    if (annotation_base == FX::BaseType::Int && uniform_base == FX::BaseType::Float)
      result.float_value[i] = static_cast<float>(value.words[i].as_int);
    else if (annotation_base == FX::BaseType::Float && uniform_base == FX::BaseType::Int)
      result.int_value[i] = TruncateToS32(value.words[i].as_float);
    else if (annotation_base == FX::BaseType::Float && uniform_base == FX::BaseType::Bool)
      result.int_value[i] = (value.words[i].as_float != 0.0f) ? 1 : 0;
    else if (annotation_base == uniform_base)
      result.int_value[i] = value.words[i].as_int;
  }
  return spread(count);
}

// Moves a value back and forth between min and max. The first component holds the position and the
// second the direction, negative for down; both stay in `option` between frames and are written to
// the uniform as a pair.
void ReShadeFXShader::UpdatePingPong(SourceOption& option, double seconds)
{
  float increment = option.step[0];
  if (option.step[1] != 0.0f)
  {
    // Stands in for rand(): 0 to 32767, from the stage's own generator so that runs repeat.
    const float r = static_cast<float>(m_random() & 0x7FFFu);
    // The second step adds a random whole part to the first. The default pair {0, 1} gives fmod(r,
    // 2), so 0 or 1; a single step s is spread to {s, s}, and fmod(r, 1) of a whole r is 0,
    // leaving exactly s.
    increment += std::fmod(r, option.step[1] - option.step[0] + 1.0f);
  }

  float& position = option.value.float_value[0];
  float& direction = option.value.float_value[1];
  const float dt = static_cast<float>(seconds);
  if (direction >= 0.0f)
  {
    // Slows down within `smoothing` of the end: at 9 of 10 with smoothing 3, the increment drops
    // by 3 - 1 = 2. The floor of 0.05 keeps the value moving, so it reaches the end and turns.
    increment -= std::max(0.0f, option.smoothing - (option.max - position));
    position += std::max(increment, 0.05f) * dt;
    if (position >= option.max)
    {
      position = option.max;
      direction = -1.0f;
    }
  }
  else
  {
    increment -= std::max(0.0f, option.smoothing - (position - option.min));
    position -= std::max(increment, 0.05f) * dt;
    if (position <= option.min)
    {
      position = option.min;
      direction = 1.0f;
    }
  }
}

// Fills the mapped uniform block, user options first and then the program's values, at the offsets
// the module gave them. It must run once per frame: each call moves pingpong on and advances the
// random generator.
void ReShadeFXShader::WriteUniforms(u8* buffer, bool has_depth, const GPUDisplayRect& final_rect, s32 orig_width,
                                    s32 orig_height, s32 native_width, s32 native_height, u32 target_width,
                                    u32 target_height)
{
  // Options are copied whole; what lies beyond their 16 bytes of value (padded arrays and matrices) is zeroed.
  for (const ShaderOption& option : m_options)
  {
    const u32 copied = std::min<u32>(option.buffer_size, sizeof(option.value));
    std::memcpy(buffer + option.buffer_offset, &option.value, copied);
    if (option.buffer_size > copied)
      std::memset(buffer + option.buffer_offset + copied, 0, option.buffer_size - copied);
  }

  const float tw = static_cast<float>(target_width);
  const float th = static_cast<float>(target_height);
  const float iw = static_cast<float>(orig_width);
  const float ih = static_cast<float>(orig_height);
  const float nw = static_cast<float>(native_width);
  const float nh = static_cast<float>(native_height);
  const float left = static_cast<float>(final_rect.left);
  const float top = static_cast<float>(final_rect.top);
  const float vw = static_cast<float>(final_rect.right - final_rect.left);
  const float vh = static_cast<float>(final_rect.bottom - final_rect.top);

  for (SourceOption& option : m_source_options)
  {
    const u32 at = option.offset;
    switch (option.source)
    {
      case SourceOptionType::None:
        break;
      case SourceOptionType::Zero:
        Put<u32>(buffer, at, 0);
        break;
      case SourceOptionType::HasDepth:
        Put<s32>(buffer, at, has_depth ? 1 : 0);
        break;
      case SourceOptionType::Timer:
        Put(buffer, at, MillisecondsSince(Internal::GetStartTime()));
        break;
      case SourceOptionType::FrameTime:
        Put(buffer, at, MillisecondsSince(m_frame_timer));
        break;
      case SourceOptionType::FrameCount:
        Put<u32>(buffer, at, m_frame_count);
        break;
      case SourceOptionType::FrameCountF:
        Put(buffer, at, static_cast<float>(m_frame_count));
        break;
      case SourceOptionType::PingPong:
        // Time since the previous Apply ended scales the movement, so a step means units per
        // second rather than per frame.
        UpdatePingPong(option, Timer::ConvertValueToSeconds(Internal::GetClockValue() - m_frame_timer));
        PutPair(buffer, at, option.value.float_value[0], option.value.float_value[1]);
        break;
      case SourceOptionType::MousePoint:
      {
        const auto [x, y] = InputManager::GetPointerAbsolutePosition(0);
        PutPair(buffer, at, x, y);
        break;
      }
      case SourceOptionType::Random:
        Put<u32>(buffer, at, static_cast<u32>(m_random() % 32767u));
        break;
      case SourceOptionType::RandomF:
        Put(buffer, at, static_cast<float>(static_cast<double>(m_random()) * 0x1p-32));
        break;
      case SourceOptionType::BufferWidth:
        Put<u32>(buffer, at, target_width);
        break;
      case SourceOptionType::BufferHeight:
        Put<u32>(buffer, at, target_height);
        break;
      case SourceOptionType::BufferWidthF:
        Put(buffer, at, tw);
        break;
      case SourceOptionType::BufferHeightF:
        Put(buffer, at, th);
        break;
      case SourceOptionType::InternalWidth:
        Put<s32>(buffer, at, orig_width);
        break;
      case SourceOptionType::InternalHeight:
        Put<s32>(buffer, at, orig_height);
        break;
      case SourceOptionType::InternalWidthF:
        Put(buffer, at, iw);
        break;
      case SourceOptionType::InternalHeightF:
        Put(buffer, at, ih);
        break;
      case SourceOptionType::NativeWidth:
        Put<s32>(buffer, at, native_width);
        break;
      case SourceOptionType::NativeHeight:
        Put<s32>(buffer, at, native_height);
        break;
      case SourceOptionType::NativeWidthF:
        Put(buffer, at, nw);
        break;
      case SourceOptionType::NativeHeightF:
        Put(buffer, at, nh);
        break;
      case SourceOptionType::UpscaleMultiplier:
        // Internal over native width: 1280 over 640 gives 2.
        Put(buffer, at, iw / nw);
        break;
      case SourceOptionType::ViewportX:
        Put(buffer, at, left);
        break;
      case SourceOptionType::ViewportY:
        Put(buffer, at, top);
        break;
      case SourceOptionType::ViewportWidth:
        Put(buffer, at, vw);
        break;
      case SourceOptionType::ViewportHeight:
        Put(buffer, at, vh);
        break;
      case SourceOptionType::ViewportOffset:
        PutPair(buffer, at, left, top);
        break;
      case SourceOptionType::ViewportSize:
        PutPair(buffer, at, vw, vh);
        break;
      case SourceOptionType::InternalPixelSize:
        // Target pixels covered by one internal pixel: a viewport 1920 wide showing 640 gives 3.
        PutPair(buffer, at, vw / iw, vh / ih);
        break;
      case SourceOptionType::InternalNormPixelSize:
        // The same as a fraction of the target: 3 pixels of 1920 are 0.0015625.
        PutPair(buffer, at, vw / iw / tw, vh / ih / th);
        break;
      case SourceOptionType::NativePixelSize:
        PutPair(buffer, at, vw / nw, vh / nh);
        break;
      case SourceOptionType::NativeNormPixelSize:
        PutPair(buffer, at, vw / nw / tw, vh / nh / th);
        break;
      case SourceOptionType::BufferToViewportRatio:
        // Above 1 when the picture leaves borders: a 1920 wide target with a 1440 wide viewport
        // gives about 1.333.
        PutPair(buffer, at, tw / vw, th / vh);
        break;
    }
  }
}

} // namespace PostProcessing
