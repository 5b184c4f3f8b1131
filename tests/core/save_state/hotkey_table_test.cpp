// Every row of the hotkey table pressed through the input manager on a running machine with the
// core's own hotkey entries: each acts, or says once that this program cannot.
#include "core/save_state/save_state_fixture.h"

#include "core/achievements/achievements_private.h"
#include "core/hotkeys.h"
#include "core/input_hooks.h"
#include "core/post_processing/post_processing.h"
#include "core/save_state_selector.h"
#include "core/system_private.h"

#include "support/host_achievements.h"
#include "support/leak_check_before_unload.h"
#include "support/log_recorder.h"
#include "support/osd_recorder.h"

#include "util/input_manager.h"

#include <charconv>
#include <functional>
#include <map>

namespace {

// What pressing and releasing one row did.
struct Outcome
{
  std::string probed;                // the case's probe after the press, then after the release
  std::vector<std::string> messages; // on-screen messages
  std::vector<std::string> keys;     // the keys they were posted under
  std::vector<std::string> warnings; // log lines at Warning
};

using Probe = std::string (*)();

std::string OnOff(bool value)
{
  return value ? "on" : "off";
}

// One row: what its probe reads while held, after the release and, for a row with work left for
// the machine, after `settle`; and the first message it shows. An empty message means none.
struct RowCase
{
  const char* name;
  Probe probe;
  const char* probed;
  const char* message;
  void (*settle)() = nullptr;
};

constexpr const char* UNAVAILABLE = "unavailable";

std::string SelectorProbe()
{
  return fmt::format("{}{}{}", SaveStateSelectorUI::IsCurrentSlotGlobal() ? 'G' : 'g',
                     SaveStateSelectorUI::GetCurrentSlot() + 1, SaveStateSelectorUI::IsOpen() ? "+" : "");
}

// Keys "Keyboard/K<n>" stand for row n of the table.
std::optional<u32> ParseTestKey(std::string_view name)
{
  u32 code = 0;
  if (name.size() < 2 || name[0] != 'K' ||
      std::from_chars(name.data() + 1, name.data() + name.size(), code).ec != std::errc())
    return std::nullopt;
  return code;
}

class HotkeyTableTest : public SaveStateMachineTest
{
protected:
  void SetUp() override
  {
    SaveStateMachineTest::SetUp();
    EmuFolders::Screenshots = m_screenshots.Path();
    m_saved_hooks = InputManager::GetHooks();
  }

  void TearDown() override
  {
    InputManager::InstallHooks(m_saved_hooks);
    EmuFolders::Screenshots.clear();
    SaveStateMachineTest::TearDown();
  }

  // Binds row n to key n and loads the bindings into the running machine.
  void BindEveryRow()
  {
    InputHooks::InstallCoreHooks();
    InputManager::Hooks hooks = InputManager::GetHooks();
    hooks.convert_key_string_to_code = &ParseTestKey;
    InputManager::InstallHooks(hooks);
    u32 n = 0;
    for (const HotkeyInfo* row = Hotkeys::GetTable(); row->name; row++, n++)
    {
      m_keys[row->name] = n;
      m_settings.SetStringValue("Hotkeys", row->name, fmt::format("Keyboard/K{}", n).c_str());
    }
    System::ReloadInputBindings();
  }

  Outcome Press(const char* name, Probe probe = nullptr)
  {
    TestSupport::OSDRecorder osd;
    TestSupport::LogRecorder log;
    const InputBindingKey key = InputManager::MakeHostKeyboardKey(m_keys.at(name));
    Outcome outcome;
    InputManager::InvokeEvents(key, 1.0f);
    if (probe)
      outcome.probed = probe();
    InputManager::InvokeEvents(key, 0.0f);
    TestSupport::RunPostedEmuThreadTasks();
    if (probe)
      outcome.probed += "/" + probe();
    for (const TestSupport::OSDMessageRecord& record : osd.TakeMessages())
    {
      outcome.messages.push_back(record.message);
      outcome.keys.push_back(record.key);
    }
    for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
    {
      if (entry.level == LOGLEVEL::Warning)
        outcome.warnings.push_back(entry.message);
    }
    return outcome;
  }

