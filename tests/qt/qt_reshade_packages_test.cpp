// The effect-package records: catalog texts, manifests, path rules and the merge of both.
#include "qt/reshadepackages.h"

#include "support/temp_dir.h"

#include "core/emu_folders.h"

#include "common/file_system.h"
#include "common/path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ReShadePackages;

// Reduced to names in their order, a list can be checked for count, order and dropped records with
// a single comparison.
std::vector<std::string> Names(const std::vector<PackageInfo>& packages)
{
  std::vector<std::string> names;
  for (const PackageInfo& package : packages)
    names.push_back(package.package_name);
  return names;
}

TEST(ReShadePackagePaths, NormaliseAndCheckArchivePaths)
{
  // One raw path with three answers: its normalised text, whether the raw text passes as safe, and
  // the rebuilt safe form. No value in the last means that no usable path can be made of it.
  struct Case
  {
    const char* path;
    const char* normalized;
    bool safe;
    std::optional<std::string> made_safe;
  };
  // Normalising turns backslashes into slashes and strips leading "./" and separators, but leaves
  // the inside alone: "././Shaders//./B.fx" becomes "Shaders//./B.fx". The safe form then drops
  // empty and "." parts, giving "Shaders/B.fx". A part that is exactly ".." or a colon anywhere
  // refuses the path, while "..b" is an ordinary name. "./." passes as safe and yet yields no safe
  // form, because nothing is left once its dots are dropped.
  const Case cases[] = {
    {".\\Shaders\\A.fx", "Shaders/A.fx", true, "Shaders/A.fx"},
    {"././Shaders//./B.fx", "Shaders//./B.fx", true, "Shaders/B.fx"},
    {"../x", "../x", false, std::nullopt},
    {"a/../b", "a/../b", false, std::nullopt},
    {"a\\..\\b", "a/../b", false, std::nullopt},
    {"a/..b/c", "a/..b/c", true, "a/..b/c"},
    {"C:x", "C:x", false, std::nullopt},
    {"Shaders/C:/x.fx", "Shaders/C:/x.fx", false, std::nullopt},
    // A leading separator makes the raw text unsafe, but its safe form just drops it.
    {"/abs", "abs", false, "abs"},
    {"\\abs", "abs", false, "abs"},
    {"//..", "..", false, std::nullopt},
    {"./", "", false, std::nullopt},
    {"./.", ".", true, std::nullopt},
    {"", "", false, std::nullopt},
  };
  for (const Case& c : cases)
  {
    // Rows share the same three expectations, so the trace names the path that failed.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NormalizeArchivePath(c.path), c.normalized);
    EXPECT_EQ(IsSafeRelativePath(c.path), c.safe);
    EXPECT_EQ(MakeSafeRelativePath(c.path), c.made_safe);
  }
}

TEST(ReShadePackagePaths, SlugsAreLowerCaseRunsJoinedByDashes)
{
  // A run of bytes other than ASCII letters and digits becomes one dash, and none at either end.
  // In the last row both bytes of each accented letter count as such: the first pair leads and
  // vanishes, the second joins the blank before "2", which leaves "t-2". Text with no usable byte
  // falls back to "package", so a slug is not empty.
  const std::pair<const char*, const char*> cases[] = {
    {"--A--B--", "a-b"}, {"", "package"}, {"!!!", "package"},
    {"Some Shader Pack (Beta)!", "some-shader-pack-beta"}, {"\xC3\xA9t\xC3\xA9 2", "t-2"},
  };
  for (const auto& [text, slug] : cases)
    EXPECT_EQ(MakePackageSlug(text), slug) << text;
}

TEST(ReShadePackagePaths, FoldersLieUnderTheShadersFolder)
{
  // The folder is a process-wide variable, so it is put back at the end for the tests that run
  // after this one in the same process.
  const std::string saved = EmuFolders::Shaders;
  EmuFolders::Shaders = "/data/shaders";
  EXPECT_EQ(GetReShadeFolder(), "/data/shaders/reshade");
  EXPECT_EQ(GetShadersFolder(), "/data/shaders/reshade/Shaders");
  EXPECT_EQ(GetTexturesFolder(), "/data/shaders/reshade/Textures");
  EXPECT_EQ(GetPackagesFolder(), "/data/shaders/reshade/.packages");
  EmuFolders::Shaders = saved;
}

