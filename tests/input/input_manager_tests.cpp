/*
 * Exercises InputManager from binding text to handler call: chords, hooks, axis ranges, pointer
 * motion, input sources, profiles and hotkey registration. Most tests add bindings whose handlers
 * append to a list, feed key values in through InvokeEvents() and compare the list with the
 * expected order. InputManager is global, so the fixture resets it before each test and closes its
 * sources afterwards. The UI, the machine state and the source factory are replaced by recorders
 * that the tests read and adjust.
 */
#include "input_test_fakes.h"

#include "util/input_manager.h"

#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

using namespace InputTest;

namespace {

class InputManagerTest : public ::testing::Test
{
protected:
  void SetUp() override { ResetInputManager(); }
  void TearDown() override { InputManager::CloseSources(); }

  // A button binding that records every value it receives under a name.
  void AddButton(const char* text, const char* name)
  {
    // Only the pointer to the name is captured, so name has to outlive the binding; string
    // literals do.
    InputManager::AddBinding(text, InputManager::ButtonHandler([this, name](s32 v) {
                               calls.push_back(std::string(name) + ":" + std::to_string(v));
                             }));
  }
  // The handler writes straight into the caller's vector, which must exist for as long as events
  // can reach the binding.
  void AddAxis(const char* text, std::vector<float>* out)
  {
    InputManager::AddBinding(text, InputManager::AxisHandler([out](float v) { out->push_back(v); }));
  }
  // Skips the input sources and hands the key to the dispatcher directly. 1 stands for pressed and
  // 0 for released.
  void Press(const char* text, float value) { InputManager::InvokeEvents(Key(text), value); }
  std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST_F(InputManagerTest, ChordCancelsShorterBindings)
{
  AddButton("Keyboard/A", "single");
  AddButton("Keyboard/A & Keyboard/B", "chord");

  Press("Keyboard/A", 1.0f);
  EXPECT_EQ(TakeCalls(), Calls({"single:1"}));
  Press("Keyboard/B", 1.0f);
  // The cancel comes before the chord starts, so a handler can undo its press before the longer
  // binding acts.
  EXPECT_EQ(TakeCalls(), Calls({"single:-1", "chord:1"}));
  Press("Keyboard/A", 0.0f);
  // Releasing one of the two keys ends the chord. The single binding gets no 0, because its -1
  // already ended it.
  EXPECT_EQ(TakeCalls(), Calls({"chord:0"}));
}

TEST_F(InputManagerTest, ChordFloorDependsOnRegistrationOrder)
{
  // B registered before the chord: fires, then is cancelled when the chord completes.
  AddButton("Keyboard/B", "before");
  AddButton("Keyboard/A & Keyboard/B", "chord");
  // B registered after the chord: the chord completed in this event, so it is skipped.
  AddButton("Keyboard/B", "after");

  Press("Keyboard/A", 1.0f);
  Press("Keyboard/B", 1.0f);
  // "after" gets neither a press nor a cancel, so swapping the order of registration changes what
  // a user sees.
  EXPECT_EQ(TakeCalls(), Calls({"before:1", "before:-1", "chord:1"}));

  // A chord that names one key twice never completes.
  AddButton("Keyboard/F1 & Keyboard/F1", "twice");
  Press("Keyboard/F1", 1.0f);
  EXPECT_EQ(TakeCalls(), Calls());
}

TEST_F(InputManagerTest, TooManyPartsAndInvalidPartsRegisterNothing)
{
  TestSupport::LogRecorder log;
  AddButton("Keyboard/A & Keyboard/B & Keyboard/F1 & Keyboard/F2 & Keyboard/5", "five");
  AddButton("Keyboard/A & Keyboard/Nope", "invalid");
  // The empty part between the two signs is skipped, which leaves an ordinary chord of two keys.
  AddButton("Keyboard/F1&&Keyboard/F2", "two");
  EXPECT_TRUE(log.Contains("Too many chord parts, max is 4 (Keyboard/A & Keyboard/B & Keyboard/F1 & Keyboard/F2 & "
                           "Keyboard/5)"));
  EXPECT_TRUE(log.Contains("Invalid binding: 'Keyboard/A & Keyboard/Nope'"));
  // One bad part rejects the whole text; its valid keys must not be left with a shorter binding.
  EXPECT_FALSE(InputManager::HasAnyBindingsForKey(Key("Keyboard/A")));
  EXPECT_FALSE(InputManager::HasAnyBindingsForKey(Key("Keyboard/5")));

  Press("Keyboard/F1", 1.0f);
  Press("Keyboard/F2", 1.0f);
  EXPECT_EQ(TakeCalls(), Calls({"two:1"}));
}

TEST_F(InputManagerTest, HookResults)
{
  AddButton("Keyboard/A", "a");
  int hook_calls = 0;
  using R = InputInterceptHook::CallbackResult;

  InputManager::SetHook([&](InputBindingKey, float) {
    hook_calls++;
    return R::ConsumeEvent;
  });
  // True means the event was consumed, here by the hook alone: the binding does not run and the
  // hook stays for the next event.
  EXPECT_TRUE(InputManager::InvokeEvents(Key("Keyboard/A"), 1.0f));
  EXPECT_TRUE(InputManager::HasHook());
  EXPECT_EQ(TakeCalls(), Calls());

  InputManager::SetHook([&](InputBindingKey, float) {
    hook_calls++;
    return R::UnhookAndPass;
  });
  // The hook removes itself and lets the same event go on, so the binding sees this press.
  EXPECT_TRUE(InputManager::InvokeEvents(Key("Keyboard/A"), 1.0f));
  EXPECT_FALSE(InputManager::HasHook());
  EXPECT_EQ(TakeCalls(), Calls({"a:1"}));

  InputManager::SetHook([&](InputBindingKey, float) {
    hook_calls++;
    return R::UnhookAndConsume;
  });
  // The hook goes away but takes this release with it, so the binding gets no 0.
  EXPECT_TRUE(InputManager::InvokeEvents(Key("Keyboard/A"), 0.0f));
  EXPECT_FALSE(InputManager::HasHook());
  EXPECT_EQ(TakeCalls(), Calls());
  // One call for each of the three hooks, which shows that a removed hook is not called again.
  EXPECT_EQ(hook_calls, 3);

  // Unbound keys are not consumed.
  EXPECT_FALSE(InputManager::InvokeEvents(Key("Keyboard/B"), 1.0f));
}

TEST_F(InputManagerTest, AxisValuesFollowTheKeyRange)
{
  std::vector<float> pos_half;
  InputBindingKey axis = InputManager::MakeSourceKey(InputSourceKind::Pointer, 3, InputSubtype::Axis, 0);
  AddAxis("Pointer-3/X+", &pos_half);
  AddButton("Pointer-3/X-", "neg");
  InputManager::InvokeEvents(axis, 0.25f);
  InputManager::InvokeEvents(axis, -0.5f);
  InputManager::InvokeEvents(axis, 0.0f);
  // The positive half turns -0.5 into 0.0 and still reports it, while the repeated 0.0 is passed
  // on as well.
  EXPECT_EQ(pos_half, (std::vector<float>{0.25f, 0.0f, 0.0f}));
  // The negative half as a button: 0.25 leaves it released and sends nothing, -0.5 presses it and
  // 0.0 releases it.
  EXPECT_EQ(TakeCalls(), Calls({"neg:1", "neg:0"}));
}

TEST_F(InputManagerTest, WholeAndInvertedAxes)
{
  MemorySettingsInterface si;
  std::mutex m;
  std::unique_lock lock(m);
  InputManager::UpdateInputSourceState(si, lock); // the SDL stand-in parses the axis texts

  std::vector<float> whole, inverted;
  AddAxis("SDL-0/FullAxis1", &whole);
  AddAxis("SDL-0/-Axis1~", &inverted);
  AddButton("SDL-0/-Axis1", "neg");
  const InputBindingKey axis = InputManager::MakeSourceKey(InputSourceKind::SDL, 0, InputSubtype::Axis, 1);
  InputManager::InvokeEvents(axis, 0.0f);
  InputManager::InvokeEvents(axis, -0.5f);
  InputManager::InvokeEvents(axis, 1.0f);
  // A full axis maps -1..1 onto 0..1 as (v + 1) / 2: 0 gives 0.5, -0.5 gives 0.25 and 1 gives 1.
  EXPECT_EQ(whole, (std::vector<float>{0.5f, 0.25f, 1.0f}));
  // The negative half is taken first and then inverted: 0 gives 1 - 0 = 1, -0.5 gives 1 - 0.5 =
  // 0.5, and 1 lies outside the half, so it gives 1 again.
  EXPECT_EQ(inverted, (std::vector<float>{1.0f, 0.5f, 1.0f}));
  EXPECT_EQ(TakeCalls(), Calls({"neg:1", "neg:0"}));
}

TEST_F(InputManagerTest, UIConsumptionReleasesAndMutes)
{
  std::vector<float> axis_values;
  AddButton("Keyboard/A", "a");
  AddAxis("Keyboard/B", &axis_values);

  Press("Keyboard/A", 1.0f);
  GetRecorder().ui_exists = true;
  GetRecorder().ui_wants_keyboard = true;
  Press("Keyboard/A", 1.0f); // the UI takes it: the active binding is released with -1
  Press("Keyboard/B", 1.0f);
  Press("Keyboard/B", 0.0f);
  EXPECT_EQ(TakeCalls(), Calls({"a:1", "a:-1"}));
  // The UI keeps the press of B from the binding, but the release still goes through, so nothing
  // can stay stuck on.
  EXPECT_EQ(axis_values, (std::vector<float>{0.0f}));

  Press("Keyboard/A", 1.0f);
  // The binding was already cancelled, so a further press that the UI takes sends no second -1.
  EXPECT_EQ(TakeCalls(), Calls());
}

TEST_F(InputManagerTest, ReleaseKeyboardDevice)
{
  std::vector<float> axis_values;
  AddButton("Keyboard/A", "a");
  AddButton("Keyboard/A & Keyboard/B", "ab");
  AddButton("Pointer-0/LeftButton", "mouse");
  AddAxis("Keyboard/F1", &axis_values);

  Press("Keyboard/A", 1.0f);
  Press("Pointer-0/LeftButton", 1.0f);
  Press("Keyboard/B", 1.0f);
  // Throws away the calls from the presses, so the checks below see only what the release causes.
  TakeCalls();

  // The default key selects the keyboard here. The pointer button remains held and gets its own
  // release further down.
  InputManager::ReleaseDeviceBindings(InputBindingKey{});
  // "a" was cancelled when the chord completed, so just the chord is still active and needs a 0.
  EXPECT_EQ(TakeCalls(), Calls({"ab:0"}));
  // The axis on F1 is set to 0 although F1 was not pressed: axis handlers are zeroed regardless of
  // their state.
  EXPECT_EQ(axis_values, (std::vector<float>{0.0f}));

  // Every keyboard key was forgotten: pressing B alone does not complete the chord.
  Press("Keyboard/B", 1.0f);
  EXPECT_EQ(TakeCalls(), Calls());
  Press("Pointer-0/LeftButton", 0.0f);
  EXPECT_EQ(TakeCalls(), Calls({"mouse:0"}));
}

class PointerMotion : public InputManagerTest
{
protected:
  // The order matters. Reloading drops existing bindings, so the axes are added after it, and
  // relative mode is worked out from what is bound, so it is updated after the axes. The window
  // size comes next, and the drain clears whatever the setup itself produced.
  void SetUp() override
  {
    InputManagerTest::SetUp();
    MemorySettingsInterface si;
    InputManager::ReloadBindings(si, si);
    AddAxis("Pointer-0/X+", &plus);
    AddAxis("Pointer-0/X-", &minus);
    InputManager::UpdateRelativeMouseMode(); // relative mode: a pointer axis is bound
    InputManager::SetDisplayWindowSize(1000.0f, 1000.0f);
    Drain();
  }
  void Drain()
  {
    InputManager::PollSources();
    plus.clear();
    minus.clear();
  }

