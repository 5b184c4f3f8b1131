/*
 * Draws a post-processing effect written as one GLSL fragment shader, whose tunable options are
 * described in a configuration block inside its own text. Loading stores the text and parses that
 * block into m_options; compiling then wraps the text in a generated uniform block and helper
 * functions and builds a pipeline from it. Apply needs that pipeline and draws one triangle over
 * the output rectangle, filling the uniforms anew on each call. The options form the tail of the
 * uniform block, so the size calculation, the generated declaration and the copy in Apply must
 * agree on their order and size.
 */
#include "core/post_processing/post_processing_shader_glsl.h"
#include "core/gpu/gpu.h"
#include "core/post_processing/post_processing.h"

#include "util/gpu_device.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/string_util.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>

LOG_CHANNEL(PostProcessing);

namespace PostProcessing {

namespace {

// The fixed members of the uniform block, in order.
struct Uniforms
{
  // Left, top, right and bottom of the output rectangle as fractions of the target; right and
  // bottom name the last pixel inside it, not the edge after it.
  float src_rect[4];
  float src_size[2];
  float window_size[2];
  float rcp_window_size[2];
  float viewport_size[2];
  float window_to_viewport_ratio[2];
  float internal_size[2];
  // Output pixels covered by one internal pixel; the norm_ variant below gives the same step as a
  // fraction of the whole target, ready to add to a texture coordinate.
  float internal_pixel_size[2];
  float norm_internal_pixel_size[2];
  float native_size[2];
  float native_pixel_size[2];
  float norm_native_pixel_size[2];
  float upscale_multiplier;
  float time;
};
// The 28 floats take 112 bytes. The four-component member comes first and the pairs follow at
// multiples of 8, so std140 inserts no padding and the struct can be copied as it is. 112 is also
// a multiple of 16, which lets the first option start on a vector boundary.
static_assert(sizeof(Uniforms) == GLSLShader::FIXED_UNIFORM_BYTES);

// Must list the same members as Uniforms, with the same types and in the same order. The size
// assertion does not notice two swapped entries; the shader would then simply read the wrong
// values.
constexpr const char* FIXED_MEMBERS[] = {
  "float4 u_src_rect",
  "float2 u_src_size",
  "float2 u_window_size",
  "float2 u_rcp_window_size",
  "float2 u_viewport_size",
  "float2 u_window_to_viewport_ratio",
  "float2 u_internal_size",
  "float2 u_internal_pixel_size",
  "float2 u_norm_internal_pixel_size",
  "float2 u_native_size",
  "float2 u_native_pixel_size",
  "float2 u_norm_native_pixel_size",
  "float u_upscale_multiplier",
  "float u_time",
};

bool IsSpace(char ch)
{
  // std::isspace is undefined for negative arguments, which a plain char can hold for non-ASCII
  // bytes, hence the cast.
  return std::isspace(static_cast<unsigned char>(ch)) != 0;
}

} // namespace

GLSLShader::GLSLShader() = default;

GLSLShader::~GLSLShader()
{
  m_sampler.reset();
  m_pipeline.reset();
}

bool GLSLShader::IsUsable() const
{
  // Tells only that a non-empty text and name were loaded; whether the text compiles is not known
  // until CompilePipeline.
  return !m_code.empty() && !m_name.empty();
}

bool GLSLShader::UsesDepthBuffer() const
{
  return false;
}

bool GLSLShader::ResizeOutput(GPUTexture::Format, u32, u32)
{
  // Nothing here depends on the output size: the effect has no intermediate textures, and sizes
  // reach the shader through uniforms in Apply.
  return true;
}

bool GLSLShader::LoadFromFile(std::string name, const char* filename, Error* error)
{
  std::optional<std::string> code = FileSystem::ReadFileToString(filename, error);
  if (!code.has_value() || code->empty())
  {
    // Without a value the read itself failed and was given `error` to fill, so only the empty file
    // needs a message here.
    if (code.has_value())
      Error::SetStringView(error, "Shader file is empty.");
    return false;
  }
  return LoadFromString(std::move(name), std::move(code.value()));
}

// Replaces name, text and options but leaves a pipeline built earlier alone, so CompilePipeline
// has to follow before the new text is drawn. A text without a configuration block is accepted and
// just has no options.
bool GLSLShader::LoadFromString(std::string name, std::string code)
{
  m_name = std::move(name);
  m_code = std::move(code);
  m_options.clear();
  LoadOptions();
  return true;
}

u32 GLSLShader::GetUniformsSize() const
{
  // Each option takes a full ValueVector whatever its component count; WriteUniformBuffer pads the
  // declaration to match.
  return FIXED_UNIFORM_BYTES + static_cast<u32>(m_options.size()) * sizeof(ShaderOption::ValueVector);
}

// Splits "key = value" and trims both sides: " MinValue = 0.5 " gives "MinValue" and "0.5". Both
// outputs stay empty unless both parts are present. The results are views into `line` and live no
// longer than its text.
void GLSLShader::ParseConfigKeyValue(std::string_view line, std::string_view* key, std::string_view* value)
{
  *key = {};
  *value = {};

  size_t key_start = 0;
  while (key_start < line.size() && IsSpace(line[key_start]))
    key_start++;
  size_t key_end = key_start;
  while (key_end < line.size() && line[key_end] != '=' && !IsSpace(line[key_end]))
    key_end++;
  // Covers a blank line, a line that starts with '=' and a line that ends with its first word.
  if (key_end == key_start || key_end == line.size())
    return;

  size_t pos = key_end;
  while (pos < line.size() && IsSpace(line[pos]))
    pos++;
  // Only spaces may stand between key and '=', so "two words = 1" is rejected. Later '='
  // characters and inner spaces belong to the value.
  if (pos == line.size() || line[pos] != '=')
    return;
  pos++;

  while (pos < line.size() && IsSpace(line[pos]))
    pos++;
  size_t value_end = line.size();
  while (value_end > pos && IsSpace(line[value_end - 1]))
    value_end--;
  if (value_end == pos)
    return;

  *key = line.substr(key_start, key_end - key_start);
  *value = line.substr(pos, value_end - pos);
}

// Reads the option sections line by line. A section header opens an option, the key lines below
// fill it, and the next header or the end of the block stores it.
void GLSLShader::LoadOptions()
{
  static constexpr std::string_view START_MARKER = "[configuration]";
  static constexpr std::string_view END_MARKER = "[/configuration]";
  const size_t start = m_code.find(START_MARKER);
  const size_t end = m_code.find(END_MARKER);
  if (start == std::string::npos || end == std::string::npos)
    return;

  const size_t block_start = start + START_MARKER.size();
  const std::string_view code(m_code);
  // An end marker found ahead of the start marker is ignored, and the block then runs to the end
  // of the text.
  const std::string_view block =
    (end >= block_start) ? code.substr(block_start, end - block_start) : code.substr(block_start);

  ShaderOption current;
  bool in_section = false;
  // Stores the option being built and starts a blank one. The label falls back to the name, and an
  // option without a name or without a parsed value is dropped, since it could not be declared in
  // the uniform block.
  const auto finish_option = [this, &current]() {
    current.value = current.default_value;
    if (current.ui_name.empty())
      current.ui_name = current.name;
    if (!current.name.empty() && current.vector_size != 0)
      m_options.push_back(std::move(current));
    current = ShaderOption();
  };
  // Parses by the option's type, which is why the header has to set the type before any value line
  // is read.
  const auto parse_value = [&current](std::string_view text, ShaderOption::ValueVector* out) {
    u32 count;
    if (current.type == ShaderOption::Type::Float)
    {
      count = ShaderOption::ParseFloatComponents(text, out);
    }
    else if (current.type == ShaderOption::Type::Int)
    {
      count = ShaderOption::ParseIntComponents(text, out);
    }
    else
    {
      *out = {};
      // Text that is not a recognised boolean counts as false.
      out->int_value[0] = StringUtil::ParseBool(text).value_or(false) ? 1 : 0;
      count = 1;
    }
    // The smallest component count among the values wins: a minimum of "0, 0" followed by a
    // maximum of "1" makes a one-component option.
    current.vector_size = (current.vector_size == 0) ? count : std::min(current.vector_size, count);
  };

  size_t pos = 0;
  while (pos < block.size())
  {
    const size_t newline = block.find('\n', pos);
    const size_t line_end = (newline == std::string_view::npos) ? block.size() : newline;
    std::string_view line = block.substr(pos, line_end - pos);
    // For a last line without a newline this moves past the end of the block, which ends the loop.
    pos = line_end + 1;
    // Files with CRLF line ends leave a '\r' here, which would keep a blank line from being seen
    // as empty.
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.empty())
      continue;

    if (line.front() == '[')
    {
      const size_t close = line.find(']');
      if (close != std::string_view::npos)
      {
        // A header also ends the section before it. This must happen before the type is set,
        // because finish_option resets `current`.
        if (in_section)
          finish_option();

        const std::string_view section = line.substr(1, close - 1);
        in_section = true;
        if (section == "OptionBool")
          current.type = ShaderOption::Type::Bool;
        else if (section == "OptionRangeInteger")
          current.type = ShaderOption::Type::Int;
        else if (section == "OptionRangeFloat")
          current.type = ShaderOption::Type::Float;
        else
        {
          ERROR_LOG("Invalid option type: '{}'", line);
          // The key lines under an unknown header are skipped until a valid header follows.
          in_section = false;
        }
        continue;
      }
    }

    if (!in_section)
      continue;

    std::string_view key, value;
    ParseConfigKeyValue(line, &key, &value);
    if (key.empty() || value.empty())
      continue;

    if (key == "GUIName")
      current.ui_name = value;
    else if (key == "OptionName")
      current.name = value;
    else if (key == "DependentOption")
      current.dependent_option = value;
    else if (key == "MinValue")
      parse_value(value, &current.min_value);
    else if (key == "MaxValue")
      parse_value(value, &current.max_value);
    else if (key == "StepAmount")
      parse_value(value, &current.step_value);
    else if (key == "DefaultValue")
      parse_value(value, &current.default_value);
    else
      ERROR_LOG("Invalid option key: '{}'", line);
  }

