/*
 * Turns ReShade FX source text into a shader stage's uniforms and supplies their values on each
 * draw. Loading runs in one direction: text is read, preprocessed, parsed and generated into a
 * module, the module's uniforms are sorted into user options and program-fed source options, and
 * its passes are checked against the limits of the stage. The stage is marked valid only after all
 * of that has succeeded. Apply then maps a uniform buffer and fills it from both lists, using the
 * offsets recorded at load time. Frame timer, frame counter and random generator carry over from
 * one Apply to the next, so the order of the steps in Apply matters.
 */
#include "core/post_processing_shader_fx.h"
#include "core/emu_folders.h"
#include "core/gpu.h"
#include "core/host.h"
#include "core/post_processing.h"

#include "util/fx/fx_preprocessor.h"
#include "util/gpu_device.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/timer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

LOG_CHANNEL(ReShadeFXShader);

namespace PostProcessing {

namespace {

using SourceOptionType = ReShadeFXShader::SourceOptionType;
using ValueVector = ShaderOption::ValueVector;

// What a source asks of its uniform's type, and which message names it when the type does not fit.
enum class SourceCheck : u8
{
  // The type is not looked at, so this check cannot fail.
  Any,
  FloatScalar,      // float scalar
  Scalar,           // any scalar: the float variant for a float base type
  ByBase,           // any type: the float variant for a float base type
  FloatingScalar,   // float or min16float scalar
  FloatingPair,     // float or min16float, exactly two components
  FloatingTwoOrMore // float or min16float, two components or more
};

// Selects the error text in SetSourceTypeError. Several sources can share one text: "frametime"
// and "framecount" are reported with the timer wording, while Named puts the source's own text
// into the message.
enum class SourceMessage : u8
{
  Timer,
  PingPong,
  MousePoint,
  Random,
  Named,
};

// One row of the source table. Where the check tells float uniforms from the rest, float_type is
// the result for a float base and type for the others; rows without such a split hold the same
// value twice.
struct SourceKind
{
  std::string_view text;
  SourceOptionType type;
  SourceOptionType float_type;
  SourceCheck check;
  SourceMessage message;
};

// Searched from the front for an exact, case-sensitive match on the text. For example,
// "framecount" gives FrameCountF on a float scalar, FrameCount on an int scalar, and an error on a
// float2. "mousebutton" has no row because GetSourceOption deals with it before the search. No row
// may use None as its type, since None is how a failed check is reported.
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

// Arrays are turned down even with a single element, because the array test is separate from rows
// and columns.
bool IsOneComponent(const FX::Type& type)
{
  return type.rows == 1 && type.cols == 1 && !type.IsArray();
}

// The variant the type selects, or None when the type does not fit the source.
SourceOptionType CheckSourceType(const SourceKind& kind, const FX::Type& type)
{
  // An exact match on Float: min16float does not count here, whereas the IsFloating() cases
  // further down take both.
  const bool is_float = type.base == FX::BaseType::Float;
  switch (kind.check)
  {
    case SourceCheck::Any:
      return kind.type;
    case SourceCheck::FloatScalar:
      return (is_float && IsOneComponent(type)) ? kind.type : SourceOptionType::None;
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
  // Reached only with a check value outside the enum; None makes the caller report a type error.
  return SourceOptionType::None;
}

// Only the random text also gives the component count, so a float2 and a float differ there by
// number as well as by type name.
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

// Takes the first annotation of that name whatever its type. The pointer leads into the uniform's
// own list, so it is good only while that list stays unchanged.
const FX::Annotation* FindAnnotation(const FX::UniformInfo& uniform, std::string_view name)
{
  const auto it = std::find_if(uniform.annotations.begin(), uniform.annotations.end(),
                               [name](const FX::Annotation& a) { return a.name == name; });
  return (it != uniform.annotations.end()) ? &*it : nullptr;
}

// The first string annotation of that name; null without one.
const std::string* FindStringAnnotation(const FX::UniformInfo& uniform, std::string_view name)
{
  const auto it = std::find_if(uniform.annotations.begin(), uniform.annotations.end(),
                               [name](const FX::Annotation& a) { return a.name == name && a.type.IsString(); });
  return (it != uniform.annotations.end()) ? &it->value.string_data : nullptr;
}

// A missing annotation and an empty one both come back as an empty string. Callers that must tell
// them apart, such as IsTextOnly, use FindStringAnnotation.
std::string GetStringAnnotation(const FX::UniformInfo& uniform, std::string_view name)
{
  const std::string* value = FindStringAnnotation(uniform, name);
  return value ? *value : std::string();
}

// An annotation of the same name but another type is passed over, so an int 1 does not count as
// true. A missing annotation is false.
bool IsBoolAnnotationTrue(const FX::UniformInfo& uniform, std::string_view name)
{
  const auto it = std::find_if(uniform.annotations.begin(), uniform.annotations.end(),
                               [name](const FX::Annotation& a) { return a.name == name && a.type.IsBoolean(); });
  return it != uniform.annotations.end() && it->value.words[0].as_uint != 0;
}

// Empty text counts as blank. The cast is needed because isspace is undefined for negative char
// values, which bytes above 127 can be.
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
  const std::string* ui_text = FindStringAnnotation(uniform, "ui_text");
  const std::string* ui_label = FindStringAnnotation(uniform, "ui_label");
  const std::string* ui_items = FindStringAnnotation(uniform, "ui_items");
  // All three conditions must hold. A radio with ui_text "Note" and a label of one space is text
  // only and CreateOptions leaves it out; the same uniform with the label "Mode" is a real option,
  // as is one with any items.
  return ui_text && !ui_text->empty() && (!ui_label || IsBlank(*ui_label)) && (!ui_items || ui_items->empty());
}

// Brings a 64-bit intermediate result back into range by saturating: 5000000000 becomes 2147483647
// instead of wrapping to an unrelated number.
s32 ClampToS32(s64 value)
{
  return static_cast<s32>(std::clamp<s64>(value, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
}

// Toward zero; out-of-range values saturate and NaN gives 0.
s32 TruncateToS32(float value)
{
  // NaN fails both range comparisons below and would reach the cast, whose result is undefined for
  // it.
  if (std::isnan(value))
    return 0;
  if (value <= -2147483648.0f)
    return std::numeric_limits<s32>::min();
  // The bound is 2147483648 because a float cannot hold 2147483647. The largest float below the
  // bound is 2147483520, so whatever gets past both tests fits the cast.
  if (value >= 2147483648.0f)
    return std::numeric_limits<s32>::max();
  return static_cast<s32>(value);
}

// The two buffer names resolve to the fixed configuration size, not to the size of the current
// window, so the result does not depend on a device.
s32 ParseIntAnnotation(std::string_view text)
{
  if (text == "BUFFER_WIDTH")
    return ReShadeFXShader::CONFIG_BUFFER_WIDTH;
  if (text == "BUFFER_HEIGHT")
    return ReShadeFXShader::CONFIG_BUFFER_HEIGHT;
  s32 value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only the parse status is tested, not where parsing stopped, so "12px" gives 12. Text without a
  // leading number, with a leading space or plus sign, or too large for 32 bits gives 1000.
  return (ec == std::errc()) ? value : 1000;
}

// Works like ParseIntAnnotation, with the same names and the same fallback: "0.5" gives 0.5 and
// "abc" gives 1000.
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

// Only a leading '/' makes a path absolute; relative includes may come from the resources.
bool IncludeFileExists(const std::string& path)
{
  // The disk is asked first, so a file there takes the place of a resource with the same relative
  // path.
  if (FileSystem::FileExists(path.c_str()))
    return true;
  return !Path::IsAbsolute(path) && Host::ResourceFileExists(path, true);
}

// Must look in the same places and in the same order as IncludeFileExists; otherwise an include
// could be reported as present and then fail to load, or come from the other place. The disk read
// gets no error object because a miss there can still be made good by the resources.
std::optional<std::string> ReadIncludeFile(const std::string& path)
{
  std::optional<std::string> text = FileSystem::ReadFileToString(path.c_str(), nullptr);
  if (!text.has_value() && !Path::IsAbsolute(path))
    text = Host::ReadResourceFileToString(path, true);
  return text;
}

// Has to run before any source text is appended, since the text is expanded against the macros
// known at that point. Width and height are baked in as literals here, so a different size needs a
// new preprocessing run.
void DefineMacros(FX::Preprocessor& pp, s32 width, s32 height, RenderAPI api)
{
  // An API of None is grouped with Direct3D, so __RENDERER__ has a value even when no API is
  // recorded.
  const bool d3d_renderer = (api == RenderAPI::None || api == RenderAPI::D3D11 || api == RenderAPI::D3D12);
  pp.AddMacroDefinition("__RESHADE__", "50901");
  pp.AddMacroDefinition("BUFFER_WIDTH", fmt::format("{}", width));
  pp.AddMacroDefinition("BUFFER_HEIGHT", fmt::format("{}", height));
  // The reciprocal is computed as a float and printed with just enough digits to read back as the
  // same float: a width of 1280 gives 0.00078125.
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
  // The raw clock values are subtracted before the conversion, so a large clock value costs no
  // precision. They are unsigned: start must not lie after the current time, or the difference
  // wraps to a huge number.
  return static_cast<float>(Timer::ConvertValueToMilliseconds(Internal::GetClockValue() - start));
}

// The size of T decides how many bytes are written, which is why integer callers spell the type
// out. memcpy allows any offset, aligned or not. Nothing is checked here: the caller must keep
// offset plus size within the mapped buffer.
template<typename T>
void Put(u8* buffer, u32 offset, T value)
{
  std::memcpy(buffer + offset, &value, sizeof(value));
}

// Writes eight bytes, x first, as two neighbouring components. A uniform with more components gets
// only its first two from here.
void PutPair(u8* buffer, u32 offset, float x, float y)
{
  const float pair[2] = {x, y};
  std::memcpy(buffer + offset, pair, sizeof(pair));
}

} // namespace

// The timer starts at construction, so the first Apply measures its frame time from there. The
// fixed seed gives every instance the same random sequence.
ReShadeFXShader::ReShadeFXShader() : m_frame_timer(Internal::GetClockValue()), m_random(0x1337)
{
}

ReShadeFXShader::~ReShadeFXShader() = default;

bool ReShadeFXShader::IsUsable() const
{
  return m_valid;
}

bool ReShadeFXShader::UsesDepthBuffer() const
{
  return m_wants_depth_buffer;
}

bool ReShadeFXShader::ResizeOutput(GPUTexture::Format, u32, u32)
{
  m_valid = false;
  ERROR_LOG("ReShade FX effects cannot be drawn yet ('{}').", m_name);
  return false;
}

bool ReShadeFXShader::CompilePipeline(GPUTexture::Format, u32, u32, ProgressCallback*)
{
  m_valid = false;
  ERROR_LOG("ReShade FX effects cannot be drawn yet ('{}').", m_name);
  return false;
}

bool ReShadeFXShader::Apply(GPUTexture*, GPUTexture* input_depth, GPUTexture*, const GPUDisplayRect& final_rect,
                            s32 orig_width, s32 orig_height, s32 native_width, s32 native_height, u32 target_width,
                            u32 target_height)
{
  // Counted before the uniforms are written, so frame-count sources already see the number of the
  // current frame.
  m_frame_count++;
  // A module without uniforms has nothing to map. Otherwise the size mapped and the size unmapped
  // must be the same.
  if (m_uniforms_size != 0)
  {
    u8* buffer = static_cast<u8*>(g_gpu_device->MapUniformBuffer(m_uniforms_size));
    WriteUniforms(buffer, input_depth != nullptr, final_rect, orig_width, orig_height, native_width, native_height,
                  target_width, target_height);
    g_gpu_device->UnmapUniformBuffer(m_uniforms_size);
  }
  // Restarted only after the uniforms are written. FrameTime and PingPong measure from the
  // previous value, so an earlier restart would make both see almost no elapsed time.
  m_frame_timer = Internal::GetClockValue();

  // No passes are built yet, so nothing was drawn.
  return false;
}

// CreateModule reads this directory when it sets up the include paths, so it must be set before
// the load that should use it.
void ReShadeFXShader::SetIncludeDirectory(std::string directory)
{
  m_include_directory = std::move(directory);
}

// A failed read leaves the reader's own message in error and returns before the name and filename
// members are changed.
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

// Expects a freshly made object, because CreateOptions adds to the option lists without emptying
// them. On failure some options may already have been added, so the return value or IsUsable has
// to be consulted before the stage is used.
bool ReShadeFXShader::LoadFromString(std::string name, std::string filename, std::string code, bool only_config,
                                     Error* error)
{
  // Stored before anything can fail, because CreateModule reads m_filename for the include path
  // and for the name it hands to the preprocessor and parser.
  m_name = std::move(name);
  m_filename = std::move(filename);
  // Makes the last line end in a newline even when the file stops in mid-line. The empty test
  // comes first because back() is undefined on an empty string.
  if (code.empty() || code.back() != '\n')
    code.push_back('\n');

  // A load for the options alone uses the fixed configuration size, so it works without a graphics
  // device. A full load replaces both values with the window size below.
  s32 width = CONFIG_BUFFER_WIDTH;
  s32 height = CONFIG_BUFFER_HEIGHT;
  if (!only_config)
  {
    if (!g_gpu_device)
    {
      Error::SetStringView(error, "No graphics device to size the effect's buffer.");
      return false;
    }
    width = static_cast<s32>(g_gpu_device->GetWindowWidth());
    height = static_cast<s32>(g_gpu_device->GetWindowHeight());
  }

  FX::Module module;
  // The order matters: CreateOptions and CheckPasses need the filled module, and the first failure
  // skips the rest with its message in error. The null generator means that only the module is
  // wanted, so the parser and generator are freed when CreateModule returns.
  if (!CreateModule(width, height, &module, nullptr, std::move(code), error) || !CreateOptions(module, error) ||
      !CheckPasses(module, error))
  {
    return false;
  }

  m_valid = true;
  return true;
}

// Preprocesses, parses and generates, stopping at the first stage that fails. The module is
// written only on success. The generator argument may be null; otherwise it takes ownership of the
// parser and generator together.
bool ReShadeFXShader::CreateModule(s32 width, s32 height, FX::Module* module,
                                   std::unique_ptr<CodeGenerator>* generator, std::string code, Error* error)
{
  FX::Preprocessor pp;
  // Both hooks and all include paths must be in place before AppendString, which is where the
  // source's includes are resolved.
  pp.SetFileExistsHook(&IncludeFileExists);
  pp.SetReadFileHook(&ReadIncludeFile);

  // Takes the directory part of the effect's path: "shaders/a/b.fx" adds "shaders/a". A bare
  // filename has no separator and a file directly under the root has it at position 0; neither
  // adds a path.
  const size_t separator = m_filename.rfind('/');
  if (separator != std::string::npos && separator > 0)
    pp.AddIncludePath(m_filename.substr(0, separator));
  if (!m_include_directory.empty())
    pp.AddIncludePath(m_include_directory);
  pp.AddIncludePath(Path::Combine(EmuFolders::Shaders, "reshade/Shaders"));
  // This path is relative, so the include hooks can fall back to the resources when it is not on
  // disk.
  pp.AddIncludePath("shaders/reshade/Shaders");

  // Read from what the device layer recorded, never from the device: option-only loads run on other threads.
  const GPUDevice::CreatedDevice device = GPUDevice::GetCreatedDevice();
  DefineMacros(pp, width, height, device.render_api);

  if (!pp.AppendString(code, m_filename))
  {
    Error::SetStringFmt(error, "Failed to preprocess:\n{}", pp.Errors());
    return false;
  }

  // Parser and generator sit in one heap object, so both can be handed to the caller with a single
  // move.
  std::unique_ptr<CodeGenerator> cg = std::make_unique<CodeGenerator>(GetGeneratorOptions(device));
  if (!cg->parser.Parse(pp.Output(), m_filename))
  {
    Error::SetStringFmt(error, "Failed to parse:\n{}", cg->parser.Errors());
    return false;
  }
  // A separate error object keeps the generator's message apart, so that it can be put behind the
  // same prefix as a parser message.
  Error generate_error;
  if (!cg->generator.Generate(cg->parser.GetTree(), cg->parser.GetModule(), &generate_error))
  {
    Error::SetStringFmt(error, "Failed to parse:\n{}", generate_error.GetDescription());
    return false;
  }

  *module = cg->generator.GetModule();
  // The move comes after the module has been copied out, because cg is null afterwards.
  if (generator)
    *generator = std::move(cg);
  return true;
}

// Goes through the passes in module order and reports only the first problem found, so correcting
// one pass may bring up a message about a later one.
bool ReShadeFXShader::CheckPasses(const FX::Module& module, Error* error)
{
  // One pass in one technique is enough; empty techniques beside it do no harm. A module with no
  // techniques at all fails here too.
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
      // Targets are counted up to the first empty name: "A", "B", "", "D" counts as 2 and the "D"
      // is not looked at. Without an empty name the whole list counts.
      const u32 consecutive = static_cast<u32>(first_empty - targets.begin());
      if (consecutive > MAX_RENDER_TARGETS)
      {
        Error::SetStringFmt(error, "Too many render targets ({}) in pass '{}', only {} are supported.", consecutive,
                            pass.name, MAX_RENDER_TARGETS);
        return false;
      }

      for (const FX::Binding& binding : pass.texture_bindings)
      {
        // Slots count from zero, so the highest one accepted is MAX_TEXTURE_SLOTS - 1. Samplers
        // are checked against their own limit below.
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

// There are three outcomes. True with a source other than None means the program supplies the
// value; true with None leaves the uniform to become a user option; false means a bad source
// annotation, with the reason in error. A non-empty source annotation decides alone, and the
// initializer is looked at only without one.
bool ReShadeFXShader::GetSourceOption(const FX::UniformInfo& uniform, SourceOptionType* source, Error* error)
{
  *source = SourceOptionType::None;
  const std::string* text = FindStringAnnotation(uniform, "source");
  if (text && !text->empty())
  {
    // Accepted for any type and fed a constant zero, so an effect that asks for it still loads.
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

  // A uniform initialised from a buffer size macro holds the size from load time, so it is turned
  // into a source that gets the target size on each draw. The whole initializer must be the macro
  // name: "BUFFER_WIDTH / 2" does not match and stays an ordinary option.
  if (uniform.has_initializer_value)
  {
    const bool is_float = uniform.type.base == FX::BaseType::Float;
    if (uniform.initializer_text == "BUFFER_WIDTH")
      *source = is_float ? SourceOptionType::BufferWidthF : SourceOptionType::BufferWidth;
    else if (uniform.initializer_text == "BUFFER_HEIGHT")
      *source = is_float ? SourceOptionType::BufferHeightF : SourceOptionType::BufferHeight;
  }
  return true;
}

// Records where the value goes and how it starts. Any source may carry the animation settings, but
// only UpdatePingPong reads them.
void ReShadeFXShader::AddSourceOption(const FX::UniformInfo& uniform, SourceOptionType source)
{
  DEV_LOG("Add source based option {} at offset {} ({})", static_cast<u32>(source), uniform.offset, uniform.name);

  ValueVector zero = {};
  ValueVector one = {};
  one.float_value[0] = 1.0f;
  // The default step is the pair 0 and 1; without a step annotation UpdatePingPong therefore picks
  // a speed of 0 or 1 at random.
  ValueVector step_default = {};
  step_default.float_value[1] = 1.0f;

  SourceOption option;
  option.source = source;
  option.offset = uniform.offset;
  // Reading the float view is meaningful because pingpong, the one user of these numbers, is
  // accepted only on floating types; for an int uniform the same storage would hold integer bits.
  option.min = GetVectorAnnotationValue(uniform, "min", zero).float_value[0];
  option.max = GetVectorAnnotationValue(uniform, "max", one).float_value[0];
  option.smoothing = GetVectorAnnotationValue(uniform, "smoothing", zero).float_value[0];
  const ValueVector step = GetVectorAnnotationValue(uniform, "step", step_default);
  option.step = {step.float_value[0], step.float_value[1]};
  // The initializer is copied as raw 32-bit words, at most as many as a vector holds. For pingpong
  // the first word is the starting position and the second the starting direction.
  const size_t words = std::min<size_t>(uniform.initializer_value.size(), ShaderOption::MAX_VECTOR_COMPONENTS);
  if (words != 0)
    std::memcpy(option.value.int_value, uniform.initializer_value.data(), words * sizeof(u32));
  m_source_options.push_back(option);
}

// Every uniform takes one of three ways: a source, a text-only entry that is dropped, or a user
// option. The source test comes first, so a uniform fed by the program does not appear among the
// user options whatever its ui annotations say.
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

  // The size of the whole uniform block, not the sum of the options, because the offsets stored in
  // both lists are relative to that block.
  m_uniforms_size = module.total_uniform_size;
  DEV_LOG("{}: {} options", m_filename, m_options.size());
  return true;
}

bool ReShadeFXShader::AddOption(const FX::UniformInfo& uniform, Error* error)
{
  ShaderOption option;
  option.name = uniform.name;
  option.category = GetStringAnnotation(uniform, "ui_category");
  option.tooltip = GetStringAnnotation(uniform, "ui_tooltip");
  // A hidden uniform keeps an empty ui_name but is still added, so WriteUniforms goes on writing
  // its value. A visible one without a label falls back to the uniform's own name.
  if (!IsBoolAnnotationTrue(uniform, "hidden"))
  {
    option.ui_name = GetStringAnnotation(uniform, "ui_label");
    if (option.ui_name.empty())
      option.ui_name = uniform.name;
  }

  // Int and Uint are both handled as signed integers from here on. Any base type not listed,
  // min16float among them, fails the whole load.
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
  // The default step is a hundredth of the range. For integers it is at least 1: a range of 0 to
  // 50 divides down to 0 and becomes 1, while 0 to 1000 gives 10.
  for (u32 i = 0; i < option.vector_size; i++)
  {
    if (option.type == ShaderOption::Type::Float)
    {
      default_step.float_value[i] = (option.max_value.float_value[i] - option.min_value.float_value[i]) / 100.0f;
    }
    else if (option.type == ShaderOption::Type::Int)
    {
      // The difference is taken in 64 bits because the full 32-bit range, 4294967295 wide, does
      // not fit an s32.
      const s64 range = static_cast<s64>(option.max_value.int_value[i]) - option.min_value.int_value[i];
      default_step.int_value[i] = std::max<s32>(ClampToS32(range / 100), 1);
    }
  }
  option.step_value = GetVectorAnnotationValue(uniform, "ui_step", default_step);

  // With a step but no maximum, the maximum is put a hundred steps above the minimum: a ui_min of
  // 1 and a ui_step of 0.5 give 51. This must follow the reading of step_value.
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
        // Widened so that a hundred steps cannot overflow: a step of 50000000 makes 5000000000,
        // which is then clamped to 2147483647.
        const s64 step = option.step_value.int_value[i];
        option.max_value.int_value[i] = ClampToS32(option.min_value.int_value[i] + 100 * step);
      }
    }
  }

  // The words are copied as raw bits, which suits ints, floats and bools alike since the value's
  // views share storage. A short initializer fills only the leading components.
  const size_t words = std::min<size_t>(uniform.initializer_value.size(), option.vector_size);
  if (uniform.has_initializer_value && words != 0)
    std::memcpy(option.default_value.int_value, uniform.initializer_value.data(), words * sizeof(u32));
  option.value = option.default_value;

  const std::string ui_type = GetStringAnnotation(uniform, "ui_type");
  if (!ui_type.empty())
  {
    // The vector is still added as an option; only its ui_type is disregarded.
    if (option.vector_size > 1)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "CreateOptions",
                         "Uniform '{}' has UI type of '{}' but is vector not scalar ({}), ignoring", uniform.name,
                         ui_type, option.vector_size);
    }
    else if ((ui_type == "combo" || ui_type == "radio") && option.type == ShaderOption::Type::Int)
    {
      const std::string items = GetStringAnnotation(uniform, "ui_items");
      size_t start = 0;
      // Entries are separated by NUL characters. "Off\0Low\0High\0" gives entries at 0 to 3, 4 to
      // 7 and 8 to 12; the next round starts at 13, finds nothing and ends the loop. Empty entries
      // are dropped without using up an index, so in "A\0\0B" the B has index 1.
      while (start <= items.size())
      {
        const size_t end = std::min(items.find('\0', start), items.size());
        if (end > start)
          option.choice_options.emplace_back(items, start, end - start);
        start = end + 1;
      }
      if (!option.choice_options.empty())
      {
        // The value is an index into the choices, so three choices need a maximum of at least 2. A
        // larger ui_max is kept.
        option.max_value.int_value[0] =
          std::max(option.max_value.int_value[0], static_cast<s32>(option.choice_options.size()) - 1);
      }
    }
  }

