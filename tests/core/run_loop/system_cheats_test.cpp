// The system core's cheat entry points on a faked machine whose RAM is a buffer of the test: loading
// a set's (or its parent's) cheat file when the game starts, switching, activation, the listing and
// the output lines.
#include "faked_system_fixture.h"

#include "core/arcade_database.h"
#include "core/bus.h"
#include "core/cheats/mame_cheats.h"
#include "core/system_private.h"

#include "support/cheat_test_game.h"
#include "support/log_recorder.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace TestSupport;

// Runs the cheat code against m_ram and a temporary cheats folder. The RAM pointers, folder,
// lookups and log level are globals that outlive the fixture, so whatever SetUp changes there has
// to be undone in TearDown.
class SystemCheatsTest : public FakedSystemTest
{
protected:
  void SetUp() override
  {
    FakedSystemTest::SetUp();
    // Makes the test's own thread the emulation thread; the last test checks what that means.
    ASSERT_TRUE(System::CPUThreadInitialize(nullptr));
    TestSupport::CheatTestGame::InstallLookups();
    EmuFolders::Cheats = m_cheats_folder.Path();
    Bus::g_unprotected_ram_base = m_ram.data();
    // Size minus one works as an address mask only while the size is a power of two: 0x20000 gives
    // 0x1FFFF.
    Bus::g_ram_address_mask = static_cast<u32>(m_ram.size() - 1);
    Bus::g_ram_mirror_end = static_cast<u32>(m_ram.size());
    m_level = Log::GetLogLevel();
    // The outcome of a cheat lookup is logged at Info, and the lookup test reads those messages.
    Log::SetLogLevel(LOGLEVEL::Info);
    BootShell();
    // Drops the messages of the boot, so that a test finds only its own.
    NeighbourFakes::TakeOSDMessages();
  }

  void TearDown() override
  {
    // The machine goes first, while the RAM pointers are still valid. They are cleared afterwards
    // because m_ram is destroyed together with the fixture.
    FakedSystemTest::TearDown();
    System::CPUThreadShutdown();
    Log::SetLogLevel(m_level);
    Bus::g_unprotected_ram_base = nullptr;
    Bus::g_ram_address_mask = 0;
    Bus::g_ram_mirror_end = 0;
    EmuFolders::Cheats.clear();
    ArcadeDatabase::InstallBootLookups({});
  }

  void WriteCheats(const char* file, const char* text)
  {
    ASSERT_TRUE(FileSystem::WriteStringToFile(m_cheats_folder.File(file).c_str(), text, nullptr));
  }

  // Starts a game as a media change would; without an entry the path names no arcade game.
  void StartGame(const char* path = "/roms/cheattest.zip", bool with_entry = true)
  {
    System::UpdateRunningGame(path, nullptr, false, with_entry ? &m_game : nullptr);
  }

  // Needs a loaded runtime, as the pointer is not checked; tests assert it or start a game with a
  // cheat file first.
  MAMECheats::RuntimeEntry& Entry(u32 index) { return *System::GetMAMECheatRuntime()->m_entries.at(index); }
  std::string ValueText(u32 index) { return System::GetMAMECheatList().at(index).value_text; }
  void Frame() { System::Internal::UpdateMAMECheats(); }

  TestSupport::TempDir m_cheats_folder;
  // Starts as zeros, which the checks for untouched bytes rely on. Keep the size a power of two
  // for the mask in SetUp.
  std::vector<u8> m_ram = std::vector<u8>(0x20000, 0);
  ArcadeDatabase::GameEntry m_game = TestSupport::CheatTestGame::MakeEntry();
  LOGLEVEL m_level = LOGLEVEL::Info;
};

