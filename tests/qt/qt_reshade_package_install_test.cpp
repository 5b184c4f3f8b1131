// The effect-package file work: archive scan, preflight staging, install through staging with the
// ownership check, update and removal by manifest.
#include "qt/reshadepackageinstaller.h"

#include "support/temp_dir.h"

#include "core/emu_folders.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ReShadePackages;

// One entry for MakeArchive. With neither optional set the data is deflated as usual. Setting
// either one makes the entry raw, so its size or checksum in the directory can disagree with the
// data.
struct ZipMember
{
  std::string name;
  std::string data;
  std::optional<u64> declared_size = std::nullopt; // stored as is with this size in the directory
  std::optional<u32> crc = std::nullopt;           // stored as is with this checksum
};

// A file that cannot be opened gives an empty vector, the same as an empty file, so a caller that
// must tell them apart has to check for existence itself.
std::vector<u8> ReadFileBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// A zip of the members, written with minizip into `dir`.
std::vector<u8> MakeArchive(const TestSupport::TempDir& dir, const std::vector<ZipMember>& members)
{
  const std::string path = dir.File("archive.zip");
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zip, nullptr);
  for (const ZipMember& member : members)
  {
    // On a normal close minizip works out the size and checksum itself. Values of one's own can be
    // given just through the raw close, which needs the entry to have been opened raw too.
    const bool raw = member.declared_size || member.crc;
    zip_fileinfo info = {};
    // A raw entry gets method 0, stored, because its bytes go into the archive as they are and
    // nothing deflates them.
    EXPECT_EQ(zipOpenNewFileInZip2_64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      raw ? 0 : Z_DEFLATED, raw ? 0 : Z_DEFAULT_COMPRESSION, raw ? 1 : 0, 0),
              ZIP_OK);
    EXPECT_EQ(zipWriteInFileInZip(zip, member.data.data(), static_cast<unsigned>(member.data.size())), ZIP_OK);
    if (raw)
    {
      // Whatever is not overridden stays true to the data. A member {"Shaders/B.fx", "corrupt",
      // nullopt, 0x1234} declares its real 7 bytes with a wrong checksum, and one that sets the
      // size alone still gets the real checksum.
      const u32 crc = member.crc.value_or(static_cast<u32>(
        crc32(0, reinterpret_cast<const Bytef*>(member.data.data()), static_cast<uInt>(member.data.size()))));
      EXPECT_EQ(zipCloseFileInZipRaw64(zip, member.declared_size.value_or(member.data.size()), crc), ZIP_OK);
    }
    else
    {
      EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
  }
  EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
  std::vector<u8> bytes = ReadFileBytes(path);
  // The name is the same for each call, so the file is removed once its bytes are in memory and
  // the next archive starts afresh.
  std::filesystem::remove(path);
  return bytes;
}

TEST(ReShadePackageArchive, ScanRefusesHostileArchivesAndFindsTheShaderRoot)
{
  TestSupport::TempDir dir;
  struct Case
  {
    const char* label;
    std::vector<ZipMember> members;
    const char* error; // null: accepted with `root` and `paths`
    const char* root;
    std::vector<std::string> paths;
  };
  // The table below holds c_str() pointers into this string, so it has to outlive `cases`.
  const std::string unsafe = "The package contains an unsafe archive path.";
  // Names that just fit the 4096-byte name buffer with the library's zero after them, and that do not.
  const std::string longest = "Shaders/" + std::string(4095 - 11, 'n') + ".fx";
  // "Shaders/" has 8 characters and ".fx" has 3, hence the 11 above: 8 + 4084 + 3 = 4095, which
  // with the zero fills 4096 bytes. This name has 8 + 4100 + 3 = 4111.
  const std::string too_long = "Shaders/" + std::string(4100, 'n') + ".fx";
  // The accepted rows show how names and the root are settled. Backslashes become slashes, a
  // leading separator is dropped, and folder entries do not appear in `paths`. The Shaders folder
  // nearest the top wins, so A/Shaders beats A/B/Shaders although it comes later. Without such a
  // folder the root is the shortest one that holds an effect: Pack/b.fx gives Pack, not Pack/Sub,
  // and a.FX at the top gives an empty root.
  const Case cases[] = {
    {"longest name", {{longest, "a"}}, nullptr, "Shaders", {longest}},
    {"name past the buffer", {{too_long, "a"}}, "The package contains an archive path longer than 4095 bytes.", "", {}},
    {"parent", {{"Shaders/A.fx", "a"}, {"../x.fx", "x"}}, unsafe.c_str(), "", {}},
    {"drive", {{"C:x", "x"}}, unsafe.c_str(), "", {}},
    {"line feed", {{"Shaders/A.fx\nFile=Shaders/B.fx", "x"}}, unsafe.c_str(), "", {}},
    {"nothing left", {{"./", ""}}, unsafe.c_str(), "", {}},
    {"leading separator", {{"\\Shaders\\A.fx", "a"}}, nullptr, "Shaders", {"Shaders/A.fx"}},
    {"folder entries", {{"Pack/", ""}, {"Pack/Shaders/", ""}, {"Pack/Shaders/A.fx", "a"}}, nullptr, "Pack/Shaders",
     {"Pack/Shaders/A.fx"}},
    {"largest member", {{"A.fx", "a", MAX_MEMBER_SIZE}}, nullptr, "", {"A.fx"}},
    {"too large", {{"A.fx", "a", MAX_MEMBER_SIZE + 1}}, "The package contains an unexpectedly large file.", "", {}},
    {"empty", {}, "The downloaded ZIP archive is empty.", "", {}},
    {"shallower Shaders wins",
     {{"A/B/Shaders/x.fx", "x"}, {"A/Shaders/y.fx", "y"}, {"A/Textures/t.png", "t"}},
     nullptr,
     "A/Shaders",
     {"A/B/Shaders/x.fx", "A/Shaders/y.fx", "A/Textures/t.png"}},
    {"no Shaders folder", {{"Pack/Sub/a.fx", "a"}, {"Pack/b.fx", "b"}}, nullptr, "Pack", {"Pack/Sub/a.fx", "Pack/b.fx"}},
    {"top level", {{"a.FX", "a"}, {"readme.txt", "r"}}, nullptr, "", {"a.FX", "readme.txt"}},
    {"no effects", {{"readme.txt", "r"}}, "No ReShade FX shader directory could be found in the package.", "", {}},
  };
  // The two size rows store a single byte and merely declare more in the directory.
  // MAX_MEMBER_SIZE itself is accepted and one byte above it refused, so the limit is inclusive
  // and applies to the declared size.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    const std::vector<u8> data = MakeArchive(dir, c.members);
    ScannedArchive archive;
    std::string error;
    const bool scanned = ScanArchive(data, &archive, &error);
    if (c.error)
    {
      EXPECT_FALSE(scanned);
      EXPECT_EQ(error, c.error);
      // A refused scan must not hand back an open archive handle.
      EXPECT_EQ(archive.zip, nullptr);
    }
    else
    {
      ASSERT_TRUE(scanned) << error;
      EXPECT_EQ(archive.shader_root, c.root);
      EXPECT_EQ(archive.paths, c.paths);
    }
  }

  const std::vector<u8> not_zip = {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'};
  ScannedArchive archive;
  std::string error;
  EXPECT_FALSE(ScanArchive(not_zip, &archive, &error));
  EXPECT_EQ(error, "The downloaded file is not a readable ZIP archive.");
}

