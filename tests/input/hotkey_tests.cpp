/*
 * Fires rows of the hotkey table by name and checks what they do to the settings, the emulator and
 * the on-screen messages. The handlers reach the emulator through a facade of callbacks, which the
 * fixture replaces with one that writes calls and messages to a Log and answers queries from its
 * fields. Work meant for the emulation thread is queued, so a test has to call RunPosted() before
 * it can see the outcome of such a row. Handlers also change the global g_settings, which the
 * fixture saves and restores around each test.
 */
#include "core/hotkeys.h"
#include "core/settings.h"

#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Records every facade call as text, and every on-screen message.
struct Log
{
  // The tests also use 0 for no machine and 3 for paused.
  s32 state = 2; // Running
  bool hardcore = false;
  bool fast_forward = false;
  bool arcade = false;
  bool supports_states = true;
  std::string serial = "SET1";
  s32 slot = 0;
  bool global = false;
  std::vector<std::string> calls;
  std::vector<std::string> osd;
  std::vector<std::function<void()>> posted;
};
// The callbacks capture nothing and find the running test's log here, so it must be set before a
// handler is fired.
Log* s_log = nullptr;

// Callbacks not assigned here keep their default; a test that needs another one adds it to a copy
// and installs that, as the undo and OSD tests do.
Hotkeys::Facade RecordingFacade()
{
  Hotkeys::Facade f;
  f.get_system_state = [] { return s_log->state; };
  // Only logs the request: state stays as it was, and a test that wants a paused machine sets it
  // by hand.
  f.pause_system = [](bool p) { s_log->calls.push_back(p ? "pause" : "resume"); };
  // Keeps the flag as well as the log entry, because the toggle row reads it back through
  // is_fast_forward.
  f.set_fast_forward = [](bool on) {
    s_log->fast_forward = on;
    s_log->calls.push_back(on ? "ff-on" : "ff-off");
  };
  f.is_fast_forward = [] { return s_log->fast_forward; };
  f.update_speed_limiter_state = [] { s_log->calls.push_back("speed"); };
  f.set_output_volume = [](u32 v) { s_log->calls.push_back("volume " + std::to_string(v)); };
  // Receives the settings from before the change, so the logged scale is the old one.
  f.apply_gpu_settings = [](const Settings& old) {
    s_log->calls.push_back("gpu from scale " + std::to_string(old.gpu_resolution_scale));
  };
  f.pgxp_initialize = [] { s_log->calls.push_back("pgxp-init"); };
  f.pgxp_shutdown = [] { s_log->calls.push_back("pgxp-shutdown"); };
  f.is_hardcore_mode_active = [] { return s_log->hardcore; };
  f.translate_cooldown = [](s32 n) { return "wait " + std::to_string(n); };
  f.is_arcade_machine_active = [] { return s_log->arcade; };
  f.machine_supports_save_states = [] { return s_log->supports_states; };
  f.get_game_serial = [] { return s_log->serial; };
  f.get_game_state_path = [](std::string_view serial, s32 slot) { return fmt::format("{}_{}.sav", serial, slot); };
  f.get_global_state_path = [](s32 slot) { return fmt::format("global_{}.sav", slot); };
  // Only slot 1 of the game SET1 has a file; every other slot, per-game or global, is reported as
  // missing.
  f.file_exists = [](const char* path) { return std::strcmp(path, "SET1_1.sav") == 0; };
  f.load_state = [](const char* path, Error*, bool, bool*) {
    s_log->calls.push_back(std::string("load ") + path);
    return true;
  };
  // Holds the work back instead of running it, so a test decides when the emulation thread gets
  // its turn.
  f.run_on_emu_thread = [](std::function<void()> fn) { s_log->posted.push_back(std::move(fn)); };
  f.show_keyed_osd = [](std::string_view key, std::string_view text, float) {
    s_log->osd.push_back(fmt::format("{}: {}", key, text));
  };
  f.show_icon_osd = [](std::string_view key, const char*, std::string_view text, float) {
    s_log->osd.push_back(fmt::format("{}: {}", key, text));
  };
  f.selector_slot = [] { return s_log->slot; };
  f.selector_global = [] { return s_log->global; };
  f.selector_set = [](s32 slot, bool global) {
    s_log->slot = slot;
    s_log->global = global;
  };
  return f;
}

class HotkeyTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Set before the facade goes in, so there is no moment at which a recording callback could
    // find a null log.
    s_log = &log;
    saved = g_settings;
    Hotkeys::InstallFacade(RecordingFacade());
  }
  void TearDown() override
  {
    g_settings = saved;
    // The reverse order of SetUp: the callbacks are replaced first and the pointer they use is
    // cleared after that.
    Hotkeys::InstallFacade({});
    s_log = nullptr;
  }

  // Sends each value to the handler in turn: 1 is a press, 0 a release and -1 a press cancelled by
  // a longer chord. {1, 0} is therefore one full key stroke. The table ends with a null name, and
  // an unknown name fails the test instead of passing with nothing done.
  static void Fire(const char* name, std::initializer_list<s32> values)
  {
    for (const HotkeyInfo* hk = Hotkeys::GetTable(); hk->name; hk++)
    {
      if (std::strcmp(hk->name, name) == 0)
      {
        for (const s32 v : values)
          hk->handler(v);
        return;
      }
    }
    FAIL() << name;
  }
  void RunPosted()
  {
    // The list is swapped out before the loop, so a function that posts more work does not disturb
    // the iteration; the new work waits for the next call.
    for (auto& fn : std::exchange(log.posted, {}))
      fn();
  }

  Log log;
  Settings saved;
};

TEST_F(HotkeyTest, TableShape)
{
  size_t rows = 0;
  for (const HotkeyInfo* hk = Hotkeys::GetTable(); hk->name; hk++)
    rows++;
  // The terminating row is not counted, so valid indexes run from 0 to 85.
  EXPECT_EQ(rows, 86u);
  // Pins both position and naming: the "GlobalState" rows show as game states, and the last row
  // saves to the tenth slot.
  EXPECT_STREQ(Hotkeys::GetTable()[46].name, "LoadGlobalState1");
  EXPECT_STREQ(Hotkeys::GetTable()[46].display_name, "Load Game State 1");
  EXPECT_STREQ(Hotkeys::GetTable()[85].name, "SaveGameState10");
}

