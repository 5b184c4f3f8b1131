#include "util/shadergen.h"

#include "common/assert.h"
#include "common/log.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdio>
#include <cstring>

LOG_CHANNEL(ShaderGen);

OpenGLCapabilities g_gl_caps;

namespace {

bool IsOpenGL(RenderAPI api)
{
  return (api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES);
}

const OpenGLCapabilities& CapsForAPI(RenderAPI api)
{
  // Without an OpenGL context every version and extension reads as absent.
  static const OpenGLCapabilities s_no_caps;
  return IsOpenGL(api) ? g_gl_caps : s_no_caps;
}

// Writes `items` as "void main(" parameter lines, one per line, separated by commas.
void WriteParameterList(std::stringstream& ss, const std::vector<std::string>& params, std::string_view close)
{
  ss << "void main(\n";
  for (size_t i = 0; i < params.size(); i++)
  {
    ss << params[i];
    if (i + 1 < params.size())
      ss << ",\n";
  }
  ss << close << "\n";
}

const char* TypePrefix(bool is_int, bool is_unsigned)
{
  return is_int ? (is_unsigned ? "u" : "i") : "";
}

const char* HLSLElementType(bool is_int, bool is_unsigned)
{
  return is_int ? (is_unsigned ? "uint4" : "int4") : "float4";
}

} // namespace

ShaderGen::ShaderGen(RenderAPI render_api, GPUShaderLanguage language, bool supports_dual_source_blend,
                     bool supports_framebuffer_fetch)
  : m_render_api(render_api), m_shader_language(language),
    m_glsl(language == GPUShaderLanguage::GLSL || language == GPUShaderLanguage::GLSLES ||
           language == GPUShaderLanguage::GLSLVK),
    m_spirv(language == GPUShaderLanguage::GLSLVK), m_supports_dual_source_blend(supports_dual_source_blend),
    m_supports_framebuffer_fetch(supports_framebuffer_fetch)
{
  if (language == GPUShaderLanguage::HLSL)
    return;

  if (IsOpenGL(render_api))
    m_glsl_version_string = GetGLSLVersionString(render_api, GetGLSLVersion(render_api));

  const OpenGLCapabilities& caps = GLCaps();
  m_use_glsl_interface_blocks = (caps.gl_3_2 || caps.gles_3_2 || m_spirv);
  m_use_glsl_binding_layout =
    (m_spirv || caps.gl_4_3 || caps.gles_3_1 ||
     (caps.arb_explicit_attrib_location && caps.arb_explicit_uniform_location && caps.arb_shading_language_420pack));

  // Interface blocks are broken in this vendor's desktop drivers.
  if (language == GPUShaderLanguage::GLSL && caps.vendor == "ATI Technologies Inc.")
    m_use_glsl_interface_blocks = false;
}

ShaderGen::~ShaderGen() = default;

const OpenGLCapabilities& ShaderGen::GLCaps() const
{
  return CapsForAPI(m_render_api);
}

u32 ShaderGen::GetGLSLVersion(RenderAPI render_api)
{
  const bool gles = (render_api == RenderAPI::OpenGLES);
  const char* glsl_version = CapsForAPI(render_api).shading_language_version;
  Assert(glsl_version != nullptr);
  if (!glsl_version)
    return gles ? 300 : 0;

  const char* number = glsl_version;
  while (*number != '\0' && !std::isdigit(static_cast<unsigned char>(*number)))
    number++;

  int major = 0, minor = 0;
  if (std::sscanf(number, "%d.%d", &major, &minor) == 2)
  {
    if (gles)
      return (major > 3 || (major == 3 && minor > 20)) ? 320 : static_cast<u32>(major * 100 + minor);
    return (major > 4 || (major == 4 && minor > 30)) ? 430 : static_cast<u32>(major * 100 + minor);
  }

  ERROR_LOG("Invalid GLSL version string: '{}' ('{}')", glsl_version, number);
  return gles ? 300 : static_cast<u32>(major * 100 + minor);
}

TinyString ShaderGen::GetGLSLVersionString(RenderAPI render_api, u32 version)
{
  const bool es = (render_api == RenderAPI::OpenGLES && version >= 300);
  return TinyString::from_format("#version {}{:02d}{}", version / 100, version % 100, es ? " es" : "");
}

