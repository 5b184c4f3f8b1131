#include "common/error.h"
#include "common/ini_settings_interface.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/resource.h>

namespace {

std::string ReadBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteBytes(const std::string& path, std::string_view bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FilesIn(const std::string& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class INISettingsTest : public testing::Test
{
protected:
  // Loads `text` as a settings file and returns the bytes that saving it writes.
  std::string LoadAndSave(std::string_view text)
  {
    const std::string path = m_dir.File("settings.ini");
    WriteBytes(path, text);
    INISettingsInterface si(path);
    EXPECT_TRUE(si.Load());
    EXPECT_TRUE(si.Save());
    return ReadBytes(path);
  }

  // Saves what `edit` does to a document loaded from `text`.
  template<typename F>
  std::string EditAndSave(std::string_view text, F&& edit)
  {
    const std::string path = m_dir.File("settings.ini");
    WriteBytes(path, text);
    INISettingsInterface si(path);
    EXPECT_TRUE(si.Load());
    edit(si);
    EXPECT_TRUE(si.Save());
    return ReadBytes(path);
  }

  TestSupport::TempDir m_dir;
};

TEST_F(INISettingsTest, LoadQuirksAndExactSavedFormat)
{
  const std::string input = "\xEF\xBB\xBF; file comment\r\n"
                            "# second line\r\n"
                            "\r\n"
                            "TopKey = top\r\n"
                            "[Main]\r\n"
                            "  Key=Value  \r\n"
                            "no equals sign here\r\n"
                            "   = orphan value\r\n"
                            "Volume = 1\r\n"
                            "; comment for volume two\r\n"
                            "volume = 2\r\n"
                            "[ Other ]  trailing text\r\n"
                            "A = \"quoted\"\r"
                            "[main]\n"
                            "Later = yes\n"
                            "[broken\n"
                            "Empty =\n";
  // Byte-order mark dropped; blanks trimmed; lines without a key and '=' and
  // unclosed headers dropped; keys and sections merged without regard to case,
  // in the spelling of their first occurrence; comments kept.
  EXPECT_EQ(LoadAndSave(input), "; file comment\r\n"
                                "# second line\r\n"
                                "\r\n"
                                "\r\n"
                                "TopKey = top\r\n"
                                "\r\n"
                                "\r\n"
                                "[Main]\r\n"
                                "Key = Value\r\n"
                                "Volume = 1\r\n"
                                "\r\n"
                                "; comment for volume two\r\n"
                                "Volume = 2\r\n"
                                "Later = yes\r\n"
                                "Empty = \r\n"
                                "\r\n"
                                "\r\n"
                                "[Other]\r\n"
                                "A = \"quoted\"\r\n");
}

struct EditCase
{
  const char* name;
  const char* input;
  void (*edit)(INISettingsInterface& si);
  const char* output;
};

const EditCase s_edit_cases[] = {
  {"SetterKeepsPlaceOfFirstValue", "[S]\r\nA = 1\r\nB = x\r\nA = 2\r\nA = 3\r\n",
   [](INISettingsInterface& si) { si.SetIntValue("S", "A", 9); }, "[S]\r\nA = 9\r\nB = x\r\n"},
  {"NewKeyAndSectionGoLast", "[S]\r\nA = 1\r\n[T]\r\nB = 2\r\n",
   [](INISettingsInterface& si) {
     si.SetBoolValue("S", "C", true);
     si.SetStringValue("U", "D", "");
   },
   "[S]\r\nA = 1\r\nC = true\r\n\r\n\r\n[T]\r\nB = 2\r\n\r\n\r\n[U]\r\nD = \r\n"},
  {"StringListMovesKeyToSectionEnd", "[S]\r\nL = a\r\nB = 1\r\n",
   [](INISettingsInterface& si) { si.SetStringList("S", "L", {"x", "y"}); }, "[S]\r\nB = 1\r\nL = x\r\nL = y\r\n"},
  {"ClearSectionMovesHeaderToFileEnd", "[S]\r\nA = 1\r\n[T]\r\nB = 2\r\n",
   [](INISettingsInterface& si) { si.ClearSection("S"); }, "[T]\r\nB = 2\r\n\r\n\r\n[S]\r\n"},
  {"RemoveFromListIgnoresCaseAndDropsEmptySection", "[S]\r\nL = ABC\r\n[T]\r\nB = 2\r\n",
   [](INISettingsInterface& si) { EXPECT_TRUE(si.RemoveFromStringList("S", "L", "abc")); }, "[T]\r\nB = 2\r\n"},
  {"DeleteValueLeavesLoneHeader", "[S]\r\nL = ABC\r\n", [](INISettingsInterface& si) { si.DeleteValue("S", "L"); },
   "[S]\r\n"},
  {"AddToListIsCaseSensitive", "[S]\r\nL = ABC\r\n",
   [](INISettingsInterface& si) {
     EXPECT_TRUE(si.AddToStringList("S", "L", "abc"));
     EXPECT_FALSE(si.AddToStringList("S", "L", "ABC"));
   },
   "[S]\r\nL = ABC\r\nL = abc\r\n"},
  {"FloatsUseShortestText", "",
   [](INISettingsInterface& si) {
     si.SetFloatValue("F", "A", 1.5f);
     si.SetFloatValue("F", "B", 0.1f);
     si.SetDoubleValue("F", "C", 1e20);
     si.SetIntValue("F", "D", -12);
   },
   "[F]\r\nA = 1.5\r\nB = 0.1\r\nC = 1e+20\r\nD = -12\r\n"},
  {"KeyValueListRecreatesSectionLast", "[S]\r\nA = 1\r\n[T]\r\nB = 2\r\n",
   [](INISettingsInterface& si) { si.SetKeyValueList("S", {{"X", "1"}, {"X", "2"}}); },
   "[T]\r\nB = 2\r\n\r\n\r\n[S]\r\nX = 1\r\nX = 2\r\n"},
  {"EmptyFileStaysEmpty", "", [](INISettingsInterface& si) { EXPECT_TRUE(si.IsEmpty()); }, ""},
  {"EmptyDocumentWritesEmptyFile", "garbage without structure\r\n", [](INISettingsInterface&) {}, ""},
  {"RemoveEmptySectionsDropsHeaders", "[S]\r\n[T]\r\nB = 2\r\n",
   [](INISettingsInterface& si) {
     EXPECT_FALSE(si.IsEmpty());
     si.RemoveEmptySections();
   },
   "[T]\r\nB = 2\r\n"},
};

TEST_F(INISettingsTest, EditsReachTheFileInTheirPlace)
{
  for (const EditCase& c : s_edit_cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EditAndSave(c.input, c.edit), c.output);
  }
}

TEST_F(INISettingsTest, RepeatedKeysReadInLineOrder)
{
  const std::string path = m_dir.File("settings.ini");
  WriteBytes(path, "[S]\nVolume = 1\nOther = x\nvolume = 2\n");
  INISettingsInterface si(path);
  ASSERT_TRUE(si.Load());
  EXPECT_EQ(si.GetIntValue("s", "VOLUME", 0), 1);
  EXPECT_EQ(si.GetStringList("S", "Volume"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(si.GetKeyValueList("S"),
            (SettingsInterface::KeyValueList{{"Volume", "1"}, {"Other", "x"}, {"Volume", "2"}}));
}

TEST_F(INISettingsTest, CopyFromReplacesSectionsTheOtherHas)
{
  INISettingsInterface target(m_dir.File("a.ini"));
  target.SetIntValue("Keep", "A", 1);
  target.SetIntValue("Swap", "Old", 1);
  target.SetIntValue("Gone", "X", 1);

  INISettingsInterface source(m_dir.File("b.ini"));
  source.SetIntValue("swap", "New", 2);
  source.ClearSection("Gone");
  target.CopyFrom(source);

  EXPECT_FALSE(target.ContainsValue("Swap", "Old"));
  EXPECT_EQ(target.GetIntValue("Swap", "New", 0), 2);
  EXPECT_FALSE(target.ContainsValue("Gone", "X"));
  EXPECT_EQ(target.GetIntValue("Keep", "A", 0), 1);
}

TEST_F(INISettingsTest, LoadAndSaveErrors)
{
  Error error;
  INISettingsInterface unnamed("");
  EXPECT_FALSE(unnamed.Load(&error));
  EXPECT_EQ(error.GetDescription(), "Filename is not set.");
  EXPECT_FALSE(unnamed.Save(&error));
  EXPECT_EQ(error.GetDescription(), "Filename is not set.");

  INISettingsInterface missing(m_dir.File("missing.ini"));
  EXPECT_FALSE(missing.Load(&error));
  EXPECT_EQ(error.GetType(), Error::Type::Errno);

  // A folder in the target's place makes the final rename fail; that is
  // reported through the error only.
  std::filesystem::create_directory(m_dir.File("folder.ini"));
  INISettingsInterface blocked(m_dir.File("folder.ini"));
  blocked.SetIntValue("S", "K", 1);
  TestSupport::LogRecorder log;
  EXPECT_FALSE(blocked.Save(&error));
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(error.GetDescription().rfind("Failed to rename '" + m_dir.File("folder.ini.X"), 0), 0u)
    << error.GetDescription();
  EXPECT_EQ(FilesIn(m_dir.Path()), std::vector<std::string>{"folder.ini"});
  blocked.Clear(); // nothing left to save on destruction
  blocked.Save();
}

// A settings file kept elsewhere through a link stays linked, with its permissions.
TEST_F(INISettingsTest, SavingThroughALinkKeepsTheLink)
{
  const std::string real = m_dir.File("real.ini");
  const std::string link = m_dir.File("settings.ini");
  WriteBytes(real, "[S]\r\nK = old\r\n");
  std::filesystem::permissions(real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink("real.ini", link);

  INISettingsInterface si(link);
  ASSERT_TRUE(si.Load());
  si.SetStringValue("S", "K", "new");
  ASSERT_TRUE(si.Save());

  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), "[S]\r\nK = new\r\n");
  EXPECT_EQ(std::filesystem::status(real).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(FilesIn(m_dir.Path()), (std::vector<std::string>{"real.ini", "settings.ini"}));
}

// A file holding a secret is readable by its owner only: new, narrowed from a wider mode, and never
// wider again while the secret is there; without it the file keeps its mode.
TEST_F(INISettingsTest, FileHoldingASecretIsWrittenForItsOwnerOnly)
{
  using std::filesystem::perms;
  struct Case
  {
    std::optional<perms> existing;
    const char* token;
    perms saved;
  };
  const perms rw_r_r = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
  const perms rw = perms::owner_read | perms::owner_write;
  const Case cases[] = {
    {std::nullopt, "secret", rw},
    {rw_r_r, "secret", rw},
    {rw_r_r | perms::group_write, "secret", rw},
    {rw_r_r, "", rw_r_r},
    {std::nullopt, "", rw_r_r},
  };
  int index = 0;
  for (const Case& c : cases)
  {
    const std::string path = m_dir.File(fmt::format("settings{}.ini", index++));
    if (c.existing)
    {
      WriteBytes(path, "[Cheevos]\r\n");
      std::filesystem::permissions(path, *c.existing);
    }
    INISettingsInterface si(path);
    si.SetOwnerOnlyWhileSet("Cheevos", "Token");
    si.SetStringValue("Cheevos", "Username", "ann");
    si.SetStringValue("Cheevos", "Token", c.token);
    ASSERT_TRUE(si.Save());
    EXPECT_EQ(std::filesystem::status(path).permissions(), c.saved) << path;
  }
}

// A full disk: writes into the temporary file fail part way.
TEST_F(INISettingsTest, FailedWriteKeepsOldFile)
{
  const std::string path = m_dir.File("settings.ini");
  const std::string old_text = "[S]\r\nK = old\r\n";
  WriteBytes(path, old_text);

  INISettingsInterface si(path);
  ASSERT_TRUE(si.Load());
  si.SetStringValue("S", "K", std::string(64 * 1024, 'x').c_str());

  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small_limit = old_limit;
  small_limit.rlim_cur = 4096;
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small_limit), 0);
  Error error;
  TestSupport::LogRecorder log;
  const bool saved = si.Save(&error);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(error.GetType(), Error::Type::Errno);
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].level, LOGLEVEL::Warning);
  EXPECT_EQ(log.Entries()[0].message, "Failed to save settings to '" + path + "'.");
  EXPECT_EQ(ReadBytes(path), old_text);
  EXPECT_EQ(FilesIn(m_dir.Path()), std::vector<std::string>{"settings.ini"});

  // Still dirty: a later save writes the new value.
  si.SetStringValue("S", "K", "new");
  ASSERT_TRUE(si.Save());
  EXPECT_EQ(ReadBytes(path), "[S]\r\nK = new\r\n");
}

} // namespace
