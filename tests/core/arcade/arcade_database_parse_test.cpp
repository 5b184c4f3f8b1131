/*
 * Checks the readers and parsers that turn YAML nodes into arcade database entries, covering both
 * the values they produce and the exact messages they log. The larger tests walk a table: each row
 * is wrapped in a small YAML document, parsed into a fresh tree, handed to the code under test and
 * compared with the expected log lines. Where a log recorder is used, it is created after the YAML
 * has been parsed, so it holds just the messages of the calls being tested. Failures travel
 * outward, which is why some rows expect an inner reader's message followed by its caller's.
 */
#include "arcade_test_util.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ArcadeDatabase;
using namespace ArcadeDatabase::Internal;
using ArcadeTest::GameFields;

namespace {

// The tree belongs to the caller so that it is still alive while the returned node is in use.
// EXPECT is used because the fatal ASSERT macros need a void function; a parse error therefore
// marks the test as failed, but execution carries on to the root.
YamlNode ParseOrDie(YamlTree& tree, std::string_view text)
{
  YamlTree::ParseError error;
  EXPECT_TRUE(tree.Parse(text, &error)) << error.message;
  return tree.GetRoot();
}

// Joins function name and text, so a comparison also proves which function reported the problem
// and in what order.
std::vector<std::string> Lines(const TestSupport::LogRecorder& log)
{
  std::vector<std::string> lines;
  for (const auto& entry : log.Entries())
    lines.push_back(entry.function + ": " + entry.message);
  return lines;
}

constexpr const char* SHA1_A = "0123456789abcdef0123456789ABCDEF01234567";

} // namespace

