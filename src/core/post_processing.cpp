/*
 * Finds shader files on disk, turns a shader name into a loaded GLSL stage, and edits the list of
 * stages kept in the settings. A chain is a settings section with a StageCount and one numbered
 * subsection per stage, which holds the ShaderName and the option values. The editing functions
 * rewrite those subsections through SettingsInterface and shift or swap them so that the numbering
 * stays without gaps. The stages' time is measured from a start mark by a replaceable clock, both
 * held once for the whole process.
 */
#include "core/post_processing.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/post_processing_shader_glsl.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/settings_interface.h"
#include "common/timer.h"

#include <fmt/format.h>

#include <algorithm>
#include <strings.h>

LOG_CHANNEL(PostProcessing);

namespace PostProcessing {

namespace {

Internal::ClockSource s_clock_source = &Timer::GetCurrentValue;
const double s_ticks_per_nanosecond = Timer::GetFrequency() / 1e9;
u64 s_start_time = Timer::GetCurrentValue();

// The file's path relative to its folder without the extension; a name that is all extension keeps it.
std::string GetShaderNameFromPath(std::string_view path)
{
  // The last dot counts if it lies inside the file name: "crt/scan.v2.glsl" gives "crt/scan.v2",
  // while "pack.v2/readme", whose dot belongs to the folder, comes back whole.
  const size_t slash = path.rfind('/');
  const size_t file_start = (slash == std::string_view::npos) ? 0 : (slash + 1);
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < file_start || dot == file_start)
    return std::string(path);
  return std::string(path.substr(0, dot));
}

// Names come from settings files that users share: nothing may reach outside the shader folders.
bool IsValidShaderName(std::string_view name)
{
  if (name.empty() || name.front() == '/')
    return false;
  // Walks the name one component at a time. "crt//scan" and "crt/" are refused for their empty
  // component and "crt/../scan" for its "..", while "crt/scan" passes once the last component has
  // been looked at.
  size_t start = 0;
  for (;;)
  {
    const size_t slash = name.find('/', start);
    const std::string_view component =
      name.substr(start, (slash == std::string_view::npos) ? std::string_view::npos : (slash - start));
    if (component.empty() || component == "..")
      return false;
    if (slash == std::string_view::npos)
      return true;
    start = slash + 1;
  }
}

void FindShaderFiles(const std::string& folder, const char* pattern, std::vector<FileSystem::FindResult>* results)
{
  // KeepResults appends to the vector, so calls in a row gather several folders; RelativePaths
  // gives the names without the folder, as GetShaderNameFromPath expects them.
  FileSystem::FindFiles(folder.c_str(), pattern,
                        FileSystem::Recursive | FileSystem::RelativePaths | FileSystem::Files |
                          FileSystem::KeepResults,
                        results);
}

void AddShaders(std::vector<std::pair<std::string, std::string>>* list,
                const std::vector<FileSystem::FindResult>& files, std::string_view display_format)
{
  for (const FileSystem::FindResult& file : files)
  {
    std::string name = GetShaderNameFromPath(file.file_name);
    // A name that is already listed is skipped, whichever folder or kind it came from, so a shader
    // present in both the resources and the user's folder appears once.
    if (std::any_of(list->begin(), list->end(), [&name](const auto& entry) { return entry.second == name; }))
      continue;
    list->emplace_back(fmt::format(fmt::runtime(display_format), name), std::move(name));
  }
}

void CopySection(SettingsInterface& si, const char* section, const SettingsInterface::KeyValueList& pairs)
{
  // Keys already in the section stay unless a pair overwrites them, so callers clear the section
  // first.
  for (const auto& [key, value] : pairs)
    si.SetStringValue(section, key.c_str(), value.c_str());
}

} // namespace

// The start mark is not converted to the new clock, so ResetStartTime has to follow before
// GetShaderTime means anything: both values in its subtraction must come from the same source.
void Internal::SetClockSource(ClockSource source)
{
  s_clock_source = source ? source : &Timer::GetCurrentValue;
}

void ResetStartTime()
{
  s_start_time = s_clock_source();
}

float GetShaderTime()
{
  // The subtraction is done on integers, so the difference is exact even for large counter values.
  // With 10,000,000 ticks per second there are 0.01 ticks per nanosecond: 25,000,000 ticks become
  // 2.5e9 nanoseconds and then 2.5 seconds.
  const double ticks = static_cast<double>(s_clock_source() - s_start_time);
  return static_cast<float>(ticks / s_ticks_per_nanosecond / 1e9);
}

std::vector<std::pair<std::string, std::string>> GetShaderList()
{
  std::vector<std::pair<std::string, std::string>> list;

  std::vector<FileSystem::FindResult> files;
  FindShaderFiles(Path::Combine(EmuFolders::Resources, "shaders"), "*.glsl", &files);
  FindShaderFiles(EmuFolders::Shaders, "*.glsl", &files);
  AddShaders(&list, files, Host::LookupTranslationString("PostProcessing", "{} [GLSL]"));

  files.clear();
  FindShaderFiles(Path::Combine(EmuFolders::Shaders, "reshade/Shaders"), "*.fx", &files);
  FindShaderFiles(Path::Combine(EmuFolders::Resources, "shaders/reshade/Shaders"), "*.fx", &files);
  AddShaders(&list, files, Host::LookupTranslationString("PostProcessing", "{} [ReShade]"));

  // Stable, so entries whose display names differ only in case stay in the order in which they
  // were found.
  std::stable_sort(list.begin(), list.end(),
            [](const auto& lhs, const auto& rhs) { return strcasecmp(lhs.first.c_str(), rhs.first.c_str()) < 0; });
  return list;
}