  std::vector<float> plus, minus;
};

TEST_F(PointerMotion, ScaleAndCoalescing)
{
  ASSERT_TRUE(InputManager::GetMouseModeActive().first);
  for (int i = 0; i < 10; i++)
    InputManager::AccumulatePointerDelta(0, InputPointerAxis::X, 10.0f);
  InputManager::PollSources();
  // Ten deltas of 10 are summed into one event. With the default scale of 8 that is 100 / 8 =
  // 12.5, limited to 1.
  EXPECT_EQ(plus, (std::vector<float>{1.0f}));
  EXPECT_EQ(minus, (std::vector<float>{0.0f}));

  InputManager::AccumulatePointerDelta(0, InputPointerAxis::X, 4.0f);
  InputManager::PollSources();
  InputManager::AccumulatePointerDelta(0, InputPointerAxis::X, 4.0f);
  InputManager::PollSources();
  InputManager::PollSources();
  // 4 / 8 = 0.5 is sent once. The second poll yields the same value and the third has no motion,
  // so neither calls the handler.
  EXPECT_EQ(plus, (std::vector<float>{1.0f, 0.5f}));
}

TEST_F(PointerMotion, PausedMotionIsDropped)
{
  GetRecorder().system_running = false;
  GetRecorder().ui_exists = true;
  InputManager::AccumulatePointerDelta(0, InputPointerAxis::X, 100.0f);
  InputManager::AccumulatePointerDelta(0, InputPointerAxis::WheelY, 2.0f);
  InputManager::PollSources();
  GetRecorder().system_running = true;
  InputManager::PollSources();
  // The motion is discarded while paused, not kept for later; otherwise the first poll after
  // resuming would make the game jump. Wheel motion still reaches the UI.
  EXPECT_TRUE(plus.empty());
  EXPECT_EQ(GetRecorder().ui_wheel, (std::vector<std::pair<float, float>>{{0.0f, 2.0f}}));
}

TEST_F(PointerMotion, ScaleComesFromSettings)
{
  MemorySettingsInterface si;
  si.SetFloatValue("Pointer", "PointerXScale", 4.0f);
  InputManager::ReloadBindings(si, si);
  // The reload removed the bindings from SetUp, so the axis is bound again and relative mode is
  // worked out anew.
  AddAxis("Pointer-0/X+", &plus);
  InputManager::UpdateRelativeMouseMode();
  InputManager::AccumulatePointerDelta(0, InputPointerAxis::X, 1.0f);
  InputManager::PollSources();
  // A larger scale means slower motion: 1 / 4 = 0.25.
  EXPECT_EQ(plus, (std::vector<float>{0.25f}));
}

TEST_F(PointerMotion, ApplyPointerMotionAndDeviceRectangle)
{
  // Index 8 gets the centre back whatever the motion.
  EXPECT_EQ(InputManager::ApplyPointerMotion(8, 1.0f, 1.0f), std::make_pair(0.5f, 0.5f));
  // Motion is divided by the window size and added to the centre: 0.5 + 100 / 1000 = 0.6.
  // Vertically 0.5 - 2000 / 1000 = -1.5 is held at -0.25, so a pointer can leave the window by a
  // limited amount.
  EXPECT_EQ(InputManager::ApplyPointerMotion(5, 100.0f, -2000.0f), std::make_pair(0.6f, -0.25f));

  std::vector<std::pair<float, float>> seen;
  InputManager::AddDevicePointerCallback("gun", [&](float x, float y) { seen.emplace_back(x, y); });
  InputManager::SetDisplayWindowRect(0.5f, 0.5f, 0.5f, 1.0f); // empty: passes through
  InputManager::UpdateDevicePointerPosition("gun", 0.3f, 0.4f);
  InputManager::SetDisplayWindowRect(0.5f, 0.0f, 1.0f, 1.0f);
  InputManager::UpdateDevicePointerPosition("gun", 0.75f, 0.4f);
  InputManager::UpdateDevicePointerPosition("other", 0.75f, 0.4f);
  // The empty rectangle hands on 0.3 and 0.4 as they are. The right half of the window gives (0.75
  // - 0.5) / 0.5 = 0.5, and the name without a callback adds nothing.
  EXPECT_EQ(seen, (std::vector<std::pair<float, float>>{{0.3f, 0.4f}, {0.5f, 0.4f}}));
  // The rectangle is global state; an empty one again lets positions pass through in later tests.
  InputManager::SetDisplayWindowRect(0.0f, 0.0f, 0.0f, 0.0f);
}

TEST_F(InputManagerTest, SourcesFollowTheSettings)
{
  std::mutex m;
  std::unique_lock lock(m);
  {
    MemorySettingsInterface si;
    InputManager::UpdateInputSourceState(si, lock);
    // With empty settings SDL is the one source created, so it is on by default.
    EXPECT_EQ(GetFactoryLog().created, std::vector<InputSourceKind>({InputSourceKind::SDL}));
  }
  {
    MemorySettingsInterface si;
    // An arcade port in this mode asks for Raw Input by itself, which is why the source is tried
    // below although its own switch is off.
    si.SetStringValue("ArcadeControllerPort3", "InputMode", "NativeRawInputDevice");
    si.SetBoolValue("InputSources", "RawInput", false);
    si.SetBoolValue("InputSources", "SDL", false);
    // Makes the factory's sources fail to initialize; each failure has to be logged under the name
    // of its source.
    GetFactoryLog().init_result = false;
    si.SetBoolValue("InputSources", "XInput", true);
    TestSupport::LogRecorder log;
    InputManager::UpdateInputSourceState(si, lock);
    EXPECT_TRUE(log.Contains("Source 'XInput' failed to initialize."));
    EXPECT_TRUE(log.Contains("Source 'RawInput' failed to initialize."));
  }
  // A Raw Input source without pointer devices: no pointer motion at all.
  GetFactoryLog().init_result = true;
  MemorySettingsInterface si;
  si.SetBoolValue("InputSources", "RawInput", true);
  InputManager::UpdateInputSourceState(si, lock);
  EXPECT_EQ(InputManager::GetPointerCount(), 0u);

  // Host mouse buttons go nowhere while Raw Input runs.
  AddButton("Pointer-0/LeftButton", "mouse");
  // The button is bound, yet the event is refused and not consumed.
  EXPECT_FALSE(InputManager::InvokeEvents(Key("Pointer-0/LeftButton"), 1.0f));
  EXPECT_EQ(TakeCalls(), Calls());

  const auto devices = InputManager::EnumerateDevices();
  ASSERT_GE(devices.size(), 3u);
  // The keyboard and the mouse lead the list, followed by the devices of the running sources, with
  // SDL ahead of Raw Input.
  EXPECT_EQ(devices[0].first, "Keyboard");
  EXPECT_EQ(devices[1].first, "Mouse");
  EXPECT_EQ(devices[2].first, "SDL-0");
  EXPECT_EQ(devices.back().first, "RawInput-0");
}

// Lives outside the test because the folder hook below is a lambda without captures.
std::string s_profile_folder;

TEST_F(InputManagerTest, InputProfileNamesAreIniTitlesSorted)
{
  TestSupport::TempDir dir;
  for (const char* name : {"zeta.ini", "Alpha.ini", ".hidden.ini", "notes.txt"})
    std::ofstream(dir.File(name)) << "[Pad]\n";
  // A directory with the right ending must not show up as a profile.
  std::filesystem::create_directory(dir.File("folder.ini"));
  s_profile_folder = dir.Path();
  // Starts from the hooks already installed, so the fixture's other replacements stay in place.
  InputManager::Hooks hooks = InputManager::GetHooks();
  hooks.get_input_profile_folder = [] { return s_profile_folder; };
  InputManager::InstallHooks(hooks);
  // Only the last extension is cut, so ".hidden.ini" keeps its leading dot and sorts first.
  // "Alpha" comes before "zeta" although it was created later.
  EXPECT_EQ(InputManager::GetInputProfileNames(), (std::vector<std::string>{".hidden", "Alpha", "zeta"}));
}

struct TestHotkeyLog
{
  // A function-local static gives the captureless table handlers a list to write to. It lasts for
  // the whole process and is not cleared between tests.
  static std::vector<s32>& values()
  {
    static std::vector<s32> v;
    return v;
  }
};

// Each handler adds its own offset, so a recorded number tells both who ran and with which value.
// The row of nulls ends the table.
const HotkeyInfo s_test_hotkeys[] = {
  {"First", "General", "First", 1, [](s32 v) { TestHotkeyLog::values().push_back(v); }},
  {"Second", "General", "Second", 0, [](s32 v) { TestHotkeyLog::values().push_back(100 + v); }},
  {nullptr, nullptr, nullptr, 0, nullptr},
};

TEST_F(InputManagerTest, HotkeysRegisterAfterArcadeBindingsInTableOrder)
{
  InputManager::Hooks hooks = InputManager::GetHooks();
  hooks.hotkeys = s_test_hotkeys;
  hooks.register_arcade_bindings = [](SettingsInterface&) {
    InputManager::AddBinding("Keyboard/A", InputManager::ButtonHandler([](s32 v) {
                               TestHotkeyLog::values().push_back(1000 + v);
                             }));
  };
  InputManager::InstallHooks(hooks);
  MemorySettingsInterface si;
  // Second is stored before First on purpose, so the result can show that the settings order does
  // not matter.
  si.SetStringList("Hotkeys", "Second", {"Keyboard/A"});
  si.SetStringList("Hotkeys", "First", {"Keyboard/A", "Keyboard/B"});
  InputManager::ReloadBindings(si, si);
  Press("Keyboard/A", 1.0f);
  // One press reaches three bindings: 1000 + 1 from the arcade hook, then 1 from First and 100 + 1
  // from Second, in the order of the table.
  EXPECT_EQ(TestHotkeyLog::values(), (std::vector<s32>{1001, 1, 101}));
  // The terminating row is left out of the list.
  EXPECT_EQ(InputManager::GetHotkeyList().size(), 2u);
}

} // namespace
