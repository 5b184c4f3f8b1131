// Resources and user shader folders made by the test, and a settings file to edit chains in.
#pragma once

#include "support/gl_device.h"
#include "support/temp_dir.h"

#include "core/emu_folders.h"

#include "util/gpu_device.h"

#include "common/file_system.h"
#include "common/path.h"

#include <gtest/gtest.h>

#include <memory>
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

// A feedback effect, as glow effects are: its first pass reads a target that its second draws, before anything
// was drawn into it, and its last shows what the first read. The first picture is black when the target
// starts out black.
inline constexpr const char* FX_FEEDBACK = R"(
texture HistoryTex { Width = BUFFER_WIDTH; Height = BUFFER_HEIGHT; Format = RGBA8; };
sampler History { Texture = HistoryTex; MinFilter = POINT; MagFilter = POINT; };
texture GlowTex { Width = BUFFER_WIDTH; Height = BUFFER_HEIGHT; Format = RGBA8; };
sampler Glow { Texture = GlowTex; MinFilter = POINT; MagFilter = POINT; };
float4 Accumulate(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(History, uv); }
float4 Keep(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(Glow, uv); }
float4 Show(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return float4(tex2D(Glow, uv).rgb, 1.0); }
technique Feedback {
  pass { VertexShader = VS; PixelShader = Accumulate; RenderTarget = GlowTex; }
  pass { VertexShader = VS; PixelShader = Keep; RenderTarget = HistoryTex; }
  pass { VertexShader = VS; PixelShader = Show; }
}
)";

// Leaves a width x height RGBA8 render target filled with `color` in the device's pool, where the next fetch of
// that size finds it.
inline void RecycleFilledTarget(u32 width, u32 height, u32 color)
{
  std::unique_ptr<GPUTexture> target =
    g_gpu_device->FetchTexture(width, height, 1, 1, 1, GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8);
  g_gpu_device->ClearRenderTarget(target.get(), color);
  TestSupport::ReadTexturePixels(target.get()); // the clear is done, not pending
  g_gpu_device->RecycleTexture(std::move(target));
}

} // namespace PostProcessingTests