  InsertOption(std::move(option));
  return true;
}

// Keeps options of one category side by side, in the order they were added: a new option of
// category A put into A, B gives A, A, B. A category not seen before goes to the end.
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
  // The move has to be the last use of option, because same_category compares against it by
  // reference.
  m_options.insert(it, std::move(option));
}

// Starts from the default and overwrites only the components the annotation has. A scalar ui_min
// of 1 on a float3 uniform with a zero default therefore gives 1, 0, 0. The result is in the
// uniform's representation, not the annotation's.
ShaderOption::ValueVector ReShadeFXShader::GetVectorAnnotationValue(const FX::UniformInfo& uniform,
                                                                    std::string_view name,
                                                                    const ShaderOption::ValueVector& default_value)
{
  ValueVector result = default_value;
  const FX::Annotation* annotation = FindAnnotation(uniform, name);
  if (!annotation)
    return result;

  const FX::Type& type = annotation->type;
  // Reduced to the full-precision type, so that low-precision uniforms take the same conversions
  // as their full counterparts.
  const FX::BaseType uniform_base = FX::Type::Full(uniform.type.base);
  // String values such as "BUFFER_WIDTH" set the first component only. For a uniform that is
  // neither int nor float the default stays and an error is logged, but the load goes on.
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
    return result;
  }

  const u32 count = std::min<u32>(type.Components(), ShaderOption::MAX_VECTOR_COMPONENTS);
  const FX::Constant& value = annotation->value;
  // Both sides use the same bits here, so copying through the integer view is exact for floats
  // too.
  if (type.base == uniform.type.base || (type.IsIntegral() && uniform.type.IsIntegral()))
  {
    for (u32 i = 0; i < count; i++)
      result.int_value[i] = value.words[i].as_int;
    return result;
  }

  const FX::BaseType annotation_base = FX::Type::Full(type.base);
  // Converts each component by value: an int 3 becomes 3.0 for a float uniform, a float 2.7
  // becomes 2 for an int one, and a non-zero float becomes 1 for a bool. A pairing that no branch
  // names leaves the default in place.
  for (u32 i = 0; i < count; i++)
  {
    if (annotation_base == FX::BaseType::Int && uniform_base == FX::BaseType::Float)
      result.float_value[i] = static_cast<float>(value.words[i].as_int);
    else if (annotation_base == FX::BaseType::Float && uniform_base == FX::BaseType::Int)
      result.int_value[i] = TruncateToS32(value.words[i].as_float);
    else if (annotation_base == FX::BaseType::Float && uniform_base == FX::BaseType::Bool)
      result.int_value[i] = (value.words[i].as_float != 0.0f) ? 1 : 0;
    else if (annotation_base == uniform_base)
      result.int_value[i] = value.words[i].as_int;
  }
  return result;
}