void ShaderGen::WriteHeader(std::stringstream& ss, bool enable_rov) const
{
  const OpenGLCapabilities& caps = GLCaps();
  const bool gl_dialect =
    (m_shader_language == GPUShaderLanguage::GLSL || m_shader_language == GPUShaderLanguage::GLSLES);

  if (gl_dialect)
    ss << m_glsl_version_string.view() << "\n\n";
  else if (m_spirv)
    ss << "#version 450 core\n\n";

  if (gl_dialect)
  {
    if (caps.ext_shader_framebuffer_fetch)
      ss << "#extension GL_EXT_shader_framebuffer_fetch : require\n";
    else if (caps.arm_shader_framebuffer_fetch)
      ss << "#extension GL_ARM_shader_framebuffer_fetch : require\n";
  }

  if (m_shader_language == GPUShaderLanguage::GLSL)
  {
    if (m_use_glsl_binding_layout && !caps.gl_4_3)
    {
      ss << "#extension GL_ARB_explicit_attrib_location : require\n";
      ss << "#extension GL_ARB_explicit_uniform_location : require\n";
      ss << "#extension GL_ARB_shading_language_420pack : require\n";
    }
    if (!caps.gl_3_2)
      ss << "#extension GL_ARB_uniform_buffer_object : require\n";
    if (!caps.gl_4_3 && !caps.gles_3_1 && caps.arb_shader_storage_buffer_object)
      ss << "#extension GL_ARB_shader_storage_buffer_object : require\n";
  }
  else if (m_spirv)
  {
    if (enable_rov)
      ss << "#extension GL_ARB_fragment_shader_interlock : require\n";
  }
  else if (m_shader_language == GPUShaderLanguage::GLSLES)
  {
    if (caps.ext_blend_func_extended)
      ss << "#extension GL_EXT_blend_func_extended : require\n";
    if (caps.arb_blend_func_extended)
      ss << "#extension GL_ARB_blend_func_extended : require\n";

    if (caps.vendor.find("Broadcom") != std::string::npos && caps.renderer.find("V3D") != std::string::npos)
      ss << "#define DRIVER_V3D 1\n";
    else if (caps.renderer.find("PowerVR") != std::string::npos)
      ss << "#define DRIVER_POWERVR 1\n";
  }

  static constexpr std::pair<const char*, RenderAPI> api_defines[] = {
    {"API_OPENGL", RenderAPI::OpenGL}, {"API_OPENGL_ES", RenderAPI::OpenGLES}, {"API_D3D11", RenderAPI::D3D11},
    {"API_D3D12", RenderAPI::D3D12},   {"API_VULKAN", RenderAPI::Vulkan},      {"API_METAL", RenderAPI::Metal},
  };
  for (const auto& [name, api] : api_defines)
    ss << "#define " << name << " " << (m_render_api == api ? 1 : 0) << "\n";

  if (m_shader_language == GPUShaderLanguage::GLSLES)
  {
    ss << "precision highp float;\n";
    ss << "precision highp int;\n";
    ss << "precision highp sampler2D;\n";
    ss << "precision highp isampler2D;\n";
    ss << "precision highp usampler2D;\n";
    if (caps.gles_3_1)
      ss << "precision highp sampler2DMS;\n";
    if (caps.gles_3_2)
      ss << "precision highp usamplerBuffer;\n";
    ss << "\n";
  }

  if (m_glsl)
  {
    ss << "#define GLSL 1\n";
    ss << "#define float2 vec2\n";
    ss << "#define float3 vec3\n";
    ss << "#define float4 vec4\n";
    ss << "#define int2 ivec2\n";
    ss << "#define int3 ivec3\n";
    ss << "#define int4 ivec4\n";
    ss << "#define uint2 uvec2\n";
    ss << "#define uint3 uvec3\n";
    ss << "#define uint4 uvec4\n";
    ss << "#define float2x2 mat2\n";
    ss << "#define float3x3 mat3\n";
    ss << "#define float4x4 mat4\n";
    ss << "#define mul(x, y) ((x) * (y))\n";
    ss << "#define nointerpolation flat\n";
    ss << "#define frac fract\n";
    ss << "#define lerp mix\n";
    ss << "#define CONSTANT const\n";
    ss << "#define GLOBAL\n";
    ss << "#define FOR_UNROLL for\n";
    ss << "#define FOR_LOOP for\n";
    ss << "#define IF_BRANCH if\n";
    ss << "#define IF_FLATTEN if\n";
    ss << "#define VECTOR_EQ(a, b) ((a) == (b))\n";
    ss << "#define VECTOR_NEQ(a, b) ((a) != (b))\n";
    ss << "#define VECTOR_COMP_EQ(a, b) equal((a), (b))\n";
    ss << "#define VECTOR_COMP_NEQ(a, b) notEqual((a), (b))\n";
    ss << "#define SAMPLE_TEXTURE(name, coords) texture(name, coords)\n";
    ss << "#define SAMPLE_TEXTURE_OFFSET(name, coords, offset) textureOffset(name, coords, offset)\n";
    ss << "#define SAMPLE_TEXTURE_LEVEL(name, coords, level) textureLod(name, coords, level)\n";
    ss << "#define SAMPLE_TEXTURE_LEVEL_OFFSET(name, coords, level, offset) textureLodOffset(name, coords, level, "
          "offset)\n";
    ss << "#define LOAD_TEXTURE(name, coords, mip) texelFetch(name, coords, mip)\n";
    ss << "#define LOAD_TEXTURE_MS(name, coords, sample) texelFetch(name, coords, int(sample))\n";
    ss << "#define LOAD_TEXTURE_OFFSET(name, coords, mip, offset) texelFetchOffset(name, coords, mip, offset)\n";
    ss << "#define LOAD_TEXTURE_BUFFER(name, index) texelFetch(name, index)\n";
    ss << "#define BEGIN_ARRAY(type, size) type[size](\n";
    ss << "#define END_ARRAY )\n";
    ss << "\n";
    ss << "float saturate(float value) { return clamp(value, 0.0, 1.0); }\n";
    ss << "float2 saturate(float2 value) { return clamp(value, float2(0.0, 0.0), float2(1.0, 1.0)); }\n";
    ss << "float3 saturate(float3 value) { return clamp(value, float3(0.0, 0.0, 0.0), float3(1.0, 1.0, 1.0)); }\n";
    ss << "float4 saturate(float4 value) { return clamp(value, float4(0.0, 0.0, 0.0, 0.0), float4(1.0, 1.0, 1.0, "
          "1.0)); }\n";
  }
  else
  {
    ss << "#define HLSL 1\n";
    ss << "#define vec2 float2\n";
    ss << "#define vec3 float3\n";
    ss << "#define vec4 float4\n";
    ss << "#define ivec2 int2\n";
    ss << "#define ivec3 int3\n";
    ss << "#define ivec4 int4\n";
    ss << "#define uivec2 uint2\n";
    ss << "#define uivec3 uint3\n";
    ss << "#define uivec4 uint4\n";
    ss << "#define mat2 float2x2\n";
    ss << "#define mat3 float3x3\n";
    ss << "#define mat4 float4x4\n";
    ss << "#define fract frac\n";
    ss << "#define mix lerp\n";
    ss << "#define roundEven round\n";
    ss << "#define CONSTANT static const\n";
    ss << "#define GLOBAL static\n";
    ss << "#define FOR_UNROLL [unroll] for\n";
    ss << "#define FOR_LOOP [loop] for\n";
    ss << "#define IF_BRANCH [branch] if\n";
    ss << "#define IF_FLATTEN [flatten] if\n";
    ss << "#define VECTOR_EQ(a, b) (all((a) == (b)))\n";
    ss << "#define VECTOR_NEQ(a, b) (any((a) != (b)))\n";
    ss << "#define VECTOR_COMP_EQ(a, b) ((a) == (b))\n";
    ss << "#define VECTOR_COMP_NEQ(a, b) ((a) != (b))\n";
    ss << "#define SAMPLE_TEXTURE(name, coords) name.Sample(name##_ss, coords)\n";
    ss << "#define SAMPLE_TEXTURE_OFFSET(name, coords, offset) name.Sample(name##_ss, coords, offset)\n";
    ss << "#define SAMPLE_TEXTURE_LEVEL(name, coords, level) name.SampleLevel(name##_ss, coords, level)\n";
    ss << "#define SAMPLE_TEXTURE_LEVEL_OFFSET(name, coords, level, offset) name.SampleLevel(name##_ss, coords, "
          "level, offset)\n";
    ss << "#define LOAD_TEXTURE(name, coords, mip) name.Load(int3(coords, mip))\n";
    ss << "#define LOAD_TEXTURE_MS(name, coords, sample) name.Load(coords, sample)\n";
    ss << "#define LOAD_TEXTURE_OFFSET(name, coords, mip, offset) name.Load(int3(coords, mip), offset)\n";
    ss << "#define LOAD_TEXTURE_BUFFER(name, index) name.Load(index)\n";
    ss << "#define BEGIN_ARRAY(type, size) {\n";
    ss << "#define END_ARRAY }\n";
  }

  ss << "\n";
  m_has_uniform_buffer = false;
}

