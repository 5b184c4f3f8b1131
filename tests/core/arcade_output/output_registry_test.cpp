// The output registry: registration, counting, forwarding to recording transports, resets and the
// choice of transports by the settings.
#include "core/arcade_output_private.h"
#include "core/settings.h"
#include "core/system.h"

#include "support/log_recorder.h"

#include "common/memory_settings_interface.h"
#include "common/timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arcade::Output::OutputEntry;
using Calls = std::vector<std::string>;

// Both recording transports write to this one list, so the tests can check the order of calls
// between the two as well as within each.
Calls s_calls;

// TransportOps holds plain function pointers with no context argument. The letter is therefore a
// template parameter, which gives each side its own set of static functions to point at.
template<char Side>
struct RecordingTransport
{
  static void Start(std::string_view game) { s_calls.push_back(std::string(1, Side) + " start " + std::string(game)); }
  static void Stop() { s_calls.push_back(std::string(1, Side) + " stop"); }
  static void SendValue(std::string_view name, s32 value)
  {
    s_calls.push_back(std::string(1, Side) + " " + std::string(name) + "=" + std::to_string(value));
  }
  static constexpr Arcade::Output::TransportOps OPS = {&Start, &Stop, &SendValue};
};
// 'W' for window messages, 'T' for TCP.
using Win32 = RecordingTransport<'W'>;
using Network = RecordingTransport<'T'>;

Calls TakeCalls()
{
  // Hands over the calls and leaves the list empty, so the next check sees only what happened
  // since. Tests also use it to drop the start call recorded by Initialize.
  return std::exchange(s_calls, {});
}

class OutputRegistryTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_settings = g_settings;
    m_saved_level = Log::GetLogLevel();
    // The tests compare logged texts, so the level is fixed here instead of being left as an
    // earlier test or the default had it.
    Log::SetLogLevel(LOGLEVEL::Dev);
    Arcade::Output::OverrideTransportsForTest(&Win32::OPS, &Network::OPS);
  }

  void TearDown() override
  {
    // Shutdown comes first, while the recorders are still installed, because it calls Stop on
    // them. Those calls land in s_calls, which is why the list is cleared afterwards and not
    // before.
    Arcade::Output::Shutdown();
    Arcade::Output::OverrideTransportsForTest(nullptr, nullptr);
    s_calls.clear();
    System::SetState(System::State::Shutdown);
    Log::SetLogLevel(m_saved_level);
    g_settings = m_saved_settings;
  }

  static void Start(bool enabled, ArcadeOutputProtocol protocol)
  {
    // Both settings must be in place before Initialize, which picks the transports from them.
    g_settings.arcade_output_enabled = enabled;
    g_settings.arcade_output_protocol = protocol;
    Arcade::Output::Initialize("bam2", "zn1");
  }

  static OutputEntry Entry(std::string_view name)
  {
    // Searches a fresh snapshot and returns a copy. A test that changes the output later has to
    // call Entry again to see the new counts.
    for (const OutputEntry& entry : Arcade::Output::TakeSnapshot().entries)
    {
      if (entry.name == name)
        return entry;
    }
    // Marks the test as failed but lets it go on with a default entry, since a function that
    // returns a value cannot use the fatal assertions.
    ADD_FAILURE() << "no output " << name;
    return {};
  }

  Settings m_saved_settings;
  LOGLEVEL m_saved_level = LOGLEVEL::Info;
};

TEST_F(OutputRegistryTest, FirstValueRegistersAndForwardsWithoutCountingZero)
{
  Start(true, ArcadeOutputProtocol::TCP);
  TakeCalls();
  TestSupport::LogRecorder log;

  // A first value of 0 still registers the output and is forwarded, although nothing counts as
  // changed. A first value of 3 is treated as a change from 0 and so as an activation too.
  Arcade::Output::SetValue("led0", 0, "Namco System 11 GUN I/F");
  Arcade::Output::SetValue("recoil1", 3, "");

  EXPECT_EQ(TakeCalls(), (Calls{"T led0=0", "T recoil1=3"}));
  const OutputEntry led = Entry("led0");
  EXPECT_EQ(led.value, 0);
  EXPECT_EQ(led.changes, 0u);
  EXPECT_EQ(led.activations, 0u);
  // A time of 0 marks an output that was never activated, and FormatLastActive turns it into
  // "never".
  EXPECT_EQ(led.last_activation_time, 0);
  EXPECT_EQ(Arcade::Output::FormatLastActive(led.last_activation_time, static_cast<s64>(Timer::GetCurrentValue())),
            "never");
  const OutputEntry recoil = Entry("recoil1");
  EXPECT_EQ(recoil.changes, 1u);
  EXPECT_EQ(recoil.activations, 1u);
  EXPECT_NE(recoil.last_activation_time, 0);
  EXPECT_TRUE(log.Contains("Registered arcade output 'led0' value=0 source='Namco System 11 GUN I/F' game='bam2' "
                           "system='zn1'."));
}