// Moves the position back and forth between min and max. Position and direction live in the
// option's own value, so the motion continues from one frame to the next.
void ReShadeFXShader::UpdatePingPong(SourceOption& option, double seconds)
{
  float increment = option.step[0];
  if (option.step[1] != 0.0f)
  {
    // Stands in for rand(): 0 to 32767, from the stage's own generator so that runs repeat.
    const float r = static_cast<float>(m_random() & 0x7FFFu);
    // Adds a random whole-number offset, so that the speed lies between the two steps when they
    // are whole numbers: steps 2 and 5 take the remainder by 4, 0 to 3, and give 2 to 5.
    increment += std::fmod(r, option.step[1] - option.step[0] + 1.0f);
  }

  float& position = option.value.float_value[0];
  float& direction = option.value.float_value[1];
  const float dt = static_cast<float>(seconds);
  // A direction of zero, as from an initializer that does not set it, counts as upward.
  if (direction >= 0.0f)
  {
    // Slows down within the smoothing distance of the end. With max 10, smoothing 2 and position
    // 9.5, the remaining 0.5 is 1.5 short, so a speed of 3 drops to 1.5.
    increment -= std::max(0.0f, option.smoothing - (option.max - position));
    // The lower limit of 0.05 per second keeps smoothing from stopping or reversing the motion
    // before it reaches the end. Multiplying by the elapsed seconds makes the speed independent of
    // the frame rate.
    position += std::max(increment, 0.05f) * dt;
    // The position is set exactly to the end, dropping any overshoot, before the direction turns.
    if (position >= option.max)
    {
      position = option.max;
      direction = -1.0f;
    }
  }
  else
  {
    // The mirror image of the upward branch, with the distance measured to min.
    increment -= std::max(0.0f, option.smoothing - (position - option.min));
    position -= std::max(increment, 0.05f) * dt;
    if (position <= option.min)
    {
      position = option.min;
      direction = 1.0f;
    }
  }
}