void ShaderGen::WriteUniformBufferDeclaration(std::stringstream& ss, std::initializer_list<std::string_view> members,
                                              bool push_constants_on_vulkan) const
{
  if (m_spirv)
  {
    if (IsVulkan() && push_constants_on_vulkan)
    {
      ss << "layout(push_constant) uniform PushConstants\n";
    }
    else
    {
      ss << "layout(std140, set = 0, binding = 0) uniform UBOBlock\n";
      m_has_uniform_buffer = true;
    }
  }
  else if (m_glsl)
  {
    if (m_use_glsl_binding_layout)
      ss << "layout(std140, binding = 0) uniform UBOBlock\n";
    else
      ss << "layout(std140) uniform UBOBlock\n";
    m_has_uniform_buffer = true;
  }
  else
  {
    ss << "cbuffer UBOBlock : register(b0)\n";
    m_has_uniform_buffer = true;
  }

  ss << "{\n";
  for (const std::string_view member : members)
    ss << member << ";\n";
  ss << "};\n\n";
}

void ShaderGen::WriteResourceLayout(std::stringstream& ss, u32 index, bool image) const
{
  if (m_spirv)
  {
    const u32 set = image ? (1u + (m_has_uniform_buffer ? 1u : 0u)) : ((IsMetal() || m_has_uniform_buffer) ? 1u : 0u);
    ss << "layout(set = " << set << ", binding = " << index << ") ";
  }
  else if (m_use_glsl_binding_layout)
  {
    ss << "layout(binding = " << index << ") ";
  }
}