TEST(ReShadePackageArchive, PathFunctions)
{
  // Whole path parts are compared without regard to case, and the shortest prefix wins in the
  // archive's own spelling. "ab/shaders" has 10 characters, "b/SHADERS" and "c/Shaders" have 9
  // each, and the first of the equals is taken. MyShaders is a different part and does not match.
  EXPECT_EQ(FindDirectoryPrefix({"ab/shaders/x.fx", "b/SHADERS", "c/Shaders"}, "Shaders"), "b/SHADERS");
  EXPECT_EQ(FindDirectoryPrefix({"a/MyShaders/x.fx"}, "Shaders"), std::nullopt);
  // With `true` images are looked for: d.fx lies at the top and would win if it counted. Of the
  // two images, "c" is a shorter folder than "a/b".
  EXPECT_EQ(FindShortestFileDirectory({"a/b/t.PNG", "c/t.tga", "d.fx"}, true), "c");
  EXPECT_EQ(FindShortestFileDirectory({"readme.txt"}, true), std::nullopt);

  // The root is compared without regard to case but has to end at a separator, so ShadersX is not
  // inside Shaders. The root folder itself leaves no name and gives nullopt, while an empty root
  // returns the path unchanged.
  EXPECT_EQ(MakeRootRelativePath("Pack/Shaders/A.fx", "pack/shaders"), "A.fx");
  EXPECT_EQ(MakeRootRelativePath("Pack/ShadersX/A.fx", "Pack/Shaders"), std::nullopt);
  EXPECT_EQ(MakeRootRelativePath("Pack/Shaders/", "Pack/Shaders"), std::nullopt);
  EXPECT_EQ(MakeRootRelativePath("A.fx", ""), "A.fx");
  EXPECT_EQ(GetArchiveFileName("a/b\\C.fx"), "C.fx");

  // Keeps what follows the named part. A path without that part, such as "Other", gives an empty
  // string and not an error, so an empty result alone does not tell a caller why.
  EXPECT_EQ(StripThroughComponent(".\\Collection\\Shaders\\Pack", "Shaders"), "Pack");
  EXPECT_EQ(StripThroughComponent(".\\Collection\\shaders", "Shaders"), "");
  EXPECT_EQ(StripThroughComponent("Other", "Shaders"), "");
  // A leading ".\" is dropped, exactly one separator stands between the two sides, and an empty
  // side adds none.
  EXPECT_EQ(JoinRelativePath("", ".\\a"), "a");
  EXPECT_EQ(JoinRelativePath("Shaders/", "a"), "Shaders/a");
  EXPECT_EQ(JoinRelativePath("Shaders", ""), "Shaders");
}