TEST(ArcadeDatabaseReaders, ValuesAndTheirMessages)
{
  struct Case
  {
    const char* kind;
    // Pasted into the document as it stands, so quotes in a row are YAML quotes: a pair of single
    // quotes reaches the reader as an empty scalar, not as a missing field.
    const char* text;
    bool ok;
    // A double holds every u32 exactly, so one field serves all the types; rows that fail expect
    // 0.
    double value; // value read when ok
    const char* message;
  };
  // The unsigned reader takes the whole text or nothing: 0x1F is 31, 010 is decimal ten rather
  // than octal eight, and 4294967296 is refused for being one above the u32 limit. The signed and
  // floating-point readers accept a leading number and ignore what follows, so 12ab gives 12 and
  // 59.94Hz gives 59.94. A leading plus sign is refused by both integer readers. Boolean words
  // match without regard to case, but a bare t is not one of them.
  static const Case cases[] = {
    {"u32", "0x1F", true, 31, nullptr},
    {"u32", "010", true, 10, nullptr},
    {"u32", "4294967295", true, 4294967295.0, nullptr},
    {"u32", "4294967296", false, 0, "GetUnsigned: Arcade database field 'v' has invalid numeric value '4294967296'."},
    {"u32", "0x", false, 0, "GetUnsigned: Arcade database field 'v' has invalid numeric value '0x'."},
    {"u32", "+5", false, 0, "GetUnsigned: Arcade database field 'v' has invalid numeric value '+5'."},
    {"u32", "'1 2'", false, 0, "GetUnsigned: Arcade database field 'v' has invalid numeric value '1 2'."},
    {"u32", "''", false, 0, "GetUnsigned: Arcade database field 'v' has invalid numeric value ''."},
    {"u16", "65536", false, 0, "GetUnsigned: Arcade database field 'v' has invalid numeric value '65536'."},
    {"u8", "255", true, 255, nullptr},
    {"u8", "256", false, 0, "GetUnsigned: Arcade database field 'v' has invalid numeric value '256'."},
    {"s8", "-128", true, -128, nullptr},
    {"s8", "127", true, 127, nullptr},
    {"s8", "12ab", true, 12, nullptr},
    {"s8", "128", false, 0, "GetSigned: Arcade database field 'v' has invalid numeric value '128'."},
    {"s8", "+1", false, 0, "GetSigned: Arcade database field 'v' has invalid numeric value '+1'."},
    {"s8", "'-'", false, 0, "GetSigned: Arcade database field 'v' has invalid numeric value '-'."},
    {"s8", "''", false, 0, "GetSigned: Arcade database field 'v' has invalid numeric value ''."},
    {"s8", "99999999999", false, 0, "GetSigned: Arcade database field 'v' has invalid numeric value '99999999999'."},
    {"float", "6e1", true, 60, nullptr},
    {"float", "59.94Hz", true, 59.94f, nullptr},
    {"float", "abc", false, 0, "GetFloat: Arcade database field 'v' has invalid floating-point value 'abc'."},
    {"bool", "YES", true, 1, nullptr},
    {"bool", "Disabled", true, 0, nullptr},
    {"bool", "t", false, 0, "GetBool: Arcade database field 'v' has invalid boolean value 't'."},
    {"bool", "maybe", false, 0, "GetBool: Arcade database field 'v' has invalid boolean value 'maybe'."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("{} {}", c.kind, c.text));
    YamlTree tree;
    const YamlNode node = ParseOrDie(tree, fmt::format("v: {}\n", c.text));
    TestSupport::LogRecorder log;
    bool ok = false;
    double value = 0;
    const std::string_view kind = c.kind;
    if (kind == "u32")
    {
      // Starts at 7 to catch a reader that writes on failure: an untouched 7 maps to the expected
      // 0, while any other content maps to -1 and fails the comparison.
      u32 v = 7;
      ok = GetUnsigned(node, "v", v, true);
      value = ok ? v : (v == 7 ? 0 : -1);
    }
    else if (kind == "u16")
    {
      u16 v = 0;
      ok = GetUnsigned(node, "v", v, true);
      value = v;
    }
    else if (kind == "u8")
    {
      u8 v = 0;
      ok = GetUnsigned(node, "v", v, true);
      value = v;
    }
    else if (kind == "s8")
    {
      s8 v = 0;
      ok = GetSigned(node, "v", v);
      value = v;
    }
    else if (kind == "float")
    {
      float v = 0;
      ok = GetFloat(node, "v", v);
      value = v;
    }
    else
    {
      bool v = false;
      ok = GetBool(node, "v", v);
      value = v;
    }
    EXPECT_EQ(ok, c.ok);
    EXPECT_FLOAT_EQ(static_cast<float>(value), static_cast<float>(c.value));
    EXPECT_EQ(Lines(log), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  }
}

TEST(ArcadeDatabaseReaders, RequiredTextEmptyOrNotAScalar)
{
  YamlTree tree;
  // Three values that are not plain text: a has an empty scalar, b a mapping, and c a tilde, which
  // YAML commonly treats as null but which is read here as a one-character string.
  const YamlNode node = ParseOrDie(tree, "a:\nb: {x: 1}\nc: ~\n");
  TestSupport::LogRecorder log;
  // Starts non-empty so that the emptiness check further down shows the old text does not survive
  // these calls.
  std::string value = "stale";
  EXPECT_FALSE(GetString(node, "a", value, true));
  EXPECT_FALSE(GetString(node, "b", value, true));
  // The same mapping that fails as a required field counts as absent when optional, which is
  // success with an empty value.
  EXPECT_TRUE(GetString(node, "b", value, false));
  EXPECT_TRUE(value.empty());
  EXPECT_TRUE(GetString(node, "c", value, true));
  EXPECT_EQ(value, "~");
  EXPECT_EQ(Lines(log), (std::vector<std::string>{"GetString: Arcade database field 'a' cannot be empty.",
                                                  "GetString: Arcade database field 'b' is required."}));
}

TEST(ArcadeDatabaseReaders, EnumerationWordsAndCRCTexts)
{
  EXPECT_EQ(ParseJoystickMode("EightWay"), JoystickMode::EightWay);
  // Letter case is forgiven, but spelling is not: the hyphen here, or the trailing space in "big "
  // below, makes the word unknown.
  EXPECT_FALSE(IsValidJoystickMode("eight-way"));
  EXPECT_EQ(ParseJoystickMode("FOURWAY"), JoystickMode::FourWay);
  EXPECT_TRUE(IsValidRotation("rotate90"));
  EXPECT_EQ(ParseRotation("rotate270"), DisplayRotation::Rotate270);
  EXPECT_FALSE(IsValidControllerType(""));
  EXPECT_EQ(ParseControllerType("TrackBall"), ControllerType::Trackball);
  EXPECT_TRUE(IsValidWorkingStatus("NotWorking"));
  EXPECT_EQ(ParseWorkingStatus("NotWorking"), WorkingStatus::NotWorking);
  EXPECT_FALSE(IsValidWorkingStatus(""));
  EXPECT_EQ(ParseMediaType("CHD_HARD_DISK"), MediaType::CHDHardDisk);
  EXPECT_TRUE(IsValidEndianness("BiG"));
  EXPECT_FALSE(IsValidEndianness(""));
  EXPECT_FALSE(IsValidEndianness("big "));
  // The 0x prefix is optional and may have either case, and exactly eight digits must remain:
  // 0xdeadbee has seven and 0xdeadbeef0 has nine.
  EXPECT_TRUE(IsValidCRC32String("0xDEADBEEF"));
  EXPECT_TRUE(IsValidCRC32String("0Xdeadbeef"));
  EXPECT_TRUE(IsValidCRC32String("deadbeef"));
  EXPECT_FALSE(IsValidCRC32String("0xdeadbee"));
  EXPECT_FALSE(IsValidCRC32String("0xdeadbeef0"));
  EXPECT_FALSE(IsValidCRC32String("d"));
}

TEST(ArcadeDatabaseParse, GameEntryFailuresInOrder)
{
  struct Case
  {
    std::string extra; // more keys of the game mapping, flow style
    std::vector<std::string> messages;
  };
  // Left without its closing brace so that a row can add more keys to the same ROM before ending
  // the mapping.
  const std::string rom = fmt::format("{{role: main, name: a.bin, sha1: {}, size: 16", SHA1_A);
  // A value can fail at two levels. Offset 65 fits in an s8 and is refused by the range check in
  // ParseGame, while -129 does not fit, so GetSigned reports it first and ParseGame adds its own
  // line. The five-port row shows that the count is checked before the types, as the unknown type
  // x is not reported. Port numbers in messages start at 1. A segment fault is reported by three
  // functions when a reader finds it, and by two when ParseROMSegments finds it itself.
  const std::vector<Case> cases = {
    {", setFormat: merged", {"ParseGame: Arcade game 'g' must use the non_merged set format."}},
    {", status: broken", {"ParseGame: Arcade game 'g' has unknown working status 'broken'."}},
    {", minPlayers: 2", {"ParseGame: Arcade game 'g' has an invalid player range 2-1."}},
    {", cpuClockPercent: 9", {"ParseGame: Arcade game 'g' field 'cpuClockPercent' must be between 10 and 1000."}},
    {", title: {a: 1}",
     {"GetString: Arcade database field 'title' is required.", "ParseGame: Failed parsing arcade game 'g'."}},
    {", display: {monitorOffsetX: 65}", {"ParseGame: Arcade game 'g' has an invalid display definition."}},
    {", display: {monitorOffsetX: -129}",
     {"GetSigned: Arcade database field 'monitorOffsetX' has invalid numeric value '-129'.",
      "ParseGame: Failed parsing display definition for arcade game 'g'."}},
    {", display: {refreshHz: 0}",
     {"ParseGame: Arcade game 'g' display field 'refreshHz' must be a finite positive value."}},
    {", display: {rotation: sideways}", {"ParseGame: Arcade game 'g' has an invalid display definition."}},
    {", controls: {ports: [{type: x}, {type: x}, {type: x}, {type: x}, {type: x}]}",
     {"ParsePorts: Arcade game 'g' defines more than 4 controller ports."}},
    {", controls: {ports: [{type: arcade, joystick: 8way}]}",
     {"ParsePorts: Arcade game 'g' has an unknown controller type or joystick mode on port 1."}},
    {", controls: {ports: [{joystick: none}]}",
     {"GetString: Arcade database field 'type' is required.",
      "ParsePorts: Failed parsing controller port for arcade game 'g'."}},
    {", roms: [{role: main, name: a.bin, sha1: abc, size: 0}]",
     {"ParseROMs: Invalid SHA-1 'abc' for ROM 'a.bin' in arcade game 'g'."}},
    {", roms: [" + rom + ", biosVariant: a, variant: b}]",
     {"ParseROMs: ROM 'a.bin' in arcade game 'g' has contradictory 'biosVariant' and 'variant' fields."}},
    {", roms: [" + rom + ", interleave: 0}]",
     {"ParseROMs: ROM 'a.bin' in arcade game 'g' has an invalid interleave of zero."}},
    {", roms: [" + rom + ", crc32: 0x1234567}]",
     {"ParseROMs: Invalid CRC32 '0x1234567' for ROM 'a.bin' in arcade game 'g'."}},
    {", roms: [{role: main, name: a.bin, sha1: " + std::string(SHA1_A) + "}]",
     {"GetUnsigned: Arcade database numeric field 'size' is required.",
      "ParseROMs: Failed parsing ROM manifest for arcade game 'g'."}},
    {", roms: [" + rom + ", segments: [{operation: load, offset: 0, length: 4, sourceOffset: 0, groupSize: 1}]}]",
     {"GetUnsigned: Arcade database numeric field 'skip' is required.",
      "ParseROMSegments: Failed parsing ROM segment for 'a.bin'.",
      "ParseROMs: Failed parsing ROM manifest for arcade game 'g'."}},
    {", roms: [" + rom +
       ", segments: [{operation: load, offset: 0, length: 0, sourceOffset: 0, groupSize: 1, skip: 0}]}]",
     {"ParseROMSegments: ROM 'a.bin' segment 'load' has an invalid length of zero.",
      "ParseROMs: Failed parsing ROM manifest for arcade game 'g'."}},
    {", media: [{role: disk, type: hdd, name: d, sha1: " + std::string(SHA1_A) + "}]",
     {"ParseMedia: Unknown media type 'hdd' in arcade game 'g'."}},
    {", media: [{role: disk, type: nand, name: d, sha1: xyz}]",
     {"ParseMedia: Invalid SHA-1 'xyz' for media 'd' in arcade game 'g'."}},
    {", persistentStorage: [{id: eeprom, type: eeprom}]",
     {"GetUnsigned: Arcade database numeric field 'size' is required.",
      "ParsePersistentStorage: Failed parsing persistent storage for arcade game 'g'."}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.extra);
    // Dropping the first two characters of the row removes its leading comma and space, so that it
    // can open the mapping.
    YamlTree tree;
    // The first of two equal keys counts, so the case's keys go first.
    const YamlNode node = ParseOrDie(tree, "{" + c.extra.substr(2) + ", " + GameFields() + "}");
    TestSupport::LogRecorder log;
    GameEntry game;
    EXPECT_FALSE(ParseGame("g", node, game));
    // The whole list is compared, so an extra message or a changed order fails the row as well.
    EXPECT_EQ(Lines(log), c.messages);
  }
}

TEST(ArcadeDatabaseParse, GameEntryFieldsAndDefaults)
{
  YamlTree tree;
  // The text mixes letter cases and leaves many fields out, so one entry covers accepted spellings
  // and defaults together. The variants Jp and jp agree once case is ignored, so they do not count
  // as contradictory the way a and b do in the failure table.
  const YamlNode node = ParseOrDie(tree, "{" + GameFields() +
                                           fmt::format(R"(, manufacturer: Maker,
      display: {{orientation: Vertical, rotation: rotate90, monitorOffsetX: -64, refreshHz: 57.5}},
      controls: {{ports: [{{type: TrackBall}}, {{type: arcade, joystick: FourWay, layout: two}}]}},
      roms: [{{role: main, name: a.bin, sha1: {0}, size: 16, crc32: 0XABCDEF01, biosVariant: Jp, variant: jp}},
             {{role: sub, name: b.bin, sha1: {0}, size: 8, crc32: abcdef01, required: no}}],
      media: [{{role: disk, type: CHD_HARD_DISK, name: d, sha1: {0}, readOnly: no}}],
      persistentStorage: [{{id: nv, type: eeprom, size: 0}}],
      properties: {{b: 1, skipped: [1, 2], a: two}}}})",
                                                       SHA1_A));
  TestSupport::LogRecorder log;
  GameEntry game;
  ASSERT_TRUE(ParseGame("g", node, game));
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(game.archive, "g.zip");
  EXPECT_EQ(game.sortTitle, "Title");
  EXPECT_EQ(game.developer, "Maker");
  EXPECT_EQ(game.distributor, "Maker");
  EXPECT_EQ(game.status, WorkingStatus::Working);
  EXPECT_TRUE(game.display.vertical);
  EXPECT_EQ(game.display.rotation, DisplayRotation::Rotate90);
  EXPECT_EQ(game.display.monitorOffsetX, -64);
  EXPECT_FLOAT_EQ(game.display.refreshHz, 57.5f);
  EXPECT_EQ(game.display.aspectNumerator, 4);
  EXPECT_EQ(game.ports[0].controllerType, ControllerType::Trackball);
  EXPECT_EQ(game.ports[0].joystickMode, JoystickMode::None);
  EXPECT_EQ(game.ports[1].joystickMode, JoystickMode::FourWay);
  EXPECT_EQ(game.ports[1].layout, "two");
  // Two ports are listed; the remaining slots up to four keep their defaults.
  EXPECT_EQ(game.ports[2].controllerType, ControllerType::None);
  EXPECT_TRUE(game.ports[3].layout.empty());
  ASSERT_EQ(game.roms.size(), 2u);
  EXPECT_EQ(game.roms[0].crc32, 0xABCDEF01u);
  // Without a prefix the text is still read as hex, unlike in the u32 reader, where 010 is ten.
  EXPECT_EQ(game.roms[1].crc32, 0xABCDEF01u);
  EXPECT_TRUE(game.roms[1].hasCrc32);
  EXPECT_EQ(game.roms[0].variant, "jp");
  EXPECT_EQ(game.roms[0].interleave, 1u);
  EXPECT_EQ(game.roms[0].groupSize, 1u);
  EXPECT_FALSE(game.roms[1].required);
  ASSERT_EQ(game.media.size(), 1u);
  EXPECT_EQ(game.media[0].type, MediaType::CHDHardDisk);
  EXPECT_FALSE(game.media[0].readOnly);
  EXPECT_TRUE(game.media[0].required);
  EXPECT_TRUE(game.media[0].companion);
  // A size of zero is accepted when it is written out; leaving the key out is the error tested
  // above.
  EXPECT_EQ(game.persistentStorage.at(0).size, 0u);
  // The list under skipped is dropped without a message, and the other pairs keep document order,
  // b before a, rather than being sorted.
  EXPECT_EQ(game.properties, (PropertyList{{"b", "1"}, {"a", "two"}}));
}