void ShaderGen::DeclareTexture(std::stringstream& ss, std::string_view name, u32 index, bool multisampled,
                               bool is_int, bool is_unsigned) const
{
  if (m_glsl)
  {
    WriteResourceLayout(ss, index, false);
    ss << "uniform " << TypePrefix(is_int, is_unsigned) << (multisampled ? "sampler2DMS " : "sampler2D ") << name
       << ";\n";
  }
  else
  {
    ss << (multisampled ? "Texture2DMS<" : "Texture2D<") << HLSLElementType(is_int, is_unsigned) << "> " << name
       << " : register(t" << index << ");\n";
    ss << "SamplerState " << name << "_ss : register(s" << index << ");\n";
  }
}

void ShaderGen::DeclareTextureBuffer(std::stringstream& ss, std::string_view name, u32 index, bool is_int,
                                     bool is_unsigned) const
{
  if (m_glsl)
  {
    WriteResourceLayout(ss, index, false);
    ss << "uniform " << TypePrefix(is_int, is_unsigned) << "samplerBuffer " << name << ";\n";
  }
  else
  {
    ss << "Buffer<" << HLSLElementType(is_int, is_unsigned) << "> " << name << " : register(t" << index << ");\n";
  }
}

void ShaderGen::DeclareImage(std::stringstream& ss, std::string_view name, u32 index, bool is_float, bool is_int,
                             bool is_unsigned) const
{
  if (m_glsl)
  {
    if (m_spirv)
      ss << "layout(set = " << (1u + (m_has_uniform_buffer ? 1u : 0u)) << ", binding = " << index;
    else
      ss << "layout(binding = " << index;
    ss << ", " << (is_float ? "r32f" : (is_int ? (is_unsigned ? "rgba8ui" : "rgba8i") : "rgba8")) << ") "
       << "uniform restrict coherent image2D " << name << ";\n";
  }
  else
  {
    const char* type = is_float ? "float" : (is_int ? HLSLElementType(is_int, is_unsigned) : "unorm float4");
    ss << "RasterizerOrderedTexture2D<" << type << "> " << name << " : register(u" << index << ");\n";
  }
}