// The reshade folder's files and their contents, relative to it.
std::map<std::string, std::string> Tree(const std::string& root)
{
  // The map sorts by path, so two snapshots compare equal whatever order the folder was walked in.
  std::map<std::string, std::string> tree;
  // Before the first install the folder does not exist, and the iterator would throw on it; that
  // state counts as an empty tree.
  if (!std::filesystem::exists(root))
    return tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
  {
    // Folders are left out, so an emptied folder does not show in a snapshot. The check follows
    // links, which leaves out a link whose target is missing as well.
    if (!entry.is_regular_file())
      continue;
    const std::vector<u8> bytes = ReadFileBytes(entry.path().string());
    tree[std::filesystem::relative(entry.path(), root).string()] = std::string(bytes.begin(), bytes.end());
  }
  return tree;
}

std::string ReadText(const std::string& path)
{
  const std::vector<u8> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs each test on a scratch shader folder by redirecting the global EmuFolders::Shaders. The old
// value has to be put back, or later tests in the same process would work in a temporary folder
// that is gone.
class ReShadePackageInstall : public testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_shaders = EmuFolders::Shaders;
    // The folder is named but not created, so a test begins with no tree at all.
    EmuFolders::Shaders = m_dir.File("shaders");
  }
  void TearDown() override { EmuFolders::Shaders = m_saved_shaders; }

  // The defaults lead to the manifest fancy-fx-pack.manifest, made from the lower-cased name and
  // section. An empty section adds nothing: "Loose" gives loose.manifest.
  static PackageInfo Package(std::string name = "Fancy FX", std::string section = "Pack")
  {
    PackageInfo package;
    package.section = std::move(section);
    package.package_name = std::move(name);
    package.download_url = "https://example.invalid/fancy.zip";
    package.repository_url = "https://example.invalid/fancy";
    return package;
  }

  std::string Reshade(const std::string& relative) const { return Path::Combine(GetReShadeFolder(), relative); }

  // A failing ASSERT leaves this helper but not the test that called it, which then goes on
  // without the file.
  void Place(const std::string& relative, const std::string& text)
  {
    const std::string path = Reshade(relative);
    ASSERT_TRUE(FileSystem::CreateDirectory(std::string(Path::GetDirectory(path)).c_str(), true, nullptr));
    ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), text, nullptr));
  }

  // Reads the installed manifests from disk on each call, so a second Install of the same package
  // sees the first one's manifest and acts as an update. The archive is built in a folder of its
  // own, outside the tree the tests compare.
  bool Install(const PackageInfo& package, const std::vector<ZipMember>& members,
               const std::vector<std::string>& selected, std::string* error)
  {
    return InstallPackage(package, MakeArchive(m_archive_dir, members), selected, LoadInstalledPackages(), error);
  }

  // Staging folders and manifests aside.
  std::vector<std::string> PackagesFolderEntries() const
  {
    std::vector<std::string> names;
    // A packages folder that was not made counts as having no entries, so an empty result covers
    // both a refusal before any work and a cleanup after it.
    if (std::filesystem::exists(GetPackagesFolder()))
      for (const auto& entry : std::filesystem::directory_iterator(GetPackagesFolder()))
        names.push_back(entry.path().filename().string());
    return names;
  }

  TestSupport::TempDir m_dir;
  TestSupport::TempDir m_archive_dir;
  std::string m_saved_shaders;
};

