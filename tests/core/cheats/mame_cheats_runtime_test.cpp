/*
 * Takes small cheat documents through parsing, compiling and running over a recording memory, then
 * checks entry state, stored errors, written bytes and outputs. SetCheats compiles the entries, so
 * compile errors can be read right after a fixture is built. From there a test steps a cheat with
 * SelectNextState and SelectPreviousState, runs one script by hand, or lets FrameUpdate run the
 * cheats whose state is Run. Several tests set m_state or m_param directly to start from a
 * situation that stepping alone wouldn't reach as quickly.
 */
#include "core/cheats/mame_cheats.h"

#include "support/recording_memory_access.h"

#include "common/error.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <string>
#include <vector>

namespace {

using namespace MAMECheats;
using TestSupport::RecordingMemoryAccess;

std::vector<PackageEntry> ParseCheats(std::string_view cheats)
{
  std::vector<PackageEntry> list;
  Error error;
  const std::string document = fmt::format("<mamecheat version='1'>{}</mamecheat>", cheats);
  // An EXPECT, since ASSERT macros can't be used in a function that returns a value; after a
  // failure the list is returned as it stands.
  EXPECT_TRUE(ParseXML("test.xml", document, &list, &error)) << error.GetDescription();
  return list;
}

// A runtime over a recording memory holding the cheats of one small document.
struct RuntimeFixture
{
  explicit RuntimeFixture(std::string_view cheats) { runtime.SetCheats(ParseCheats(cheats), &memory); }

  RuntimeEntry& Entry(size_t index = 0) { return *runtime.m_entries.at(index); }
  RuntimeEntry::Impl& Impl(size_t index = 0) { return Entry(index).GetImpl(); }
  // Looks before indexing, because indexing would insert the address and make a later contains()
  // true. A result of 0 can therefore mean never written, and tests that must tell the two apart
  // ask contains() themselves.
  u8 Byte(u32 address) { return memory.bytes.contains(address) ? memory.bytes[address] : 0; }