TEST_F(SystemCheatsTest, LooksUpTheSetThenItsParentAndLogsTheOutcome)
{
  struct Case
  {
    const char* name;
    const char* file;
    const char* text;
    bool loaded;
    std::vector<std::string> messages; // "{folder}" stands for the cheats folder
  };
  // A cheat with a bad expression is disabled but still counted, hence 7 loaded entries beside the
  // 1 disabled. Damage to the file's structure, such as a missing description, rejects the whole
  // file instead.
  const Case cases[] = {
    {"the parent's file",
     "cheatbase.xml",
     CHEAT_GAME_CHEATS,
     true,
     {"MAME cheat 'Broken' disabled: Expression error at offset 15: syntax error",
      "1 MAME cheat entries were disabled because they use unsupported expressions or memory spaces.",
      "Loaded 7 MAME cheat entries for 'cheattest' from '{folder}/cheatbase.xml' using parent fallback."}},
    {"the set's own file",
     "cheattest.xml",
     "<mamecheat version='1'><cheat desc='one'/></mamecheat>",
     true,
     {"Loaded 1 MAME cheat entries for 'cheattest' from '{folder}/cheattest.xml'."}},
    {"no file", "other.xml", CHEAT_GAME_CHEATS, false, {"No MAME cheat package entry found for 'cheattest'."}},
    {"a damaged file",
     "cheattest.xml",
     "<mamecheat version='1'>\n<cheat/></mamecheat>",
     false,
     {"Failed to load MAME cheats for 'cheattest': {folder}/cheattest.xml(2): empty or missing desc attribute on cheat"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    WriteCheats(c.file, c.text);
    // Created before the game starts and anew for each row, so it holds this row's messages only.
    TestSupport::LogRecorder log;
    StartGame();
    EXPECT_EQ(System::GetMAMECheatRuntime() != nullptr, c.loaded);
    for (std::string message : c.messages)
    {
      const size_t at = message.find("{folder}");
      // 8 is the length of "{folder}". Messages without the placeholder are compared as they
      // stand.
      if (at != std::string::npos)
        message.replace(at, 8, m_cheats_folder.Path());
      EXPECT_TRUE(log.Contains(message)) << message;
    }
    // The next row has to find its own file and no other: a leftover cheattest.xml would spoil the
    // "no file" row.
    ASSERT_TRUE(FileSystem::DeleteFile(m_cheats_folder.File(c.file).c_str(), nullptr));
    // All rows start the same path, so the game is cleared to let the next row begin with none
    // running.
    System::ClearRunningGame();
  }

  // Without a cheats folder (the headless harness has none) nothing loads, and that is no error.
  EmuFolders::Cheats.clear();
  TestSupport::LogRecorder log;
  StartGame();
  EXPECT_EQ(System::GetMAMECheatRuntime(), nullptr);
  EXPECT_TRUE(log.Contains("No cheats folder: no MAME cheats are loaded for 'cheattest'."));
  for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
    EXPECT_EQ(entry.level, LOGLEVEL::Info) << entry.message;
}

TEST_F(SystemCheatsTest, CheatsChangeGuestMemoryThroughEveryPath)
{
  WriteCheats("cheatbase.xml", CHEAT_GAME_CHEATS);
  StartGame();
  // Entry dereferences the runtime without a check, so a failed load has to end the test here.
  ASSERT_NE(System::GetMAMECheatRuntime(), nullptr);

  // A running cheat holds its value every frame.
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(INFINITE_LIVES)));
  // Plays the part of a game counting lives down; one frame brings each value back to 9.
  for (u8 lives : {2, 1, 0})
  {
    m_ram[CHEAT_GAME_LIVES] = lives;
    Frame();
    EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 9);
  }

  // Switching all cheats runs the Off and On scripts of the running ones.
  System::ToggleMAMECheats();
  // The Off script writes 3 during the switch itself, with no frame run in between.
  EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 3);
  // With cheats off, a frame has to leave the game's own value alone.
  m_ram[CHEAT_GAME_LIVES] = 1;
  Frame();
  EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 1);
  // The cheat was never deselected, so switching all cheats on again is enough for the next frame
  // to write 9.
  System::ToggleMAMECheats();
  Frame();
  EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 9);
  EXPECT_EQ(NeighbourFakes::TakeOSDMessages(), (std::vector<std::string>{"Cheats disabled.", "Cheats enabled."}));

  // Stepping a parameter writes each value.
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(LEVEL_CHEAT)));
  // The step itself writes the value; no frame is needed.
  EXPECT_EQ(m_ram[CHEAT_GAME_LEVEL], 1);
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(LEVEL_CHEAT)));
  EXPECT_EQ(m_ram[CHEAT_GAME_LEVEL], 0x0B);

  // One-shot cheats write once per activation; others can't be activated.
  EXPECT_TRUE(System::ActivateMAMECheat(BOMB));
  Frame();
  EXPECT_EQ(m_ram[CHEAT_GAME_BOMBS], 1);
  EXPECT_TRUE(System::ActivateMAMECheat(CREDITS_CHEAT));
  EXPECT_EQ(m_ram[CHEAT_GAME_CREDITS], 0x10);
  // Three separate refusals: a cheat that is switched on and off, one whose expression is
  // unsupported, and an index past the end of the list.
  EXPECT_FALSE(System::ActivateMAMECheat(INFINITE_LIVES));
  EXPECT_FALSE(System::ActivateMAMECheat(BROKEN));
  EXPECT_FALSE(System::ActivateMAMECheat(99));

  // Output lines come from guest memory; the hostile formats give none.
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(SCORE)));
  Frame();
  const std::vector<System::MAMECheatOutputLine> lines = System::GetMAMECheatOutputLines();
  ASSERT_EQ(lines.size(), 1u);
  // The 9 is what the lives cheat, still running, holds in RAM. A single line in the list also
  // shows that the other formats were left out.
  EXPECT_EQ(lines[0].text, "Lives 9");
  EXPECT_EQ(lines[0].line, 1);
  EXPECT_EQ(lines[0].alignment, 1);

  // A game change switches the running cheats off before the runtime goes.
  StartGame("/roms/other.zip", false);
  EXPECT_EQ(System::GetMAMECheatRuntime(), nullptr);
  // 3 is the value of the Off script, so finding it here proves that the script ran although the
  // runtime is gone.
  EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 3);
}