TEST_F(ReShadePackageInstall, PreflightRecordsEachEffectAndDeletesItsStaging)
{
  const std::vector<u8> data =
    MakeArchive(m_archive_dir, {{"Pack/Shaders/A.fx", "#include \"Inc/common.fxh\""},
                                {"Pack/Shaders/Inc/common.fxh", "common"},
                                {"Pack/Shaders/Sub/B.fx", "b"},
                                {"Pack/Shaders/C.fx", "c"},
                                {"Pack/Textures/t.png", "t"}});
  PackageInfo package = Package();
  package.effect_files = {"A.fx", "B.fx", "C.fx", "Missing.fx"};

  std::vector<std::string> loaded;
  // The loader's answer decides each verdict: A.fx is accepted, B.fx is refused with a reason, and
  // C.fx is refused without one, which has to produce the general message. Missing.fx is not in
  // the archive and must not reach the loader at all.
  const EffectLoader loader = [&loaded](const std::string& name, const std::string& path, const std::string& include_dir,
                                        Error* error) {
    loaded.push_back(name);
    // Includes written relative to the shader root resolve through the include folder.
    EXPECT_TRUE(FileSystem::FileExists(Path::Combine(include_dir, "Inc/common.fxh").c_str()));
    EXPECT_TRUE(FileSystem::FileExists(path.c_str()));
    if (name == "B.fx")
      Error::SetStringView(error, "unknown intrinsic");
    return name == "A.fx";
  };
  std::string error;
  ASSERT_TRUE(CheckPackageCompatibility(&package, data, loader, &error)) << error;
  EXPECT_EQ(loaded, (std::vector<std::string>{"A.fx", "B.fx", "C.fx"}));
  ASSERT_EQ(package.compatibility.size(), 4u);
  // In the order of effect_files, which the results keep.
  const std::pair<CompatibilityState, std::string> expected[] = {
    {CompatibilityState::Compatible, "Passes Vorlax's ReShadeFX parser and runtime-feature preflight."},
    {CompatibilityState::Unsupported, "unknown intrinsic"},
    {CompatibilityState::Unsupported, "Vorlax's ReShadeFX loader rejected this effect."},
    {CompatibilityState::Unknown, "The effect listed by the catalog was not found in the downloaded package."},
  };
  for (size_t i = 0; i < package.compatibility.size(); i++)
  {
    SCOPED_TRACE(package.compatibility[i].effect);
    EXPECT_EQ(package.compatibility[i].state, expected[i].first);
    EXPECT_EQ(package.compatibility[i].message, expected[i].second);
  }
  EXPECT_TRUE(package.compatibility_checked);
  EXPECT_TRUE(PackagesFolderEntries().empty());

  // Without a catalog list the archive's effects are offered: sorted, no denied names, no repeats.
  PackageInfo discovered = Package();
  // "c.FX" denies C.fx, so denied names are compared without regard to case. Repeats are too: b.fx
  // and Sub/B.fx count as one effect, and b.fx is the spelling offered.
  discovered.deny_effect_files = {"c.FX"};
  // The loader above expects Inc/common.fxh in its include folder, so this archive carries one.
  // Being a header, it is not offered as an effect.
  const std::vector<u8> listed = MakeArchive(
    m_archive_dir, {{"Shaders/b.fx", "b"}, {"Shaders/Sub/B.fx", "b"}, {"Shaders/a.fx", "a"}, {"Shaders/C.fx", "c"},
                    {"Shaders/Inc/common.fxh", "common"}});
  ASSERT_TRUE(CheckPackageCompatibility(&discovered, listed, loader, &error)) << error;
  EXPECT_EQ(discovered.effect_files, (std::vector<std::string>{"a.fx", "b.fx"}));

  // This build's own loader compiles each effect for its options, with the package's include folder:
  // one that includes a header of the package loads, a broken one is refused with the parser's reason.
  const std::vector<u8> effects = MakeArchive(
    m_archive_dir,
    {{"Shaders/Good.fx", "#include \"Inc/colour.fxh\"\n"
                         "void VS(in uint id : SV_VertexID, out float4 pos : SV_Position) {\n"
                         "  pos = float4(id == 2 ? 3.0 : -1.0, id == 1 ? -3.0 : 1.0, 0.0, 1.0);\n}\n"
                         "float4 PS(float4 pos : SV_Position) : SV_Target { return COLOUR; }\n"
                         "technique Good { pass { VertexShader = VS; PixelShader = PS; } }\n"},
     {"Shaders/Inc/colour.fxh", "#define COLOUR float4(1.0, 0.0, 0.0, 1.0)\n"},
     {"Shaders/Broken.fx", "technique Broken { pass { VertexShader = Missing; } }\n"}});
  PackageInfo real = Package();
  ASSERT_TRUE(CheckPackageCompatibility(&real, effects, LoadEffectWithPostProcessing, &error)) << error;
  ASSERT_EQ(real.compatibility.size(), 2u);
  // The effects were found by scanning, so the verdicts are matched by name and not by position.
  for (const EffectCompatibility& result : real.compatibility)
  {
    SCOPED_TRACE(result.effect);
    if (result.effect == "Good.fx")
    {
      EXPECT_EQ(result.state, CompatibilityState::Compatible) << result.message;
    }
    else
    {
      EXPECT_EQ(result.state, CompatibilityState::Unsupported);
      EXPECT_TRUE(result.message.starts_with("Failed to parse:")) << result.message;
    }
  }
  EXPECT_TRUE(PackagesFolderEntries().empty());
}