const char* ShaderGen::GetInterfaceQualifier(const char* q, bool output) const
{
  // Without the 420pack extension a block member repeats its storage qualifier after the sampling one.
  if (m_spirv || GLCaps().arb_shading_language_420pack || q[0] == '\0')
    return q;
  if (std::strcmp(q, "sample ") == 0)
    return output ? "sample out " : "sample in ";
  return output ? "centroid out " : "centroid in ";
}

void ShaderGen::WriteGLSLVaryings(std::stringstream& ss, bool output, std::string_view block_suffix, const char* q,
                                  const char* np, u32 num_colors, u32 num_texcoords,
                                  std::initializer_list<ExtraVarying> extras) const
{
  if (num_colors == 0 && num_texcoords == 0 && extras.size() == 0)
    return;

  const char* direction = output ? "out" : "in";
  if (m_use_glsl_interface_blocks)
  {
    const char* qb = GetInterfaceQualifier(q, output);
    if (m_spirv)
      ss << "layout(location = 0) ";
    ss << direction << " VertexData" << block_suffix << " {\n";
    for (u32 i = 0; i < num_colors; i++)
    {
      // The vertex side writes the perspective qualifier first.
      ss << "  " << (output ? np : qb) << (output ? qb : np) << "float4 v_col" << i << ";\n";
    }
    for (u32 i = 0; i < num_texcoords; i++)
      ss << "  " << qb << "float2 v_tex" << i << ";\n";
    for (const auto& [qualifier, declaration] : extras)
      ss << "  " << (qualifier[0] != '\0' ? qualifier : qb) << " " << declaration << ";\n";
    ss << "};\n";
    return;
  }

  for (u32 i = 0; i < num_colors; i++)
    ss << q << np << direction << " float4 v_col" << i << ";\n";
  for (u32 i = 0; i < num_texcoords; i++)
    ss << q << direction << " float2 v_tex" << i << ";\n";
  for (const auto& [qualifier, declaration] : extras)
    ss << (qualifier[0] != '\0' ? qualifier : q) << " " << direction << " " << declaration << ";\n";
}

void ShaderGen::DeclareVertexEntryPoint(std::stringstream& ss, std::initializer_list<std::string_view> attributes,
                                        u32 num_color_outputs, u32 num_texcoord_outputs,
                                        std::initializer_list<ExtraVarying> additional_outputs,
                                        bool declare_vertex_id, std::string_view output_block_suffix, bool msaa,
                                        bool ssaa, bool noperspective_color) const
{
  const char* q = ssaa ? "sample " : (msaa ? "centroid " : "");
  const char* np = noperspective_color ? "noperspective " : "";

  if (m_glsl)
  {
    u32 attribute_index = 0;
    for (const std::string_view attribute : attributes)
    {
      if (m_use_glsl_binding_layout)
        ss << "layout(location = " << attribute_index << ") in " << attribute << ";\n";
      else
        ss << "in " << attribute << ";\n";
      attribute_index++;
    }

    WriteGLSLVaryings(ss, true, output_block_suffix, q, np, num_color_outputs, num_texcoord_outputs,
                      additional_outputs);

    ss << "#define v_pos gl_Position\n\n";
    if (declare_vertex_id)
      ss << (m_spirv ? "#define v_id uint(gl_VertexIndex)\n" : "#define v_id uint(gl_VertexID)\n");
    ss << "\n";
    ss << "void main()\n";
    return;
  }

  std::vector<std::string> params;
  if (declare_vertex_id)
    params.emplace_back("  in uint v_id : SV_VertexID");
  u32 attribute_index = 0;
  for (const std::string_view attribute : attributes)
    params.push_back(fmt::format("  in {} : ATTR{}", attribute, attribute_index++));
  for (u32 i = 0; i < num_color_outputs; i++)
    params.push_back(fmt::format("  {}{}out float4 v_col{} : COLOR{}", q, np, i, i));
  for (u32 i = 0; i < num_texcoord_outputs; i++)
    params.push_back(fmt::format("  {}out float2 v_tex{} : TEXCOORD{}", q, i, i));
  u32 texcoord = num_texcoord_outputs;
  for (const auto& [qualifier, declaration] : additional_outputs)
    params.push_back(fmt::format("  {} out {} : TEXCOORD{}", qualifier[0] != '\0' ? qualifier : q, declaration,
                                 texcoord++));
  params.emplace_back("  out float4 v_pos : SV_Position");
  WriteParameterList(ss, params, ")");
}

