// The base of every shader source generator: the common prologue and the declarations whose syntax
// differs between GLSL (desktop, ES, Vulkan) and HLSL, plus the device's own small shaders.
#pragma once

#include "util/gpu_device.h"

#include "common/small_string.h"
#include "common/types.h"

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

// What the current OpenGL context offers, filled by the OpenGL device when it creates its context.
// The generators read only this record, so any context can be described to them.
struct OpenGLCapabilities
{
  bool is_gles = false;

  // Version flags: true when the context is at least that version.
  bool gl_3_2 = false;
  bool gl_4_3 = false;
  bool gles_3_1 = false;
  bool gles_3_2 = false;

  bool ext_shader_framebuffer_fetch = false;
  bool arm_shader_framebuffer_fetch = false;
  bool arb_explicit_attrib_location = false;
  bool arb_explicit_uniform_location = false;
  bool arb_shading_language_420pack = false;
  bool arb_shader_storage_buffer_object = false;
  bool ext_blend_func_extended = false;
  bool arb_blend_func_extended = false;
  bool arb_copy_image = false; // glCopyImageSubData: OpenGL 4.3 or GL_ARB_copy_image
  bool ext_copy_image = false;
  bool oes_copy_image = false;
  bool ext_disjoint_timer_query = false;

  // Optional entry points the loader has no null stand-in for: a call is made only when its flag is set.
  bool has_draw_elements_base_vertex = false;
  bool has_draw_elements_base_vertex_oes = false;
  // glDrawElementsBaseVertex is served by glDrawElementsBaseVertexOES.
  bool use_base_vertex_oes = false;
  bool has_clear_tex_image = false;
  bool has_invalidate_framebuffer = false;
  bool has_invalidate_tex_image = false;
  // glBindVertexBuffer, which the base-vertex fallback rebinds through.
  bool has_bind_vertex_buffer = false;
  bool has_object_label = false;
  // Immutable buffer storage: glBufferStorage, or glBufferStorageEXT when `buffer_storage_ext` is set.
  bool has_buffer_storage = false;
  bool buffer_storage_ext = false;
  // glTexStorage2D/3D, and glTexStorage2DMultisample.
  bool has_texture_storage = false;
  bool has_texture_storage_multisample = false;
  bool has_get_texture_sub_image = false;

  std::string vendor;
  std::string renderer;
  // GL_SHADING_LANGUAGE_VERSION; null when the context gives none.
  const char* shading_language_version = nullptr;
};

// The record of the current context.
extern OpenGLCapabilities g_gl_caps;

class ShaderGen
{
public:
  using ExtraVarying = std::pair<const char*, const char*>; // (interpolation qualifier, declaration)

  ShaderGen(RenderAPI render_api, GPUShaderLanguage language, bool supports_dual_source_blend,
            bool supports_framebuffer_fetch);
  ~ShaderGen();

  static u32 GetGLSLVersion(RenderAPI render_api);
  static TinyString GetGLSLVersionString(RenderAPI render_api, u32 version);

  RenderAPI GetRenderAPI() const { return m_render_api; }
  GPUShaderLanguage GetLanguage() const { return m_shader_language; }
  bool IsVulkan() const { return (m_render_api == RenderAPI::Vulkan); }
  bool IsMetal() const { return (m_render_api == RenderAPI::Metal); }
  bool UseGLSLInterfaceBlocks() const { return m_use_glsl_interface_blocks; }
  bool UseGLSLBindingLayout() const { return m_use_glsl_binding_layout; }

  std::string GenerateScreenQuadVertexShader(float z = 0.0f) const;
  std::string GenerateCopyFragmentShader() const;
  std::string GenerateImGuiVertexShader() const;
  std::string GenerateImGuiFragmentShader() const;

  void WriteHeader(std::stringstream& ss, bool enable_rov = false) const;
  void WriteUniformBufferDeclaration(std::stringstream& ss, std::initializer_list<std::string_view> members,
                                     bool push_constants_on_vulkan) const;
  // For callers that write their own uniform block after the header: the textures declared next go after it, in
  // the set that follows the uniform buffer's.
  void NoteUniformBufferDeclared() const { m_has_uniform_buffer = true; }
  void DeclareTexture(std::stringstream& ss, std::string_view name, u32 index, bool multisampled = false,
                      bool is_int = false, bool is_unsigned = false) const;
  void DeclareTextureBuffer(std::stringstream& ss, std::string_view name, u32 index, bool is_int,
                            bool is_unsigned) const;
  // A four-channel RGBA8 image, or with `is_float` a single-channel 32-bit float one.
  void DeclareImage(std::stringstream& ss, std::string_view name, u32 index, bool is_float = false,
                    bool is_int = false, bool is_unsigned = false) const;
  void DeclareVertexEntryPoint(std::stringstream& ss, std::initializer_list<std::string_view> attributes,
                               u32 num_color_outputs, u32 num_texcoord_outputs,
                               std::initializer_list<ExtraVarying> additional_outputs,
                               bool declare_vertex_id = false, std::string_view output_block_suffix = {},
                               bool msaa = false, bool ssaa = false, bool noperspective_color = false) const;
  void DeclareFragmentEntryPoint(std::stringstream& ss, u32 num_color_inputs, u32 num_texcoord_inputs,
                                 std::initializer_list<ExtraVarying> additional_inputs = {},
                                 bool declare_fragcoord = false, u32 num_render_targets = 1,
                                 bool dual_source_output = false, bool depth_output = false, bool msaa = false,
                                 bool ssaa = false, bool declare_sample_id = false, bool noperspective_color = false,
                                 bool feedback_loop = false, bool rov = false) const;

protected:
  const OpenGLCapabilities& GLCaps() const;

  RenderAPI m_render_api;
  GPUShaderLanguage m_shader_language;
  bool m_glsl;
  bool m_spirv;
  bool m_supports_dual_source_blend;
  bool m_supports_framebuffer_fetch;
  bool m_use_glsl_interface_blocks = false;
  bool m_use_glsl_binding_layout = false;
  mutable bool m_has_uniform_buffer = false;

  TinyString m_glsl_version_string;

private:
  void WriteResourceLayout(std::stringstream& ss, u32 index, bool image) const;
  const char* GetInterfaceQualifier(const char* q, bool output) const;
  void WriteGLSLVaryings(std::stringstream& ss, bool output, std::string_view block_suffix, const char* q,
                         const char* np, u32 num_colors, u32 num_texcoords,
                         std::initializer_list<ExtraVarying> extras) const;
};