TEST_F(SystemCheatsTest, ListShowsEachCheatsStateInItsOwnForm)
{
  WriteCheats("cheatbase.xml", CHEAT_GAME_CHEATS);
  StartGame();
  // Two steps take the parameter from off to 1 and then to 0x0B, which the list shows as "0xB".
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(LEVEL_CHEAT)));
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(LEVEL_CHEAT)));
  ASSERT_TRUE(System::ActivateMAMECheat(BOMB));

  const std::vector<System::MAMECheatListEntry> list = System::GetMAMECheatList();
  ASSERT_EQ(list.size(), CHEAT_GAME_CHEAT_COUNT);
  struct Row
  {
    const char* description;
    System::MAMECheatKind kind;
    const char* value_text;
  };
  // Rows stand in file order, as the loop uses one index for both lists. Broken keeps its place
  // with the text "Unsupported", so the indexes of the cheats after it do not shift.
  const Row rows[] = {
    {"Infinite lives", System::MAMECheatKind::OnOff, "Off"},
    {"Level", System::MAMECheatKind::Value, "0xB"},
    {"Bomb", System::MAMECheatKind::OneShot, "Activated"},
    {"Credits", System::MAMECheatKind::OneShotValue, "Ten"},
    {"Score", System::MAMECheatKind::OnOff, "Off"},
    {"Broken", System::MAMECheatKind::OnOff, "Unsupported"},
    {"Routine returns 7", System::MAMECheatKind::OnOff, "Off"},
  };
  for (u32 i = 0; i < list.size(); i++)
  {
    SCOPED_TRACE(rows[i].description);
    EXPECT_EQ(list[i].index, i);
    EXPECT_EQ(list[i].description, rows[i].description);
    EXPECT_EQ(list[i].kind, rows[i].kind);
    EXPECT_EQ(list[i].value_text, rows[i].value_text);
    EXPECT_EQ(list[i].supported, i != BROKEN);
    // Bomb was activated above yet is not active: a one-shot leaves no running state behind.
    EXPECT_EQ(list[i].active, i == LEVEL_CHEAT);
  }
  EXPECT_EQ(list[LEVEL_CHEAT].comment, "Pick a level");
  EXPECT_EQ(list[BROKEN].error_text, "Expression error at offset 15: syntax error");

  EXPECT_EQ(ValueText(INFINITE_LIVES), "Off");
  MAMECheats::SelectNextState(Entry(INFINITE_LIVES));
  EXPECT_EQ(ValueText(INFINITE_LIVES), "On");
  System::ActivateMAMECheat(CREDITS_CHEAT);
  // The mark is added to the selected item. "Ten" was on show before anything was selected, since
  // a one-shot with a parameter starts at its first item, not at "Off".
  EXPECT_EQ(ValueText(CREDITS_CHEAT), "Ten (Activated)");
  MAMECheats::SelectNextState(Entry(CREDITS_CHEAT));
  // Moving to another item removes the mark, because the new value has not been applied yet.
  EXPECT_EQ(ValueText(CREDITS_CHEAT), "Twenty");
}