TEST_F(ReShadePackageInstall, FailedPreflightLeavesTheEntryAndNoStaging)
{
  // B.fx carries a forced checksum that does not fit its data. It is not among the package's
  // effects, and still it fails the whole check instead of spoiling one verdict.
  const std::vector<u8> data =
    MakeArchive(m_archive_dir, {{"Shaders/A.fx", "a"}, {"Shaders/B.fx", "corrupt", std::nullopt, 0x1234u}});
  PackageInfo package = Package();
  package.effect_files = {"A.fx"};
  // A leftover of an interrupted run is replaced.
  const std::string leftover = Path::Combine(GetPackagesFolder(), ".compat-fancy-fx/old.fx");
  // The staging folder is named after the package, so what an interrupted run left lies exactly
  // where the next run for that package wants to unpack.
  ASSERT_TRUE(FileSystem::CreateDirectory(std::string(Path::GetDirectory(leftover)).c_str(), true, nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile(leftover.c_str(), "old", nullptr));

  std::string error;
  EXPECT_FALSE(CheckPackageCompatibility(&package, data, LoadEffectWithPostProcessing, &error));
  EXPECT_EQ(error, "ZIP CRC validation failed during compatibility analysis.");
  EXPECT_FALSE(package.compatibility_checked);
  EXPECT_EQ(package.effect_files, (std::vector<std::string>{"A.fx"}));
  EXPECT_TRUE(PackagesFolderEntries().empty());
}

TEST_F(ReShadePackageInstall, InstallPathDecidesTheShaderSubfolder)
{
  struct Case
  {
    const char* install_path;
    const char* destination;
  };
  // What follows "Shaders" in the install path becomes the subfolder: "Pack" in the first row,
  // nothing in the second. A path without that part falls back to the package's slug, fancy-fx,
  // and an empty path means the Shaders folder itself. The last row shows that letter case counts
  // here: "shaders" is treated as if the part were absent.
  const Case cases[] = {
    {".\\Collection\\Shaders\\Pack", "Shaders/Pack/A.fx"},
    {".\\Collection\\Shaders", "Shaders/A.fx"},
    {".\\SomeFolder", "Shaders/fancy-fx/A.fx"},
    {"", "Shaders/A.fx"},
    {".\\Collection\\shaders", "Shaders/fancy-fx/A.fx"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.install_path);
    PackageInfo package = Package();
    package.install_path = c.install_path;
    std::string error;
    ASSERT_TRUE(Install(package, {{"Pack/Shaders/A.fx", "a"}}, {}, &error)) << error;
    EXPECT_EQ(Tree(GetReShadeFolder()).count(c.destination), 1u);
    const std::vector<InstalledPackage> installed = LoadInstalledPackages();
    ASSERT_EQ(installed.size(), 1u);
    // Removing the package resets the tree; otherwise the next row would be an update of this one
    // and not a fresh install.
    ASSERT_TRUE(RemovePackage(installed[0], &error)) << error;
  }
}

TEST_F(ReShadePackageInstall, ChoosesFilesAndWritesTheManifest)
{
  PackageInfo package = Package();
  package.effect_files = {"A.fx", "B.fx", "D.fx"};
  package.deny_effect_files = {"d.fx", "X.fx"};
  std::string error;
  // Each member is kept or dropped for its own reason. A.fx is selected. B.fx is listed by the
  // catalog but not selected. D.fx is selected but denied as "d.fx", and X.fx is denied outright.
  // Unlisted.fx stays, because the selection filters just the effects the catalog lists. inner.png
  // lies under the shader root and stays with the shaders, t.png goes to the textures, and
  // readme.txt is in neither tree.
  ASSERT_TRUE(Install(package,
                      {{"Pack/Shaders/A.fx", "a"},
                       {"Pack/Shaders/B.fx", "b"},
                       {"Pack/Shaders/D.fx", "d"},
                       {"Pack/Shaders/X.fx", "x"},
                       {"Pack/Shaders/Unlisted.fx", "u"},
                       {"Pack/Shaders/Textures/inner.png", "i"},
                       {"Pack/Textures/Sub/t.png", "t"},
                       {"Pack/readme.txt", "r"}},
                      {"A.fx", "D.fx"}, &error))
    << error;
  // The manifest lists the files in archive order, relative to the reshade folder. Its effect list
  // is the selection as given, so D.fx is recorded although its file was denied.
  const std::map<std::string, std::string> expected = {
    {"Shaders/A.fx", "a"},
    {"Shaders/Unlisted.fx", "u"},
    {"Shaders/Textures/inner.png", "i"},
    {"Textures/Sub/t.png", "t"},
    {".packages/fancy-fx-pack.manifest",
     FormatManifest({"", "Fancy FX", package.download_url, package.repository_url,
                     {"Shaders/A.fx", "Shaders/Unlisted.fx", "Shaders/Textures/inner.png", "Textures/Sub/t.png"},
                     {"A.fx", "D.fx"}})},
  };
  EXPECT_EQ(Tree(GetReShadeFolder()), expected);

  // An image at the top with no "Textures" folder: every file outside the shader tree is a texture.
  PackageInfo loose = Package("Loose", "");
  // A package already installed is recognised by its download address, even under a new name.
  // Loose therefore needs an address of its own to count as a second package.
  loose.download_url = "https://example.invalid/loose.zip";
  ASSERT_TRUE(Install(loose, {{"Shaders/L.fx", "l"}, {"tex.png", "t"}, {"notes.txt", "n"}}, {}, &error)) << error;
  const std::map<std::string, std::string> tree = Tree(GetReShadeFolder());
  // A path occurs at most once in the map, so a sum of 3 means that all three files are there.
  EXPECT_EQ(tree.count("Textures/tex.png") + tree.count("Textures/notes.txt") + tree.count("Shaders/L.fx"), 3u);
  EXPECT_EQ(tree.count(".packages/loose.manifest"), 1u);
}

TEST_F(ReShadePackageInstall, ForeignFileRefusesTheInstallUntouched)
{
  Place("Shaders/Other.fxh", "the user's");
  const std::map<std::string, std::string> before = Tree(GetReShadeFolder());
  std::string error;
  // A.fx comes first and its name is free, yet it must not appear either: ownership is settled for
  // the whole package before the first file is copied.
  EXPECT_FALSE(Install(Package(), {{"Shaders/A.fx", "a"}, {"Shaders/Other.fxh", "mine"}}, {}, &error));
  EXPECT_EQ(error, "Installation would overwrite a shader or texture not owned by this package: Shaders/Other.fxh");
  EXPECT_EQ(Tree(GetReShadeFolder()), before);
  EXPECT_TRUE(PackagesFolderEntries().empty());

  // Any entry of the user's counts as theirs: links whether or not their targets exist, and folders.
  const std::string dangling = Reshade("Shaders/Dangling.fx");
  // exists() follows links and would call this name free, and a plain write would then go through
  // the link and create missing.fx. The link is there to show that the name itself counts as
  // taken.
  std::filesystem::create_symlink(m_dir.File("missing.fx"), dangling);
  // Writing through this link would change Other.fxh, a file the package does not even name in
  // this case.
  std::filesystem::create_symlink(Reshade("Shaders/Other.fxh"), Reshade("Shaders/Linked.fx"));
  std::filesystem::create_directory(Reshade("Shaders/Folder.fx"));
  for (const char* name : {"Dangling.fx", "Linked.fx", "Folder.fx"})
  {
    SCOPED_TRACE(name);
    const std::string destination = std::string("Shaders/") + name;
    EXPECT_FALSE(Install(Package(), {{"Shaders/A.fx", "a"}, {destination, "mine"}}, {}, &error));
    EXPECT_EQ(error, "Installation would overwrite a shader or texture not owned by this package: " + destination);
  }
  // read_symlink looks at the link itself, so this fails if the link was replaced by a file, even
  // one with the same text.
  EXPECT_EQ(std::filesystem::read_symlink(dangling), m_dir.File("missing.fx"));
  EXPECT_EQ(std::filesystem::read_symlink(Reshade("Shaders/Linked.fx")), Reshade("Shaders/Other.fxh"));
  EXPECT_TRUE(std::filesystem::is_directory(Reshade("Shaders/Folder.fx")));
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("missing.fx")));
  // The entries added since the snapshot do not disturb it. Tree skips the folder and the dangling
  // link, and relative() resolves Linked.fx to its target, which gives the key Shaders/Other.fxh
  // that is already there with the same text.
  EXPECT_EQ(Tree(GetReShadeFolder()), before);
  EXPECT_TRUE(PackagesFolderEntries().empty());
}