TEST(ArcadeDatabaseParse, SystemFirmwareFailuresInOrder)
{
  struct Case
  {
    // Keys added after the four fixed system fields. No row repeats one of those, so unlike the
    // game rows these can go last.
    std::string bios;
    std::vector<std::string> messages;
  };
  const std::string rom = "{name: bios.bin, size: 16, crc32: 01234567, sha1: " + std::string(SHA1_A);
  // A ROM with neither hash still parses, but it does not count as a usable dumped member, so
  // required firmware that has nothing else fails as a whole. The undumped row carries one good
  // ROM, so that check cannot be what fails and the bad required flag is reported. 0x0123456789
  // has ten digits where eight are needed, and an eraseValue of 256 is one above the largest byte.
  const std::vector<Case> cases = {
    {"biosProfile: '', bios: {archive: b.zip}",
     {"ParseSystemFirmware: Arcade system 's' field 'bios' has no stable ID because field 'biosProfile' is empty."}},
    {"biosProfile: p, bios: {archive: ''}",
     {"GetString: Arcade database field 'archive' cannot be empty.",
      "ParseSystemFirmware: Arcade system 's' firmware 'p' has invalid field 'bios.archive'."}},
    {"biosProfile: p, bios: {archive: b.zip, romRegions: [{id: r, endianness: big, size: 16, width: 12}]}",
     {"ParseSystemFirmware: Arcade system 's' firmware 'p' ROM region 'r' field 'width' has invalid value 12."}},
    {"biosProfile: p, bios: {archive: b.zip, romRegions: [{id: r, endianness: middle, size: 16, width: 16}]}",
     {"ParseSystemFirmware: Arcade system 's' firmware 'p' ROM region 'r' field 'endianness' has unknown value "
      "'middle'."}},
    {"biosProfile: p, bios: {archive: b.zip, romRegions: [{id: r, endianness: big, size: 16, width: 16, "
     "eraseValue: 256}]}",
     {"GetUnsigned: Arcade database field 'eraseValue' has invalid numeric value '256'.",
      "ParseSystemFirmware: Arcade system 's' firmware 'p' ROM region 'r' field 'eraseValue' is invalid."}},
    {"biosProfile: p, bios: {archive: b.zip, roms: [" + rom + ", variant: a, biosVariant: b}]}",
     {"ParseFirmwareROM: Arcade system 's' firmware 'p' ROM 'bios.bin' has contradictory 'biosVariant' 'b' and "
      "'variant' 'a'."}},
    {"biosProfile: p, bios: {archive: b.zip, roms: [" + rom + ", groupSize: 0}]}",
     {"ParseFirmwareROM: Arcade system 's' firmware 'p' ROM 'bios.bin' field 'groupSize' must be non-zero."}},
    {"biosProfile: p, bios: {archive: b.zip, roms: [{name: bios.bin, size: 16, crc32: 0x0123456789}]}",
     {"ParseFirmwareROM: Arcade system 's' firmware 'p' ROM 'bios.bin' field 'crc32' has malformed value "
      "'0x0123456789'."}},
    {"biosProfile: p, bios: {archive: b.zip, roms: [{name: bios.bin, size: 16}]}",
     {"ParseSystemFirmware: Arcade system 's' required firmware 'p' field 'bios.roms' has no usable dumped "
      "members."}},
    {"biosProfile: p, bios: {archive: b.zip, roms: [" + rom +
       "}], undumpedRoms: [{name: u.bin, size: 4, "
       "required: perhaps}]}",
     {"GetOptionalBool: Arcade database field 'required' has invalid boolean value 'perhaps'.",
      "ParseSystemFirmware: Arcade system 's' firmware 'p' failed parsing an 'undumpedRoms' entry 'u.bin'."}},
    {"maxPlayers: 0", {"ParseSystem: Arcade system 's' must support at least one player."}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.bios);
    YamlTree tree;
    const YamlNode node =
      ParseOrDie(tree, "{name: n, manufacturer: m, hardwareFamily: f, machineHandler: h, " + c.bios + "}");
    TestSupport::LogRecorder log;
    SystemEntry system;
    EXPECT_FALSE(ParseSystem("s", node, system));
    EXPECT_EQ(Lines(log), c.messages);
  }
}