  // Declared before the runtime, so it is built first and destroyed last: the runtime keeps a
  // pointer to it.
  RecordingMemoryAccess memory;
  Runtime runtime;
};

TEST(CheatCompilation, CompilesEachCheatOverItsOwnSymbols)
{
  struct Case
  {
    const char* name;
    const char* cheat;
    bool compiled;
    const char* error;
  };
  // Offsets in the messages count characters within the one expression: '1 +' fails at 3, where
  // its text ends. With tempvariables='3' the names run from temp0 to temp2, so temp3 is unknown
  // already at offset 0.
  const Case cases[] = {
    {"three temps are known", "<cheat desc='c' tempvariables='3'><script state='on'><action>temp0 = temp1 + temp2</action></script></cheat>",
     true, ""},
    {"a fourth is not", "<cheat desc='c' tempvariables='3'><script state='on'><action>temp3 = 1</action></script></cheat>",
     false, "Expression error at offset 0: unknown symbol"},
    {"param needs a parameter", "<cheat desc='c'><script state='run'><action>param</action></script></cheat>", false,
     "Expression error at offset 0: unknown symbol"},
    {"param with one", "<cheat desc='c'><parameter min='0' max='3'/><script state='change'><action>maincpu.pb@10 = param</action></script></cheat>",
     true, ""},
    {"other memory names are refused", "<cheat desc='c'><script state='on'><action>audiocpu.pb@10 = 1</action></script></cheat>",
     false, "Expression error at offset 0: unsupported memory source or address space"},
    {"outputs with conditions and arguments",
     "<cheat desc='c'><script state='run'><output format='%d' line='1' condition='argindex == 0'><argument>frame</argument>"
     "</output><output format='x'/></script></cheat>",
     true, ""},
    {"syntax error in a condition", "<cheat desc='c'><script state='run'><action condition='1 +'>temp0 = 1</action></script></cheat>",
     false, "Expression error at offset 3: syntax error"},
    {"assigning read-only symbols parses", "<cheat desc='c'><script state='run'><action>frame = 1</action><action>argindex = 2</action></script></cheat>",
     true, ""},
    {"hostile temp count", "<cheat desc='c' tempvariables='4000000000'><script state='on'><action>temp0 = 1</action></script></cheat>",
     false, "Too many temp variables: 4000000000 (at most 256)"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    RuntimeFixture fixture(c.cheat);
    // A cheat that fails to compile still keeps its entry, with the reason stored in it.
    ASSERT_EQ(fixture.runtime.m_entries.size(), 1u);
    EXPECT_EQ(fixture.Impl().m_compiled, c.compiled);
    EXPECT_EQ(fixture.Impl().m_compile_error, c.error);
  }
}

TEST(CheatCompilation, ScriptsBeforeAFailureStayAndTheFailingOneIsDropped)
{
  RuntimeFixture fixture("<cheat desc='bad change'><parameter min='0' max='3'/>"
                         "<script state='off'><action>temp0 = 1</action></script>"
                         "<script state='on'><action>temp0 = 2</action></script>"
                         "<script state='run'><action>temp0 = 3</action></script>"
                         "<script state='change'><action>temp0 = 4</action><action>temp0 = )</action></script></cheat>"
                         "<cheat desc='good'><script state='run'><action>temp0 = 1</action></script></cheat>");
  // The fault is in the second action of the Change script, at the ')' in position 8 of 'temp0 =
  // )'. Its first action is good, yet the whole script is dropped, while the three scripts in
  // lower slots stay.
  const RuntimeEntry::Impl& bad = fixture.Impl(0);
  EXPECT_FALSE(bad.m_compiled);
  EXPECT_EQ(bad.m_compile_error, "Expression error at offset 8: syntax error");
  EXPECT_TRUE(bad.m_scripts[0] && bad.m_scripts[1] && bad.m_scripts[2]);
  EXPECT_FALSE(bad.m_scripts[3]);
  EXPECT_EQ(bad.m_scripts[2]->slot, 2);

  // An uncompiled entry never runs; the next one of the same file does.
  EXPECT_FALSE(SelectNextState(fixture.Entry(0)));
  // The script for this state may be present, but the entry's compiled flag decides first, so
  // nothing runs.
  EXPECT_FALSE(fixture.Entry(0).RunScript(ScriptState::On));
  EXPECT_TRUE(fixture.Impl(1).m_compiled);
  EXPECT_TRUE(SelectNextState(fixture.Entry(1)));
}

TEST(CheatCompilation, NothingCompilesWithoutAMemoryProvider)
{
  Runtime runtime;
  runtime.SetCheats(ParseCheats("<cheat desc='c'><script state='on'><action>temp0 = 1</action></script></cheat>"),
                    nullptr);
  // A null provider doesn't stop SetCheats: the entry is there and carries the error.
  EXPECT_FALSE(runtime.m_entries[0]->GetImpl().m_compiled);
  EXPECT_EQ(runtime.m_entries[0]->GetImpl().m_compile_error, "MAME cheat runtime has no memory provider");
}

TEST(CheatCompilation, BCDConversions)
{
  struct Case
  {
    const char* expression; // numbers are hexadecimal
    u64 expected;
  };
  // In 'frombcd(1A)' the digit A counts as ten, giving 1 * 10 + 10 = 20. In the other direction 64
  // bits hold 16 decimal digits and higher ones are lost, so 10^16 - 1 gives sixteen nines.
  const Case cases[] = {
    {"frombcd(1234)", 1234},
    {"tobcd(4D2)", 0x1234},
    {"frombcd(0)", 0},
    {"tobcd(0)", 0},
    {"frombcd(1A)", 20},
    {"tobcd(2386F26FC10000)", 0}, // 10^16: its only digit is the 17th
    {"tobcd(2386F26FC0FFFF)", 0x9999999999999999ull},
    {"frombcd(9999999999999999)", 9999999999999999ull},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.expression);
    RuntimeFixture fixture(
      fmt::format("<cheat desc='c'><script state='on'><action>temp0 = {}</action></script></cheat>", c.expression));
    ASSERT_TRUE(fixture.Entry().RunScript(ScriptState::On));
    EXPECT_EQ(fixture.Impl().m_temps[0], c.expected);
  }
}

TEST(CheatRuntime, AssigningReadOnlySymbolsFailsWhenRunAndKeepsTheFirstError)
{
  // The first action fails, the second divides by a temp that nothing has assigned, and the third
  // writes a byte to prove that the script was carried through to its end.
  RuntimeFixture fixture("<cheat desc='c'><script state='run'><action>frame = 1</action>"
                         "<action>temp0 = 1 / temp1</action><action>maincpu.pb@20 = 7</action></script></cheat>");
  ASSERT_TRUE(fixture.Impl().m_compiled);
  // Setting the state directly is enough for FrameUpdate to pick the cheat up; no On script or
  // selection is needed.
  fixture.Impl().m_state = ScriptState::Run;
  fixture.runtime.FrameUpdate();
  EXPECT_EQ(fixture.Impl().m_runtime_error, "Expression error at offset 0: not an lvalue");
  EXPECT_EQ(fixture.Byte(0x20), 7); // running went on
  // A second frame fails again, and the stored text must still be that of the first failure.
  fixture.runtime.FrameUpdate();
  EXPECT_EQ(fixture.Impl().m_runtime_error, "Expression error at offset 0: not an lvalue");
}

// Steps a parameter cheat, recording the parameter value the Change script wrote after each step;
// the On script records the value it saw at 0x11.
struct Step
{
  bool up;
  // What the selector returns: false when the step was refused, in which case state and param must
  // be those of the step before.
  bool result;
  ScriptState state;
  u64 param;
};

void CheckSteps(RuntimeFixture& fixture, const std::vector<Step>& steps)
{
  for (size_t i = 0; i < steps.size(); i++)
  {
    SCOPED_TRACE(fmt::format("step {}", i));
    // A marker to be overwritten: a step that succeeds sets it to 0, a refused one must leave the
    // 1 alone.
    fixture.Impl().m_activation = 1;
    const bool result = steps[i].up ? SelectNextState(fixture.Entry()) : SelectPreviousState(fixture.Entry());
    EXPECT_EQ(result, steps[i].result);
    EXPECT_EQ(fixture.Impl().m_state, steps[i].state);
    EXPECT_EQ(fixture.Impl().m_param, steps[i].param);
    if (result)
    {
      EXPECT_EQ(fixture.Impl().m_activation, 0);
      // Only a cheat left in Run has to show its new value at 0x10; a step that switches it off
      // isn't held to that.
      if (steps[i].state == ScriptState::Run)
      {
        EXPECT_EQ(fixture.Byte(0x10), steps[i].param);
      }
    }
    else
    {
      EXPECT_EQ(fixture.Impl().m_activation, 1);
    }
  }
}

// Each of On, Change and Off writes to an address of its own, so the memory shows which of them
// ran and, for the first two, with what value. The Run script touches only a temp, but its
// presence makes the cheat one that can be switched on and off.
constexpr const char* s_parameter_scripts = "<script state='on'><action>maincpu.pb@11 = param</action></script>"
                                            "<script state='run'><action>temp0 = 1</action></script>"
                                            "<script state='change'><action>maincpu.pb@10 = param</action></script>"
                                            "<script state='off'><action>maincpu.pb@12 = 1</action></script>";

TEST(CheatRuntime, RangeParameterStepsUpAndDownThenSwitchesOff)
{
  RuntimeFixture fixture(fmt::format("<cheat desc='r'><parameter min='0' max='10' step='4'/>{}</cheat>",
                                     s_parameter_scripts));
  const ScriptState Off = ScriptState::Off, Run = ScriptState::Run;
  // The first step up only switches on, at min. From 8 a step of 4 would give 12 and is cut to
  // max, 10; at max a further step is refused. Down from 10 gives 6 and 2, then min instead of a
  // value below it, and one more step down at min switches off, leaving the value at 0.
  CheckSteps(fixture, {{false, false, Off, 0},
                       {true, true, Run, 0},
                       {true, true, Run, 4},
                       {true, true, Run, 8},
                       {true, true, Run, 10},
                       {true, false, Run, 10},
                       {false, true, Run, 6},
                       {false, true, Run, 2},
                       {false, true, Run, 0},
                       {false, true, Off, 0},
                       {false, false, Off, 0}});
  // Off wrote this byte when the step down at min ended the cheat.
  EXPECT_EQ(fixture.Byte(0x12), 1);
}

TEST(CheatRuntime, ListParameterStepsThroughItemsInFileOrder)
{
  RuntimeFixture fixture(fmt::format("<cheat desc='l'><parameter><item value='5'>five</item>"
                                     "<item value='3'>three</item><item value='9'>nine</item></parameter>{}</cheat>",
                                     s_parameter_scripts));
  const ScriptState Off = ScriptState::Off, Run = ScriptState::Run;
  // The items go 5, 3, 9 by position, not by size. A step down at the first item switches off and
  // keeps its value, 5.
  CheckSteps(fixture, {{true, true, Run, 5},
                       {true, true, Run, 3},
                       {true, true, Run, 9},
                       {true, false, Run, 9},
                       {false, true, Run, 3},
                       {false, true, Run, 5},
                       {false, true, Off, 5}});
}

TEST(CheatRuntime, ValuesOffTheParameterStepToItsEnds)
{
  // A value that is no item can't step up, and steps down to the last item.
  RuntimeFixture list(fmt::format("<cheat desc='l'><parameter><item value='5'>five</item><item value='9'>nine</item>"
                                  "</parameter>{}</cheat>",
                                  s_parameter_scripts));
  ASSERT_TRUE(SelectNextState(list.Entry()));
  // Between the two items in size, but size doesn't count here: the step down lands on 9 although
  // that is larger.
  list.Impl().m_param = 7;
  const ScriptState Run = ScriptState::Run;
  CheckSteps(list, {{true, false, Run, 7}, {false, true, Run, 9}});

  // Without a step, up goes straight to max.
  RuntimeFixture range(fmt::format("<cheat desc='r'><parameter min='2' max='8' step='0'/>{}</cheat>",
                                   s_parameter_scripts));
  CheckSteps(range, {{true, true, Run, 2}, {true, true, Run, 8}, {true, false, Run, 8}});

  // Near the top of the range of values a step down still ends at min: min + step does not wrap.
  RuntimeFixture top(fmt::format("<cheat desc='t'><parameter min='0xFFFFFFFFFFFFFFF0' max='0xFFFFFFFFFFFFFFFF' "
                                 "step='0x20'/>{}</cheat>",
                                 s_parameter_scripts));
  ASSERT_TRUE(SelectNextState(top.Entry()));
  // min + 0x20 would wrap round to 0x10; the step must end at max instead.
  ASSERT_TRUE(SelectNextState(top.Entry()));
  EXPECT_EQ(top.Impl().m_param, ~u64{0});
  // max is less than one step above min, so the result is min. Comparing with a wrapped min +
  // step, 0x10, would miss that and step below min.
  ASSERT_TRUE(SelectPreviousState(top.Entry()));
  EXPECT_EQ(top.Impl().m_param, 0xFFFFFFFFFFFFFFF0ull);
}

TEST(CheatRuntime, SwitchingOnRunsOnWithThePreviousValueThenChange)
{
  RuntimeFixture fixture(fmt::format("<cheat desc='r'><parameter min='2' max='10' step='4'/>{}</cheat>",
                                     s_parameter_scripts));
  // Stepping down from an off cheat whose value is not the first switches it on.
  fixture.Impl().m_param = 10;
  // 10 - 4 = 6 is worked out first, then On and Change both see 6.
  EXPECT_TRUE(SelectPreviousState(fixture.Entry()));
  EXPECT_EQ(fixture.Impl().m_state, ScriptState::Run);
  EXPECT_EQ(fixture.Byte(0x11), 6); // On saw the new value: it ran after the step
  EXPECT_EQ(fixture.Byte(0x10), 6);

  // Switches off without running the Off script and leaves the value at 6, ready for the step up
  // below.
  fixture.Impl().m_state = ScriptState::Off;
  EXPECT_TRUE(SelectNextState(fixture.Entry()));
  EXPECT_EQ(fixture.Byte(0x11), 6); // the value before switching on
  // Going up, On runs first with the old 6; then the value is set to min, 2, and Change runs with
  // that. This is the reverse of the order for stepping down.
  EXPECT_EQ(fixture.Impl().m_param, 2);
  EXPECT_EQ(fixture.Byte(0x10), 2);
}

TEST(CheatRuntime, PlainCheatsSwitchOnlyWhenSwitchable)
{
  struct Case
  {
    const char* scripts;
    bool switchable;
  };
  // A plain cheat is switchable with a Run script, or with On and Off together. Either of those
  // two alone is not enough.
  const Case cases[] = {
    {"<script state='run'><action>maincpu.pb@1 = 1</action></script>", true},
    {"<script state='on'><action>maincpu.pb@1 = 1</action></script><script state='off'><action>maincpu.pb@2 = 1</action></script>",
     true},
    {"<script state='on'><action>maincpu.pb@1 = 1</action></script>", false}, // one-shot
    {"<script state='off'><action>maincpu.pb@2 = 1</action></script>", false},
    {"", false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.scripts);
    RuntimeFixture fixture(fmt::format("<cheat desc='p'>{}</cheat>", c.scripts));
    EXPECT_EQ(SelectNextState(fixture.Entry()), c.switchable);
    // Counted after the first selection, so any script run by the refused second one would raise
    // it.
    const size_t writes = fixture.memory.writes.size();
    EXPECT_FALSE(SelectNextState(fixture.Entry())); // already on, or never switchable
    EXPECT_EQ(fixture.memory.writes.size(), writes);
    // A cheat that was never switched on is refused here as well, so the expected result is the
    // same as for switching on.
    EXPECT_EQ(SelectPreviousState(fixture.Entry()), c.switchable);
    EXPECT_EQ(fixture.Impl().m_state, ScriptState::Off);
    EXPECT_FALSE(SelectPreviousState(fixture.Entry()));
  }
}

TEST(CheatRuntime, OneShotParameterCheatRunsNoChangeScriptWhenStepped)
{
  // With a parameter and a Change script but no On, Run or Off, stepping only picks a value: min
  // first, then 1 + 1 = 2, as an omitted step counts as one. No byte is written until the script
  // is run by other means.
  RuntimeFixture fixture("<cheat desc='o'><parameter min='1' max='3'/>"
                         "<script state='change'><action>maincpu.pb@10 = param</action></script></cheat>");
  EXPECT_TRUE(fixture.Entry().IsOneShotParameterCheat());
  EXPECT_TRUE(SelectNextState(fixture.Entry()));
  EXPECT_TRUE(SelectNextState(fixture.Entry()));
  EXPECT_EQ(fixture.Impl().m_param, 2);
  EXPECT_TRUE(fixture.memory.writes.empty());
}

TEST(CheatRuntime, FrameUpdateRunsRunningCheatsAndCollectsOutputs)
{
  RuntimeFixture fixture(
    "<cheat desc='o'><script state='run'>"
    "<action condition='frame == 1'>maincpu.pb@30 = 1</action>"
    "<output format='%d %d %d %d' line='2' align='right'><argument count='3'>argindex + 10</argument>"
    "<argument>frame</argument></output>"
    "<output format='hidden' condition='0'/>"
    "</script></cheat>"
    "<cheat desc='empty'><script state='run'/></cheat>");
  Runtime& runtime = fixture.runtime;
  ASSERT_TRUE(fixture.Impl(0).m_compiled);
  fixture.Impl(0).m_state = ScriptState::Run;
  fixture.Impl(1).m_state = ScriptState::Run;
  // The state alone is not enough: a script without entries reports that nothing ran.
  EXPECT_FALSE(fixture.Entry(1).RunScript(ScriptState::Run)); // engaged but without entries

  runtime.FrameUpdate();
  // Scripts see the frame number from before it is counted up, so the first update runs as frame 0
  // and leaves 1 here.
  EXPECT_EQ(runtime.m_frame, 1u);
  EXPECT_FALSE(fixture.memory.bytes.contains(0x30)); // the condition was false in frame 0
  // The output whose condition is 0 leaves no record at all.
  ASSERT_EQ(runtime.m_outputs.size(), 1u);
  const OutputRecord& record = runtime.m_outputs[0];
  EXPECT_EQ(record.format, "%d %d %d %d");
  EXPECT_EQ(record.line, 2);
  EXPECT_EQ(record.alignment, OutputAlignment::Right);
  ASSERT_EQ(record.value_count, 4u);
  // The constant in 'argindex + 10' is hexadecimal, so three repeats give 0x10, 0x11 and 0x12; the
  // frame number, 0, follows as the fourth value.
  EXPECT_EQ((std::vector<u64>(record.values.begin(), record.values.begin() + 4)), (std::vector<u64>{0x10, 0x11, 0x12, 0}));

  runtime.FrameUpdate();
  EXPECT_EQ(fixture.Byte(0x30), 1);
  // Still one record: the outputs of the last frame were replaced, not added to.
  ASSERT_EQ(runtime.m_outputs.size(), 1u);
  EXPECT_EQ(runtime.m_outputs[0].values[3], 1u);

  // Disabled, nothing runs, but outputs are emptied and frames counted.
  runtime.m_enabled = false;
  runtime.FrameUpdate();
  EXPECT_TRUE(runtime.m_outputs.empty());
  EXPECT_EQ(runtime.m_frame, 3u);
  EXPECT_FALSE(fixture.Entry(0).RunScript(ScriptState::Run));
  // Switching still changes state, but runs no script.
  EXPECT_TRUE(SelectPreviousState(fixture.Entry(0)));
  EXPECT_EQ(fixture.Impl(0).m_state, ScriptState::Off);

  runtime.Clear();
  EXPECT_TRUE(runtime.m_entries.empty());
  EXPECT_EQ(runtime.m_frame, 0u);
  // Clear also undoes the disabling above, so a cleared runtime is enabled again, but it has no
  // memory until cheats are set anew.
  EXPECT_TRUE(runtime.m_enabled);
  EXPECT_EQ(runtime.m_memory, nullptr);
}

TEST(CheatRuntime, OutputValuesStopAt32)
{
  PackageEntry cheat;
  cheat.desc = "many";
  ScriptEntry output;
  output.type = ScriptEntryType::Output;
  output.format = "x";
  // Asks for 30 + 5 + 4 = 39 values. The first 30 fit, two of the next five fill places 30 and 31,
  // and the rest are dropped without an error.
  output.arguments = {{"argindex", 30}, {"argindex + 100", 5}, {"7", 4}};
  cheat.scripts[static_cast<size_t>(ScriptState::On)] = Script{ScriptState::On, {output}};
  RecordingMemoryAccess memory;
  Runtime runtime;
  runtime.SetCheats({cheat}, &memory);
  // Outputs are collected from a script run by hand too, not only from FrameUpdate, and cutting
  // the values short doesn't make the run fail.
  ASSERT_TRUE(runtime.m_entries[0]->RunScript(ScriptState::On));
  ASSERT_EQ(runtime.m_outputs.size(), 1u);
  const OutputRecord& record = runtime.m_outputs[0];
  EXPECT_EQ(record.value_count, 32u);
  EXPECT_EQ(record.values[29], 29u);
  // argindex starts again at 0 for each argument: place 30 holds 0 + 0x100.
  EXPECT_EQ(record.values[30], 0x100u);
  EXPECT_EQ(record.values[31], 0x101u);
}

} // namespace
