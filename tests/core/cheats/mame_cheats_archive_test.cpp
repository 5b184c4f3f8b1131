/*
 * Exercises the search for a set's cheat file, which tries a loose XML file, then cheat.7z, then
 * the parent set. Tests that need files put them in a temporary folder, directly or packed by the
 * external 7z tool, run the search, and check the result code together with the parsed list, the
 * source record or the error text. Damaged archives come from changing bytes of a good one, or are
 * built by hand with a valid start header checksum so that the bounds check behind it is reached.
 * Tests that pack need the program named by SEVEN_ZIP_TOOL and a shell.
 */
#include "core/cheats/mame_cheats_file.h"

#include "common/error.h"
#include "common/file_system.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace MAMECheats;

constexpr const char* s_set_cheats = "<mamecheat version='1'><cheat desc='set'/></mamecheat>";
constexpr const char* s_parent_cheats = "<mamecheat version='1'><cheat desc='parent'/></mamecheat>";
constexpr const char* s_damaged = "<mamecheat version='1'>\n<cheat/></mamecheat>";
// Not an archive at all: reading it would fail with a message of its own.
constexpr const char* s_garbage_archive = "not a 7z archive";

struct LookupCase
{
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;
  const char* set;
  const char* parent;
  s32 result;
  const char* desc;       // first cheat, when found
  const char* found_name; // source set name, when found
  bool from_parent;
  // Only the end is compared, because a message can begin with the path of a temporary folder. An
  // empty string matches any message.
  const char* message_end; // end of the error message, when failed
};

TEST(CheatLookup, FindsTheLooseFileOfTheSetOrItsParent)
{
  // The unreadable archive reveals the search order. Beside set.xml the lookup must succeed, so
  // the archive was left alone; beside par.xml it must fail, so the archive comes before the
  // parent. Its text is 16 bytes, shorter than the 32-byte header of a 7z file, hence the size
  // message.
  const LookupCase cases[] = {
    {"loose wins over the archive", {{"set.xml", s_set_cheats}, {"cheat.7z", s_garbage_archive}}, "set", "", 1,
     "set", "set", false, ""},
    {"damaged loose file ends the lookup",
     {{"set.xml", s_damaged}, {"cheat.7z", s_garbage_archive}, {"par.xml", s_parent_cheats}}, "set", "par", 2, "",
     "", false, "set.xml(2): empty or missing desc attribute on cheat"},
    {"parent's loose file", {{"par.xml", s_parent_cheats}}, "set", "par", 1, "parent", "par", true, ""},
    {"set's file before the parent's", {{"set.xml", s_set_cheats}, {"par.xml", s_parent_cheats}}, "set", "par", 1,
     "set", "set", false, ""},
    {"parent equal to the set", {}, "set", "set", 0, "", "", false, ""},
    {"nothing anywhere", {{"other.xml", s_set_cheats}}, "set", "par", 0, "", "", false, ""},
    {"names are case-sensitive", {{"SET.xml", s_set_cheats}}, "set", "", 0, "", "", false, ""},
    {"invalid parent", {}, "set", "../par", 2, "", "", false, "Invalid MAME cheat parent shortname."},
    {"parent's file after the set's archive", {{"cheat.7z", s_garbage_archive}, {"par.xml", s_parent_cheats}}, "set",
     "par", 2, "", "", false, "Invalid MAME cheat.7z archive size."},
  };
  for (const LookupCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    TestSupport::TempDir dir;
    for (const auto& [file, content] : c.files)
      ASSERT_TRUE(FileSystem::WriteStringToFile(dir.File(file).c_str(), content, nullptr));

    // Two leftover entries and a kind of 7 are put in first, so a search that does not reset its
    // outputs is noticed: a hit must leave one entry, not three.
    std::vector<PackageEntry> list(2);
    CheatSource source;
    source.kind = 7;
    Error error;
    EXPECT_EQ(CheatArchive::FindCheatFile(dir.Path(), c.set, c.parent, &list, &source, &error), c.result);
    if (c.result == CheatArchive::Found)
    {
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0].desc, c.desc);
      EXPECT_EQ(source.kind, CheatSource::LooseFile);
      EXPECT_EQ(source.path, dir.File(std::string(c.found_name) + ".xml"));
      EXPECT_EQ(source.set_name, c.found_name);
      EXPECT_EQ(source.from_parent, c.from_parent);
      EXPECT_EQ(error.GetDescription(), "");
    }
    else
    {
      EXPECT_EQ(source.kind, CheatSource::None);
      EXPECT_TRUE(error.GetDescription().ends_with(c.message_end)) << error.GetDescription();
    }
    if (c.result == CheatArchive::NotFound)
    {
      EXPECT_TRUE(list.empty());
    }
  }
}

