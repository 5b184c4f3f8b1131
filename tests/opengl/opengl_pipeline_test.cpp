/*
 * Compiles, links and draws with small GLSL shaders on a live OpenGL context, then checks how
 * failures and driver remarks are reported. OpenGLShader objects hold their source until Compile
 * runs, either by a direct call or inside OpenGLPrograms::CompileProgram, which also applies the
 * input layout and links. Errors come back through an Error object and as dump files under
 * EmuFolders::Dumps. That folder and g_gl_caps are globals, so a test has to set them before the
 * call that should see the change.
 */
#include "gl_context_fixture.h"

#include "util/opengl_pipeline.h"
#include "util/opengl_texture.h"

#include "common/file_system.h"
#include "core/emu_folders.h"

#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <random>
#include <string>

#include <fmt/format.h>

namespace {

using VA = GPUPipeline::VertexAttribute;

// The input names must equal what OpenGLPrograms::AttributeName returns: with no layout qualifiers
// here, the name is what ties a layout entry to a shader input.
constexpr const char* VERTEX_SOURCE = R"(#version 330 core
in vec2 a_pos;
in vec4 a_col0;
out vec4 v_col;
void main() { v_col = a_col0; gl_Position = vec4(a_pos, 0.0, 1.0); }
)";

constexpr const char* FRAGMENT_SOURCE = R"(#version 330 core
in vec4 v_col;
out vec4 o_col0;
void main() { o_col0 = v_col; }
)";

using ProgramTest = GLContextTest;

TEST_F(ProgramTest, LinkedProgramDrawsWithNamedAttributes)
{
  // Force the by-name binding of attributes and outputs.
  g_gl_caps.gl_4_3 = false;
  g_gl_caps.arb_explicit_attrib_location = false;

  Error error;
  auto vs = OpenGLShader::Create(GPUShaderStage::Vertex, GPUShaderLanguage::GLSL, VERTEX_SOURCE, "main", &error);
  auto fs = OpenGLShader::Create(GPUShaderStage::Fragment, GPUShaderLanguage::GLSL, FRAGMENT_SOURCE, "main", &error);
  ASSERT_TRUE(vs && fs);
  EXPECT_EQ(vs->GetGLId(), 0u); // compiled on first use

  // A vertex takes 12 bytes, with the position in bytes 0 to 7 and the colour from byte 8. The
  // layout and the glVertexAttribPointer calls repeat these offsets, so all three must change
  // together.
  struct Vertex
  {
    float x, y;
    u32 color;
  };
  // The colour goes first in the layout, so its location (0) differs from declaration order.
  const VA attributes[] = {VA::Make(0, VA::Semantic::Color, 0, VA::Type::UNorm8, 4, 8),
                           VA::Make(1, VA::Semantic::Position, 0, VA::Type::Float, 2, 0)};
  const GPUPipeline::InputLayout layout{attributes, sizeof(Vertex)};
  const u32 program = OpenGLPrograms::CompileProgram(vs.get(), nullptr, fs.get(), layout, false, &error);
  ASSERT_NE(program, 0u) << error.GetDescription();
  EXPECT_EQ(glGetAttribLocation(program, "a_col0"), 0);
  EXPECT_EQ(glGetAttribLocation(program, "a_pos"), 1);

  auto target = OpenGLTexture::Create(4, 4, 1, 1, 1, GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8);
  ASSERT_NE(target, nullptr);
  GLuint fbo = 0, vao = 0, vbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->GetGLId(), 0);
  glViewport(0, 0, 4, 4);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);

  // A triangle reaching to 3 on both axes covers the whole clip square, so pixel (2, 2) is sure to
  // be drawn. On a little-endian machine 0xFF00FF00 lies in memory as 00 FF 00 FF, opaque green in
  // RGBA order, and glReadPixels returns the same bytes.
  const Vertex vertices[] = {{-1.0f, -1.0f, 0xFF00FF00u}, {3.0f, -1.0f, 0xFF00FF00u}, {-1.0f, 3.0f, 0xFF00FF00u}};
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(8));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glUseProgram(program);
  glDrawArrays(GL_TRIANGLES, 0, 3);

  u32 pixel = 0;
  glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
  EXPECT_EQ(pixel, 0xFF00FF00u);

  // GL puts off the deletion of a program that is still current, so it is released first.
  glUseProgram(0);
  glDeleteProgram(program);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &fbo);
}