// Every kind of cheat with what the windows show and allow, before and after an activation attempt.
TEST_F(SystemCheatsTest, EachKindHasItsValueTextAndControls)
{
  // Stored under the set's own name. The cheats differ in which script states and parameters they
  // have, and that decides the kind each one is listed as.
  WriteCheats("cheattest.xml", R"(<mamecheat version="1">
    <cheat desc="Caption"/>
    <cheat desc="Reset only"><script state="off"><action>maincpu.pb@800100f0 = 3</action></script></cheat>
    <cheat desc="Switch">
      <script state="on"><action>maincpu.pb@800100f0 = 9</action></script>
      <script state="off"><action>maincpu.pb@800100f0 = 3</action></script>
    </cheat>
    <cheat desc="Misfire"><script state="on"><action condition="0">maincpu.pb@800100f2 = 1</action></script></cheat>
    <cheat desc="Pick">
      <parameter><item value="1">One</item><item value="2">Two</item></parameter>
      <script state="run"><action>maincpu.pb@800100f1 = param</action></script>
    </cheat>
    <cheat desc="Apply">
      <parameter min="$0A" max="$0C" step="1"/>
      <script state="change"><action>maincpu.pb@800100f3 = param</action></script>
    </cheat>
    <cheat desc="Unsupported apply">
      <parameter min="1" max="2" step="1"/>
      <script state="change"><action>maincpu.pb@0 = )</action></script>
    </cheat>
  </mamecheat>)");
  StartGame();
  // Indexes into the list, so the order must be that of the cheats in the XML above.
  // UNSUPPORTED_APPLY is 6, and one more is the first index past the end.
  enum : u32
  {
    CAPTION,
    RESET_ONLY,
    SWITCH,
    MISFIRE,
    PICK,
    APPLY,
    UNSUPPORTED_APPLY,
  };
  struct Row
  {
    System::MAMECheatKind kind;
    const char* value_text;
    bool can_activate, can_select_previous, can_select_next;
  };
  // Taking the array by reference to seven rows makes the compiler reject a table that is too
  // long. A failed ASSERT leaves only this lambda, and the test goes on after it.
  const auto check = [](const Row (&rows)[7]) {
    const std::vector<System::MAMECheatListEntry> list = System::GetMAMECheatList();
    ASSERT_EQ(list.size(), std::size(rows));
    for (u32 i = 0; i < list.size(); i++)
    {
      SCOPED_TRACE(list[i].description);
      EXPECT_EQ(list[i].kind, rows[i].kind);
      EXPECT_EQ(list[i].value_text, rows[i].value_text);
      EXPECT_EQ(list[i].can_activate, rows[i].can_activate);
      EXPECT_EQ(list[i].can_select_previous, rows[i].can_select_previous);
      EXPECT_EQ(list[i].can_select_next, rows[i].can_select_next);
    }
  };
  using enum System::MAMECheatKind;
  // The state before any use. A caption and a cheat with only an Off script offer no control;
  // switches and choices read "Off" and can only go forward; a one-shot with a parameter can be
  // applied at once, with its min.
  check({{Text, "", false, false, false},
         {Value, "", false, false, false},
         {OnOff, "Off", false, false, true},
         {OneShot, "Activate", true, false, false},
         {Choice, "Off", false, false, true},
         {OneShotValue, "$A", true, false, true},
         {OneShotValue, "Unsupported", false, false, false}});

  // Only one-shots activate; a failed one reads "Activated" as well.
  EXPECT_FALSE(System::ActivateMAMECheat(SWITCH));
  EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 0);
  // The action's condition is 0, so nothing is written and the activation reports failure.
  EXPECT_FALSE(System::ActivateMAMECheat(MISFIRE));
  EXPECT_EQ(m_ram[CHEAT_GAME_BOMBS], 0);
  EXPECT_FALSE(System::ActivateMAMECheat(UNSUPPORTED_APPLY));
  EXPECT_FALSE(System::ActivateMAMECheat(UNSUPPORTED_APPLY + 1));
  EXPECT_TRUE(System::ActivateMAMECheat(APPLY));
  // No value was selected, so param is the min, $0A. Under the fixture's mask 0x1FFFF the address
  // 0x800100f3 becomes offset 0x100f3 in m_ram.
  EXPECT_EQ(m_ram[CHEAT_GAME_CREDITS], 0x0A);
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(SWITCH)));
  // The first step selects "One" and the second "Two", the last item, from which only the way back
  // is left.
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(PICK)));
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(PICK)));
  // Activating the parameter one-shot has also made the previous step available to it, although it
  // still shows its min.
  check({{Text, "", false, false, false},
         {Value, "", false, false, false},
         {OnOff, "On", false, true, false},
         {OneShot, "Activated", true, false, false},
         {Choice, "Two", false, true, false},
         {OneShotValue, "$A (Activated)", true, true, true},
         {OneShotValue, "Unsupported", false, false, false}});
  EXPECT_TRUE(System::GetMAMECheatList()[SWITCH].active);
}