void ShaderGen::DeclareFragmentEntryPoint(std::stringstream& ss, u32 num_color_inputs, u32 num_texcoord_inputs,
                                          std::initializer_list<ExtraVarying> additional_inputs,
                                          bool declare_fragcoord, u32 num_render_targets, bool dual_source_output,
                                          bool depth_output, bool msaa, bool ssaa, bool declare_sample_id,
                                          bool noperspective_color, bool feedback_loop, bool rov) const
{
  const char* q = ssaa ? "sample " : (msaa ? "centroid " : "");
  const char* np = noperspective_color ? "noperspective " : "";

  if (!m_glsl)
  {
    if (rov)
    {
      ss << "#define ROV_LOAD(name, coords) name[uint2(coords)]\n";
      ss << "#define ROV_STORE(name, coords, value) name[uint2(coords)] = value\n";
      ss << "#define BEGIN_ROV_REGION\n";
      ss << "#define END_ROV_REGION\n";
    }

    std::vector<std::string> params;
    for (u32 i = 0; i < num_color_inputs; i++)
      params.push_back(fmt::format("  {}{}in float4 v_col{} : COLOR{}", q, np, i, i));
    for (u32 i = 0; i < num_texcoord_inputs; i++)
      params.push_back(fmt::format("  {}in float2 v_tex{} : TEXCOORD{}", q, i, i));
    u32 texcoord = num_texcoord_inputs;
    for (const auto& [qualifier, declaration] : additional_inputs)
      params.push_back(fmt::format("  {} in {} : TEXCOORD{}", qualifier[0] != '\0' ? qualifier : q, declaration,
                                   texcoord++));
    if (declare_fragcoord)
      params.emplace_back("  in float4 v_pos : SV_Position");
    if (declare_sample_id)
      params.emplace_back("  in uint f_sample_index : SV_SampleIndex");
    if (depth_output)
      params.emplace_back("  out float o_depth : SV_Depth");
    for (u32 i = 0; i < num_render_targets; i++)
      params.push_back(fmt::format("  out float4 o_col{} : SV_Target{}", i, i));
    WriteParameterList(ss, params, ")");
    return;
  }

  const OpenGLCapabilities& caps = GLCaps();
  WriteGLSLVaryings(ss, false, {}, q, np, num_color_inputs, num_texcoord_inputs, additional_inputs);

  if (declare_fragcoord)
    ss << "#define v_pos gl_FragCoord\n";
  if (declare_sample_id)
    ss << "#define f_sample_index uint(gl_SampleID)\n";
  if (depth_output)
    ss << "#define o_depth gl_FragDepth\n";

  bool target_0_inout = false;
  if (feedback_loop)
  {
    Assert(!rov);
    if (IsOpenGL(m_render_api))
    {
      Assert(m_supports_framebuffer_fetch);
      if (caps.ext_shader_framebuffer_fetch)
      {
        ss << "#define LAST_FRAG_COLOR o_col0\n";
        target_0_inout = true;
      }
      else if (caps.arm_shader_framebuffer_fetch)
      {
        ss << "#define LAST_FRAG_COLOR gl_LastFragColorARM\n";
      }
    }
    else if (IsVulkan())
    {
      ss << "layout(input_attachment_index = 0, set = 2, binding = 0) uniform "
         << (msaa ? "subpassInputMS" : "subpassInput") << " u_input_rt;\n";
      ss << "#define LAST_FRAG_COLOR " << (msaa ? "subpassLoad(u_input_rt, gl_SampleID)" : "subpassLoad(u_input_rt)")
         << "\n";
    }
  }
  else if (rov)
  {
    ss << "layout(pixel_interlock_ordered) in;\n";
    ss << "#define ROV_LOAD(name, coords) imageLoad(name, ivec2(coords))\n";
    ss << "#define ROV_STORE(name, coords, value) imageStore(name, ivec2(coords), value)\n";
    ss << "#define BEGIN_ROV_REGION beginInvocationInterlockARB()\n";
    ss << "#define END_ROV_REGION endInvocationInterlockARB()\n";
  }

  const bool dual_source_index =
    (m_use_glsl_binding_layout && dual_source_output && num_render_targets > 1 && m_supports_dual_source_blend);
  for (u32 i = 0; i < num_render_targets; i++)
  {
    const char* o = (i == 0 && target_0_inout) ? "inout" : "out";
    if (dual_source_index)
      ss << "layout(location = 0, index = " << i << ") " << o << " float4 o_col" << i << ";\n";
    else if (m_use_glsl_binding_layout)
      ss << "layout(location = " << i << ") " << o << " float4 o_col" << i << ";\n";
    else
      ss << o << " float4 o_col" << i << ";\n";
  }

  ss << "\n";
  ss << "void main()\n";
}