TEST_F(OutputRegistryTest, ChangesCountOnlyDifferentValuesAndActivationsOnlyFromZero)
{
  Start(true, ArcadeOutputProtocol::TCP);
  Arcade::Output::SetValue("led0", 0, "lamp driver");
  TakeCalls();
  TestSupport::LogRecorder log;

  // From the registered 0: the first 1 is a change and an activation, the second 1 is neither, and
  // the final 0 is a change only. That gives two changes and one activation.
  for (const s32 value : {1, 1, 0})
    Arcade::Output::SetValue("led0", value, "");

  EXPECT_EQ(TakeCalls(), (Calls{"T led0=1", "T led0=0"}));
  const OutputEntry led = Entry("led0");
  EXPECT_EQ(led.changes, 2u);
  EXPECT_EQ(led.activations, 1u);
  EXPECT_EQ(led.previous_value, 1);
  EXPECT_EQ(led.value, 0);
  EXPECT_EQ(led.source, "lamp driver") << "an empty source keeps the stored one";
  // The whole log is compared, so the repeated 1 must not leave a message. The frame is 0 because
  // no machine is running.
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{
              "Arcade output 'led0' 0 -> 1 source='lamp driver' game='bam2' system='zn1' frame=0.",
              "Arcade output 'led0' 1 -> 0 source='lamp driver' game='bam2' system='zn1' frame=0."}));

  Arcade::Output::SetValue("led0", 0, "new driver");
  EXPECT_EQ(Entry("led0").source, "new driver") << "a new source counts even without a change";
  EXPECT_TRUE(TakeCalls().empty());
  // An empty name is ignored altogether; the snapshot still holds led0 alone.
  Arcade::Output::SetValue("", 1, "ignored");
  EXPECT_EQ(Arcade::Output::TakeSnapshot().entries.size(), 1u);
}

TEST_F(OutputRegistryTest, FrameNumbersFollowTheMachineState)
{
  // Initialize has not been called here; the registry takes values without it.
  Arcade::Output::SetValue("lamp", 1, "");
  EXPECT_EQ(Entry("lamp").last_change_frame, 0u) << "no machine";

  System::SetState(System::State::Paused);
  Arcade::Output::SetValue("lamp", 2, "");
  EXPECT_EQ(Entry("lamp").last_change_frame, System::GetFrameNumber());
  EXPECT_NE(System::GetFrameNumber(), 0u);
  // The activation happened with the first value, 0 -> 1, when there was no machine and the frame
  // was recorded as 0. The later change must leave it alone.
  EXPECT_EQ(Entry("lamp").last_activation_frame, 0u) << "1 -> 2 is no activation";
}

TEST_F(OutputRegistryTest, ResetAllForwardsZeroForNonZeroOutputsInRegistrationOrder)
{
  Start(true, ArcadeOutputProtocol::TCP);
  Arcade::Output::SetValue("a", 0, "");
  Arcade::Output::SetValue("b", 5, "board");
  Arcade::Output::SetValue("c", -1, "");
  TakeCalls();
  TestSupport::LogRecorder log;

  Arcade::Output::ResetAll();

  // "a" is already 0 and is skipped. A negative value counts as non-zero, so "c" is reset like
  // "b".
  EXPECT_EQ(TakeCalls(), (Calls{"T b=0", "T c=0"}));
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"Arcade output 'b' 5 -> 0 (reset/shutdown) source='board' game='bam2' system='zn1'.",
                                      "Arcade output 'c' -1 -> 0 (reset/shutdown) source='' game='bam2' system='zn1'."}));
  const OutputEntry b = Entry("b");
  // 0 -> 5 and the reset 5 -> 0 make two changes, and only the first of them is an activation.
  EXPECT_EQ(b.changes, 2u);
  EXPECT_EQ(b.activations, 1u);
  EXPECT_EQ(b.previous_value, 5);
}