TEST(CheatLookup, RefusesUnusableArgumentsBeforeTouchingFiles)
{
  const char* const missing_folder = "/nonexistent-cheats-folder";
  const std::pair<const char*, const char*> names[] = {
    {"", "Invalid MAME cheat shortname."},   {".", "Invalid MAME cheat shortname."},
    {"..", "Invalid MAME cheat shortname."}, {"a/b", "Invalid MAME cheat shortname."},
    {"a\\b", "Invalid MAME cheat shortname."},
  };
  for (const auto& [name, message] : names)
  {
    SCOPED_TRACE(name);
    std::vector<PackageEntry> list;
    Error error;
    EXPECT_EQ(CheatArchive::FindCheatFile(missing_folder, name, "", &list, nullptr, &error), CheatArchive::Failed);
    EXPECT_EQ(error.GetDescription(), message);
  }

  Error error;
  EXPECT_EQ(CheatArchive::FindCheatFile(missing_folder, "set", "", nullptr, nullptr, &error), CheatArchive::Failed);
  EXPECT_EQ(error.GetDescription(), "MAME cheat output list is null.");
  std::vector<PackageEntry> list;
  EXPECT_EQ(CheatArchive::FindCheatFile("", "set", "", &list, nullptr, &error), CheatArchive::Failed);
  EXPECT_EQ(error.GetDescription(), "MAME cheat directory is empty.");
}

} // namespace

namespace {

using namespace MAMECheats;

// Needs offset + 8 to lie within the string. Without the inner cast to u8, a byte such as 0xF0
// would be sign-extended where char is signed and fill the higher bytes with ones.
u64 LoadLittleEndian(const std::string& data, size_t offset)
{
  u64 value = 0;
  for (size_t i = 0; i < 8; i++)
    value |= static_cast<u64>(static_cast<u8>(data[offset + i])) << (8 * i);
  return value;
}

// Overwrites existing characters and does not grow the string, which must already reach offset +
// size. Storing 0x1234 with size 4 writes 34 12 00 00.
void StoreLittleEndian(std::string* data, size_t offset, u64 value, size_t size)
{
  for (size_t i = 0; i < size; i++)
    (*data)[offset + i] = static_cast<char>(value >> (8 * i));
}

// The text enters a single-quoted attribute unescaped, so desc must not contain an apostrophe, &
// or <.
std::string CheatsOf(std::string_view desc)
{
  return fmt::format("<mamecheat version='1'><cheat desc='{}'/></mamecheat>", desc);
}

// Writes `files` into a staging folder and packs them, in order, into `archive` with the 7z tool.
void Pack(const TestSupport::TempDir& dir, const std::string& archive, std::string_view options,
          const std::vector<std::pair<std::string, std::string>>& files)
{
  // Staging is kept apart from dir; a loose set.xml left in the searched folder would be found
  // before the archive.
  TestSupport::TempDir staging;
  std::string list;
  for (const auto& [name, content] : files)
  {
    ASSERT_TRUE(FileSystem::WriteStringToFile(staging.File(name).c_str(), content, nullptr));
    list += " '" + name + "'";
  }
  // Changing folder first stores bare member names such as set.xml. Paths and names are quoted and
  // must not contain an apostrophe, while options stays unquoted so that the shell splits it into
  // switches.
  const std::string command = fmt::format("cd '{}' && '{}' a -bd -bso0 -bsp0 -t7z {} '{}'{}", staging.Path(),
                                          SEVEN_ZIP_TOOL, options, dir.File(archive), list);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The member at index wanted becomes set.xml and the others are numbered: (3, 1) gives game00.xml,
// set.xml and game02.xml. Each desc repeats its file's name, so a hit on the wrong member shows.
std::vector<std::pair<std::string, std::string>> ManyMembers(size_t count, size_t wanted)
{
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t i = 0; i < count; i++)
  {
    const std::string name = (i == wanted) ? "set" : fmt::format("game{:02}", i);
    files.emplace_back(name + ".xml", CheatsOf(name));
  }
  return files;
}

struct Lookup
{
  s32 result;
  std::vector<PackageEntry> list;
  CheatSource source;
  Error error;
};

// Passes no parent, so a miss in the archive cannot be covered by a fallback.
Lookup Find(const TestSupport::TempDir& dir, std::string_view set = "set")
{
  Lookup lookup;
  lookup.result = CheatArchive::FindCheatFile(dir.Path(), set, "", &lookup.list, &lookup.source, &lookup.error);
  return lookup;
}

TEST(CheatArchive, FindsMembersOfSolidLZMAArchives)
{
  struct Case
  {
    const char* options;
    size_t wanted;
  };
  // Members 0 and 49 are the two ends of the list of 50, each tried with a compressed header
  // (mhc=on) and a plain one.
  const Case cases[] = {
    {"-m0=LZMA -ms=on -mhc=on", 0},
    {"-m0=LZMA -ms=on -mhc=on", 49},
    {"-m0=LZMA -ms=on -mhc=off", 0},
    {"-m0=LZMA -ms=on -mhc=off", 49},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("{} member {}", c.options, c.wanted));
    TestSupport::TempDir dir;
    Pack(dir, "cheat.7z", c.options, ManyMembers(50, c.wanted));
    const Lookup lookup = Find(dir);
    ASSERT_EQ(lookup.result, CheatArchive::Found) << lookup.error.GetDescription();
    ASSERT_EQ(lookup.list.size(), 1u);
    EXPECT_EQ(lookup.list[0].desc, "set");
    EXPECT_EQ(lookup.source.kind, CheatSource::ArchiveMember);
    EXPECT_EQ(lookup.source.path, dir.File("cheat.7z"));
    EXPECT_FALSE(lookup.source.from_parent);
  }
}

