/*
 * Exercises the MAME cheat parser through its two entry points, ParseXML on in-memory text and
 * LoadCheatFile on a real file. Small builders wrap XML fragments so that their line numbers are
 * known in advance, which lets the tests compare whole messages of the form name(line): reason.
 * Failure tests start from a pre-filled list and check that it survives, while success tests check
 * that the parsed records replace it. Oddities the parser accepts are checked through recorded log
 * warnings instead of the error object.
 */
#include "core/cheats/mame_cheats_file.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"

#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace MAMECheats;

// A root of version 1 around `body`, which starts on line 2.
std::string Document(std::string_view body)
{
  return "<mamecheat version=\"1\">\n" + std::string(body) + "\n</mamecheat>\n";
}

// A cheat around one script holding `script_body`; the script's line is 3, its first child's 4.
std::string ScriptDocument(std::string_view script_body, std::string_view state = "run")
{
  // The body is passed as an argument, not as part of the format string, so percent signs and
  // braces in it arrive unchanged. The state attribute is written every time; a test of a script
  // without one has to use Document directly.
  return Document(fmt::format("<cheat desc=\"c\">\n<script state=\"{}\">\n{}\n</script>\n</cheat>", state, script_body));
}

// Builds one argument element per count, all on a single line, so faults reported for the
// enclosing output element keep their line number. The sum of the counts is what the parser
// compares: {30, 3} makes two elements but stands for 33 values.
std::string Arguments(std::initializer_list<u32> counts)
{
  std::string text;
  for (const u32 count : counts)
    text += fmt::format("<argument count=\"{}\">x</argument>", count);
  return text;
}

// A pre-filled list that a failed parse must leave as it was.
std::vector<PackageEntry> Sentinel()
{
  // One recognisable entry is enough to tell the outcomes apart: a failed parse leaves "kept" in
  // place, a successful one replaces it, and appending would show up as a larger size.
  std::vector<PackageEntry> list(1);
  list[0].desc = "kept";
  return list;
}

// Pairs an input with the complete error description, so the document name, the line and the
// quoted value are all pinned, not just the fact that parsing failed.
struct FaultCase
{
  std::string document;
  std::string expected;
};