TEST(ReShadePackageNames, ComparisonsIgnoreASCIICaseAndNeedEqualLength)
{
  EXPECT_TRUE(EqualsNoCase("Effect.FX", "effect.fx"));
  EXPECT_FALSE(EqualsNoCase("Effect.fx", "Effect.fxh"));
  // The capital and the small accented letter differ in their second UTF-8 byte, 0x89 against
  // 0xA9. Case folding stops at ASCII, so they stay different.
  EXPECT_FALSE(EqualsNoCase("\xC3\x89", "\xC3\xA9"));
  // Blank entries between or after commas are dropped instead of becoming empty names.
  EXPECT_EQ(SplitCatalogList("A.fx, ,B.fx,"), (std::vector<std::string>{"A.fx", "B.fx"}));
  EXPECT_TRUE(SplitCatalogList("").empty());
  EXPECT_TRUE(SplitCatalogList(" , ").empty());
}

TEST(ReShadePackageCatalog, ParsesSectionsKeysAndLists)
{
  // Keys ahead of the first header belong to no package and are lost. Inside a section, keys match
  // without case, blanks around key and value go, and the value starts after the first "=", so
  // "Has = inside" stays whole. A repeated key replaces the earlier value. Lines without a closing
  // bracket, key or "=" are skipped. The later sections end in a bare line feed, and the last line
  // has no line end at all.
  const std::string text = "PackageName=Orphan\r\n"
                           "DownloadUrl=https://x/orphan.zip\r\n"
                           "; comment\r\n"
                           "# comment\r\n"
                           "[ First ]\r\n"
                           "  PackageName = Foo  \r\n"
                           "packagename=Foo Again\r\n"
                           "PackageDescription=Has = inside\r\n"
                           "InstallPath=.\\reshade-shaders\\Shaders\r\n"
                           "TextureInstallPath=.\\reshade-shaders\\Textures\r\n"
                           "DOWNLOADURL=https://x/foo.zip\r\n"
                           "RepositoryUrl=https://x/foo\r\n"
                           "EffectFiles=One.fx\r\n"
                           "EffectFiles=A.fx, ,B.fx,Bad.fx\r\n"
                           "DenyEffectFiles=bad.FX\r\n"
                           "[not a header\r\n"
                           "=no key\r\n"
                           "no equals\r\n"
                           "Unknown=ignored\r\n"
                           "\r\n"
                           "[NoDownload]\n"
                           "PackageName=Dropped\n"
                           "[NoName]\n"
                           "DownloadUrl=https://x/noname.zip\n"
                           "[Last]\n"
                           "PackageName=Bar\n"
                           "DownloadUrl=https://x/bar.zip";
  const std::vector<PackageInfo> packages = ParseCatalog(text);
  // Four headers leave two records: NoDownload has no address and NoName has no name, and a record
  // needs both.
  ASSERT_EQ(Names(packages), (std::vector<std::string>{"Foo Again", "Bar"}));

  const PackageInfo& foo = packages[0];
  EXPECT_EQ(foo.section, "First");
  EXPECT_EQ(foo.description, "Has = inside");
  EXPECT_EQ(foo.install_path, ".\\reshade-shaders\\Shaders");
  EXPECT_EQ(foo.texture_install_path, ".\\reshade-shaders\\Textures");
  EXPECT_EQ(foo.download_url, "https://x/foo.zip");
  EXPECT_EQ(foo.repository_url, "https://x/foo");
  // The second EffectFiles line replaces One.fx, the blank entry goes, and Bad.fx falls to the
  // deny entry bad.FX, which matches without case.
  EXPECT_EQ(foo.effect_files, (std::vector<std::string>{"A.fx", "B.fx"}));
  EXPECT_EQ(foo.deny_effect_files, (std::vector<std::string>{"bad.FX"}));
  EXPECT_TRUE(foo.in_catalog);
  EXPECT_FALSE(foo.compatibility_checked);
  EXPECT_EQ(packages[1].section, "Last");
  EXPECT_TRUE(packages[1].effect_files.empty());

  // Name and address are both present here, but without a section header no record is begun.
  EXPECT_TRUE(ParseCatalog("PackageName=A\nDownloadUrl=u\n").empty());
  EXPECT_TRUE(ParseCatalog("").empty());
}