// Not a pure copy: ping-pong options move on and random sources draw from the shared generator, so
// it should run once per frame. A second call would advance both again.
void ReShadeFXShader::WriteUniforms(u8* buffer, bool has_depth, const GPUDisplayRect& final_rect, s32 orig_width,
                                    s32 orig_height, s32 native_width, s32 native_height, u32 target_width,
                                    u32 target_height)
{
  // Options are copied whole; what lies beyond their 16 bytes of value (padded arrays and matrices) is zeroed.
  for (const ShaderOption& option : m_options)
  {
    // A float3 copies 12 bytes; a four-element float array padded to 64 bytes copies 16 and has
    // the other 48 zeroed.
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
  // Right and bottom are exclusive, so the plain differences are the viewport's width and height.
  const float vw = static_cast<float>(final_rect.right - final_rect.left);
  const float vh = static_cast<float>(final_rect.bottom - final_rect.top);

  for (SourceOption& option : m_source_options)
  {
    const u32 at = option.offset;
    switch (option.source)
    {
      // CreateOptions keeps None out of this list; the case only completes the switch.
      case SourceOptionType::None:
        break;
      case SourceOptionType::Zero:
        Put<u32>(buffer, at, 0);
        break;
      case SourceOptionType::HasDepth:
        Put<s32>(buffer, at, has_depth ? 1 : 0);
        break;
      case SourceOptionType::Timer:
        // Milliseconds, as is FrameTime below; the two differ only in the moment they count from.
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
        // Uses the same starting point as FrameTime but in seconds, the unit UpdatePingPong works
        // in.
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
        // The remainder runs from 0 to 32766.
        Put<u32>(buffer, at, static_cast<u32>(m_random() % 32767u));
        break;
      case SourceOptionType::RandomF:
        // Scales a 32-bit draw to the range 0 to 1 in double precision: 0x80000000 gives 0.5. The
        // last cast can round the topmost draws up to 1.0.
        Put(buffer, at, static_cast<float>(static_cast<double>(m_random()) * 0x1p-32));
        break;
      case SourceOptionType::BufferWidth:
        // The target's size at draw time, which may differ from the BUFFER_WIDTH literal baked in
        // at load time.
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
        // Taken from the widths alone: 1280 over a native 320 gives 4. The native width must not
        // be zero.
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
        // The size of one internal pixel in viewport pixels: a viewport 1440 wide showing 360
        // internal pixels gives 4.
        PutPair(buffer, at, vw / iw, vh / ih);
        break;
      case SourceOptionType::InternalNormPixelSize:
        // The same size as a fraction of the target: 4 pixels on a target 1920 wide give about
        // 0.00208.
        PutPair(buffer, at, vw / iw / tw, vh / ih / th);
        break;
      case SourceOptionType::NativePixelSize:
        PutPair(buffer, at, vw / nw, vh / nh);
        break;
      case SourceOptionType::NativeNormPixelSize:
        PutPair(buffer, at, vw / nw / tw, vh / nh / th);
        break;
      case SourceOptionType::BufferToViewportRatio:
        // At least 1 on each axis while the viewport fits the target: 1920 over 1440 gives about
        // 1.33.
        PutPair(buffer, at, tw / vw, th / vh);
        break;
    }
  }
}

} // namespace PostProcessing