TEST_F(ReShadePackageInstall, UpdateReplacesOwnFilesAndDeletesDroppedOnes)
{
  std::string error;
  ASSERT_TRUE(Install(Package(), {{"Shaders/A.fx", "a1"}, {"Shaders/Old.fxh", "o"}, {"Shaders/Gone.fxh", "g"}}, {},
                      &error))
    << error;
  // Gone.fxh is still in the manifest but no longer on disk. The update drops it, and finding
  // nothing to delete must not count as a failure.
  ASSERT_TRUE(FileSystem::DeleteFile(Reshade("Shaders/Gone.fxh").c_str(), nullptr));
  // Placed next to the package's files but in no manifest, so the update has no claim to it.
  Place("Shaders/User.fx", "the user's");

  // The catalog renamed the package: the same manifest file is rewritten.
  PackageInfo renamed = Package("Fancy FX Renamed");
  ASSERT_TRUE(Install(renamed, {{"Shaders/A.fx", "a2"}}, {}, &error)) << error;
  const std::map<std::string, std::string> tree = Tree(GetReShadeFolder());
  EXPECT_EQ(tree.at("Shaders/A.fx"), "a2");
  EXPECT_EQ(tree.at("Shaders/User.fx"), "the user's");
  EXPECT_EQ(tree.count("Shaders/Old.fxh"), 0u);
  const std::vector<InstalledPackage> installed = LoadInstalledPackages();
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(Path::GetFileName(installed[0].manifest_path), "fancy-fx-pack.manifest");
  EXPECT_EQ(installed[0].package_name, "Fancy FX Renamed");
  EXPECT_EQ(installed[0].files, (std::vector<std::string>{"Shaders/A.fx"}));
}

// Every name the manifest records must read back as written, or removing the package would delete
// another file than the one installed: such a package is refused before anything is written.
TEST_F(ReShadePackageInstall, NamesTheManifestCannotKeepRefuseTheInstallUntouched)
{
  // The file at risk in the first row: the member is "t.png " with a space at the end, and a
  // manifest line read back without that space would name this file instead.
  Place("Textures/t.png", "the user's");
  const std::string unsafe = "The package produced an unsafe installation path.";
  struct Case
  {
    const char* label;
    std::vector<ZipMember> members;
    const char* install_path;
    std::vector<std::string> selected;
    std::string error;
  };
  // The first three rows fail on the destination path: blank characters at its end, or the empty
  // part left by the doubled backslash. In the last row the path is "Shaders/ B.fx", where the
  // space sits inside and survives. The effect name is recorded by itself and begins with the
  // space, hence the other message.
  const Case cases[] = {
    {"trailing space", {{"Pack/Shaders/A.fx", "a"}, {"Pack/Textures/t.png ", "mine"}}, "", {}, unsafe},
    {"trailing tab", {{"Pack/Shaders/A.fx\t", "a"}}, "", {}, unsafe},
    {"empty part from the install path", {{"Pack/Shaders/A.fx", "a"}}, ".\\Shaders\\Sub\\\\", {}, unsafe},
    {"effect name with a leading space",
     {{"Pack/Shaders/ B.fx", "b"}},
     "",
     {" B.fx"},
     "The package's name, addresses or effect names cannot be recorded in its manifest."},
  };
  const std::map<std::string, std::string> before = Tree(GetReShadeFolder());
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    PackageInfo package = Package();
    package.install_path = c.install_path;
    if (!c.selected.empty())
      package.effect_files = c.selected;
    std::string error;
    EXPECT_FALSE(Install(package, c.members, c.selected, &error));
    EXPECT_EQ(error, c.error);
    // The snapshot has no manifest and no shader in it, so equality also shows that valid members
    // such as A.fx in the first row were not copied.
    EXPECT_EQ(Tree(GetReShadeFolder()), before);
    EXPECT_TRUE(PackagesFolderEntries().empty());
  }
}