TEST_F(HotkeyTest, ValueConventions)
{
  // Toggles act on release only; a cancelled press does nothing.
  Fire("ToggleFastForward", {1, 0, 1, -1});
  // The values are one full stroke and one cancelled stroke. Only the 0 toggles, so fast forward
  // goes on once and is not turned back off.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"ff-on", "speed"}));
  log.calls.clear();
  // Hold rows follow the value and ignore cancellation.
  Fire("FastForward", {1, -1, 0});
  // 1 switches on and 0 switches off, each followed by a speed limiter update; the -1 in between
  // leaves no trace.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"ff-on", "speed", "ff-off", "speed"}));
  log.calls.clear();

  // The PGXP CPU toggle acts on press and on cancellation, not on release.
  g_settings.gpu_pgxp_enable = true;
  g_settings.gpu_pgxp_cpu = false;
  Fire("TogglePGXPCPU", {1, 0, -1});
  // 1 turns the mode on, 0 is ignored and -1 turns it off again, hence two messages and a final
  // value of false.
  EXPECT_FALSE(g_settings.gpu_pgxp_cpu);
  EXPECT_EQ(log.osd, (std::vector<std::string>{"TogglePGXPCPU: PGXP CPU mode is now enabled.",
                                               "TogglePGXPCPU: PGXP CPU mode is now disabled."}));

  // Rows that act when valid do nothing without a machine.
  log.state = 0;
  log.calls.clear();
  Fire("ToggleFastForward", {0});
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(HotkeyTest, PauseCooldownInHardcoreMode)
{
  log.hardcore = true;
  Fire("TogglePause", {0});
  Fire("TogglePause", {0});
  // The state still reads as running after the first stroke, so the second one asks to pause again
  // and gets the cool-down message instead.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"pause"}));
  EXPECT_EQ(log.osd, (std::vector<std::string>{"PauseCooldown: wait 3"}));
  // While paused the cool-down never applies.
  log.state = 3;
  Fire("TogglePause", {0});
  EXPECT_EQ(log.calls.back(), "resume");
}

TEST_F(HotkeyTest, ScalesAndSpeeds)
{
  struct Case
  {
    const char* row;
    u8 before;
    u8 after;
  };
  // Increasing stops at 32 and decreasing stops at 1. Scale 0 is a case of its own: increasing
  // leads to 1, but decreasing leaves it alone.
  const Case cases[] = {
    {"IncreaseResolutionScale", 32, 32}, {"IncreaseResolutionScale", 0, 1}, {"DecreaseResolutionScale", 1, 1},
    {"DecreaseResolutionScale", 0, 0},   {"DecreaseResolutionScale", 32, 31},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.row) + " " + std::to_string(c.before));
    log.calls.clear();
    g_settings.gpu_resolution_scale = c.before;
    Fire(c.row, {0});
    EXPECT_EQ(g_settings.gpu_resolution_scale, c.after);
    // A stroke that hits a limit must not apply the GPU settings again, so the log has one entry
    // only when the scale moved.
    EXPECT_EQ(log.calls.size(), (c.before != c.after) ? 1u : 0u);
  }

  g_settings.emulation_speed = 0.1f;
  Fire("DecreaseEmulationSpeed", {0});
  // 0.1 is the lowest speed. The message still appears when the value cannot go down.
  EXPECT_FLOAT_EQ(g_settings.emulation_speed, 0.1f);
  EXPECT_EQ(log.osd.back(), "EmulationSpeedChange: Emulation speed set to 10%.");

  g_settings.cpu_overclock_enable = false;
  g_settings.cpu_overclock_numerator = 2;
  g_settings.cpu_overclock_denominator = 1;
  Fire("ToggleOverclocking", {0});
  // With the ratio 2/1 the message shows 67.738 MHz, twice a base clock of about 33.869 MHz.
  EXPECT_EQ(log.osd.back(), "ToggleOverclocking: CPU clock speed control enabled (67.738 MHz).");
}

TEST_F(HotkeyTest, VolumeSteps)
{
  g_settings.emulation_speed = 1.0f;
  g_settings.audio_output_muted = true;
  g_settings.audio_output_volume = 195;
  Fire("AudioVolumeUp", {0});
  // 195 stops at the upper limit of 200, and the step down from 5 below stops at 0 instead of
  // wrapping around.
  EXPECT_EQ(g_settings.audio_output_volume, 200u);
  // The volume keys write the fast forward volume too, so both stay equal.
  EXPECT_EQ(g_settings.audio_fast_forward_volume, 200u);
  // Changing the volume also lifts the mute that was set above.
  EXPECT_FALSE(g_settings.audio_output_muted);
  g_settings.audio_output_volume = 5;
  Fire("AudioVolumeDown", {0});
  EXPECT_EQ(g_settings.audio_output_volume, 0u);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"volume 200", "volume 0"}));
  EXPECT_EQ(log.osd, (std::vector<std::string>{"AudioControlHotkey: Volume: 200%", "AudioControlHotkey: Volume: 0%"}));

  Fire("AudioMute", {0});
  EXPECT_EQ(log.calls.back(), "volume 0");
  // Muting is announced by name, although the volume is already 0 here and would otherwise read
  // "0%".
  EXPECT_EQ(log.osd.back(), "AudioControlHotkey: Volume: Muted");
}

