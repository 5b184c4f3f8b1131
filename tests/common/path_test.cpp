#include "common/file_system.h"
#include "common/path.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct TwoArgCase
{
  std::string_view a;
  std::string_view b;
  std::string_view expected;
};

struct OneArgCase
{
  std::string_view input;
  std::string_view expected;
};

} // namespace

TEST(Path, Combine)
{
  const TwoArgCase cases[] = {
    {"/games/", "/roms//set.zip", "/games/roms/set.zip"},
    {"", "a", "/a"},
    {"/x", "", "/x"},
    {"/", "a", "/a"},
    {"a//b", "c/", "a/b/c"},
    {"dir", "back\\slash", "dir/back\\slash"}, // a backslash is part of a name
  };
  for (const TwoArgCase& c : cases)
    EXPECT_EQ(Path::Combine(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

TEST(Path, CanonicalizeAndNativeForm)
{
  const OneArgCase canonical[] = {
    {"/a/./b/../c", "/a/c"}, {".", "."},         {"./.", ""},        {"../a", "../a"},
    {"../../a", "../../a"},  {"a/../../b", "../b"}, {"/../a", "/a"},  {"/a//b/", "/a/b"},
    {"/", "/"},              {"a\\..\\b", "a\\..\\b"},
  };
  for (const OneArgCase& c : canonical)
    EXPECT_EQ(Path::Canonicalize(c.input), c.expected) << c.input;

  const OneArgCase native[] = {{"a/b//", "a/b"}, {"/", "/"}, {"//a///b", "/a/b"}, {"", ""}};
  for (const OneArgCase& c : native)
  {
    std::string path(c.input);
    Path::ToNativePath(&path);
    EXPECT_EQ(path, c.expected) << c.input;
  }
}

TEST(Path, SplitAndJoin)
{
  EXPECT_EQ(Path::SplitNativePath("/a//b/"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(Path::SplitNativePath("x"), (std::vector<std::string_view>{"x"}));
  EXPECT_TRUE(Path::SplitNativePath("").empty());
  EXPECT_EQ(Path::JoinComponents({"a", "b", "c"}), "a/b/c");
  EXPECT_EQ(Path::JoinComponents({}), "");
}

TEST(Path, MakeRelative)
{
  const TwoArgCase cases[] = {
    {"/a/b/c.txt", "/a/d", "../b/c.txt"},
    {"/a/b", "/c/d", "../../a/b"}, // absolute paths always share the root
    {"/a/b", "/a/b", ""},
    {"a//b", "/a", "a/b"}, // a relative path is only normalised
    {"/a//b", "x", "/a/b"},
  };
  for (const TwoArgCase& c : cases)
    EXPECT_EQ(Path::MakeRelative(c.a, c.b), c.expected) << c.a << " from " << c.b;
}

TEST(Path, NameParts)
{
  struct Case
  {
    std::string_view path;
    std::string_view extension;
    std::string_view stripped;
    std::string_view file_name;
    std::string_view directory;
    std::string_view title;
  };
  const Case cases[] = {
    {"archive", "", "archive", "archive", "", "archive"},
    {"a.tar.gz", "gz", "a.tar", "a.tar.gz", "", "a.tar"},
    {"/dir/", "", "/dir/", "", "/dir", ""},
    {"/dir/name", "", "/dir/name", "name", "/dir", "name"},
    {"/file.bin", "bin", "/file", "file.bin", "/", "file"},
    // A full stop in a folder name is not an extension.
    {"/home/.local/save", "", "/home/.local/save", "save", "/home/.local", "save"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Path::GetExtension(c.path), c.extension);
    EXPECT_EQ(Path::StripExtension(c.path), c.stripped);
    EXPECT_EQ(Path::GetFileName(c.path), c.file_name);
    EXPECT_EQ(Path::CopyFileName(c.path), c.file_name);
    EXPECT_EQ(Path::GetDirectory(c.path), c.directory);
    EXPECT_EQ(Path::GetFileTitle(c.path), c.title);
  }

  EXPECT_EQ(Path::ReplaceExtension("save", "png"), "save");
  EXPECT_EQ(Path::ReplaceExtension("/s/save.sav", "png"), "/s/save.png");
  EXPECT_EQ(Path::ReplaceExtension("/s.d/save", "png"), "/s.d/save");
  EXPECT_EQ(Path::ReplaceExtension("", "png"), "");
  EXPECT_EQ(Path::ReplaceFilename("/a/b.txt", "c.bin"), "/a/c.bin");
  EXPECT_EQ(Path::ReplaceFilename("b.txt", "c.bin"), "c.bin");
}

TEST(Path, SanitizeFileNameIsByteExact)
{
  struct Case
  {
    std::string_view input;
    bool strip_slashes;
    std::string_view expected;
  };
  const Case cases[] = {
    {"a:b?.txt.", true, "a_b_.txt_"},
    {"a/b\\c", false, "a/b\\c"},
    {"a/b\\c", true, "a_b_c"},
    {"\"*<>|\x01\x1f x", true, "_______ x"},
    {"\xff", true, "\xef\xbf\xbd"},
    {"a\xe2\x82", true, "a\xef\xbf\xbd\xef\xbf\xbd"}, // three-byte sequence cut off
    {"\xc3\xa9t\xc3\xa9", true, "\xc3\xa9t\xc3\xa9"},
    {"\xf4\x90\x80\x80", true, "\xef\xbf\xbd"}, // above U+10FFFF
  };
  for (const Case& c : cases)
    EXPECT_EQ(Path::SanitizeFileName(c.input, c.strip_slashes), c.expected) << c.input;
}

TEST(Path, URLs)
{
  EXPECT_EQ(Path::URLEncode("a b/c!'()*-._~\xc3\xa9"), "a%20b%2fc!'()*-._~%c3%a9");
  EXPECT_EQ(Path::CreateFileURL("/My Games/a b.chd"), "file:///My%20Games/a%20b.chd");
  EXPECT_EQ(Path::CreateFileURL("/"), "file:///");
  EXPECT_EQ(Path::CreateFileURL(""), "");
}

TEST(Path, RealPathResolvesLinksWhileThePathExists)
{
  TestSupport::TempDir folder;
  const std::string real_root = Path::RealPath(folder.Path());
  ASSERT_TRUE(FileSystem::CreateDirectory(folder.File("target/sub").c_str(), true, nullptr));
  ASSERT_EQ(symlink("target", folder.File("link").c_str()), 0);

  EXPECT_EQ(Path::RealPath(folder.File("link/sub")), real_root + "/target/sub");
  EXPECT_EQ(Path::RealPath(folder.File("link/missing/../x")), real_root + "/target/x");
  EXPECT_EQ(Path::RealPath(folder.File("missing/./link")), real_root + "/missing/link");

  // Relative paths resolve against the working folder.
  const std::string cwd = FileSystem::GetWorkingDirectory();
  ASSERT_EQ(chdir(folder.Path().c_str()), 0);
  EXPECT_EQ(Path::RealPath("link"), real_root + "/target");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}