  // The last section has no header after it to store it.
  if (in_section)
    finish_option();
}

// Declares the block that Apply fills: the fixed members, then the options in m_options order.
// Both shader stages call it, so they see the same layout, and it has to precede DeclareTexture.
void GLSLShader::WriteUniformBuffer(std::stringstream& ss, const ShaderGen& shadergen) const
{
  switch (shadergen.GetLanguage())
  {
    case GPUShaderLanguage::GLSLVK:
      ss << "layout(std140, set = 0, binding = 0) uniform UBOBlock\n";
      break;
    case GPUShaderLanguage::GLSL:
    case GPUShaderLanguage::GLSLES:
      ss << (shadergen.UseGLSLBindingLayout() ? "layout(std140, binding = 0) uniform UBOBlock\n" :
                                                "layout(std140) uniform UBOBlock\n");
      break;
    default:
      ss << "cbuffer UBOBlock : register(b0)\n";
      break;
  }

  ss << "{\n";
  for (const char* member : FIXED_MEMBERS)
    ss << "  " << member << ";\n";
  ss << "\n";

  u32 pad_counter = 0;
  for (const ShaderOption& option : m_options)
  {
    const bool is_float = (option.type == ShaderOption::Type::Float);
    const char* base_type = is_float ? "float" : "int";
    // Booleans are declared as a plain int, which OptionEnabled compares with zero.
    const u32 size = (option.type == ShaderOption::Type::Bool) ? 1 : option.vector_size;
    ss << "  " << base_type;
    if (size > 1)
      ss << size;
    ss << " " << option.name << ";\n";
    // Fills the option up to a whole vector, so the next one starts where Apply writes it; a
    // three-component option gets one pad. The counter runs on across options because member names
    // in the block must be unique.
    for (u32 i = size; i < ShaderOption::MAX_VECTOR_COMPONENTS; i++)
      ss << "  " << base_type << " u_ubo_pad" << pad_counter++ << ";\n";
  }
  ss << "};\n\n";
  // samp0 then goes into the texture set of the SingleTextureAndUBO layout, not onto the block's binding.
  shadergen.NoteUniformBufferDeclared();
}