TEST(ArcadeDatabaseParse, ControlLayoutBindings)
{
  YamlTree tree;
  const YamlNode good = ParseOrDie(
    tree, "{displayName: Two, controllerType: Arcade, bindings: [{key: a, displayName: A}, {key: x, displayName: "
          "X, kind: AXIS}]}");
  ControlLayout layout;
  ASSERT_TRUE(ParseControlLayout("two", good, layout));
  EXPECT_EQ(layout.controllerType, ControllerType::Arcade);
  ASSERT_EQ(layout.bindings.size(), 2u);
  // A binding that names no kind is not an axis; AXIS in capitals is recognised as one.
  EXPECT_FALSE(layout.bindings[0].isAxis);
  EXPECT_TRUE(layout.bindings[1].isAxis);

  YamlTree bad_tree;
  const YamlNode bad =
    ParseOrDie(bad_tree, "{displayName: Two, controllerType: arcade, bindings: [{key: a, displayName: A, kind: "
                         "knob}]}");
  TestSupport::LogRecorder log;
  ControlLayout bad_layout;
  // An unknown kind makes the whole layout fail instead of being treated like an omitted one.
  EXPECT_FALSE(ParseControlLayout("two", bad, bad_layout));
  EXPECT_EQ(Lines(log), std::vector<std::string>{
                          "ParseControlLayout: Arcade control layout 'two' has unknown binding kind 'knob'."});
}
