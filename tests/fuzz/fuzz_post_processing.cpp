// The post-processing chains' settings and the GLSL stages' options. The input is a settings file,
// then a NUL byte and a GLSL stage ("fuzz.glsl" in the user's shaders folder, the only shader that
// exists). For both chains the stages the settings hold are read with their options; each option's
// value is written back and must read back the same; then the editing calls run over the chain and
// the stage count must follow them. The GLSL stage itself gets its options from the first stage's
// section, and its generated sources must give every option its place in the uniform block.
#include "core/post_processing/post_processing.h"
#include "core/post_processing/post_processing_shader_glsl.h"

#include "core/emu_folders.h"

#include "util/shadergen.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/log.h"

#include "support/temp_dir.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using PostProcessing::ShaderOption;
namespace Config = PostProcessing::Config;

constexpr const char* SECTIONS[] = {PostProcessing::DISPLAY_CHAIN_SECTION, PostProcessing::INTERNAL_CHAIN_SECTION};
constexpr const char* SHADER_NAME = "fuzz";

const TestSupport::TempDir& Folder()
{
  static const auto folder = std::make_unique<TestSupport::TempDir>();
  return *folder;
}

// The first `vector_size` components, as the stage reads them (a bool by its first component).
bool SameValue(const ShaderOption& a, const ShaderOption& b)
{
  if (a.type == ShaderOption::Type::Bool)
    return (a.value.int_value[0] != 0) == (b.value.int_value[0] != 0);
  const u32 count = std::min(a.vector_size, ShaderOption::MAX_VECTOR_COMPONENTS);
  return std::memcmp(&a.value, &b.value, count * sizeof(s32)) == 0;
}

void CheckOptionsReadBack(INISettingsInterface& si, const char* section, u32 index)
{
  const std::vector<ShaderOption> options = Config::GetStageOptions(si, section, index);
  for (const ShaderOption& option : options)
    Config::SetStageOption(si, section, index, option);
  const std::vector<ShaderOption> again = Config::GetStageOptions(si, section, index);
  if (again.size() != options.size())
    std::abort();
  for (size_t i = 0; i < options.size(); i++)
  {
    if (!SameValue(options[i], again[i]))
      std::abort();
  }
}

void EditChain(INISettingsInterface& si, const char* section)
{
  const u32 count = Config::GetStageCount(si, section);
  for (u32 i = 0; i < count; i++)
    CheckOptionsReadBack(si, section, i);
  Config::MoveStageDown(si, section, 0);
  Config::MoveStageUp(si, section, count > 0 ? count - 1 : 0);
  if (count > 1)
    Config::SwapStages(si, section, 0, count - 1);
  if (Config::GetStageCount(si, section) != count)
    std::abort();
  if (Config::AddStage(si, section, SHADER_NAME, nullptr) && Config::GetStageCount(si, section) != count + 1)
    std::abort();
  const u32 added = Config::GetStageCount(si, section);
  Config::RemoveStage(si, section, 0);
  if (added > 0 && Config::GetStageCount(si, section) != added - 1)
    std::abort();
  Config::ClearStages(si, section);
  if (Config::GetStageCount(si, section) != 0)
    std::abort();
}

void CheckStage(std::string code, const INISettingsInterface& si)
{
  PostProcessing::GLSLShader shader;
  if (!shader.LoadFromString(SHADER_NAME, std::move(code)))
    return;
  static_cast<PostProcessing::Shader&>(shader).LoadOptions(si, Config::GetStageConfigSection(SECTIONS[0], 0).c_str());
  for (const ShaderOption& option : shader.GetOptions())
  {
    if (option.buffer_offset + option.buffer_size > shader.GetUniformsSize() || option.vector_size == 0 ||
        option.vector_size > ShaderOption::MAX_VECTOR_COMPONENTS)
    {
      std::abort();
    }
  }
  const ShaderGen shadergen(RenderAPI::Vulkan, GPUShaderLanguage::GLSLVK, false, false);
  const std::string fragment = shader.GenerateFragmentShader(shadergen);
  for (const ShaderOption& option : shader.GetOptions())
  {
    if (fragment.find(option.name) == std::string::npos)
      std::abort();
  }
  shader.GenerateVertexShader(shadergen);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  // The shaders folder holds the input's stage; an empty resources folder holds none.
  EmuFolders::Shaders = Folder().File("shaders");
  EmuFolders::Resources = Folder().File("resources");
  FileSystem::CreateDirectory(EmuFolders::Shaders.c_str(), true, nullptr);
  FileSystem::CreateDirectory(EmuFolders::Resources.c_str(), true, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view settings = input.substr(0, split);
  const std::string_view code = (split == std::string_view::npos) ? std::string_view() : input.substr(split + 1);

  const std::string shader_path = EmuFolders::Shaders + "/" + SHADER_NAME + ".glsl";
  const std::string settings_path = Folder().File("settings.ini");
  if (!FileSystem::WriteStringToFile(shader_path.c_str(), code, nullptr) ||
      !FileSystem::WriteStringToFile(settings_path.c_str(), settings, nullptr))
  {
    std::abort();
  }
  INISettingsInterface si(settings_path);
  if (!si.Load())
    return 0;

  CheckStage(std::string(code), si);
  for (const char* section : SECTIONS)
    EditChain(si, section);
  return 0;
}
