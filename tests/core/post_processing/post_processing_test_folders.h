// Resources and user shader folders made by the test, and a settings file to edit chains in.
#pragma once

#include "support/temp_dir.h"

#include "core/emu_folders.h"

#include "common/file_system.h"
#include "common/path.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace PostProcessingTests {

class ShaderFolders
{
public:
  ShaderFolders() : m_saved_resources(EmuFolders::Resources), m_saved_shaders(EmuFolders::Shaders)
  {
    EmuFolders::Resources = m_dir.File("resources");
    EmuFolders::Shaders = m_dir.File("user/shaders");
    FileSystem::CreateDirectory(EmuFolders::Resources.c_str(), true, nullptr);
    FileSystem::CreateDirectory(EmuFolders::Shaders.c_str(), true, nullptr);
  }
  ~ShaderFolders()
  {
    EmuFolders::Resources = m_saved_resources;
    EmuFolders::Shaders = m_saved_shaders;
  }

  // Writes a file below the resources' "shaders" folder or the user's shaders folder.
  static void WriteResource(std::string_view relative, std::string_view text)
  {
    Write(Path::Combine(Path::Combine(EmuFolders::Resources, "shaders"), relative), text);
  }
  static void WriteUser(std::string_view relative, std::string_view text)
  {
    Write(Path::Combine(EmuFolders::Shaders, relative), text);
  }

private:
  static void Write(const std::string& path, std::string_view text)
  {
    FileSystem::CreateDirectory(std::string(Path::GetDirectory(path)).c_str(), true, nullptr);
    ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), text, nullptr)) << path;
  }

  TestSupport::TempDir m_dir;
  std::string m_saved_resources;
  std::string m_saved_shaders;
};

// A GLSL stage body with one option of `components` floats.
inline std::string FloatOptionBlock(std::string_view name, std::string_view default_value)
{
  return "/*\n[configuration]\n[OptionRangeFloat]\nGUIName = " + std::string(name) + "\nOptionName = " +
         std::string(name) + "\nMinValue = 0.0\nMaxValue = 4.0\nStepAmount = 0.1\nDefaultValue = " +
         std::string(default_value) + "\n[/configuration]\n*/\n";
}

// The start of a ReShade FX effect: a full-screen triangle "VS" with uv (0, 0) at the first texel row, and
// the input colour "BackBufferTex" sampled with point filtering as "BackBuffer".
inline constexpr const char* FX_PRELUDE = R"(
void VS(in uint id : SV_VertexID, out float4 pos : SV_Position, out float2 uv : TEXCOORD) {
  uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
  pos = float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}
texture BackBufferTex : COLOR;
sampler BackBuffer { Texture = BackBufferTex; MinFilter = POINT; MagFilter = POINT; MipFilter = POINT; };
)";

} // namespace PostProcessingTests