TEST_F(HotkeyTest, NumberedSlotsAndSelector)
{
  // "GlobalState" rows use the per-game slots.
  Fire("LoadGlobalState1", {0});
  // Loading is queued for the emulation thread; without this call the log would still be empty.
  RunPosted();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"load SET1_1.sav"}));
  Fire("LoadGlobalState2", {0});
  RunPosted();
  // The slot number in the message is the one from the row name, and the missing file means
  // load_state is not called.
  EXPECT_EQ(log.osd.back(), "LoadState: No save state found in slot 2.");

  log.arcade = true;
  // The "GameState" rows address the global slots, which an arcade machine refuses.
  Fire("LoadGameState1", {0});
  RunPosted();
  EXPECT_EQ(log.osd.back(), "LoadState: Global save slots are not available for arcade games.");

  // Next slot from 9 wraps to 0 and flips the list (never to global while an arcade machine runs).
  log.arcade = false;
  log.slot = 9;
  Fire("SelectNextSaveStateSlot", {0});
  RunPosted();
  EXPECT_EQ(log.slot, 0);
  EXPECT_TRUE(log.global);
  log.slot = 0;
  log.serial.clear();
  // The list is global from the step before, so going back from slot 0 returns to the per-game
  // list. With a wrap alone the slot would be 9; the empty serial makes it 0.
  Fire("SelectPreviousSaveStateSlot", {0});
  RunPosted();
  EXPECT_EQ(log.slot, 0); // back to the per-game list without a serial: slot 0
  EXPECT_FALSE(log.global);
}

// A board that keeps no states says why, instead of undoing nothing silently; one that does undoes.
TEST_F(HotkeyTest, UndoLoadStateSaysWhenTheBoardKeepsNoStates)
{
  Hotkeys::Facade f = RecordingFacade();
  f.undo_load_state = [] { s_log->calls.push_back("undo"); };
  Hotkeys::InstallFacade(std::move(f));
  log.arcade = true;
  log.supports_states = false;
  // A full stroke must give one message, not one for the press and another for the release.
  Fire("UndoLoadState", {1, 0});
  RunPosted();
  EXPECT_TRUE(log.calls.empty());
  ASSERT_EQ(log.osd.size(), 1u);
  EXPECT_TRUE(log.osd[0].starts_with("SaveStatesNotSupported: Save states are not yet implemented for this arcade system"))
    << log.osd[0];

  log.supports_states = true;
  Fire("UndoLoadState", {1, 0});
  RunPosted();
  EXPECT_EQ(log.calls, std::vector<std::string>{"undo"});
}

TEST_F(HotkeyTest, ToggleOSDOnlyFlipsElementsOnInSettings)
{
  Hotkeys::Facade f = RecordingFacade();
  // Answers as if only ShowSpeed were stored as on. For any other key the caller's own default
  // decides.
  f.get_stored_bool = [](const char*, const char* key, bool def) {
    return std::strcmp(key, "ShowSpeed") == 0 ? true : def;
  };
  Hotkeys::InstallFacade(f);
  // Off at the start and not on in the stored settings; a toggle that simply flipped every element
  // would turn it on.
  g_settings.display_show_fps = false;
  g_settings.display_show_speed = true;
  g_settings.display_show_status_indicators = true;
  Fire("ToggleOSD", {0});
  EXPECT_FALSE(g_settings.display_show_fps);
  EXPECT_FALSE(g_settings.display_show_speed);
  EXPECT_FALSE(g_settings.display_show_status_indicators);
}

TEST_F(HotkeyTest, CopyHotkeyConfig)
{
  MemorySettingsInterface src, dest;
  src.SetStringList("Hotkeys", "TogglePause", {"Keyboard/Space", "SDL-0/Start"});
  dest.SetStringList("Hotkeys", "Screenshot", {"Keyboard/F10"});
  Hotkeys::CopyHotkeyConfig(&dest, src, true);
  EXPECT_EQ(dest.GetStringList("Hotkeys", "TogglePause"), src.GetStringList("Hotkeys", "TogglePause"));
  // Screenshot is unbound in the source, and the copy removes it from the destination instead of
  // leaving the old binding behind.
  EXPECT_FALSE(dest.ContainsValue("Hotkeys", "Screenshot"));
}

} // namespace