TEST_F(ProgramTest, CompileFailuresAreFinalAndDumped)
{
  TestSupport::TempDir dir;
  const std::string saved = EmuFolders::Dumps;
  EmuFolders::Dumps = dir.Path();

  Error error;
  auto bad = OpenGLShader::Create(GPUShaderStage::Fragment, GPUShaderLanguage::GLSL, "#version 330 core\nvoid main() { x; }\n",
                                  "main", &error);
  // Broken source still gives an object, because Create does not compile it.
  ASSERT_NE(bad, nullptr);
  EXPECT_FALSE(bad->Compile(&error));
  EXPECT_TRUE(error.GetDescription().starts_with("Shader failed to compile:\n")) << error.GetDescription();
  // The different message on the second call shows that the shader remembers its failure.
  EXPECT_FALSE(bad->Compile(&error));
  EXPECT_EQ(error.GetDescription(), "Shader previously failed to compile.");

  // A link failure dumps both sources under banners.
  auto vs = OpenGLShader::Create(GPUShaderStage::Vertex, GPUShaderLanguage::GLSL, VERTEX_SOURCE, "main", &error);
  // This shader is valid alone, but its vec3 v_col meets the vec4 output of VERTEX_SOURCE, a
  // mismatch that shows up at link time.
  auto fs = OpenGLShader::Create(GPUShaderStage::Fragment, GPUShaderLanguage::GLSL,
                                 "#version 330 core\nin vec3 v_col;\nout vec4 o_col0;\nvoid main() { o_col0 = vec4(v_col, 1.0); }\n",
                                 "main", &error);
  EXPECT_EQ(OpenGLPrograms::CompileProgram(vs.get(), nullptr, fs.get(), {}, false, &error), 0u);
  EXPECT_TRUE(error.GetDescription().starts_with("Program failed to link:\n")) << error.GetDescription();
  EmuFolders::Dumps = saved;

  const auto dump = FileSystem::ReadFileToString(dir.File("bad_shader_2.txt").c_str(), nullptr);
  ASSERT_TRUE(dump.has_value());
  EXPECT_TRUE(dump->starts_with("########## VERTEX SHADER ##########\n#version 330 core"));
  EXPECT_NE(dump->find("\n########## FRAGMENT SHADER ##########\n"), std::string::npos);
  EXPECT_NE(dump->find("\n#####################################\n"), std::string::npos);
}

// A shader the driver compiles with remarks is usable: the remarks are a warning, not an error.
TEST_F(ProgramTest, CompilerRemarksAreLoggedAsWarnings)
{
  TestSupport::LogRecorder log;
  Error error;
  // A text of its own each run: the driver's shader cache would hand back an earlier run's shader, remarks gone.
  const std::string source = fmt::format("#version 330 core\n// {}\nout vec4 o_col0;\nvoid main() {{ vec4 v; o_col0 = v; }}\n",
                                         std::random_device()());
  auto shader = OpenGLShader::Create(GPUShaderStage::Fragment, GPUShaderLanguage::GLSL, source, "main", &error);
  ASSERT_NE(shader, nullptr);
  ASSERT_TRUE(shader->Compile(&error)) << error.GetDescription();
  const auto remark = std::find_if(log.Entries().begin(), log.Entries().end(), [](const auto& entry) {
    return entry.message.starts_with("Shader compiled with warnings:");
  });
  // Remarks are up to the driver, so a silent one skips the test instead of failing it.
  if (remark == log.Entries().end())
    GTEST_SKIP() << "The driver makes no remark on this shader.";
  EXPECT_EQ(remark->level, LOGLEVEL::Warning);
}

TEST_F(ProgramTest, EntryPointMustBeMain)
{
  Error error;
  EXPECT_EQ(OpenGLShader::Create(GPUShaderStage::Vertex, GPUShaderLanguage::GLSL, VERTEX_SOURCE, "vs_main", &error),
            nullptr);
  EXPECT_EQ(error.GetDescription(), "Entry point must be 'main', but got 'vs_main' instead.");
}

// No fixture is needed, as the names depend on the arguments alone. Index 0 adds no digit for
// Position but does for TexCoord.
TEST(OpenGLAttributeNames, FollowSemanticAndIndex)
{
  EXPECT_EQ(OpenGLPrograms::AttributeName(VA::Semantic::Position, 0), "a_pos");
  EXPECT_EQ(OpenGLPrograms::AttributeName(VA::Semantic::Position, 1), "a_pos1");
  EXPECT_EQ(OpenGLPrograms::AttributeName(VA::Semantic::TexCoord, 0), "a_tex0");
  EXPECT_EQ(OpenGLPrograms::AttributeName(VA::Semantic::Color, 2), "a_col2");
}

} // namespace