TEST_F(SystemCheatsTest, ParameterValuesTakeTheFormOfTheirMin)
{
  std::string cheats = "<mamecheat version='1'>";
  // Ten in four spellings. Max and step are hexadecimal in all four cheats, so the display form
  // can only come from the min.
  for (const char* min : {"0x0A", "$0A", "10", "#10"})
  {
    cheats += fmt::format("<cheat desc='{}'><parameter min='{}' max='0x20' step='0x10'/>"
                          "<script state='run'><action>temp0 = param</action></script></cheat>",
                          min, min);
  }
  WriteCheats("cheattest.xml", (cheats + "</mamecheat>").c_str());
  StartGame();
  // The first step shows the min, 10, and the second 10 + 16 = 26, or 0x1A, which is still below
  // the max of 0x20. Prefixes of hexadecimal values are kept but leading zeros are not, and "#10"
  // is shown as plain decimal.
  const char* expected[][2] = {{"0xA", "0x1A"}, {"$A", "$1A"}, {"10", "26"}, {"10", "26"}};
  for (u32 i = 0; i < 4; i++)
  {
    SCOPED_TRACE(i);
    ASSERT_TRUE(MAMECheats::SelectNextState(Entry(i)));
    EXPECT_EQ(ValueText(i), expected[i][0]);
    ASSERT_TRUE(MAMECheats::SelectNextState(Entry(i)));
    EXPECT_EQ(ValueText(i), expected[i][1]);
  }
}