std::string GLSLShader::GenerateVertexShader(const ShaderGen& shadergen) const
{
  std::stringstream ss;
  shadergen.WriteHeader(ss);
  WriteUniformBuffer(ss, shadergen);
  shadergen.DeclareTexture(ss, "samp0", 0);
  shadergen.DeclareVertexEntryPoint(ss, {}, 0, 1, {}, true);
  ss << "{\n";
  // Vertices 0, 1 and 2 get pos (0,0), (2,0) and (0,2), which map to (-1,1), (3,1) and (-1,-3) in
  // clip space. That single triangle covers the whole viewport, and the visible part spans pos 0
  // to 1.
  ss << "  float2 pos = float2(float((v_id << 1) & 2u), float(v_id & 2u));\n";
  ss << "  v_pos = float4(pos * float2(2.0f, -2.0f) + float2(-1.0f, 1.0f), 0.0f, 1.0f);\n";
  ss << "  #if API_OPENGL || API_OPENGL_ES || API_VULKAN\n";
  ss << "    v_pos.y = -v_pos.y;\n";
  ss << "  #endif\n";
  // Since pos runs from 0 to 1 across the viewport, this samples just the part of the input that
  // lies under the output rectangle.
  ss << "  v_tex0 = u_src_rect.xy + (u_src_size * pos);\n";
  ss << "}\n";
  return std::move(ss).str();
}

