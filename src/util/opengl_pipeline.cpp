/*
 * Turns GLSL text into GL shader objects and links those into programs. A shader starts as source
 * text plus a cache key; linking compiles its stages on demand, and each shader remembers its
 * first outcome, so one shared by several programs is compiled once. Where locations are not
 * written in the GLSL, attributes and outputs are bound by name between attaching and linking.
 * Failures come back through the Error object, and compile or link failures also dump the source
 * with the driver's log.
 */
#include "util/opengl_pipeline.h"
#include "util/shadergen.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"

#include <epoxy/gl.h>

#include <fmt/format.h>

#include <array>

LOG_CHANNEL(OpenGLDevice);

namespace {

std::string GLErrorSuffix(GLenum error)
{
  return fmt::format("GL Error 0x{:04X}", static_cast<u32>(error));
}

GLenum StageType(GPUShaderStage stage)
{
  // Indexed by the enum's value, so the entries must stay in the order of GPUShaderStage.
  static constexpr std::array<GLenum, 4> types = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER,
                                                  GL_COMPUTE_SHADER};
  return types[static_cast<size_t>(stage)];
}

// The info log of a shader or program, read when it has one or the step failed.
template<typename GetIV, typename GetLog>
std::string ReadInfoLog(GLuint id, GLint status, GetIV get_iv, GetLog get_log)
{
  GLint log_length = 0;
  get_iv(id, GL_INFO_LOG_LENGTH, &log_length);
  std::string info_log;
  // GL counts the terminator in the length: a reported 12 yields 11 characters, and `written`
  // trims the string to 11. A failed step that reports 0 still asks with a one-byte buffer.
  if (log_length > 0 || status != GL_TRUE)
  {
    info_log.resize(static_cast<size_t>(std::max(log_length, 1)));
    GLsizei written = 0;
    get_log(id, std::max(log_length, 1), &written, info_log.data());
    info_log.resize(static_cast<size_t>(written));
  }
  return info_log;
}

} // namespace

OpenGLShader::OpenGLShader(GPUShaderStage stage, const GPUShaderCache::CacheIndexKey& key, std::string source)
  : GPUShader(stage), m_key(key), m_source(std::move(source))
{
}

OpenGLShader::~OpenGLShader()
{
  // Only a successful compile stores an id; a failed one has already deleted its GL object.
  if (m_compiled)
    glDeleteShader(m_id);
}

void OpenGLShader::SetDebugName(std::string_view name)
{
  static_cast<void>(name);
}

std::unique_ptr<OpenGLShader> OpenGLShader::Create(GPUShaderStage stage, GPUShaderLanguage language,
                                                   std::string_view source, std::string_view entry_point,
                                                   Error* error)
{
  if (entry_point != "main")
  {
    ERROR_LOG("Entry point must be 'main', but got '{}' instead.", entry_point);
    Error::SetStringFmt(error, "Entry point must be 'main', but got '{}' instead.", entry_point);
    return nullptr;
  }

  return std::make_unique<OpenGLShader>(stage, GPUShaderCache::GetCacheKey(stage, language, source, entry_point),
                                        std::string(source));
}

bool OpenGLShader::Compile(Error* error)
{
  // The outcome is final either way. After a failure, later callers get only this generic message,
  // since the first info log is not kept.
  if (m_compile_tried)
  {
    if (!m_compiled)
      Error::SetStringView(error, "Shader previously failed to compile.");
    return m_compiled;
  }

  // Set before the first GL call, so a failing glCreateShader also uses up the one attempt.
  m_compile_tried = true;
  // Takes off an error left by earlier calls, which would otherwise be blamed on glCreateShader.
  glGetError();
  const GLuint id = glCreateShader(StageType(m_stage));
  if (const GLenum gl_error = glGetError(); gl_error != GL_NO_ERROR)
  {
    ERROR_LOG("glCreateShader() failed: {}", gl_error);
    Error::SetStringFmt(error, "glCreateShader() failed: {}", GLErrorSuffix(gl_error));
    return false;
  }

  const GLchar* source = m_source.data();
  const GLint length = static_cast<GLint>(m_source.length());
  glShaderSource(id, 1, &source, &length);
  glCompileShader(id);

  GLint status = GL_FALSE;
  glGetShaderiv(id, GL_COMPILE_STATUS, &status);
  const std::string info_log = ReadInfoLog(id, status, glGetShaderiv, glGetShaderInfoLog);

  if (status != GL_TRUE)
  {
    ERROR_LOG("Shader failed to compile:\n{}", info_log);
    Error::SetStringFmt(error, "Shader failed to compile:\n{}", info_log);
    GPUDevice::DumpBadShader(m_source, info_log);
    glDeleteShader(id);
    return false;
  }
  if (!info_log.empty())
    WARNING_LOG("Shader compiled with warnings:\n{}", info_log);

  m_id = id;
  m_compiled = true;
  return true;
}