TEST_F(OutputRegistryTest, SettingsChooseTheTransportsWindowMessagesFirst)
{
  struct Case
  {
    bool enabled;
    ArcadeOutputProtocol protocol;
    Calls calls;
  };
  // With both protocols the window-message side comes first, for the start and again for each
  // value.
  const Case cases[] = {
    {false, ArcadeOutputProtocol::Both, {}},
    {true, ArcadeOutputProtocol::Win32, {"W start bam2", "W led0=1"}},
    {true, ArcadeOutputProtocol::TCP, {"T start bam2", "T led0=1"}},
    {true, ArcadeOutputProtocol::Both, {"W start bam2", "T start bam2", "W led0=1", "T led0=1"}},
  };
  for (const Case& c : cases)
  {
    // Names the failing case by one number: the protocol's value, plus 10 when the output is
    // enabled.
    SCOPED_TRACE(static_cast<int>(c.protocol) + (c.enabled ? 10 : 0));
    Start(c.enabled, c.protocol);
    Arcade::Output::SetValue("led0", 1, "");
    EXPECT_EQ(TakeCalls(), c.calls);
    EXPECT_EQ(Entry("led0").changes, 1u) << "the registry works without transports";

    Arcade::Output::Shutdown();
    // Shutdown stops both transports in the reverse of the start order, even those the settings
    // left out. It forwards no zero for led0, which is still 1 at this point.
    EXPECT_EQ(TakeCalls(), (Calls{"T stop", "W stop"}));
    EXPECT_TRUE(Arcade::Output::TakeSnapshot().entries.empty());
  }
}

TEST_F(OutputRegistryTest, LowerCaseProtocolTextSelectsWindowMessages)
{
  MemorySettingsInterface si;
  si.SetBoolValue("ArcadeOutput", "Enabled", true);
  // The text goes through Settings::Load because its parsing is under test. Lower-case "tcp" is
  // not taken as TCP, and the protocol ends up as window messages.
  si.SetStringValue("ArcadeOutput", "Protocol", "tcp");
  g_settings.Load(si);
  Arcade::Output::Initialize("bam2", "zn1");
  EXPECT_EQ(TakeCalls(), (Calls{"W start bam2"}));
}

TEST_F(OutputRegistryTest, ClearedFlagsStopForwardingAndKeepTheOutputs)
{
  Start(true, ArcadeOutputProtocol::Both);
  Arcade::Output::SetValue("led0", 1, "");
  TakeCalls();

  // Only forwarding ends here. The next value is still counted, and the game and system names stay
  // in the snapshot.
  Arcade::Output::ClearTransportFlags();
  Arcade::Output::SetValue("led0", 0, "");

  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_EQ(Entry("led0").changes, 2u);
  const Arcade::Output::Snapshot snapshot = Arcade::Output::TakeSnapshot();
  EXPECT_EQ(snapshot.game, "bam2");
  EXPECT_EQ(snapshot.system, "zn1");
}

TEST(OutputLastActiveTest, ElapsedTimeTexts)
{
  struct Case
  {
    s64 time;
    s64 now;
    const char* text;
  };
  // One second in the timer's own units, so the cases hold whatever the resolution of its clock.
  const s64 second = static_cast<s64>(Timer::ConvertSecondsToValue(1.0));
  // The third case is a quarter of a second apart and is printed in milliseconds. In the last, 3.5
  // - 1 = 2.5 seconds are printed with two decimals.
  const Case cases[] = {
    {0, second, "never"},
    {2 * second, second, "never"}, // later than now
    {second, second + second / 4, "250 ms ago"},
    {second, 3 * second + second / 2, "2.50 s ago"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Arcade::Output::FormatLastActive(c.time, c.now), c.text) << c.time << " " << c.now;
}

} // namespace