std::string GLSLShader::GenerateFragmentShader(const ShaderGen& shadergen) const
{
  std::stringstream ss;
  shadergen.WriteHeader(ss);
  WriteUniformBuffer(ss, shadergen);
  shadergen.DeclareTexture(ss, "samp0", 0);

  // Has to match the v_tex0 output that the vertex shader writes.
  ss << "layout(location = 0) in VertexData {\n";
  ss << "  vec2 v_tex0;\n";
  ss << "};\n\n";
  ss << "layout(location = 0) out float4 o_col0;\n\n";

  // The functions effects call instead of naming the uniforms. SampleOffset is a macro because
  // textureOffset requires a constant expression, which a function parameter is not. GetOption can
  // return its argument unchanged because each option is a block member under its own name.
  ss << R"(float4 Sample() { return texture(samp0, v_tex0); }
float4 SampleLocation(float2 location) { return texture(samp0, location); }
#define SampleOffset(offset) textureOffset(samp0, v_tex0, offset)
float2 GetFragCoord() { return gl_FragCoord.xy; }
float2 GetCoordinates() { return v_tex0; }
float2 GetWindowSize() { return u_window_size; }
float2 GetInvWindowSize() { return u_rcp_window_size; }
float2 GetViewportSize() { return u_viewport_size; }
float2 GetWindowToViewportRatio() { return u_window_to_viewport_ratio; }
float2 GetInternalSize() { return u_internal_size; }
float2 GetInternalPixelSize() { return u_internal_pixel_size; }
float2 GetInvInternalPixelSize() { return u_norm_internal_pixel_size; }
float2 GetNativeSize() { return u_native_size; }
float2 GetNativePixelSize() { return u_native_pixel_size; }
float2 GetInvNativePixelSize() { return u_norm_native_pixel_size; }
float GetUpscaleMultiplier() { return u_upscale_multiplier; }
float GetTime() { return u_time; }
void SetOutput(float4 color) { o_col0 = color; }

// Deprecated, only present for backwards compatibility.
float2 GetResolution() { return u_window_size; }
float2 GetInvResolution() { return u_rcp_window_size; }
float2 GetOriginalSize() { return u_internal_size; }
float2 GetPaddedOriginalSize() { return u_internal_size * u_window_to_viewport_ratio; }
float2 GetWindowResolution() { return u_window_size; }

#define GetOption(x) (x)
#define OptionEnabled(x) ((x) != 0)

)";
  // The text goes in whole, configuration block included, so that block has to sit inside a GLSL
  // comment.
  ss << m_code;
  return std::move(ss).str();
}