TEST(ReShadePackageCatalog, SortsByNameWithoutCase)
{
  // The names separate the possible orders: by plain byte values the capitals would come first, as
  // Alpha, Gamma, alp, beta. "alp" also checks that a name comes before a longer one it begins.
  std::vector<PackageInfo> packages = ParseCatalog("[1]\nPackageName=beta\nDownloadUrl=u1\n"
                                                   "[2]\nPackageName=Alpha\nDownloadUrl=u2\n"
                                                   "[3]\nPackageName=alp\nDownloadUrl=u3\n"
                                                   "[4]\nPackageName=Gamma\nDownloadUrl=u4\n");
  SortPackages(&packages);
  EXPECT_EQ(Names(packages), (std::vector<std::string>{"alp", "Alpha", "beta", "Gamma"}));
}

TEST(ReShadePackageManifest, WritesInOrderAndReadsBack)
{
  InstalledPackage package;
  package.package_name = "Foo";
  package.download_url = "https://x/foo.zip";
  package.selected_effects = {"B.fx", "A.fx"};
  package.files = {"Shaders/Foo/B.fx", "Textures/Foo.png"};
  const std::string text = FormatManifest(package);
  // The text is compared whole because key order and line ends are part of the format. An empty
  // repository address still gets its line, and the selected effects keep the order of the list, B
  // before A, without sorting.
  EXPECT_EQ(text, "PackageName=Foo\nDownloadUrl=https://x/foo.zip\nRepositoryUrl=\nSelectedEffect=B.fx\n"
                  "SelectedEffect=A.fx\nFile=Shaders/Foo/B.fx\nFile=Textures/Foo.png\n");

  InstalledPackage read;
  // Reading starts from a fresh record, so the fields compared below can have come from the text
  // alone.
  ASSERT_TRUE(ParseManifest(text, &read));
  EXPECT_EQ(read.package_name, package.package_name);
  EXPECT_EQ(read.download_url, package.download_url);
  EXPECT_EQ(read.repository_url, "");
  EXPECT_EQ(read.selected_effects, package.selected_effects);
  EXPECT_EQ(read.files, package.files);
}

TEST(ReShadePackageManifest, ReadingDropsUnsafeFilesAndNeedsNameAndAddress)
{
  // The last address wins. Of the eight File lines two survive: the backslash path in its
  // normalised form and the plain texture path. "/etc/passwd" and "\abs.fx" are dropped whole,
  // although MakeSafeRelativePath could make relative names of such paths: a recorded path must be
  // safe as it was written.
  const std::string lf = "packagename = Foo\n"
                         "DownloadUrl=https://x/old.zip\n"
                         "DownloadUrl=https://x/new.zip\n"
                         "RepositoryUrl=https://x/foo\n"
                         "File=.\\Shaders\\A.fx\n"
                         "File=../outside.fx\n"
                         "File=Shaders/../../outside.fx\n"
                         "File=C:evil.fx\n"
                         "File=/etc/passwd\n"
                         "File=\\abs.fx\n"
                         "File=\n"
                         "File=Textures/T.png\n"
                         "no equals line\n"
                         "Other=ignored\n";
  // The same manifest with a carriage return before each line feed. A reader that split at "\n"
  // and kept the rest would end up with "Foo\r" as the name.
  std::string crlf;
  for (const char ch : lf)
  {
    if (ch == '\n')
      crlf.push_back('\r');
    crlf.push_back(ch);
  }

  for (const std::string& text : {lf, crlf})
  {
    InstalledPackage package;
    ASSERT_TRUE(ParseManifest(text, &package));
    EXPECT_EQ(package.package_name, "Foo");
    EXPECT_EQ(package.download_url, "https://x/new.zip");
    EXPECT_EQ(package.repository_url, "https://x/foo");
    EXPECT_EQ(package.files, (std::vector<std::string>{"Shaders/A.fx", "Textures/T.png"}));
  }

  InstalledPackage no_url;
  // An address key with an empty value counts as no address, just like a missing line.
  EXPECT_FALSE(ParseManifest("PackageName=Foo\nDownloadUrl=\n", &no_url));
  InstalledPackage no_name;
  EXPECT_FALSE(ParseManifest("DownloadUrl=https://x\n", &no_name));
}