TEST(CheatArchive, LastMemberOfALargeSolidBlockDecodesToTheEnd)
{
  std::string filler(20 * 1024 * 1024, ' ');
  u32 state = 1;
  // One byte in 64 varies, so the 20 MiB pack well without being a single run. The fixed start
  // makes the content repeatable: the first step gives 1103527590, whose top five bits are 8, so
  // the first byte is 'i'.
  for (size_t i = 0; i < filler.size(); i += 64)
  {
    state = state * 1103515245u + 12345u;
    filler[i] = static_cast<char>('a' + (state >> 27));
  }
  TestSupport::TempDir dir;
  Pack(dir, "cheat.7z", "-m0=LZMA -ms=on -mx=1", {{"filler.bin", filler}, {"set.xml", CheatsOf("last")}});
  const Lookup lookup = Find(dir);
  ASSERT_EQ(lookup.result, CheatArchive::Found) << lookup.error.GetDescription();
  EXPECT_EQ(lookup.list[0].desc, "last");
}

TEST(CheatArchive, MissingCaseDifferingAndEmptyMembersAreNotFound)
{
  TestSupport::TempDir dir;
  // Neither an empty member nor a name differing in case is a match, and neither is an error.
  Pack(dir, "cheat.7z", "-m0=LZMA -ms=on",
       {{"SET.xml", CheatsOf("upper")}, {"empty.xml", ""}, {"other.xml", CheatsOf("other")}});
  for (const char* set : {"set", "empty", "absent"})
  {
    SCOPED_TRACE(set);
    const Lookup lookup = Find(dir, set);
    EXPECT_EQ(lookup.result, CheatArchive::NotFound) << lookup.error.GetDescription();
    EXPECT_EQ(lookup.source.kind, CheatSource::None);
  }
}

TEST(CheatArchive, ParseFailuresNameTheArchiveAndMember)
{
  TestSupport::TempDir dir;
  Pack(dir, "cheat.7z", "-m0=LZMA -ms=on", {{"set.xml", "<mamecheat version='1'>\n<cheat/></mamecheat>"}});
  const Lookup lookup = Find(dir);
  EXPECT_EQ(lookup.result, CheatArchive::Failed);
  EXPECT_EQ(lookup.error.GetDescription(),
            dir.File("cheat.7z") + "::set.xml(2): empty or missing desc attribute on cheat");
}

TEST(CheatArchive, OtherShapesOfArchiveAreRefused)
{
  // Covers other coders, a filter combined with LZMA, and non-solid packing. With a single member,
  // solid and non-solid would not differ, so three are packed.
  const char* const options[] = {"-m0=LZMA2 -ms=on", "-m0=PPMd -ms=on", "-m0=BCJ -m1=LZMA -ms=on",
                                 "-m0=LZMA -ms=off", "-m0=LZMA2 -ms=on -mhc=off"};
  for (const char* option : options)
  {
    SCOPED_TRACE(option);
    TestSupport::TempDir dir;
    Pack(dir, "cheat.7z", option, ManyMembers(3, 1));
    const Lookup lookup = Find(dir);
    EXPECT_EQ(lookup.result, CheatArchive::Failed);
    EXPECT_TRUE(lookup.error.GetDescription() == "Unsupported or invalid MAME cheat.7z file table." ||
                lookup.error.GetDescription() == "Unsupported encoded header in MAME cheat.7z.")
      << lookup.error.GetDescription();
  }
}