bool GLSLShader::CompilePipeline(GPUTexture::Format format, u32, u32, ProgressCallback*, Error* error)
{
  Error reason;
  if (BuildPipeline(format, &reason))
    return true;
  // Logged before the move below, which would leave `reason` without its text.
  ERROR_LOG("{}", reason.GetDescription());
  if (error)
    *error = std::move(reason);
  return false;
}

bool GLSLShader::BuildPipeline(GPUTexture::Format format, Error* error)
{
  // Dropped first, so a failed build leaves no pipeline rather than one from earlier text.
  m_pipeline.reset();

  const u32 uniforms_size = GetUniformsSize();
  const u32 limit = g_gpu_device->GetMaxUniformBufferSize();
  // The options make the block grow with the effect, so its size is checked here; a limit of 0 is
  // taken as no limit.
  if (limit != 0 && uniforms_size > limit)
  {
    Error::SetStringFmt(error, "Uniform buffer of {} bytes in '{}' exceeds the {} byte limit.", uniforms_size, m_name,
                        limit);
    return false;
  }

  const GPUDevice::Features& features = g_gpu_device->GetFeatures();
  const ShaderGen shadergen(g_gpu_device->GetRenderAPI(), GPUShaderLanguage::GLSLVK, features.dual_source_blend,
                            features.framebuffer_fetch);

  Error step_error;
  std::unique_ptr<GPUShader> vs = g_gpu_device->CreateShader(GPUShaderStage::Vertex, GPUShaderLanguage::GLSLVK,
                                                             GenerateVertexShader(shadergen), &step_error);
  // Skipped when the vertex shader failed, so step_error still holds that first failure.
  std::unique_ptr<GPUShader> fs =
    vs ? g_gpu_device->CreateShader(GPUShaderStage::Fragment, GPUShaderLanguage::GLSLVK,
                                    GenerateFragmentShader(shadergen), &step_error) :
         nullptr;
  if (!fs)
  {
    Error::SetStringFmt(error, "Failed to compile '{}': {}", m_name, step_error.GetDescription());
    return false;
  }

  const GPUPipeline::GraphicsConfig config =
    MakeFullScreenPipelineConfig(GPUPipeline::Layout::SingleTextureAndUBO, format, vs.get(), fs.get(), 0xF);
  m_pipeline = g_gpu_device->CreatePipeline(config, &step_error);
  if (!m_pipeline)
  {
    Error::SetStringFmt(error, "Failed to create pipeline for '{}': {}", m_name, step_error.GetDescription());
    return false;
  }

  // The sampler does not depend on the effect's text or the format, so it is created once and kept
  // across rebuilds.
  if (!m_sampler)
  {
    // Nearest everywhere, opaque black border in U and V, edge in W.
    GPUSampler::Config sampler_config;
    // Assigns the whole packed key, so fields not named here, the filters among them, become zero.
    // The shifts must follow the bit layout of GPUSampler::Config.
    sampler_config.key = (static_cast<u64>(GPUSampler::AddressMode::ClampToBorder) << 3) |
                         (static_cast<u64>(GPUSampler::AddressMode::ClampToBorder) << 5) |
                         (static_cast<u64>(GPUSampler::AddressMode::ClampToEdge) << 7) |
                         (static_cast<u64>(0xFF000000u) << 32);
    m_sampler = g_gpu_device->CreateSampler(sampler_config);
  }
  if (!m_sampler)
    Error::SetStringFmt(error, "Failed to create the sampler of '{}'.", m_name);
  return static_cast<bool>(m_sampler);
}