TEST(CheatFileFormat, FaultsFailTheDocumentAndKeepTheOutput)
{
  // Rows run from the root element inwards to output arguments. Text of only spaces counts as
  // missing, state and alignment names are case sensitive ('Run' and 'Center' fail), and quoted
  // values keep their raw spacing, as in ' 1z'. The line value 2147483648 is one past the largest
  // signed 32-bit integer. Counts are summed before the limit is applied: 30 + 3 = 33 exceeds 32.
  // In '%d %d' two conversions face a single argument of count 1, which gives the "expects 2
  // arguments but 1 provided" message.
  const FaultCase cases[] = {
    {"<mamecheat version='1'>", "c.xml(1): unterminated XML element"},
    {"<cheats version='1'/>", "c.xml(1): expected mamecheat root element"},
    {"<mamecheat version='2'/>", "c.xml(1): unsupported or missing MAME cheat version"},
    {"<mamecheat version=''/>", "c.xml(1): unsupported or missing MAME cheat version"},
    {"\n<mamecheat/>", "c.xml(2): unsupported or missing MAME cheat version"},
    {Document("<cheat/>"), "c.xml(2): empty or missing desc attribute on cheat"},
    {Document("<cheat desc=''/>"), "c.xml(2): empty or missing desc attribute on cheat"},
    {Document("<cheat desc='c' tempvariables='0'/>"), "c.xml(2): tempvariables must be greater than zero"},
    {Document("<cheat desc='c' tempvariables='x'/>"), "c.xml(2): invalid 'tempvariables' value 'x'"},
    {Document("<cheat desc='c'>\n<parameter step='-1'/></cheat>"), "c.xml(3): invalid 'step' value '-1'"},
    {Document("<cheat desc='c'><parameter>\n<item>on</item></parameter></cheat>"), "c.xml(3): item is missing value"},
    {Document("<cheat desc='c'><parameter>\n<item value='1'> </item></parameter></cheat>"),
     "c.xml(3): item is missing text"},
    {Document("<cheat desc='c'><parameter>\n<item value=' 1z'>a</item></parameter></cheat>"),
     "c.xml(3): invalid item value ' 1z'"},
    {ScriptDocument("", "Run"), "c.xml(3): invalid script state 'Run'"},
    {ScriptDocument("<action> </action>"), "c.xml(4): missing expression in action tag"},
    {ScriptDocument("<output/>"), "c.xml(4): missing format in output tag"},
    {ScriptDocument("<output format='a' line='+3'/>"), "c.xml(4): invalid 'line' value '+3'"},
    {ScriptDocument("<output format='a' line='3.5'/>"), "c.xml(4): invalid 'line' value '3.5'"},
    {ScriptDocument("<output format='a' line='2147483648'/>"), "c.xml(4): invalid 'line' value '2147483648'"},
    {ScriptDocument("<output format='a' align='Center'/>"), "c.xml(4): invalid output alignment 'Center'"},
    {ScriptDocument("<output format='a'>\n<argument> </argument></output>"),
     "c.xml(5): missing expression in argument tag"},
    {ScriptDocument("<output format='a'>\n<argument count='-1'>x</argument></output>"),
     "c.xml(5): invalid 'count' value '-1'"},
    {ScriptDocument("<output format='%d'>" + Arguments({30, 3}) + "</output>"),
     "c.xml(4): too many output arguments (max 32)"},
    {ScriptDocument("<output format='%d %d'>" + Arguments({1}) + "</output>"),
     "c.xml(4): output format expects 2 arguments but 1 provided"},
    {ScriptDocument("<output format='100%%'/>"), "c.xml(4): invalid output format '100%%'"},
    {ScriptDocument("<output format='a %'/>"), "c.xml(4): invalid output format 'a %'"},
    {ScriptDocument("<output format='%s'>" + Arguments({1}) + "</output>"), "c.xml(4): invalid output format '%s'"},
    // The cap wins over a bad format, a bad format over the count.
    {ScriptDocument("<output format='%s'>" + Arguments({33}) + "</output>"),
     "c.xml(4): too many output arguments (max 32)"},
    {ScriptDocument("<output format='%s %d'/>"), "c.xml(4): invalid output format '%s %d'"},
    // A duplicate script is checked before it is dropped.
    {Document("<cheat desc='c'><script/>\n<script><action/></script></cheat>"),
     "c.xml(3): missing expression in action tag"},
  };
  for (const FaultCase& c : cases)
  {
    // Prints the offending document when a check fails, since every row shares the same assertion
    // lines.
    SCOPED_TRACE(c.document);
    // A fresh list for each row keeps one row's damage from hiding in or spilling over to the
    // next.
    std::vector<PackageEntry> list = Sentinel();
    Error error;
    EXPECT_FALSE(ParseXML("c.xml", c.document, &list, &error));
    EXPECT_EQ(error.GetDescription(), c.expected);
    // Has to stop the test on a mismatch, because the next line indexes the first element.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].desc, "kept");
  }
}

TEST(CheatFileFormat, NullOutputFailsAtOnce)
{
  // The text is not XML either, so getting the null message shows that the output pointer is
  // checked before any parsing.
  Error error;
  EXPECT_FALSE(ParseXML("c.xml", "not even xml", nullptr, &error));
  EXPECT_EQ(error.GetDescription(), "MAME cheat output list is null.");
}

TEST(CheatFileFormat, AcceptsVersionOneInEveryNumberForm)
{
  // The version is compared as a number, not as text: surrounding spaces are ignored, and the #, $
  // and 0x prefixes all yield 1.
  for (const char* version : {"1", " #1 ", "$1", "0x1"})
  {
    SCOPED_TRACE(version);
    std::vector<PackageEntry> list = Sentinel();
    Error error;
    EXPECT_TRUE(ParseXML("c.xml", fmt::format("<mamecheat version='{}'/>", version), &list, &error))
      << error.GetDescription();
    // A valid root with no cheats is a success, and it empties the list instead of leaving the
    // earlier entry.
    EXPECT_TRUE(list.empty());
  }
}