// A format that does not fit its values leaves its line out; the other lines are unaffected.
TEST_F(SystemCheatsTest, OutputLinesFormatEachFieldWithItsWidth)
{
  struct Case
  {
    const char* format;
    std::vector<u64> values;
    std::string text; // "-": no line
  };
  // The length modifier sets how many low bits count: 32 for none or l, whatever the size of long
  // on the host, 16 for h, 8 for hh and 64 for ll. So 0x12345 as %hx gives 2345, and 0x1FF as %hhd
  // keeps 0xFF, which is -1. Characters use the low byte: 0x141 prints A. Refused are %%, %s, %n,
  // unfinished fields, a count of values that differs from the count of fields, and sizes such as
  // 1025, while a precision of 1024 still works.
  const Case cases[] = {
    {"Lives %d", {3}, "Lives 3"},
    {"%d %i", {0xFFFFFFFFu, 0x80000000u}, "-1 -2147483648"},
    {"%u", {0xFFFFFFFFFFFFFFFFull}, "4294967295"},
    {"%llu %lld", {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull}, "18446744073709551615 -1"},
    {"%llx %x", {0x123456789ull, 0x123456789ull}, "123456789 23456789"},
    {"%lx %ld", {0x123456789ull, 0xFFFFFFFFull}, "23456789 -1"},
    {"%hx %hd", {0x12345, 0xFFFF}, "2345 -1"},
    {"%hhx %hhd %hhu", {0x1FF, 0x1FF, 0x1FF}, "ff -1 255"},
    {"%04X|%-4o|%+d|% d|%#x", {0xAB, 8, 5, 5, 255}, "00AB|10  |+5| 5|0xff"},
    {"%c%lc%hc|%5lc", {0x141, 'B', 0x143, 'D'}, "ABC|    D"},
    {"No fields", {}, "No fields"},
    {"%300d", {7}, std::string(299, ' ') + "7"},
    {"%.1024llx", {1}, std::string(1023, '0') + "1"},
    {"100%% %d", {1}, "-"},
    {"%d %d", {1}, "-"},
    {"%d", {1, 2}, "-"},
    {"%s", {1}, "-"},
    {"%n", {1}, "-"},
    {"%d%", {1}, "-"},
    {"%d%-05", {1, 2}, "-"},
    {"%1025d", {1}, "-"},
    {"%.999999999x", {1}, "-"},
  };
  // The file reader refuses formats that do not match their arguments, so the records go straight
  // into the runtime, each with its own line number.
  WriteCheats("cheatbase.xml", CHEAT_GAME_CHEATS);
  StartGame();
  MAMECheats::Runtime* runtime = System::GetMAMECheatRuntime();
  ASSERT_NE(runtime, nullptr);
  // Removes the outputs of the loaded file, which is needed only to get a runtime at all.
  runtime->m_outputs.clear();
  for (size_t i = 0; i < std::size(cases); i++)
  {
    MAMECheats::OutputRecord& record = runtime->m_outputs.emplace_back();
    record.format = cases[i].format;
    // Refused formats leave gaps in the result, so the line number, counted from 1, is what ties a
    // line to its row.
    record.line = static_cast<s32>(i + 1);
    record.value_count = static_cast<u32>(cases[i].values.size());
    // std::copy does not enlarge its target, so a row must not have more values than a record has
    // room for.
    std::copy(cases[i].values.begin(), cases[i].values.end(), record.values.begin());
  }
  // Alignment codes other than centre and right read as left.
  runtime->m_outputs[0].alignment = MAMECheats::OutputAlignment::Right;
  // 7 is none of the known codes. It has to come out as 0, like left, while Right on the first
  // record comes out as 2.
  runtime->m_outputs[1].alignment = static_cast<MAMECheats::OutputAlignment>(7);

  // Starts with the mark for "no line", so a row whose format was refused keeps it and matches.
  std::vector<std::string> texts(std::size(cases), "-");
  for (const System::MAMECheatOutputLine& line : System::GetMAMECheatOutputLines())
  {
    // Checked before the number is used as an index into texts.
    ASSERT_GE(line.line, 1);
    ASSERT_LE(line.line, static_cast<s32>(std::size(cases)));
    texts[static_cast<size_t>(line.line - 1)] = line.text;
    EXPECT_EQ(line.alignment, (line.line == 1) ? 2 : 0);
  }
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(texts[i], cases[i].text) << cases[i].format;
}

TEST_F(SystemCheatsTest, AppendFormattedValueTakesOnlyOneNumberField)
{
  struct Case
  {
    const char* field;
    u32 value;
    const char* text; // null: refused
  };
  // Stricter than the output lines: a single 32-bit value is given, so %ld is refused here though
  // it works there. Two fields, a missing percent sign and an excessive width are refused as well.
  // In "%08hx" the value 0xABCD is padded to eight digits.
  const Case cases[] = {
    {"%d", 0xFFFFFFFFu, "-1"},   {"%08hx", 0xABCD, "0000abcd"}, {"%-3c", 'A', "A  "},
    {"%ld", 1, nullptr},         {"%s", 1, nullptr},            {"%n", 1, nullptr},
    {"%5d%d", 1, nullptr},       {"d", 1, nullptr},             {"%2000d", 1, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.field);
    // The leading "x" shows that text is appended, not assigned, and that a refused field leaves
    // the string as it was.
    std::string out = "x";
    EXPECT_EQ(AppendFormattedValue(&out, c.field, c.value), c.text != nullptr);
    EXPECT_EQ(out, std::string("x") + (c.text ? c.text : ""));
  }
}