// A file name a manifest records is read back as the very name written: one name for one file.
TEST(ReShadePackageManifest, RecordsOnlyNamesThatReadBackAsWritten)
{
  struct Case
  {
    const char* path;
    bool recorded;
  };
  // Reading trims blanks at both ends of a value, turns backslashes round and drops empty and "."
  // parts, so a path that any of these would alter is refused. "Textures/t.png " would come back
  // without its blank and then name another file. Blanks further inside, as in "Shaders/ a b.fx",
  // survive and are allowed.
  const Case cases[] = {
    {"Shaders/A.fx", true},      {"Shaders/ a b.fx", true},   {"Textures/t.png ", false}, {" Shaders/A.fx", false},
    {"Shaders/A.fx\t", false},  {"Shaders//A.fx", false},    {"./Shaders/A.fx", false},  {"Shaders/./A.fx", false},
    {"Shaders/A.fx/", false},    {"Shaders\\A.fx", false},  {"Shaders/../A.fx", false}, {"./\\./", false},
    {"", false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsManifestFilePath(c.path), c.recorded);
  }

  InstalledPackage record;
  record.package_name = "Foo";
  record.download_url = "https://x/foo.zip";
  record.files = {"Shaders/A.fx"};
  EXPECT_TRUE(IsManifestRecordable(record));
  // Selected effects are trimmed on reading as well, so a leading blank here spoils the record
  // just as one in a file path does.
  record.selected_effects = {" A.fx"};
  EXPECT_FALSE(IsManifestRecordable(record));
  record.selected_effects = {"A.fx"};
  // The good first file stays in the list: one bad entry is enough to refuse the whole record.
  record.files.push_back("Textures/t.png ");
  EXPECT_FALSE(IsManifestRecordable(record));
}

// Read back, a manifest holds each file by its one safe name; written again and read once more, it
// is the same.
TEST(ReShadePackageManifest, ReadingKeepsOneNamePerFileAndIsStable)
{
  // "./\./" has no part left and is dropped. "Textures/t.png /." is dropped too: without its last
  // part it would end in a blank, which the next reading would trim off. "Textures/ u.png" stays,
  // since its blank does not touch either end of the value.
  const std::string text = "PackageName= Foo \nDownloadUrl=https://x/foo.zip\n"
                           "File=Shaders//A.fx\nFile=./\\./\nFile=Shaders/./B.fx\nFile=Textures/t.png /.\n"
                           "File=Textures/ u.png\n";
  InstalledPackage package;
  ASSERT_TRUE(ParseManifest(text, &package));
  EXPECT_EQ(package.package_name, "Foo");
  EXPECT_EQ(package.files, (std::vector<std::string>{"Shaders/A.fx", "Shaders/B.fx", "Textures/ u.png"}));
  EXPECT_TRUE(IsManifestRecordable(package));

  InstalledPackage again;
  ASSERT_TRUE(ParseManifest(FormatManifest(package), &again));
  EXPECT_EQ(again.package_name, package.package_name);
  EXPECT_EQ(again.files, package.files);
}

// Tests on real files, with the shaders folder moved to a temporary directory. SetUp and TearDown
// save and restore the shared path, so the tests do not read or write the user's own packages.
class ReShadePackageFolder : public testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_shaders = EmuFolders::Shaders;
    EmuFolders::Shaders = m_dir.File("shaders");
  }
  void TearDown() override { EmuFolders::Shaders = m_saved_shaders; }

  // The packages folder lies below a shaders folder that SetUp names without creating, so it is
  // made here first. A failed ASSERT leaves this helper alone; the calling test still goes on.
  void WriteManifest(const char* name, const std::string& text)
  {
    ASSERT_TRUE(FileSystem::CreateDirectory(GetPackagesFolder().c_str(), true, nullptr));
    const std::string path = Path::Combine(GetPackagesFolder(), name);
    ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), text, nullptr));
  }

  TestSupport::TempDir m_dir;
  std::string m_saved_shaders;
};