std::string ShaderGen::GenerateScreenQuadVertexShader(float z) const
{
  std::stringstream ss;
  WriteHeader(ss);
  DeclareVertexEntryPoint(ss, {}, 0, 1, {}, true);
  ss << "{\n";
  ss << "  v_tex0 = float2(float((v_id << 1) & 2u), float(v_id & 2u));\n";
  ss << "  v_pos = float4(v_tex0 * float2(2.0f, -2.0f) + float2(-1.0f, 1.0f), " << fmt::format("{:.6f}", z)
     << "f, 1.0f);\n";
  ss << "  #if API_OPENGL || API_OPENGL_ES || API_VULKAN\n";
  ss << "    v_pos.y = -v_pos.y;\n";
  ss << "  #endif\n";
  ss << "}\n";
  return std::move(ss).str();
}

std::string ShaderGen::GenerateCopyFragmentShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  WriteUniformBufferDeclaration(ss, {"float4 u_src_rect"}, true);
  DeclareTexture(ss, "samp0", 0);
  DeclareFragmentEntryPoint(ss, 0, 1);
  ss << "{\n";
  ss << "  float2 coords = u_src_rect.xy + v_tex0 * u_src_rect.zw;\n";
  ss << "  o_col0 = SAMPLE_TEXTURE(samp0, coords);\n";
  ss << "}\n";
  return std::move(ss).str();
}

std::string ShaderGen::GenerateImGuiVertexShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  WriteUniformBufferDeclaration(ss, {"float4x4 ProjectionMatrix"}, true);
  DeclareVertexEntryPoint(ss, {"float2 a_pos", "float2 a_tex0", "float4 a_col0"}, 1, 1, {});
  ss << "{\n";
  ss << "  v_pos = mul(ProjectionMatrix, float4(a_pos, 0.0f, 1.0f));\n";
  ss << "  v_col0 = a_col0;\n";
  ss << "  v_tex0 = a_tex0;\n";
  ss << "  #if API_VULKAN\n";
  ss << "    v_pos.y = -v_pos.y;\n";
  ss << "  #endif\n";
  ss << "}\n";
  return std::move(ss).str();
}

std::string ShaderGen::GenerateImGuiFragmentShader() const
{
  std::stringstream ss;
  WriteHeader(ss);
  DeclareTexture(ss, "samp0", 0);
  DeclareFragmentEntryPoint(ss, 1, 1);
  ss << "{\n";
  ss << "  o_col0 = v_col0 * SAMPLE_TEXTURE(samp0, v_tex0);\n";
  ss << "}\n";
  return std::move(ss).str();
}