std::unique_ptr<Shader> TryLoadingShader(const std::string& shader_name, bool only_config, Error* error)
{
  // The flag only matters to ReShade FX effects, which have no stage kind in this build: their files are
  // passed over and the GLSL sources tried.
  (void)only_config;

  if (!IsValidShaderName(shader_name))
  {
    ERROR_LOG("Failed to load shader '{}'", shader_name);
    Error::SetStringView(error, "Invalid shader name.");
    return nullptr;
  }

  const std::string user_path = Path::Combine(EmuFolders::Shaders, fmt::format("{}.glsl", shader_name));
  if (FileSystem::FileExists(user_path.c_str()))
  {
    std::unique_ptr<GLSLShader> shader = std::make_unique<GLSLShader>();
    // A user file that does not load does not end the search, which goes on to the resource of the
    // same name. The error may then describe the user's file although a stage is returned, so
    // callers judge by the pointer.
    if (shader->LoadFromFile(shader_name, user_path.c_str(), error))
      return shader;
  }

  std::optional<std::string> code =
    Host::ReadResourceFileToString(fmt::format("shaders/{}.glsl", shader_name), true);
  if (code.has_value())
  {
    std::unique_ptr<GLSLShader> shader = std::make_unique<GLSLShader>();
    shader->LoadFromString(shader_name, std::move(code.value()));
    return shader;
  }

  ERROR_LOG("Failed to load shader '{}'", shader_name);
  return nullptr;
}

TinyString Config::GetStageConfigSection(const char* section, u32 index)
{
  // Sections count from 1 and indices from 0: index 0 of "PostProcessing" is
  // "PostProcessing/Stage1".
  return TinyString::from_format("{}/Stage{}", section, index + 1);
}

std::vector<ShaderOption> Config::GetStageOptions(const SettingsInterface& si, const char* section, u32 index)
{
  const TinyString stage_section = GetStageConfigSection(section, index);
  std::string shader_name;
  if (!si.GetStringValue(stage_section.c_str(), "ShaderName", &shader_name) || shader_name.empty())
    return {};

  // A temporary shader, loaded to learn which options exist. Its options are taken out before it
  // is destroyed on return.
  std::unique_ptr<Shader> shader = TryLoadingShader(shader_name, true, nullptr);
  if (!shader)
    return {};
  shader->LoadOptions(si, stage_section.c_str());
  return shader->TakeOptions();
}

bool Config::AddStage(SettingsInterface& si, const char* section, const std::string& shader_name, Error* error)
{
  // Loading comes first, so a name that does not load leaves the settings untouched. With two
  // stages stored, count is 2: StageCount becomes 3 and the name goes into Stage3.
  std::unique_ptr<Shader> shader = TryLoadingShader(shader_name, true, error);
  if (!shader)
    return false;

  u32 count = 0;
  si.GetUIntValue(section, "StageCount", &count);
  si.SetUIntValue(section, "StageCount", count + 1);
  si.SetStringValue(GetStageConfigSection(section, count).c_str(), "ShaderName", shader->GetName().c_str());
  return true;
}

void Config::RemoveStage(SettingsInterface& si, const char* section, u32 index)
{
  u32 count = 0;
  si.GetUIntValue(section, "StageCount", &count);
  if (index >= count)
    return;

  // Moves the later stages down one place: removing index 0 of 3 copies Stage2 into Stage1 and
  // Stage3 into Stage2, then clears Stage3 and stores 2. Each target is cleared before the copy,
  // or options of its former stage would remain among the new ones.
  for (u32 i = index; i + 1 < count; i++)
  {
    const TinyString dst = GetStageConfigSection(section, i);
    const SettingsInterface::KeyValueList pairs = si.GetKeyValueList(GetStageConfigSection(section, i + 1).c_str());
    si.ClearSection(dst.c_str());
    CopySection(si, dst.c_str(), pairs);
  }
  si.ClearSection(GetStageConfigSection(section, count - 1).c_str());
  si.SetUIntValue(section, "StageCount", count - 1);
}

void Config::MoveStageUp(SettingsInterface& si, const char* section, u32 index)
{
  u32 count;
  // The count has no value until GetUIntValue succeeds, so that test must come before the
  // comparison. The test for 0 keeps index - 1 from wrapping around.
  if (index == 0 || !si.GetUIntValue(section, "StageCount", &count) || index >= count)
    return;
  SwapStages(si, section, index, index - 1);
}

void Config::MoveStageDown(SettingsInterface& si, const char* section, u32 index)
{
  u32 count;
  if (!si.GetUIntValue(section, "StageCount", &count) || index + 1 >= count)
    return;
  SwapStages(si, section, index, index + 1);
}

void Config::SwapStages(SettingsInterface& si, const char* section, u32 lhs_index, u32 rhs_index)
{
  const TinyString lhs_section = GetStageConfigSection(section, lhs_index);
  const TinyString rhs_section = GetStageConfigSection(section, rhs_index);
  // Both lists are held in memory before either section is written, so neither stage overwrites
  // the other. The indices are not checked here; MoveStageUp and MoveStageDown do that.
  const SettingsInterface::KeyValueList lhs = si.GetKeyValueList(lhs_section.c_str());
  si.ClearSection(lhs_section.c_str());
  const SettingsInterface::KeyValueList rhs = si.GetKeyValueList(rhs_section.c_str());
  si.ClearSection(rhs_section.c_str());
  CopySection(si, lhs_section.c_str(), rhs);
  CopySection(si, rhs_section.c_str(), lhs);
}

void Config::SetStageOption(SettingsInterface& si, const char* section, u32 index, const ShaderOption& option)
{
  si.SetStringValue(GetStageConfigSection(section, index).c_str(), option.name.c_str(),
                    ShaderOption::ValueToString(option.type, option.vector_size, option.value).c_str());
}

} // namespace PostProcessing