// File names are the file system's: byte for byte, so a name of another letter case is another file.
TEST_F(ReShadePackageInstall, AnUpdateNeverTakesAFileOfAnotherLetterCase)
{
  std::string error;
  ASSERT_TRUE(Install(Package(), {{"Shaders/A.fx", "a1"}}, {}, &error)) << error;
  // Relies on a file system that tells letter case apart; elsewhere this would overwrite the A.fx
  // just installed.
  Place("Shaders/a.fx", "the user's");

  // The manifest owns Shaders/A.fx. A comparison without regard to case would take a.fx for the
  // package's own file and overwrite the user's.
  EXPECT_FALSE(Install(Package(), {{"Shaders/a.fx", "a2"}}, {}, &error));
  EXPECT_EQ(error, "Installation would overwrite a shader or texture not owned by this package: Shaders/a.fx");
  EXPECT_EQ(ReadText(Reshade("Shaders/a.fx")), "the user's");

  // The update that drops A.fx deletes it and nothing else.
  ASSERT_TRUE(Install(Package(), {{"Shaders/B.fx", "b"}}, {}, &error)) << error;
  const std::map<std::string, std::string> tree = Tree(GetReShadeFolder());
  EXPECT_EQ(tree.count("Shaders/A.fx"), 0u);
  EXPECT_EQ(tree.at("Shaders/a.fx"), "the user's");
  EXPECT_EQ(tree.at("Shaders/B.fx"), "b");
}

// "Fancy FX" and "Fancy-FX" make one slug: the second package's manifest takes the next free name and
// the first keeps its own, so each removal deletes its own files only.
// A link of the user's to a missing file where the manifest would go is theirs, as a file there is.
TEST_F(ReShadePackageInstall, AManifestNeverTakesTheNameOfAnEntryOfTheUsers)
{
  // No install has run yet, and create_symlink does not make the folders above the link.
  ASSERT_TRUE(FileSystem::CreateDirectory(GetPackagesFolder().c_str(), true, nullptr));
  const std::string link = Path::Combine(GetPackagesFolder(), "fancy-fx-pack.manifest");
  std::filesystem::create_symlink(m_dir.File("missing"), link);
  std::string error;
  ASSERT_TRUE(Install(Package(), {{"Shaders/A.fx", "a"}}, {}, &error)) << error;
  const std::vector<InstalledPackage> installed = LoadInstalledPackages();
  // The user's link ends in .manifest as well. A count of one shows that it is not taken for an
  // installed package.
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(Path::GetFileName(installed[0].manifest_path), "fancy-fx-pack-2.manifest");
  EXPECT_EQ(std::filesystem::read_symlink(link), m_dir.File("missing"));
}

TEST_F(ReShadePackageInstall, PackagesOfOneSlugKeepTheirOwnManifests)
{
  std::string error;
  ASSERT_TRUE(Install(Package("Fancy FX"), {{"Shaders/A.fx", "a"}}, {}, &error)) << error;
  PackageInfo other = Package("Fancy-FX");
  other.download_url = "https://example.invalid/other.zip";
  ASSERT_TRUE(Install(other, {{"Shaders/B.fx", "b"}}, {}, &error)) << error;

  std::vector<InstalledPackage> installed = LoadInstalledPackages();
  ASSERT_EQ(installed.size(), 2u);
  // The list is in order of file name, and "-" sorts before ".", so the "-2" manifest comes first
  // although it was written second. Index 1 below is therefore "Fancy FX", the owner of A.fx.
  EXPECT_EQ(Path::GetFileName(installed[0].manifest_path), "fancy-fx-pack-2.manifest");
  EXPECT_EQ(Path::GetFileName(installed[1].manifest_path), "fancy-fx-pack.manifest");
  ASSERT_TRUE(RemovePackage(installed[1], &error)) << error;
  const std::map<std::string, std::string> tree = Tree(GetReShadeFolder());
  EXPECT_EQ(tree.count("Shaders/A.fx"), 0u);
  EXPECT_EQ(tree.at("Shaders/B.fx"), "b");
  installed = LoadInstalledPackages();
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].package_name, "Fancy-FX");
}