TEST_F(ReShadePackageFolder, LoadsValidManifestsByFileName)
{
  // With no folder yet, loading gives an empty list and creates the folder on the way, which the
  // next check relies on.
  EXPECT_TRUE(LoadInstalledPackages().empty());
  EXPECT_TRUE(FileSystem::DirectoryExists(GetPackagesFolder().c_str()));

  // Written before A.manifest, so that the order expected below cannot come from the order of
  // creation.
  WriteManifest("b.manifest", "PackageName=Second\nDownloadUrl=https://x/b.zip\n");
  WriteManifest("A.manifest", "PackageName=First\nDownloadUrl=https://x/a.zip\n");
  // Three entries that must not load: a manifest without an address, a valid text under another
  // extension, and a directory whose name ends like a manifest.
  WriteManifest("c.manifest", "PackageName=NoAddress\n");
  WriteManifest("d.txt", "PackageName=NotAManifest\nDownloadUrl=https://x/d.zip\n");
  ASSERT_TRUE(FileSystem::CreateDirectory(Path::Combine(GetPackagesFolder(), "e.manifest").c_str(), false, nullptr));

  const std::vector<InstalledPackage> installed = LoadInstalledPackages();
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_EQ(installed[0].package_name, "First");
  // The path is filled in by the loader from the place where the file was found; the manifest text
  // does not hold it.
  EXPECT_EQ(installed[0].manifest_path, Path::Combine(GetPackagesFolder(), "A.manifest"));
  EXPECT_EQ(installed[1].package_name, "Second");
}

TEST(ReShadePackageMerge, FindsByAddressThenNameAndAddsTheRest)
{
  std::vector<PackageInfo> packages = ParseCatalog("[a]\nPackageName=Alpha\nDownloadUrl=https://x/alpha-v2.zip\n"
                                                   "[m]\nPackageName=Moved\nDownloadUrl=https://x/moved.zip\n"
                                                   "[z]\nPackageName=Zeta\nDownloadUrl=https://x/zeta.zip\n");
  std::vector<InstalledPackage> installed(4);
  // Shares its address with Moved, in other case, but not its name.
  installed[0] = {"/m/0", "Renamed", "HTTPS://X/MOVED.ZIP", "", {}, {}};
  // Shares its name with Alpha, in other case, while its address is still that of v1.
  installed[1] = {"/m/1", "alpha", "https://x/alpha-v1.zip", "", {}, {}};
  installed[2] = {"/m/2", "Gone", "https://x/gone.zip", "https://x/gone", {}, {}};
  // "Alph" is the beginning of "Alpha". It must count as a package of its own, so a comparison by
  // prefix would show up here.
  installed[3] = {"/m/3", "Alph", "https://x/alph.zip", "", {}, {}};

  // The address wins over an earlier name match; a changed address still finds the name.
  EXPECT_EQ(FindInstalledPackage(installed, packages[1]), 0);
  EXPECT_EQ(FindInstalledPackage(installed, packages[0]), 1);
  EXPECT_EQ(FindInstalledPackage(installed, packages[2]), -1);
  // This copy has an address that no installed package holds, which leaves the name as the one way
  // to find entry 0.
  PackageInfo same_name_other_case = packages[1];
  same_name_other_case.download_url = "https://x/other.zip";
  same_name_other_case.package_name = "renamed";
  EXPECT_EQ(FindInstalledPackage(installed, same_name_other_case), 0);

  MergeInstalledPackages(&packages, installed);
  SortPackages(&packages);
  // Three catalog rows and two additions make five. Renamed and alpha were matched to Moved and
  // Alpha, so they add no second row, and the catalog's spelling of the names stays.
  ASSERT_EQ(Names(packages), (std::vector<std::string>{"Alph", "Alpha", "Gone", "Moved", "Zeta"}));
  const PackageInfo& gone = packages[2];
  EXPECT_FALSE(gone.in_catalog);
  EXPECT_EQ(gone.description, NOT_IN_CATALOG_DESCRIPTION);
  // The wording is pinned as well, because the comparison with the constant would follow any
  // change made to it.
  EXPECT_EQ(gone.description, "This installed package is no longer present in the current official catalog.");
  EXPECT_EQ(gone.download_url, "https://x/gone.zip");
  EXPECT_EQ(gone.repository_url, "https://x/gone");
  // An added row carries over name and addresses from the manifest. What a manifest does not
  // record, such as section, install path and effect list, stays empty.
  EXPECT_TRUE(gone.section.empty());
  EXPECT_TRUE(gone.install_path.empty());
  EXPECT_TRUE(gone.effect_files.empty());
  EXPECT_TRUE(packages[1].in_catalog);
}

} // namespace