TEST(CheatFileFormat, ReadsCheatsIntoRecords)
{
  const std::string document = Document(R"(
<cheat desc=" spaced ">
  <comment> first </comment>
  <comment>second</comment>
  <parameter min="$2" step="#4">
    <item value="1">One</item>
    <item value="0x5"> Five </item>
    <item value="3">Three</item>
    <other/>
  </parameter>
  <parameter max="99"/>
  <junk/>
  <script state="on"><action condition="a==1">  b=2  </action></script>
  <script>
    <output format="%d %2X%%d" line="-3" align="center" condition="c">
      <argument count="2">x</argument>
      <argument count="0">y</argument>
      <ignored/>
    </output>
  </script>
</cheat>
<cheat desc="bare" tempvariables="#3"><parameter/><script state="change"/></cheat>)");

  std::vector<PackageEntry> list = Sentinel();
  Error error;
  ASSERT_FALSE(ParseXML("c.xml", document, &list, &error)); // "%%d" is not a conversion
  EXPECT_EQ(error.GetDescription(), "c.xml(16): invalid output format '%d %2X%%d'");

  std::string fixed = document;
  // Cuts the three characters "%%d", leaving "%d %2X". That has two conversions, matched by
  // argument counts 2 + 0.
  fixed.replace(fixed.find("%%d"), 3, "");
  ASSERT_TRUE(ParseXML("c.xml", fixed, &list, &error)) << error.GetDescription();
  ASSERT_EQ(list.size(), 2u);

  const PackageEntry& cheat = list[0];
  // The description keeps its outer spaces, unlike the comment, item text and action expression,
  // which are trimmed.
  EXPECT_EQ(cheat.desc, " spaced ");
  EXPECT_EQ(cheat.comment, "first");
  // Ten is the default when tempvariables is absent.
  EXPECT_EQ(cheat.temp_variables, 10u);
  ASSERT_TRUE(cheat.parameter.has_value());
  EXPECT_EQ(cheat.parameter->min, (FormattedNumber{2, NumberFormat::DollarHex}));
  // The first parameter has no max attribute, so the maximum comes from its items: of 1, 0x5 and 3
  // the largest is 0x5, and its notation is carried along. It is not simply the last item. The 99
  // belongs to the second parameter, which is dropped.
  EXPECT_EQ(cheat.parameter->max, (FormattedNumber{5, NumberFormat::ZeroXHex}));
  EXPECT_EQ(cheat.parameter->step, (FormattedNumber{4, NumberFormat::HashDecimal}));
  ASSERT_EQ(cheat.parameter->items.size(), 3u);
  EXPECT_EQ(cheat.parameter->items[1].text, "Five");
  // Scripts are stored in slots indexed by state, and a state the cheat does not mention stays
  // empty.
  EXPECT_FALSE(cheat.scripts[static_cast<size_t>(ScriptState::Off)].has_value());

  const std::optional<Script>& on = cheat.scripts[static_cast<size_t>(ScriptState::On)];
  ASSERT_TRUE(on.has_value());
  EXPECT_EQ(on->state, ScriptState::On);
  ASSERT_EQ(on->entries.size(), 1u);
  EXPECT_EQ(on->entries[0].type, ScriptEntryType::Action);
  EXPECT_EQ(on->entries[0].condition, "a==1");
  EXPECT_EQ(on->entries[0].expression, "b=2");

  // The second script has no state attribute, which puts it in the Run slot.
  const std::optional<Script>& run = cheat.scripts[static_cast<size_t>(ScriptState::Run)];
  ASSERT_TRUE(run.has_value());
  ASSERT_EQ(run->entries.size(), 1u);
  const ScriptEntry& output = run->entries[0];
  EXPECT_EQ(output.type, ScriptEntryType::Output);
  EXPECT_EQ(output.format, "%d %2X");
  EXPECT_EQ(output.condition, "c");
  EXPECT_EQ(output.line, -3);
  EXPECT_EQ(output.alignment, OutputAlignment::Center);
  ASSERT_EQ(output.arguments.size(), 2u);
  EXPECT_EQ(output.arguments[0].count, 2u);
  EXPECT_EQ(output.arguments[1].expression, "y");
  // A count of zero is legal: the argument is kept as a record but supplies no value to the
  // format.
  EXPECT_EQ(output.arguments[1].count, 0u);

  const PackageEntry& bare = list[1];
  EXPECT_EQ(bare.temp_variables, 3u);
  ASSERT_TRUE(bare.parameter.has_value());
  // An empty parameter element still creates a record, with defaults of 0 for both bounds and 1
  // for the step, all in plain decimal.
  EXPECT_EQ(bare.parameter->min, (FormattedNumber{0, NumberFormat::Decimal}));
  EXPECT_EQ(bare.parameter->max, (FormattedNumber{0, NumberFormat::Decimal}));
  EXPECT_EQ(bare.parameter->step, (FormattedNumber{1, NumberFormat::Decimal}));
  EXPECT_TRUE(bare.parameter->items.empty());
  const std::optional<Script>& change = bare.scripts[static_cast<size_t>(ScriptState::Change)];
  // A script without children is present but empty, which differs from a state that has no script
  // at all.
  ASSERT_TRUE(change.has_value());
  EXPECT_TRUE(change->entries.empty());
}