std::string ReadArchive(const TestSupport::TempDir& dir)
{
  return FileSystem::ReadFileToString(dir.File("cheat.7z").c_str(), nullptr).value_or("");
}

TEST(CheatArchive, DamagedArchivesFailWithTheirMessage)
{
  TestSupport::TempDir source_dir;
  Pack(source_dir, "cheat.7z", "-m0=LZMA -ms=on -mhc=off", ManyMembers(3, 2));
  const std::string good = ReadArchive(source_dir);
  ASSERT_GT(good.size(), 64u);
  // The value at byte 12 counts from the end of the 32-byte start header, so 32 is added to get a
  // file position.
  const size_t next_header = 32 + static_cast<size_t>(LoadLittleEndian(good, 12));

  struct Case
  {
    const char* name;
    std::string archive;
    std::vector<std::string> messages; // any of them
  };
  // Toggles one bit in a copy, so good stays intact for the next row. A CRC detects any single-bit
  // change.
  auto flipped = [&good](size_t offset) {
    std::string damaged = good;
    damaged[offset] = static_cast<char>(damaged[offset] ^ 0x40);
    return damaged;
  };
  std::string major = good;
  major[6] = 1;
  // Bytes 12 and 31 are the first and last under the start header checksum. Damage in the packed
  // data can surface at several stages of decoding, so that row accepts four messages.
  const Case cases[] = {
    {"31 bytes", good.substr(0, 31), {"Invalid MAME cheat.7z archive size."}},
    {"major version 1", major, {"Invalid MAME cheat.7z signature or version."}},
    {"start header byte 12", flipped(12), {"MAME cheat.7z start header failed CRC validation."}},
    {"start header byte 31", flipped(31), {"MAME cheat.7z start header failed CRC validation."}},
    {"next header", flipped(next_header + 3), {"MAME cheat.7z next header failed validation."}},
    {"packed stream",
     flipped(40),
     {"Failed to decode a member from MAME cheat.7z.", "MAME cheat.7z LZMA stream did not finish cleanly.",
      "MAME cheat.7z member failed CRC validation.", "MAME cheat.7z LZMA stream ended unexpectedly."}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TestSupport::TempDir dir;
    ASSERT_TRUE(FileSystem::WriteStringToFile(dir.File("cheat.7z").c_str(), c.archive, nullptr));
    const Lookup lookup = Find(dir);
    EXPECT_EQ(lookup.result, CheatArchive::Failed);
    EXPECT_NE(std::find(c.messages.begin(), c.messages.end(), lookup.error.GetDescription()), c.messages.end())
      << lookup.error.GetDescription();
  }
}

TEST(CheatArchive, NextHeaderBoundsDoNotWrap)
{
  struct Case
  {
    u64 offset;
    u64 size;
  };
  // 16 bytes follow the start header, so offset + size may not exceed 16. An offset of 2^64 - 1
  // with size 1 sums to 0 in 64 bits, which a check on the plain sum would accept. {16, 1} does
  // not wrap and is just one byte too far.
  const Case cases[] = {
    {~u64{0}, 1}, {~u64{0} - 31, 1}, {~u64{0} - 32, 2}, {0, ~u64{0}}, {4, ~u64{0} - 3}, {16, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("{:x} {:x}", c.offset, c.size));
    // The length is passed because byte 6 is zero, where a plain C string would end.
    std::string archive("\x37\x7A\xBC\xAF\x27\x1C\x00\x04", 8);
    archive.resize(32 + 16, '\x01');
    StoreLittleEndian(&archive, 12, c.offset, 8);
    StoreLittleEndian(&archive, 20, c.size, 8);
    StoreLittleEndian(&archive, 28, 0, 4);
    // Must follow the three stores above, since it covers the 20 bytes from 12 to 31 that they
    // fill.
    StoreLittleEndian(&archive, 8, crc32_z(0, reinterpret_cast<const u8*>(archive.data()) + 12, 20), 4);
    TestSupport::TempDir dir;
    ASSERT_TRUE(FileSystem::WriteStringToFile(dir.File("cheat.7z").c_str(), archive, nullptr));
    const Lookup lookup = Find(dir);
    EXPECT_EQ(lookup.result, CheatArchive::Failed);
    EXPECT_EQ(lookup.error.GetDescription(), "MAME cheat.7z next header failed validation.");
  }
}

} // namespace