bool OpenGLPrograms::HasExplicitLocations()
{
  // Either core version is enough alone, but the three extensions only count together: with one
  // absent, CompileProgram binds by name.
  return (g_gl_caps.gl_4_3 || g_gl_caps.gles_3_1 ||
          (g_gl_caps.arb_explicit_attrib_location && g_gl_caps.arb_explicit_uniform_location &&
           g_gl_caps.arb_shading_language_420pack));
}

std::string OpenGLPrograms::AttributeName(GPUPipeline::VertexAttribute::Semantic semantic, u32 semantic_index)
{
  static constexpr std::array<const char*, 3> names = {"a_pos", "a_tex", "a_col"};
  // Only the first position goes without a number: position 1 is "a_pos1", while the second table
  // entry with index 0 is "a_tex0".
  if (semantic == GPUPipeline::VertexAttribute::Semantic::Position && semantic_index == 0)
    return "a_pos";
  return fmt::format("{}{}", names[static_cast<size_t>(semantic)], semantic_index);
}

u32 OpenGLPrograms::CompileProgram(OpenGLShader* vertex, OpenGLShader* geometry, OpenGLShader* fragment,
                                   const GPUPipeline::InputLayout& layout, bool dual_source_blend, Error* error,
                                   bool retrievable)
{
  AssertMsg(vertex && fragment, "plconfig.vertex_shader && plconfig.fragment_shader");
  // Stops at the first stage that fails, leaving its reason in `error`. Stages that did compile
  // keep their result for other programs.
  if (!vertex->Compile(error) || !fragment->Compile(error) || (geometry && !geometry->Compile(error)))
    return 0;

  glGetError();
  const GLuint program = glCreateProgram();
  if (const GLenum gl_error = glGetError(); gl_error != GL_NO_ERROR)
  {
    Error::SetStringFmt(error, "glCreateProgram() failed: {}", GLErrorSuffix(gl_error));
    return 0;
  }

  // The hint acts at link time, so it has to be set before glLinkProgram.
  if (retrievable)
    glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);

  glAttachShader(program, vertex->GetGLId());
  glAttachShader(program, fragment->GetGLId());
  if (geometry)
    glAttachShader(program, geometry->GetGLId());

  if (!HasExplicitLocations())
  {
    // Bindings by name also take effect only at the next link. The location is the attribute's
    // place in the layout, so reordering the layout moves the locations with it.
    for (u32 i = 0; i < layout.vertex_attributes.size(); i++)
    {
      const auto& va = layout.vertex_attributes[i];
      glBindAttribLocation(program, i, AttributeName(va.semantic(), va.semantic_index()).c_str());
    }
    if (!g_gl_caps.is_gles)
      glBindFragDataLocation(program, 0, "o_col0");
    // Both outputs feed colour buffer 0: o_col1 is bound at index 1, which blending reads as the
    // second source colour.
    if (dual_source_blend)
    {
      if (g_gl_caps.arb_blend_func_extended)
        glBindFragDataLocationIndexed(program, 0, 1, "o_col1");
      else if (g_gl_caps.ext_blend_func_extended)
        glBindFragDataLocationIndexedEXT(program, 0, 1, "o_col1");
    }
  }

  glLinkProgram(program);
  GLint status = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  const std::string info_log = ReadInfoLog(program, status, glGetProgramiv, glGetProgramInfoLog);

  if (status != GL_TRUE)
  {
    // A link error usually concerns how stages fit together, so the dump joins the sources of all
    // attached stages.
    std::string dump = "########## VERTEX SHADER ##########\n" + vertex->GetSource();
    if (geometry)
      dump += "\n########## GEOMETRY SHADER ##########\n" + geometry->GetSource();
    dump += "\n########## FRAGMENT SHADER ##########\n" + fragment->GetSource() +
            "\n#####################################\n";
    GPUDevice::DumpBadShader(dump, info_log);
    ERROR_LOG("Program failed to link:\n{}", info_log);
    Error::SetStringFmt(error, "Program failed to link:\n{}", info_log);
    glDeleteProgram(program);
    return 0;
  }
  if (!info_log.empty())
    WARNING_LOG("Program linked with warnings:\n{}", info_log);

  // The caller owns the program and has to delete it.
  return program;
}