TEST_F(SystemCheatsTest, HardcoreModeKeepsCheatsAway)
{
  WriteCheats("cheatbase.xml", CHEAT_GAME_CHEATS);
  NeighbourFakes::GetSwitches().hardcore_mode = true;
  StartGame();
  EXPECT_EQ(System::GetMAMECheatRuntime(), nullptr);
  System::ToggleMAMECheats();
  const std::vector<std::string> refused = {"Cheats are not available in hardcore mode."};
  EXPECT_EQ(NeighbourFakes::TakeOSDMessages(), refused);

  // Hardcore mode coming on with a runtime loaded: frames and activations run nothing.
  NeighbourFakes::GetSwitches().hardcore_mode = false;
  // The other extension gives a path different from that of the game already running, while the
  // entry, and so the set, stays the same.
  StartGame("/roms/cheattest.7z");
  ASSERT_NE(System::GetMAMECheatRuntime(), nullptr);
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(SCORE)));
  Frame();
  // There have to be lines before the mode comes on, or finding none afterwards would prove
  // nothing.
  ASSERT_FALSE(System::GetMAMECheatOutputLines().empty());
  // Selecting the lives cheat writes nothing by itself, so the byte is still 0 when the mode comes
  // on, and any later write of 9 would show.
  m_ram[CHEAT_GAME_LIVES] = 0;
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(INFINITE_LIVES)));
  NeighbourFakes::GetSwitches().hardcore_mode = true;
  Frame();
  EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 0);
  // The runtime is still loaded, but the list and the lines come back empty while the mode is on.
  EXPECT_TRUE(System::GetMAMECheatList().empty());
  EXPECT_TRUE(System::GetMAMECheatOutputLines().empty());
  EXPECT_FALSE(System::ActivateMAMECheat(BOMB));
  System::ToggleMAMECheats();
  EXPECT_EQ(NeighbourFakes::TakeOSDMessages(), refused);
  // The refused switch must not have changed the flag behind its message.
  EXPECT_TRUE(System::GetMAMECheatRuntime()->m_enabled);

  // A reset at which hardcore mode changes unloads the runtime, switching running cheats off.
  NeighbourFakes::GetSwitches().hardcore_changes_at_reset = true;
  System::ResetSystem();
  EXPECT_EQ(System::GetMAMECheatRuntime(), nullptr);
  // The Off script still writes its 3 when the runtime is unloaded this way.
  EXPECT_EQ(m_ram[CHEAT_GAME_LIVES], 3);
}

TEST_F(SystemCheatsTest, ToggleWithoutCheatsSaysSoOnlyWhileAMachineRuns)
{
  // No cheat file was written, so the game runs without a runtime.
  StartGame();
  System::ToggleMAMECheats();
  EXPECT_EQ(NeighbourFakes::TakeOSDMessages(),
            (std::vector<std::string>{"No MAME cheats are available for this game."}));
  System::ShutdownSystem(false);
  // With no machine running the same call stays silent.
  System::ToggleMAMECheats();
  EXPECT_TRUE(NeighbourFakes::TakeOSDMessages().empty());
}

TEST_F(SystemCheatsTest, OnlyTheEmulationThreadCounts)
{
  EXPECT_TRUE(System::IsOnCPUThread());
  // Starts as true, so only the answer given on the other thread can make it false. The join ends
  // before the value is read.
  bool other_thread = true;
  std::thread([&other_thread] { other_thread = System::IsOnCPUThread(); }).join();
  EXPECT_FALSE(other_thread);
  System::CPUThreadShutdown();
  EXPECT_FALSE(System::IsOnCPUThread());
  // TearDown shuts the CPU thread down again, so it is brought back to the state SetUp left.
  ASSERT_TRUE(System::CPUThreadInitialize(nullptr));
}

} // namespace