// Root ignores permissions, so the file or folder is made immutable instead.
bool SetImmutable(const std::string& path, bool immutable)
{
  // Read access is enough for the flag calls and works for folders too. An immutable file cannot
  // be opened for writing, so asking for more would make it impossible to clear the flag again.
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return false;
  int flags = 0;
  // Setting replaces the whole set of flags, so the present ones are read first and a single bit
  // is changed. Where the file system has no such flags the read fails, nothing is set, and the
  // false result lets the caller skip its test.
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// A folder that takes no new file.
bool MakeFolderUnwritable(const std::string& folder, bool unwritable)
{
  // Adding or deleting an entry takes write permission on the folder, so mode 0555 stops both for
  // an ordinary user.
  if (geteuid() != 0)
    return chmod(folder.c_str(), unwritable ? 0555 : 0755) == 0;
  return SetImmutable(folder, unwritable);
}

// A file that cannot be deleted: its folder read-only, or for root the file immutable.
bool MakeUndeletable(const std::string& file, bool undeletable)
{
  // Deleting a file is a write to its folder and not to the file, so an ordinary user's block goes
  // on the folder and also covers the other files in it. For root the flag on the file is enough,
  // since an immutable file cannot be unlinked. The call that undoes this has to run as the same
  // user.
  if (geteuid() != 0)
    return MakeFolderUnwritable(std::string(Path::GetDirectory(file)), undeletable);
  return SetImmutable(file, undeletable);
}

TEST_F(ReShadePackageInstall, CopyFailureReportsAndWritesNoManifest)
{
  // A folder that takes no new file: the copy fails after staging succeeded.
  const std::string textures = Reshade("Textures");
  // The folder has to exist before it can be closed to new files. Shaders is left alone, so A.fx
  // can still be copied and t.png is the file that fails.
  ASSERT_TRUE(FileSystem::CreateDirectory(textures.c_str(), true, nullptr));
  if (!MakeFolderUnwritable(textures, true))
    GTEST_SKIP() << "this file system cannot make a folder unwritable";
  std::string error;
  EXPECT_FALSE(Install(Package(), {{"Shaders/A.fx", "a"}, {"Textures/t.png", "t"}}, {}, &error));
  // Undone before the other checks, since an immutable folder could not be removed with the
  // temporary folder. The line above uses EXPECT and not ASSERT, so this is reached even if the
  // install wrongly succeeds.
  MakeFolderUnwritable(textures, false);
  EXPECT_EQ(error, "Failed to copy a package file into the shader directory.");
  EXPECT_TRUE(PackagesFolderEntries().empty());
  // A file copied before the failing one stays.
  EXPECT_EQ(ReadText(Reshade("Shaders/A.fx")), "a");
}

TEST_F(ReShadePackageInstall, NothingToInstall)
{
  PackageInfo package = Package();
  package.effect_files = {"A.fx"};
  std::string error;
  // A.fx is listed by the catalog but not selected, so it is filtered out and nothing is left. In
  // tests whose package lists no effects, the same empty selection installs them all.
  EXPECT_FALSE(Install(package, {{"Shaders/A.fx", "a"}}, {}, &error));
  EXPECT_EQ(error, "No installable files remained after package filtering.");
  EXPECT_TRUE(Tree(GetReShadeFolder()).empty());
}


TEST_F(ReShadePackageInstall, RemovalDeletesListedFilesAndStopsAtTheFirstFailure)
{
  std::string error;
  ASSERT_TRUE(Install(Package(), {{"Shaders/A.fx", "a"}, {"Shaders/B.fx", "b"}, {"Textures/t.png", "t"}}, {}, &error))
    << error;
  Place("Shaders/User.fx", "the user's");
  // A listed file that is already gone counts as removed, so the removal below still succeeds.
  ASSERT_TRUE(FileSystem::DeleteFile(Reshade("Shaders/B.fx").c_str(), nullptr));
  std::vector<InstalledPackage> installed = LoadInstalledPackages();
  ASSERT_EQ(installed.size(), 1u);
  ASSERT_TRUE(RemovePackage(installed[0], &error)) << error;
  // The snapshot takes in the packages folder too, so User.fx standing alone also proves that the
  // manifest was deleted.
  EXPECT_EQ(Tree(GetReShadeFolder()), (std::map<std::string, std::string>{{"Shaders/User.fx", "the user's"}}));
  // Removal deletes files and leaves the folders, even one that is now empty.
  EXPECT_TRUE(FileSystem::DirectoryExists(Reshade("Textures").c_str()));

  // An unsafe entry anywhere in the list: nothing is deleted, as the message says.
  InstalledPackage unsafe = installed[0];
  // The user's file comes before the unsafe path, so it would be lost if the entries were checked
  // one by one while deleting.
  unsafe.files = {"Shaders/User.fx", "../outside.txt"};
  EXPECT_FALSE(RemovePackage(unsafe, &error));
  EXPECT_EQ(error, "The package manifest contains an unsafe path and was not removed.");
  EXPECT_EQ(ReadText(Reshade("Shaders/User.fx")), "the user's");

  ASSERT_TRUE(Install(Package(), {{"Shaders/A.fx", "a"}}, {}, &error)) << error;
  // Loaded again because the earlier entry describes the first install with its three files, while
  // this manifest lists A.fx alone.
  installed = LoadInstalledPackages();
  ASSERT_EQ(installed.size(), 1u);
  if (!MakeUndeletable(Reshade("Shaders/A.fx"), true))
    GTEST_SKIP() << "this file system cannot make a file undeletable";
  EXPECT_FALSE(RemovePackage(installed[0], &error));
  // Put back before the checks so that the temporary folder can be deleted; an ASSERT before this
  // point would leave the file locked.
  MakeUndeletable(Reshade("Shaders/A.fx"), false);
  EXPECT_EQ(error, "Failed to remove package file: Shaders/A.fx");
  // The manifest outlives a failed removal, so the package stays listed and the removal can be
  // tried again.
  EXPECT_TRUE(FileSystem::FileExists(installed[0].manifest_path.c_str()));
}

} // namespace
