#include "core/mame_cheats_file.h"

#include "common/error.h"
#include "common/file_system.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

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
  const char* message_end; // end of the error message, when failed
};

TEST(CheatLookup, FindsTheLooseFileOfTheSetOrItsParent)
{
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
  };
  for (const LookupCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    TestSupport::TempDir dir;
    for (const auto& [file, content] : c.files)
      ASSERT_TRUE(FileSystem::WriteStringToFile(dir.File(file).c_str(), content, nullptr));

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