// Needs a successful CompilePipeline first. Without a final_target it draws to the window, and
// returns false with nothing drawn if presenting cannot begin.
bool GLSLShader::Apply(GPUTexture* input_color, GPUTexture*, GPUTexture* final_target,
                       const GPUDisplayRect& final_rect, s32 orig_width, s32 orig_height, s32 native_width,
                       s32 native_height, u32 target_width, u32 target_height)
{
  if (final_target)
  {
    // The draw writes every pixel of the rectangle; only a target larger than it needs the clear.
    if (final_rect.Covers(final_target->GetWidth(), final_target->GetHeight()))
      g_gpu_device->InvalidateRenderTarget(final_target);
    else
      g_gpu_device->ClearRenderTarget(final_target, 0);
    g_gpu_device->SetRenderTargets(&final_target, 1, nullptr);
  }
  else if (!g_gpu_device->BeginPresent(false, 0xFF000000u))
  {
    return false;
  }

  g_gpu_device->SetPipeline(m_pipeline.get());
  g_gpu_device->SetTextureSampler(0, input_color, m_sampler.get());
  // The viewport is what confines the oversized triangle to the output rectangle.
  g_gpu_device->SetViewportAndScissor(final_rect.left, final_rect.top, final_rect.right, final_rect.bottom);

  const float W = static_cast<float>(target_width);
  const float H = static_cast<float>(target_height);
  const float vw = static_cast<float>(final_rect.right - final_rect.left);
  const float vh = static_cast<float>(final_rect.bottom - final_rect.top);
  const float iw = static_cast<float>(orig_width);
  const float ih = static_cast<float>(orig_height);
  const float nw = static_cast<float>(native_width);
  const float nh = static_cast<float>(native_height);

  Uniforms u;
  // With a 1920x1080 target and a rectangle from x 240 to 1680, src_rect[0] is 0.125, src_size[0]
  // is 0.75 and the window to viewport ratio is 1.333. The divisions need non-zero target,
  // rectangle, internal and native sizes; a zero would hand infinities or NaN to the shader.
  u.src_rect[0] = static_cast<float>(final_rect.left) / W;
  u.src_rect[1] = static_cast<float>(final_rect.top) / H;
  u.src_rect[2] = static_cast<float>(final_rect.right - 1) / W;
  u.src_rect[3] = static_cast<float>(final_rect.bottom - 1) / H;
  u.src_size[0] = vw / W;
  u.src_size[1] = vh / H;
  u.window_size[0] = W;
  u.window_size[1] = H;
  u.rcp_window_size[0] = 1.0f / W;
  u.rcp_window_size[1] = 1.0f / H;
  u.viewport_size[0] = vw;
  u.viewport_size[1] = vh;
  u.window_to_viewport_ratio[0] = W / vw;
  u.window_to_viewport_ratio[1] = H / vh;
  u.internal_size[0] = iw;
  u.internal_size[1] = ih;
  u.internal_pixel_size[0] = vw / iw;
  u.internal_pixel_size[1] = vh / ih;
  u.norm_internal_pixel_size[0] = vw / iw / W;
  u.norm_internal_pixel_size[1] = vh / ih / H;
  u.native_size[0] = nw;
  u.native_size[1] = nh;
  u.native_pixel_size[0] = vw / nw;
  u.native_pixel_size[1] = vh / nh;
  u.norm_native_pixel_size[0] = vw / nw / W;
  u.norm_native_pixel_size[1] = vh / nh / H;
  // Taken from the widths alone: 640 internal over 320 native gives 2.
  u.upscale_multiplier = iw / nw;
  u.time = GetShaderTime();

  const u32 size = GetUniformsSize();
  u8* map = static_cast<u8*>(g_gpu_device->MapUniformBuffer(size));
  std::memcpy(map, &u, sizeof(u));
  map += sizeof(u);
  // Same order as in WriteUniformBuffer. The full vector is copied, and components beyond the
  // declared size land in the pads. Values are read at each draw, so changing an option needs no
  // recompilation.
  for (const ShaderOption& option : m_options)
  {
    std::memcpy(map, &option.value, sizeof(option.value));
    map += sizeof(option.value);
  }
  g_gpu_device->UnmapUniformBuffer(size);

  g_gpu_device->Draw(3, 0);
  return true;
}

} // namespace PostProcessing