  TestSupport::TempDir m_screenshots;
  InputManager::Hooks m_saved_hooks;
  std::map<std::string, u32, std::less<>> m_keys;
};

TEST_F(HotkeyTableTest, EveryRowActsOrSaysOnceWhyNot)
{
  EmuFolders::Videos = m_screenshots.Path();
  m_settings.SetBoolValue("Display", "ShowFPS", true);
  m_settings.SetFloatValue("Main", "EmulationSpeed", 1.0f);
  Boot();
  RunFrames(2);
  BindEveryRow();

  // The machine starts paused; the rows run in table order, each on the state the rows before it left.
  static constexpr RowCase cases[] = {
    // Without a graphics device the fullscreen interface does not start, and says nothing.
    {"OpenPauseMenu", nullptr, nullptr, ""},
    {"OpenCheatMenu", nullptr, nullptr, ""},
    {"FastForward", [] { return OnOff(System::GetPacingInfo().fast_forward_enabled); }, "on/off", ""},
    {"ToggleFastForward", [] { return OnOff(System::GetPacingInfo().fast_forward_enabled); }, "off/on", ""},
    {"Turbo", [] { return OnOff(System::GetPacingInfo().turbo_enabled); }, "on/off", ""},
    {"ToggleTurbo", [] { return OnOff(System::GetPacingInfo().turbo_enabled); }, "off/on", ""},
    // The headless host has no window to make fullscreen, to power off from or to close.
    {"ToggleFullscreen", nullptr, nullptr, UNAVAILABLE},
    {"TogglePause", [] { return OnOff(System::IsPaused()); }, "on/off", ""},
    {"PowerOff", nullptr, nullptr, UNAVAILABLE},
    {"ExitApplication", nullptr, nullptr, UNAVAILABLE},
    {"Reset", [] { return std::to_string(System::GetFrameNumber()); }, "3/1", "System reset."},
    {"Screenshot", nullptr, nullptr, ""},
    {"ToggleMediaCapture", [] { return OnOff(static_cast<bool>(g_media_capture)); }, "off/on",
     "Starting capturing audio and video to"},
    {"OpenAchievements", nullptr, nullptr, "Achievements are not enabled."},
    {"OpenLeaderboards", nullptr, nullptr, "Leaderboards are not enabled."},
    // One frame, then paused.
    {"FrameStep", [] { return fmt::format("{}@{}", OnOff(System::IsPaused()), System::GetFrameNumber()); },
     "off@1/off@1/on@2", "", [] { System::Execute(); }},
    {"Rewind", nullptr, nullptr, "Rewinding is not enabled."},
    {"ToggleCheats", nullptr, nullptr, "No MAME cheats are available for this game."},
    {"ToggleOverclocking", [] { return OnOff(g_settings.cpu_overclock_enable); }, "off/on",
     "CPU clock speed control enabled (33.869 MHz)."},
    {"IncreaseEmulationSpeed", nullptr, nullptr, "Emulation speed set to 110%."},
    {"DecreaseEmulationSpeed", nullptr, nullptr, "Emulation speed set to 100%."},
    {"ResetEmulationSpeed", nullptr, nullptr, "Emulation speed set to 100%."},
    {"ToggleSoftwareRendering", nullptr, nullptr, "Switching to Automatic renderer..."},
    {"TogglePGXP", [] { return OnOff(g_settings.gpu_pgxp_enable); }, "off/on", "PGXP is now enabled."},
    // The shell's renderer draws in software, where a scale does nothing.
    {"IncreaseResolutionScale", [] { return std::to_string(g_settings.gpu_resolution_scale); }, "1/1",
     "The software renderer draws at the native resolution"},
    {"DecreaseResolutionScale", [] { return std::to_string(g_settings.gpu_resolution_scale); }, "1/1",
     "The software renderer draws at the native resolution"},
    {"TogglePostProcessing", nullptr, nullptr, "No post-processing shaders are selected."},
    {"ToggleInternalPostProcessing", nullptr, nullptr, "No post-processing shaders are selected."},
    {"ReloadPostProcessingShaders", nullptr, nullptr, "No post-processing shaders are selected."},
    {"ReloadTextureReplacements", nullptr, nullptr, "Texture replacements reloaded."},
    {"ToggleWidescreen", [] { return OnOff(g_settings.gpu_widescreen_hack); }, "off/on",
     "Widescreen hack is now enabled"},
    {"TogglePGXPDepth", [] { return OnOff(g_settings.gpu_pgxp_depth_buffer); }, "off/on",
     "PGXP Depth Buffer is now enabled."},
    // Acts on the press, not on the release.
    {"TogglePGXPCPU", [] { return OnOff(g_settings.gpu_pgxp_cpu); }, "on/on", "PGXP CPU mode is now enabled."},
    {"ToggleOSD", [] { return OnOff(g_settings.display_show_fps); }, "on/off", ""},
    {"RotateClockwise", [] { return std::to_string(static_cast<int>(g_settings.display_rotation)); }, "0/1", ""},
    {"RotateCounterclockwise", [] { return std::to_string(static_cast<int>(g_settings.display_rotation)); }, "1/0",
     ""},
    {"AudioMute", [] { return OnOff(g_settings.audio_output_muted); }, "off/on", "Volume: Muted"},
    {"AudioCDAudioMute", [] { return OnOff(g_settings.cdrom_mute_cd_audio); }, "off/on", "CD Audio Muted."},
    {"AudioVolumeUp", nullptr, nullptr, "Volume: 110%"},
    {"AudioVolumeDown", nullptr, nullptr, "Volume: 100%"},
    // The selector: "g"/"G" a game or global slot, "+" while its window is open. The shell has no
    // serial, so a game slot has no file: load and save only close the window.
    {"LoadSelectedSaveState", &SelectorProbe, "g1/g1", ""},
    {"SaveSelectedSaveState", &SelectorProbe, "g1/g1", ""},
    {"SelectPreviousSaveStateSlot", &SelectorProbe, "g1/G10+", ""},
    {"SelectNextSaveStateSlot", &SelectorProbe, "G10+/g1+", ""},
    {"SaveStateAndSelectNextSlot", &SelectorProbe, "g1+/g2", "Save Slot 2 selected (no save yet)."},
    // Nothing loaded yet: nothing to undo.
    {"UndoLoadState", nullptr, nullptr, ""},
  };

  const HotkeyInfo* row = Hotkeys::GetTable();
  for (const RowCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_STREQ(row->name, c.name);
    row++;
    Outcome o = Press(c.name, c.probe);
    if (c.settle)
    {
      c.settle();
      o.probed += "/" + c.probe();
    }
    if (c.probe)
    {
      EXPECT_EQ(o.probed, c.probed);
    }
    if (c.message == UNAVAILABLE)
    {
      const HotkeyInfo* info = row - 1;
      EXPECT_EQ(o.warnings,
                std::vector<std::string>{fmt::format("Hotkey '{}' is not available in this program.", info->display_name)});
      EXPECT_TRUE(o.messages.empty());
      // Said once.
      EXPECT_TRUE(Press(c.name).warnings.empty());
      continue;
    }
    EXPECT_TRUE(std::none_of(o.warnings.begin(), o.warnings.end(),
                             [](const std::string& w) { return w.find("is not available") != std::string::npos; }))
      << fmt::format("{}", fmt::join(o.warnings, "\n"));
    if (*c.message)
      EXPECT_TRUE(!o.messages.empty() && o.messages[0].starts_with(c.message)) << fmt::format("{}", fmt::join(o.messages, "\n"));
    else
      EXPECT_TRUE(o.messages.empty()) << o.messages[0];
  }

  // The numbered slots: the shell has no serial, so the per-game rows refuse; the global rows find
  // nothing to load, then save.
  for (const char* kind : {"Global", "Game"})
  {
    for (s32 slot = 1; slot <= 10; slot++)
    {
      ASSERT_STREQ((row++)->name, fmt::format("Load{}State{}", kind, slot).c_str());
      ASSERT_STREQ((row++)->name, fmt::format("Save{}State{}", kind, slot).c_str());
    }
  }
  ASSERT_EQ(row->name, nullptr);
  for (s32 slot = 1; slot <= 10; slot++)
  {
    SCOPED_TRACE(slot);
    EXPECT_EQ(Press(fmt::format("LoadGlobalState{}", slot).c_str()).messages,
              std::vector<std::string>{"Cannot load state for game without serial."});
    EXPECT_EQ(Press(fmt::format("SaveGlobalState{}", slot).c_str()).messages,
              std::vector<std::string>{"Cannot save state for game without serial."});
    EXPECT_EQ(Press(fmt::format("LoadGameState{}", slot).c_str()).messages,
              std::vector<std::string>{fmt::format("No save state found in slot {}.", slot)});
    const std::string path = System::GetGlobalSaveStateFileName(slot);
    EXPECT_FALSE(FileSystem::FileExists(path.c_str()));
    Press(fmt::format("SaveGameState{}", slot).c_str());
    EXPECT_TRUE(FileSystem::FileExists(path.c_str())) << path;
  }

  // A global slot loads, and the load is undone: the frame count returns, and the screen says so.
  RunFrames(3);
  const u32 frame = System::GetFrameNumber();
  const Outcome loaded = Press("LoadGameState1");
  ASSERT_FALSE(loaded.messages.empty());
  EXPECT_NE(System::GetFrameNumber(), frame);
  EXPECT_TRUE(System::HasUndoLoadState());
  const Outcome undone = Press("UndoLoadState");
  ASSERT_EQ(undone.messages.size(), 1u);
  EXPECT_NE(undone.messages[0].find("Load undone: the game is back where it was before the load."), std::string::npos)
    << undone.messages[0];
  EXPECT_EQ(System::GetFrameNumber(), frame);
  EXPECT_FALSE(System::HasUndoLoadState());
}

// In hardcore mode each refusal says why: the settings held back when they are applied, and the rows
// that would rewind, cheat or slow the game down.
TEST_F(HotkeyTableTest, HardcoreModeRefusalsSayWhy)
{
  m_settings.SetFloatValue("Main", "EmulationSpeed", 0.5f);
  m_settings.SetBoolValue("Main", "RewindEnable", true);
  m_settings.SetBoolValue("Console", "EnableCheats", true);
  Boot();
  RunFrames(2);
  BindEveryRow();
  Achievements::s_state.hardcore_mode = true;

  TestSupport::OSDRecorder osd;
  System::ApplySettings(true);
  std::vector<std::string> applied;
  for (const TestSupport::OSDMessageRecord& record : osd.TakeMessages())
    applied.push_back(record.message);
  EXPECT_EQ(applied, (std::vector<std::string>{"Slow motion is not available in hardcore mode.",
                                               "Rewind is not available in hardcore mode.",
                                               "Cheats are not available in hardcore mode."}));
  EXPECT_EQ(g_settings.emulation_speed, 1.0f);

  const std::pair<const char*, const char*> rows[] = {
    {"Rewind", "Rewind is not available in hardcore mode."},
    {"ToggleCheats", "Cheats are not available in hardcore mode."},
    {"DecreaseEmulationSpeed", "Slow motion is not available in hardcore mode."},
    {"ResetEmulationSpeed", "Slow motion is not available in hardcore mode."},
  };
  for (const auto& [row, message] : rows)
  {
    SCOPED_TRACE(row);
    EXPECT_EQ(Press(row).messages, std::vector<std::string>{message});
    EXPECT_EQ(g_settings.emulation_speed, 1.0f);
  }
  Achievements::s_state.hardcore_mode = false;
}

// The keys that once did nothing: with the software renderer chosen (as a set's own settings do), the
// renderer key brings up the hardware renderer and the scale keys say why they cannot act; at a scale's
// ends the scale keys say so; on a board without save states every state key posts the one refusal,
// under one key, so that Save then Load shows one line.
TEST_F(HotkeyTableTest, KeysThatCannotActSayWhyInOneLine)
{
  m_settings.SetStringValue("GPU", "Renderer", "Software");
  Boot();
  RunFrames(2);
  BindEveryRow();
  ASSERT_EQ(g_settings.gpu_renderer, GPURenderer::Software);

  struct Case
  {
    const char* row;
    u8 scale_before;
    bool hardware; // what the renderer check answers
    const char* message;
    u8 scale_after;
  };
  static constexpr const char* SOFTWARE = "The software renderer draws at the native resolution: the resolution scale "
                                          "applies to the hardware renderers.";
  const Case cases[] = {
    {"IncreaseResolutionScale", 1, false, SOFTWARE, 1},
    {"DecreaseResolutionScale", 3, false, SOFTWARE, 3},
    {"DecreaseResolutionScale", 1, true, "The resolution scale is already at its lowest, 1x.", 1},
    {"IncreaseResolutionScale", 32, true, "The resolution scale is already at its highest, 32x.", 32},
    {"DecreaseResolutionScale", 0, true,
     "The resolution scale is automatic: choose a fixed scale in the settings to step it down.", 0},
  };
  const Hotkeys::Facade saved = Hotkeys::GetFacade();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("{} from {}", c.row, c.scale_before));
    Hotkeys::Facade facade = saved;
    facade.is_hardware_renderer_running = c.hardware ? +[] { return true; } : +[] { return false; };
    Hotkeys::InstallFacade(facade);
    g_settings.gpu_resolution_scale = c.scale_before;
    EXPECT_EQ(Press(c.row).messages, std::vector<std::string>{c.message});
    EXPECT_EQ(g_settings.gpu_resolution_scale, c.scale_after);
  }
  Hotkeys::InstallFacade(saved);
  g_settings.gpu_resolution_scale = 1;

  // The shell has no device for it, so the switch ends in software again, and says that too.
  const Outcome toggled = Press("ToggleSoftwareRendering");
  ASSERT_FALSE(toggled.messages.empty());
  EXPECT_EQ(toggled.messages[0], "Switching to Automatic renderer...");

  System::Internal::s_state.save_states_supported = false;
  for (const char* row : {"SaveSelectedSaveState", "LoadSelectedSaveState", "SelectNextSaveStateSlot",
                          "SelectPreviousSaveStateSlot", "SaveStateAndSelectNextSlot", "SaveGlobalState1",
                          "LoadGlobalState1", "UndoLoadState"})
  {
    SCOPED_TRACE(row);
    const Outcome o = Press(row);
    EXPECT_EQ(o.messages, std::vector<std::string>{SAVE_STATES_NOT_SUPPORTED_MESSAGE});
    EXPECT_EQ(o.keys, std::vector<std::string>{SAVE_STATES_NOT_SUPPORTED_OSD_KEY});
  }
  System::Internal::s_state.save_states_supported = true;
}

} // namespace
