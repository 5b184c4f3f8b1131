/*
 * Builds and runs two chains of shader stages, one for the display and one for the renderer's
 * internal image. LoadStages or UpdateSettings turns a settings section into Shader objects,
 * CheckTargets allocates the intermediate textures and compiles the stages for one format and
 * size, and Apply then passes the image from stage to stage. The Config functions edit the same
 * settings sections without touching the loaded chains. The clock, the sampler cache and the
 * placeholder texture are shared by both chains. The settings lock is released while a stage's
 * shader is loaded, and a stage that fails to load empties its chain.
 */
#include "core/post_processing/post_processing.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/host_interface_progress_callback.h"
#include "core/imgui_manager.h"
#include "core/post_processing/post_processing_shader_fx.h"
#include "core/post_processing/post_processing_shader_glsl.h"

#include "util/shadergen.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/layered_settings_interface.h"
#include "common/log.h"
#include "common/path.h"
#include "common/settings_interface.h"
#include "common/timer.h"

#include <fmt/format.h>

#include <algorithm>
#include <strings.h>
#include <unordered_map>

LOG_CHANNEL(PostProcessing);

namespace PostProcessing {

namespace {

// Replaceable through SetClockSource; s_start_time is a reading of this same clock, which is why a
// new source needs a ResetStartTime after it.
Internal::ClockSource s_clock_source = &Timer::GetCurrentValue;
u64 s_start_time = Timer::GetCurrentValue();

// The file's path relative to its folder without the extension; a name that is all extension keeps it.
std::string GetShaderNameFromPath(std::string_view path)
{
  const size_t slash = path.rfind('/');
  const size_t file_start = (slash == std::string_view::npos) ? 0 : (slash + 1);
  const size_t dot = path.rfind('.');
  // A dot in a folder name is no extension: for "pack.v2/readme" the dot is at 4 and the file
  // starts at 8, so the path is returned whole. "crt/scan.glsl" becomes "crt/scan".
  if (dot == std::string_view::npos || dot < file_start || dot == file_start)
    return std::string(path);
  return std::string(path.substr(0, dot));
}

// Names come from settings files that users share: nothing may reach outside the shader folders.
bool IsValidShaderName(std::string_view name)
{
  if (name.empty() || name.front() == '/')
    return false;
  size_t start = 0;
  for (;;)
  {
    // Searching from a start equal to the length finds nothing and leaves an empty component,
    // which is how a trailing slash, as in "crt/", is refused.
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
  FileSystem::FindFiles(folder.c_str(), pattern,
                        FileSystem::Recursive | FileSystem::RelativePaths | FileSystem::Files |
                          FileSystem::KeepResults,
                        results);
}

void AddShaders(std::vector<std::pair<std::string, std::string>>* list,
                const std::vector<FileSystem::FindResult>& files, std::string_view display_format)
{
  // Earlier entries win by shader name, whatever their kind. GetShaderList adds the GLSL files
  // first, so a name that exists as both .glsl and .fx is listed once, marked [GLSL].
  for (const FileSystem::FindResult& file : files)
  {
    std::string name = GetShaderNameFromPath(file.file_name);
    if (std::any_of(list->begin(), list->end(), [&name](const auto& entry) { return entry.second == name; }))
      continue;
    // std::move is a mere cast here: the display text is complete before emplace_back moves the
    // name out, in whichever order the arguments are evaluated. The format is a translated string,
    // known only at run time, hence fmt::runtime.
    list->emplace_back(fmt::format(fmt::runtime(display_format), name), std::move(name));
  }
}

constexpr const char* ICON_WARNING = "\xef\x81\xb1";      // U+F071
constexpr const char* ICON_PAINT_ROLLER = "\xef\x96\xaa"; // U+F5AA

// Owns the samplers that GetSampler hands out, keyed by the packed configuration. A null entry
// records a creation that failed.
std::unordered_map<u64, std::unique_ptr<GPUSampler>> s_samplers;
std::unique_ptr<GPUTexture> s_dummy_texture;

// Releases a held settings lock for its own lifetime.
class SettingsUnlocked
{
public:
  // The lock must be held on entry, as unlocking a std::unique_lock that does not own its mutex
  // throws. The destructor takes it again on every way out of the scope, so the caller finds it
  // held as before.
  explicit SettingsUnlocked(std::unique_lock<std::mutex>& lock) : m_lock(lock) { m_lock.unlock(); }
  ~SettingsUnlocked() { m_lock.lock(); }
  SettingsUnlocked(const SettingsUnlocked&) = delete;
  SettingsUnlocked& operator=(const SettingsUnlocked&) = delete;

private:
  // A reference to the caller's lock, which therefore has to outlive this object.
  std::unique_lock<std::mutex>& m_lock;
};

void ShowMessage(const char* key, const char* icon, std::string_view message, float seconds)
{
  ImGuiManager::ShowIconOSDMessage(key, icon, message, seconds);
}

std::string_view TranslateOSD(std::string_view text)
{
  return Host::LookupTranslationString("OSDMessage", text);
}

void RecycleTexture(std::unique_ptr<GPUTexture>& texture)
{
  // With a device the texture goes back to it for reuse, without one it is destroyed by the reset.
  // The pointer is null afterwards in both cases.
  if (g_gpu_device)
    g_gpu_device->RecycleTexture(std::move(texture));
  texture.reset();
}

void CopySection(SettingsInterface& si, const char* section, const SettingsInterface::KeyValueList& pairs)
{
  // Adds to what the section holds, so callers empty it beforehand.
  for (const auto& [key, value] : pairs)
    si.SetStringValue(section, key.c_str(), value.c_str());
}

} // namespace

Chain DisplayChain(DISPLAY_CHAIN_SECTION);
Chain InternalChain(INTERNAL_CHAIN_SECTION);

void Internal::SetClockSource(ClockSource source)
{
  s_clock_source = source ? source : &Timer::GetCurrentValue;
}

u64 Internal::GetClockValue()
{
  return s_clock_source();
}

u64 Internal::GetStartTime()
{
  return s_start_time;
}

void ResetStartTime()
{
  s_start_time = s_clock_source();
}

// Subtracts in ticks and converts the difference afterwards, so a large counter value costs no
// precision.
float GetShaderTime()
{
  return static_cast<float>(Timer::ConvertValueToSeconds(s_clock_source() - s_start_time));
}

std::vector<std::pair<std::string, std::string>> GetShaderList()
{
  std::vector<std::pair<std::string, std::string>> list;

  // Both GLSL folders go into one list before AddShaders runs, and the vector is cleared before
  // the .fx search because FindShaderFiles appends.
  std::vector<FileSystem::FindResult> files;
  FindShaderFiles(Path::Combine(EmuFolders::Resources, "shaders"), "*.glsl", &files);
  FindShaderFiles(EmuFolders::Shaders, "*.glsl", &files);
  AddShaders(&list, files, Host::LookupTranslationString("PostProcessing", "{} [GLSL]"));

  files.clear();
  FindShaderFiles(Path::Combine(EmuFolders::Shaders, "reshade/Shaders"), "*.fx", &files);
  FindShaderFiles(Path::Combine(EmuFolders::Resources, "shaders/reshade/Shaders"), "*.fx", &files);
  AddShaders(&list, files, Host::LookupTranslationString("PostProcessing", "{} [ReShade]"));

  std::stable_sort(list.begin(), list.end(),
            [](const auto& lhs, const auto& rhs) { return strcasecmp(lhs.first.c_str(), rhs.first.c_str()) < 0; });
  return list;
}

// Tries the user's .fx file, the user's .glsl file, the .fx resource and the .glsl resource, in
// that order. A candidate that exists but does not load passes the search on to the next one. The
// error may hold the reason of such a candidate even when a later one succeeds, so the returned
// pointer decides.
std::unique_ptr<Shader> TryLoadingShader(const std::string& shader_name, bool only_config, Error* error)
{
  if (!IsValidShaderName(shader_name))
  {
    ERROR_LOG("Failed to load shader '{}'", shader_name);
    Error::SetStringView(error, "Invalid shader name.");
    return nullptr;
  }

  const std::string user_fx_path =
    Path::Combine(EmuFolders::Shaders, fmt::format("reshade/Shaders/{}.fx", shader_name));
  if (FileSystem::FileExists(user_fx_path.c_str()))
  {
    std::unique_ptr<ReShadeFXShader> shader = std::make_unique<ReShadeFXShader>();
    if (shader->LoadFromFile(shader_name, user_fx_path, only_config, error))
      return shader;
  }

  const std::string user_path = Path::Combine(EmuFolders::Shaders, fmt::format("{}.glsl", shader_name));
  if (FileSystem::FileExists(user_path.c_str()))
  {
    std::unique_ptr<GLSLShader> shader = std::make_unique<GLSLShader>();
    if (shader->LoadFromFile(shader_name, user_path.c_str(), error))
      return shader;
  }

  // Most names have no file of one of the two kinds among the resources: only one that is there is read.
  std::string resource_fx_path = fmt::format("shaders/reshade/Shaders/{}.fx", shader_name);
  std::optional<std::string> fx_code;
  if (Host::ResourceFileExists(resource_fx_path, true))
    fx_code = Host::ReadResourceFileToString(resource_fx_path, true);
  if (fx_code.has_value())
  {
    std::unique_ptr<ReShadeFXShader> shader = std::make_unique<ReShadeFXShader>();
    // The path is moved into the shader here and must not be used after this call.
    if (shader->LoadFromString(shader_name, std::move(resource_fx_path), std::move(fx_code.value()), only_config,
                               error))
    {
      return shader;
    }
  }

  const std::string resource_path = fmt::format("shaders/{}.glsl", shader_name);
  std::optional<std::string> code;
  if (Host::ResourceFileExists(resource_path, true))
    code = Host::ReadResourceFileToString(resource_path, true);
  if (code.has_value())
  {
    std::unique_ptr<GLSLShader> shader = std::make_unique<GLSLShader>();
    shader->LoadFromString(shader_name, std::move(code.value()));
    return shader;
  }

  ERROR_LOG("Failed to load shader '{}'", shader_name);
  // A reason left by a candidate that was found but did not load says more than this general text,
  // so it is kept.
  if (error && !error->IsValid())
    Error::SetStringFmt(error, "No shader '{}' in the shaders folders.", shader_name);
  return nullptr;
}

TinyString Config::GetStageConfigSection(const char* section, u32 index)
{
  // The index counts from 0 and the section number from 1: index 2 of "PostProcessing" is
  // "PostProcessing/Stage3".
  return TinyString::from_format("{}/Stage{}", section, index + 1);
}

// Counts the named stages from the first one up to a gap, and no further than the stored number.
// With StageCount 5 and names in Stage1, Stage2 and Stage4 the result is 2. A damaged, huge
// StageCount therefore costs no more than the walk over the stages that exist.
u32 Config::GetStageCount(const SettingsInterface& si, const char* section)
{
  const u32 stored = si.GetUIntValue(section, "StageCount", 0u);
  u32 count = 0;
  std::string name;
  while (count < stored && si.GetStringValue(GetStageConfigSection(section, count).c_str(), "ShaderName", &name) &&
         !name.empty())
  {
    count++;
  }
  return count;
}

void Config::ClearStages(SettingsInterface& si, const char* section)
{
  u32 count;
  if (si.GetUIntValue(section, "StageCount", &count))
  {
    // Up to the first section the file does not hold: a damaged count would take minutes to walk.
    for (u32 i = 0; i < count; i++)
    {
      const TinyString stage_section = GetStageConfigSection(section, i);
      if (si.GetKeyValueList(stage_section.c_str()).empty())
        break;
      si.RemoveSection(stage_section.c_str());
    }
  }
  // Written even when no count was stored. A per-game section with 0 here and no "Enabled" value
  // counts as having no chain of its own in GetSettingsLayer.
  si.SetUIntValue(section, "StageCount", 0);
}

bool Config::IsEnabled(const SettingsInterface& si, const SettingsInterface* base, const char* section)
{
  // Stages of a game that leaves the switch alone follow the global switch.
  bool enabled;
  // A value stored in this layer wins, also when it is false. Otherwise the base layer decides,
  // unless it is missing or is this same layer, and the chain is off when that has no value
  // either.
  if (si.GetBoolValue(section, "Enabled", &enabled))
    return enabled;
  return base && base != &si && base->GetBoolValue(section, "Enabled", false);
}

std::vector<ShaderOption> Config::GetStageOptions(const SettingsInterface& si, const char* section, u32 index)
{
  const TinyString stage_section = GetStageConfigSection(section, index);
  std::string shader_name;
  if (!si.GetStringValue(stage_section.c_str(), "ShaderName", &shader_name) || shader_name.empty())
    return {};

  // The config-only load is enough to learn the options. The shader lives until the return, so its
  // options are taken out of it.
  std::unique_ptr<Shader> shader = TryLoadingShader(shader_name, true, nullptr);
  if (!shader)
    return {};
  shader->LoadOptions(si, stage_section.c_str());
  return shader->TakeOptions();
}

bool Config::AddStage(SettingsInterface& si, const char* section, const std::string& shader_name, Error* error)
{
  // Nothing is written until the shader has loaded, so a failure leaves the settings as they were.
  std::unique_ptr<Shader> shader = TryLoadingShader(shader_name, true, error);
  if (!shader)
    return false;

  // Appends after the last stage that is really there: with StageCount 4 but names only in Stage1
  // and Stage2, the new stage goes into Stage3 and StageCount becomes 3.
  const u32 count = GetStageCount(si, section);
  si.SetUIntValue(section, "StageCount", count + 1);
  si.SetStringValue(GetStageConfigSection(section, count).c_str(), "ShaderName", shader->GetName().c_str());
  return true;
}

void Config::RemoveStage(SettingsInterface& si, const char* section, u32 index)
{
  const u32 count = GetStageCount(si, section);
  if (index >= count)
    return;

  // Each later stage is copied one place down. Removing index 1 of 4 puts Stage3 into Stage2 and
  // Stage4 into Stage3; Stage4 is then dropped and 3 is stored. Clearing the target first keeps
  // options of its former stage from mixing with the copied ones.
  for (u32 i = index; i + 1 < count; i++)
  {
    const TinyString dst = GetStageConfigSection(section, i);
    const SettingsInterface::KeyValueList pairs = si.GetKeyValueList(GetStageConfigSection(section, i + 1).c_str());
    si.ClearSection(dst.c_str());
    CopySection(si, dst.c_str(), pairs);
  }
  // No empty header of the last stage stays in the file.
  si.RemoveSection(GetStageConfigSection(section, count - 1).c_str());
  si.SetUIntValue(section, "StageCount", count - 1);
}

void Config::MoveStageUp(SettingsInterface& si, const char* section, u32 index)
{
  // Index 0 is refused before the subtraction below, which would wrap for an unsigned value.
  if (index == 0 || index >= GetStageCount(si, section))
    return;
  SwapStages(si, section, index, index - 1);
}

void Config::MoveStageDown(SettingsInterface& si, const char* section, u32 index)
{
  if (index + 1 >= GetStageCount(si, section))
    return;
  SwapStages(si, section, index, index + 1);
}

// Reads both sections into memory and empties them before writing either back, so options that
// just one of the two stages has do not stay behind in the other. The range of the indices is left
// to the callers.
void Config::SwapStages(SettingsInterface& si, const char* section, u32 lhs_index, u32 rhs_index)
{
  const TinyString lhs_section = GetStageConfigSection(section, lhs_index);
  const TinyString rhs_section = GetStageConfigSection(section, rhs_index);
  const SettingsInterface::KeyValueList lhs = si.GetKeyValueList(lhs_section.c_str());
  si.ClearSection(lhs_section.c_str());
  const SettingsInterface::KeyValueList rhs = si.GetKeyValueList(rhs_section.c_str());
  si.ClearSection(rhs_section.c_str());
  CopySection(si, lhs_section.c_str(), rhs);
  CopySection(si, rhs_section.c_str(), lhs);
}

void Config::SetStageOption(SettingsInterface& si, const char* section, u32 index, const ShaderOption& option)
{
  // Stored under the option's own name, as text made from its type and vector size, in the stage's
  // section that LoadOptions is later given.
  si.SetStringValue(GetStageConfigSection(section, index).c_str(), option.name.c_str(),
                    ShaderOption::ValueToString(option.type, option.vector_size, option.value).c_str());
}

Chain::Chain(const char* section) : m_section(section)
{
}

Chain::~Chain() = default;

// Chooses one layer for the whole chain, so stages of the game and the global settings are not
// mixed. A game file with "Enabled" set but no stages is chosen too and gives an empty chain. The
// callers hold the settings lock.
SettingsInterface& Chain::GetSettingsLayer() const
{
  // A per-game file that switches the chain or holds stages of its own supplies the whole chain.
  SettingsInterface* game =
    Host::Internal::GetLayeredSettingsInterface()->GetLayer(LayeredSettingsInterface::LAYER_GAME);
  if (game && (game->ContainsValue(m_section, "Enabled") || game->GetUIntValue(m_section, "StageCount", 0u) != 0))
    return *game;
  return *Host::Internal::GetBaseSettingsLayer();
}

bool Chain::IsEnabledIn(const SettingsInterface& si) const
{
  return Config::IsEnabled(si, Host::Internal::GetBaseSettingsLayer(), m_section);
}

// Keeps two facts apart: whether the stages read depth, and whether depth is needed now, which
// also takes an enabled chain. Toggle works the second out again from the first, so m_enabled has
// to be up to date before this call.
void Chain::SetWantsDepthBuffer(bool wants)
{
  m_wants_depth_buffer = wants;
  m_needs_depth_buffer = m_enabled && wants;
  if (wants)
    DEV_LOG("Depth buffer is needed.");
}

bool Chain::AnyStageUsesDepthBuffer() const
{
  return std::any_of(m_stages.begin(), m_stages.end(),
                     [](const std::unique_ptr<Shader>& stage) { return stage && stage->UsesDepthBuffer(); });
}

// Success is judged by the string alone, so the name must come in empty. On false the failure has
// been reported and m_stages cleared; the caller has to return without using its stages.
bool Chain::GetStageName(const SettingsInterface& si, u32 index, std::string* name)
{
  si.GetStringValue(Config::GetStageConfigSection(m_section, index).c_str(), "ShaderName", name);
  if (!name->empty())
    return true;

  Error error;
  error.SetString(fmt::format("No stage name in stage {}.", index + 1));
  ReportLoadFailure(error);
  return false;
}

std::unique_ptr<Shader> Chain::LoadStage(std::unique_lock<std::mutex>& settings_lock, const std::string& name,
                                         ProgressCallback& progress)
{
  std::unique_ptr<Shader> stage;
  Error error;
  {
    // The lock is free while files are read, so other threads can reach the settings meanwhile.
    // std::mutex is not recursive, so loading code that takes this lock would hang if it were
    // still held.
    SettingsUnlocked unlocked(settings_lock);
    progress.SetStatusText(fmt::format("Loading shader {}...", name));
    stage = TryLoadingShader(name, false, &error);
  }
  // Reported after the lock has been retaken. This empties m_stages, so a null result must end the
  // caller's loop.
  if (!stage)
    ReportLoadFailure(error);
  return stage;
}

// Appends to m_stages and so expects an empty chain; ReloadShaders calls ClearStages first for
// this reason. It takes the settings lock itself, so the caller must not hold it.
void Chain::LoadStages()
{
  std::unique_lock<std::mutex> lock = Host::GetSettingsLock();
  SettingsInterface& si = GetSettingsLayer();
  m_enabled = IsEnabledIn(si);
  m_wants_depth_buffer = false;
  m_needs_depth_buffer = false;

  const u32 count = si.GetUIntValue(m_section, "StageCount", 0u);
  if (count == 0)
    return;

  HostInterfaceProgressCallback progress;
  // The range uses the stages found, while the loop runs to the stored count. With StageCount 3
  // and two named stages, the third pass reports "No stage name in stage 3." and the whole chain
  // is dropped.
  progress.SetProgressRange(Config::GetStageCount(si, m_section));
  for (u32 i = 0; i < count; i++)
  {
    std::string name;
    if (!GetStageName(si, i, &name))
      return;
    std::unique_ptr<Shader> stage = LoadStage(lock, name, progress);
    if (!stage)
      return;

    stage->LoadOptions(si, Config::GetStageConfigSection(m_section, i).c_str());
    m_stages.push_back(std::move(stage));
    progress.SetProgressValue(i + 1);
  }
  DEV_LOG("Loaded {} post-processing stages.", count);

  // A window without size (minimised) gets its targets when it is drawn into again.
  if (this == &DisplayChain && g_gpu_device &&
      g_gpu_device->GetWindowInfo().surface_format != GPUTexture::Format::Unknown &&
      g_gpu_device->GetWindowWidth() > 0 && g_gpu_device->GetWindowHeight() > 0)
  {
    CheckTargets(g_gpu_device->GetWindowInfo().surface_format, g_gpu_device->GetWindowWidth(),
                 g_gpu_device->GetWindowHeight(), &progress);
  }

  // Asks the stages directly, because CheckTargets may not have run: the internal chain skips it
  // here, as does a display without a device or size.
  SetWantsDepthBuffer(AnyStageUsesDepthBuffer());
}

// Brings the loaded chain in line with the settings and keeps stages whose name is unchanged at
// their place. With A, B, C loaded and A, C stored, the chain is cut to A, B; A stays, and B is
// replaced by a newly loaded C. The lock must be held on entry, and LoadStage gives it up for a
// while.
void Chain::UpdateSettings(std::unique_lock<std::mutex>& settings_lock)
{
  SettingsInterface& si = GetSettingsLayer();
  m_enabled = IsEnabledIn(si);

  const u32 count = si.GetUIntValue(m_section, "StageCount", 0u);
  if (count == 0)
  {
    m_stages.clear();
    m_wants_depth_buffer = false;
    m_needs_depth_buffer = false;
    return;
  }

  // Stages are kept or appended in order, never sized by the stored count: a damaged count allocates
  // nothing, and the chain never holds an empty slot for Apply to run into.
  if (m_stages.size() > count)
    m_stages.resize(count);
  // Remembered because a changed stage sets m_target_format to Unknown, and the rebuild at the end
  // needs the old value.
  const GPUTexture::Format prev_format = m_target_format;
  HostInterfaceProgressCallback progress;
  progress.SetProgressRange(Config::GetStageCount(si, m_section));
  m_wants_depth_buffer = false;

  for (u32 i = 0; i < count; i++)
  {
    std::string name;
    if (!GetStageName(si, i, &name))
      return;

    // i is at most the size of m_stages, since each earlier pass has kept or appended a stage. The
    // size test must come first, or m_stages[i] would be read past the end.
    if (i == m_stages.size() || m_stages[i]->GetName() != name)
    {
      // A replaced stage makes the targets (and so every stage) be rebuilt below.
      m_target_format = GPUTexture::Format::Unknown;
      std::unique_ptr<Shader> stage = LoadStage(settings_lock, name, progress);
      if (!stage)
        return;
      if (i == m_stages.size())
        m_stages.push_back(std::move(stage));
      else
        m_stages[i] = std::move(stage);
    }

    m_stages[i]->LoadOptions(si, Config::GetStageConfigSection(m_section, i).c_str());
  }

  // Returns at once when no stage was loaded, as the format still matches. If there were no
  // targets before, nothing is compiled here and the next CheckTargets call does it.
  if (prev_format != GPUTexture::Format::Unknown)
    CheckTargets(prev_format, m_target_width, m_target_height, &progress);

  ResetStartTime();
  DEV_LOG("Loaded {} post-processing stages.", count);
  // The flag was cleared above and stays false when CheckTargets returned early, so the stages are
  // asked as well.
  SetWantsDepthBuffer(m_wants_depth_buffer || AnyStageUsesDepthBuffer());
}

// Makes the chain ready for Apply at one format and size. The m_target fields are set at the very
// end, so a call that fails on the way leaves them at Unknown and 0, and the next call starts over
// instead of taking half-built targets for finished ones.
bool Chain::CheckTargets(GPUTexture::Format format, u32 width, u32 height, ProgressCallback* progress)
{
  if (format == m_target_format && width == m_target_width && height == m_target_height)
    return true;
  // Effects divide by the size; there is nothing to draw into anyway.
  if (width == 0 || height == 0)
    return false;

  ReleaseTextures();
  if (!g_gpu_device)
    return false;
  m_input_texture =
    g_gpu_device->FetchTexture(width, height, 1, 1, 1, GPUTexture::Type::RenderTarget, format, nullptr, 0);
  m_output_texture =
    g_gpu_device->FetchTexture(width, height, 1, 1, 1, GPUTexture::Type::RenderTarget, format, nullptr, 0);
  if (!m_input_texture || !m_output_texture)
  {
    ReleaseTextures();
    return false;
  }

  // The stages are given a progress object in every case, so a null from the caller is replaced.
  if (!progress)
    progress = ProgressCallback::NullProgressCallback;
  progress->SetProgressRange(static_cast<u32>(m_stages.size()));
  progress->SetProgressValue(0);
  m_wants_depth_buffer = false;

  for (size_t i = 0; i < m_stages.size(); i++)
  {
    Shader& stage = *m_stages[i];
    progress->SetStatusText(fmt::format("Compiling {}...", stage.GetName()));
    Error error;
    const bool compiled = stage.CompilePipeline(format, width, height, progress, &error);
    // ResizeOutput is skipped when compiling failed. When it is the one that fails, the compile
    // error is empty, so a text of its own is set for the message.
    if (!compiled || !stage.ResizeOutput(format, width, height))
    {
      ERROR_LOG("Failed to compile one or more post-processing shaders, disabling.");
      if (compiled)
        error.SetStringView("Its render targets could not be created.");
      ShowMessage("PostProcessLoadFail", ICON_WARNING,
                  fmt::format("Failed to compile post-processing shader '{}', disabling post-processing: {}",
                              stage.GetName(), error.GetDescription()),
                  2.0f);
      // Switches off the chain in memory without changing the settings; LoadStages and
      // UpdateSettings read the stored switch again.
      m_enabled = false;
      m_needs_depth_buffer = false;
      return false;
    }
    progress->SetProgressValue(static_cast<u32>(i + 1));
    m_wants_depth_buffer |= stage.UsesDepthBuffer();
  }

  m_target_format = format;
  m_target_width = width;
  m_target_height = height;
  m_needs_depth_buffer = m_enabled && m_wants_depth_buffer;
  return true;
}

void Chain::Toggle()
{
  if (m_stages.empty())
  {
    ShowMessage("PostProcessing", ICON_PAINT_ROLLER, TranslateOSD("No post-processing shaders are selected."), 2.5f);
    return;
  }

  // The text is chosen before the flag is flipped and so names the state to come: a chain that is
  // enabled now announces "disabled".
  ShowMessage("PostProcessing", ICON_PAINT_ROLLER,
              TranslateOSD(m_enabled ? "Post-processing is now disabled." : "Post-processing is now enabled."), 2.5f);
  m_enabled = !m_enabled;
  m_needs_depth_buffer = m_enabled && m_wants_depth_buffer;
  // The shaders' time starts from zero when effects come back on. The clock is shared, so the
  // other chain's time restarts too.
  if (m_enabled)
    ResetStartTime();
}

// Shows the reason, or a general text when there is none, and drops all stages, so a chain with a
// failed stage is emptied and does not run in part.
void Chain::ReportLoadFailure(Error& error)
{
  std::string message = error.GetDescription();
  if (message.empty())
    message = Host::LookupTranslationString("PostProcessing", "Unknown Error");
  ShowMessage("PostProcessLoadFail", ICON_WARNING,
              fmt::format(fmt::runtime(TranslateOSD("Failed to load post-processing chain: {}")), message), 15.0f);
  m_stages.clear();
}

void Chain::ReleaseTextures()
{
  RecycleTexture(m_input_texture);
  RecycleTexture(m_output_texture);
  // These pipelines are built for m_target_format, so they go together with the textures of that
  // format. Unknown below makes the next CheckTargets with a real format rebuild.
  for (std::unique_ptr<GPUPipeline>& pipeline : m_flip_pipelines)
    pipeline.reset();
  m_target_format = GPUTexture::Format::Unknown;
  m_target_width = 0;
  m_target_height = 0;
}

void Chain::ClearStages()
{
  m_stages.clear();
  ReleaseTextures();
  m_wants_depth_buffer = false;
  m_needs_depth_buffer = false;
}

// Needs a successful CheckTargets first, as the intermediate textures come from there. A null
// final_target stands for the window. An empty chain draws nothing and returns true.
bool Chain::Apply(GPUTexture* input, GPUTexture* input_depth, GPUTexture* final_target, const GPUDisplayRect& rect,
                  s32 orig_width, s32 orig_height, s32 native_width, s32 native_height, bool final_target_bottom_up)
{
  // Intermediate results alternate between the two textures so that no stage draws into what it reads;
  // when the result must end in the output texture, the alternation is counted back from the last stage.
  // For a bottom-up target the last stage draws into the texture it does not read, which is then copied.
  const size_t count = m_stages.size();
  const bool ends_in_output = !final_target_bottom_up && (final_target == m_output_texture.get());
  GPUTexture* read = input;
  for (size_t i = 0; i < count; i++)
  {
    GPUTexture* write = final_target;
    if (i + 1 < count)
    {
      // Three stages ending in the output texture: i = 0 gives (3 - 1 - 0) % 2 = 0, the output
      // texture; i = 1 gives 1, the input texture; the last stage reads that and draws into the
      // output texture. Counting from the front would be wrong for two stages, where the first
      // would fill the texture the last one draws into.
      const bool to_output = ends_in_output ? (((count - 1 - i) % 2) == 0) : ((i % 2) == 0);
      write = to_output ? m_output_texture.get() : m_input_texture.get();
    }
    else if (final_target_bottom_up)
    {
      write = (read == m_output_texture.get()) ? m_input_texture.get() : m_output_texture.get();
    }
    if (!m_stages[i]->Apply(read, input_depth, write, rect, orig_width, orig_height, native_width, native_height,
                            m_target_width, m_target_height))
    {
      return false;
    }
    // Whatever is read next, by a stage or by CopyFlipped, must first be made ready for sampling.
    // A last stage that draws straight into the final target is left as it is.
    if (i + 1 < count || final_target_bottom_up)
    {
      write->MakeReadyForSampling();
      read = write;
    }
  }
  return !final_target_bottom_up || count == 0 || CopyFlipped(read, final_target);
}

bool Chain::CopyFlipped(GPUTexture* source, GPUTexture* final_target)
{
  // One pipeline for a texture target and one for the window, since their write masks differ. Each
  // is made at its first use and kept until ReleaseTextures.
  std::unique_ptr<GPUPipeline>& pipeline = m_flip_pipelines[final_target ? 0 : 1];
  if (!pipeline)
  {
    const RenderAPI api = g_gpu_device->GetRenderAPI();
    const GPUDevice::Features& features = g_gpu_device->GetFeatures();
    const ShaderGen shadergen(api, GPUDevice::GetShaderLanguageForAPI(api), features.dual_source_blend,
                              features.framebuffer_fetch);
    Error error;
    const std::unique_ptr<GPUShader> vs = g_gpu_device->CreateShader(
      GPUShaderStage::Vertex, shadergen.GetLanguage(), shadergen.GenerateScreenQuadVertexShader(), &error);
    // Skipped when the vertex shader failed, so the error keeps the first reason.
    const std::unique_ptr<GPUShader> fs =
      vs ? g_gpu_device->CreateShader(GPUShaderStage::Fragment, shadergen.GetLanguage(),
                                      shadergen.GenerateCopyFragmentShader(), &error) :
           nullptr;
    if (fs)
    {
      const GPUPipeline::GraphicsConfig config =
        MakeFullScreenPipelineConfig(GPUPipeline::Layout::SingleTextureAndPushConstants, m_target_format, vs.get(),
                                     fs.get(), final_target ? 0xF : 0x7);
      pipeline = g_gpu_device->CreatePipeline(config, &error);
    }
    if (!pipeline)
    {
      ERROR_LOG("Failed to create the post-processing output copy: {}", error.GetDescription());
      return false;
    }
  }

  // Comes after the pipeline is known to exist, so a failure there returns before a present has
  // been started. When BeginPresent refuses, nothing is drawn and the caller gets false.
  if (final_target)
  {
    g_gpu_device->InvalidateRenderTarget(final_target);
    g_gpu_device->SetRenderTargets(&final_target, 1, nullptr);
  }
  else if (!g_gpu_device->BeginPresent(false, 0xFF000000u))
  {
    return false;
  }
  // The copy's source rectangle, from the bottom row up.
  static constexpr float flipped_rect[4] = {0.0f, 1.0f, 1.0f, -1.0f};
  g_gpu_device->SetPipeline(pipeline.get());
  // Source and viewport have the same size, so texels map one to one and nearest sampling copies
  // them unblended.
  g_gpu_device->SetTextureSampler(0, source, g_gpu_device->GetNearestSampler());
  // Read as origin and size, the vertical origin 1 with height -1 turns a point a quarter of the
  // way down, 0.25, into 1 - 0.25 = 0.75.
  g_gpu_device->PushUniformBuffer(flipped_rect, sizeof(flipped_rect));
  g_gpu_device->SetViewportAndScissor(0, 0, static_cast<s32>(m_target_width), static_cast<s32>(m_target_height));
  g_gpu_device->Draw(3, 0);
  return true;
}

void Initialize()
{
  DisplayChain.LoadStages();
  InternalChain.LoadStages();
  // Comes last, so the time spent loading is not counted.
  ResetStartTime();
}

void UpdateSettings()
{
  // One lock serves both chains; each may release it for a moment while it loads a shader.
  std::unique_lock<std::mutex> lock = Host::GetSettingsLock();
  DisplayChain.UpdateSettings(lock);
  InternalChain.UpdateSettings(lock);
}

// Pointers obtained from GetSampler and GetDummyTexture are invalid after this. Both are made anew
// when next asked for.
void Shutdown()
{
  RecycleTexture(s_dummy_texture);
  s_samplers.clear();
  DisplayChain.ClearStages();
  InternalChain.ClearStages();
}

bool ReloadShaders()
{
  if (DisplayChain.GetStageCount() == 0 && InternalChain.GetStageCount() == 0)
  {
    ShowMessage("PostProcessing", ICON_PAINT_ROLLER, TranslateOSD("No post-processing shaders are selected."), 2.5f);
    return false;
  }

  for (Chain* chain : {&DisplayChain, &InternalChain})
  {
    // LoadStages appends, so the old stages must go first. It also reads the enabled switch from
    // the settings, which undoes an earlier Toggle.
    chain->ClearStages();
    chain->LoadStages();
  }
  ResetStartTime();
  ShowMessage("PostProcessing", ICON_PAINT_ROLLER, TranslateOSD("Post-processing shaders reloaded."), 2.5f);
  return true;
}

// Describes a pass that covers its single colour target: no culling, no depth target or test, no
// blending, one sample and no vertex input. The shader pointers are borrowed, so both shaders must
// live until the pipeline has been created.
GPUPipeline::GraphicsConfig MakeFullScreenPipelineConfig(GPUPipeline::Layout layout, GPUTexture::Format format,
                                                         GPUShader* vertex_shader, GPUShader* fragment_shader,
                                                         u8 write_mask)
{
  GPUPipeline::GraphicsConfig config;
  config.layout = layout;
  config.primitive = GPUPipeline::Primitive::Triangles;
  config.input_layout = {};
  config.rasterization = GPUPipeline::RasterizationState::Make(GPUPipeline::CullMode::None);
  config.depth = GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Always, false);
  config.blend = GPUPipeline::BlendState::Make(false, GPUPipeline::BlendFunc::One, GPUPipeline::BlendFunc::One,
                                               GPUPipeline::BlendFunc::Zero, GPUPipeline::BlendFunc::Zero,
                                               GPUPipeline::BlendOp::Add, GPUPipeline::BlendOp::Add, write_mask);
  config.vertex_shader = vertex_shader;
  config.geometry_shader = nullptr;
  config.fragment_shader = fragment_shader;
  config.color_formats = {format, GPUTexture::Format::Unknown, GPUTexture::Format::Unknown,
                          GPUTexture::Format::Unknown};
  config.depth_format = GPUTexture::Format::Unknown;
  config.samples = 1;
  config.per_sample_shading = false;
  config.render_pass_flags = GPUPipeline::NoRenderPassFlags;
  return config;
}

// The returned sampler belongs to the cache and must not be deleted by the caller. Growth of the
// map does not move it, as the map holds just a pointer to it.
GPUSampler* GetSampler(const GPUSampler::Config& config)
{
  const auto it = s_samplers.find(config.key);
  if (it != s_samplers.end())
    return it->second.get();

  std::unique_ptr<GPUSampler> sampler = g_gpu_device ? g_gpu_device->CreateSampler(config) : nullptr;
  if (!sampler)
    ERROR_LOG("Failed to create GPU sampler with config={:X}", config.key);
  // A failure is stored as null, so it is logged once and later calls with the same key return
  // null without trying again, until Shutdown clears the cache.
  return s_samplers.emplace(config.key, std::move(sampler)).first->second.get();
}

GPUTexture* GetDummyTexture()
{
  if (s_dummy_texture)
    return s_dummy_texture.get();

  static constexpr u32 zero = 0;
  if (g_gpu_device)
  {
    // One zero texel of four bytes, which is also the row size passed with it. A failed attempt
    // leaves the pointer null, so unlike GetSampler the next call tries again, and callers must be
    // ready for null.
    s_dummy_texture = g_gpu_device->FetchTexture(1, 1, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8,
                                                 &zero, sizeof(zero));
  }
  if (!s_dummy_texture)
    ERROR_LOG("Failed to create dummy texture.");
  return s_dummy_texture.get();
}

} // namespace PostProcessing