// Checks the limit from the allowed side: 30 + 2 = 32 values for 32 conversions passes, whereas 33
// is refused in the fault table.
TEST(CheatFileFormat, ArgumentCountsMayFillAllThirtyTwoConversions)
{
  std::string format;
  for (u32 i = 0; i < MaxOutputArguments; i++)
    format += "%d";
  std::vector<PackageEntry> list;
  Error error;
  EXPECT_TRUE(ParseXML("c.xml", ScriptDocument("<output format='" + format + "'>" + Arguments({30, 2}) + "</output>"),
                       &list, &error))
    << error.GetDescription();
}

TEST(CheatFileFormat, ToleratedOdditiesBecomeWarnings)
{
  const std::string document = Document(R"(<note/>
<cheat desc="c">
<comment>a</comment>
<comment>b</comment>
<parameter/>
<parameter/>
<script><action>x</action></script>
<script state="run"><action>y</action></script>
<script state="on"><bogus/><action>z</action></script>
<script state="on"/>
<script><action>w</action></script>
</cheat>)");

  Log::SetLogLevel(LOGLEVEL::Warning);
  TestSupport::LogRecorder log;
  std::vector<PackageEntry> list;
  Error error;
  ASSERT_TRUE(ParseXML("c.xml", document, &list, &error)) << error.GetDescription();

  struct Expected
  {
    const char* function;
    const char* message;
  };
  // Listed in document order, which is also the order the warnings must arrive in, since the
  // comparison goes index by index.
  const Expected expected[] = {
    {"ParseXML", "c.xml(2): unknown mamecheat item 'note' ignored"},
    {"ParseCheat", "c.xml(5): additional comment node ignored"},
    {"ParseCheat", "c.xml(7): additional parameter node ignored"},
    {"ParseCheat", "c.xml(9): additional 'run' script ignored"},
    {"ParseScript", "c.xml(10): unknown script item 'bogus' ignored"},
    {"ParseCheat", "c.xml(11): additional 'on' script ignored"},
    {"ParseCheat", "c.xml(12): additional 'run' script ignored"},
  };
  std::vector<TestSupport::LogRecorder::Entry> warnings;
  for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
  {
    // Entries from other channels are skipped so that unrelated logging cannot upset the count.
    if (entry.channel == "MAMECheats")
      warnings.push_back(entry);
  }
  // Equal sizes are required before the loop, which uses one index for both sequences.
  ASSERT_EQ(warnings.size(), std::size(expected));
  for (size_t i = 0; i < warnings.size(); i++)
  {
    EXPECT_EQ(warnings[i].level, LOGLEVEL::Warning);
    EXPECT_EQ(warnings[i].function, expected[i].function);
    EXPECT_EQ(warnings[i].message, expected[i].message);
  }

  // The first script of each state wins; a duplicate never reaches the records.
  const std::optional<Script>& run = list[0].scripts[static_cast<size_t>(ScriptState::Run)];
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->entries[0].expression, "x");
  EXPECT_EQ(list[0].comment, "a");

  // Below the warning level nothing is written.
  Log::SetLogLevel(LOGLEVEL::Error);
  // A second recorder starts after the level change, so the warnings of the first parse are not
  // counted here.
  TestSupport::LogRecorder quiet;
  ASSERT_TRUE(ParseXML("c.xml", document, &list, &error));
  EXPECT_EQ(quiet.CountContaining("ignored"), 0u);
  Log::SetLogLevel(LOGLEVEL::Trace);
}

TEST(CheatFileFormat, LoadCheatFileParsesWithThePathAsDocumentName)
{
  TestSupport::TempDir dir;
  const std::string path = dir.File("set.xml");
  ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), Document("<cheat/>"), nullptr));

  std::vector<PackageEntry> list = Sentinel();
  Error error;
  EXPECT_FALSE(LoadCheatFile(path, &list, &error));
  // The path as given becomes the prefix of the message, in the place where the other tests pass
  // "c.xml".
  EXPECT_EQ(error.GetDescription(), path + "(2): empty or missing desc attribute on cheat");

  ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), Document("<cheat desc='d'/>"), nullptr));
  ASSERT_TRUE(LoadCheatFile(path, &list, &error)) << error.GetDescription();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].desc, "d");

  Error missing;
  // An absent file must set the error and leave the list from the previous load, one entry, as it
  // was.
  EXPECT_FALSE(LoadCheatFile(dir.File("absent.xml"), &list, &missing));
  EXPECT_TRUE(missing.IsValid());
  EXPECT_EQ(list.size(), 1u);
}

} // namespace
