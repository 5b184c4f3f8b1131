/*
 * Checks how the arcade database finds files on disk: which archives may hold a game's ROMs, which
 * game a CHD header belongs to, and where a media file is looked for. The shared fixture loads one
 * small database and installs an in-memory settings layer; each test then creates the files it
 * needs under the fixture's directory and compares the results. Recorded archives and media go
 * into indexes that persist between calls, so the order of record, delete and clear steps matters.
 */
#include "arcade_test_util.h"

#include "core/host.h"

#include "common/memory_settings_interface.h"
#include "common/path.h"
#include "common/string_util.h"

#include <gtest/gtest.h>

using namespace ArcadeDatabase;
using ArcadeTest::GameFields;
using ArcadeTest::MakeDocument;

namespace {

constexpr const char* DISK_SHA1 = "00112233445566778899aabbccddeeff00112233";
constexpr const char* OTHER_SHA1 = "ffeeddccbbaa99887766554433221100ffeeddcc";

class ArcadeLookupTest : public testing::Test
{
protected:
  void SetUp() override
  {
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    const std::string disk =
      fmt::format(", media: [{{role: PCCARD:ATA:0:HDD_001, type: chd_hard_disk, name: disk, sha1: {}}}]", DISK_SHA1);
    const std::string other_disk =
      fmt::format(", media: [{{role: pccard:ata:0:hdd_001, type: chd_hard_disk, name: disk, sha1: {}}}]", OTHER_SHA1);
    // gnet2 and gnet3 share one hash to make it ambiguous. For notgnet the last 42 characters of
    // the disk text, 40 hash digits plus the two closing brackets, are cut off and the other hash
    // is put in their place.
    const std::string text = MakeDocument(
      "  parent: {archive: par.zip, " + GameFields() + "}\n" + "  clone: {archive: cl.zip, parent: parent, " +
      GameFields() + "}\n" + "  loopa: {parent: loopb, " + GameFields() + "}\n" + "  loopb: {parent: loopa, " +
      GameFields() + "}\n" + "  gnet1: {" + GameFields() + disk + "}\n" + "  gnet2: {" + GameFields() + other_disk +
      "}\n" + "  gnet3: {" + GameFields() + other_disk + "}\n" + "  notgnet: {" + GameFields("other") +
      disk.substr(0, disk.size() - 42) + OTHER_SHA1 + "}]}\n");
    ASSERT_TRUE(m_db.Load(text));
  }
  // Host was given a pointer to a member of this fixture, so it has to be reset before the fixture
  // is destroyed. GoogleTest runs this even when the ASSERT in SetUp fails.
  void TearDown() override { Host::Internal::SetBaseSettingsLayer(nullptr); }

  std::string Touch(const std::string& relative)
  {
    const std::string path = m_db.Dir().File(relative);
    FileSystem::CreateDirectory(std::string(Path::GetDirectory(path)).c_str(), true, nullptr);
    FileSystem::WriteStringToFile(path.c_str(), "x", nullptr);
    return path;
  }

  // Writes a 124-byte header that is zero except for the magic, two big-endian numbers and the
  // hash. The version must be 3, 4 or 5, since lower table slots hold offset 0 and the hash would
  // overwrite the magic. The hash text must decode to 20 bytes.
  std::string WriteCHD(const std::string& relative, u32 version, u32 header_length, std::string_view sha1_hex)
  {
    static constexpr u32 sha1_offsets[] = {0, 0, 0, 80, 48, 84};
    std::string header(124, '\0');
    header.replace(0, 8, "MComprHD");
    for (int i = 0; i < 4; i++)
    {
      // Most significant byte first: a length of 124 leaves bytes 8 to 10 at zero and puts 0x7C in
      // byte 11.
      header[8 + i] = static_cast<char>(header_length >> (24 - 8 * i));
      header[12 + i] = static_cast<char>(version >> (24 - 8 * i));
    }
    const std::vector<u8> sha1 = *StringUtil::DecodeHex(sha1_hex);
    header.replace(sha1_offsets[version], 20, reinterpret_cast<const char*>(sha1.data()), 20);
    const std::string path = m_db.Dir().File(relative);
    FileSystem::WriteStringToFile(path.c_str(), header, nullptr);
    return path;
  }

  ArcadeTest::DatabaseFixture m_db;
  MemorySettingsInterface m_settings;
};

} // namespace

TEST_F(ArcadeLookupTest, ArchiveCandidatesFollowTheParentChain)
{
  const std::string clone_zip = Touch("roms/cl.zip");
  const std::string parent_zip = Touch("roms/par.zip");
  const std::string parent_7z = Touch("roms/par.7z");
  const std::string recorded = Touch("elsewhere/PAR.zip");
  // Recorded twice to show that a path is listed once; PAR.zip also has to match par.zip despite
  // the letter case.
  RecordArchivePath(recorded);
  RecordArchivePath(recorded);

  EXPECT_EQ(GetArchivePathsForGame(clone_zip, *GetGame("clone"), false),
            (std::vector<std::string>{clone_zip, parent_zip, parent_7z, recorded}));
  EXPECT_EQ(GetArchivePathsForGame(clone_zip, *GetGame("clone"), true),
            (std::vector<std::string>{clone_zip, parent_zip, parent_7z}));
  const std::string clone_7z = Touch("roms/cl.7z");
  // The extension of the starting file is preferred for the parent too, so par.7z now comes before
  // par.zip.
  EXPECT_EQ(GetArchivePathsForGame(clone_7z, *GetGame("clone"), true),
            (std::vector<std::string>{clone_7z, clone_zip, parent_7z, parent_zip}));
  ClearArchivePathIndex();
  EXPECT_EQ(GetArchivePathsForGame(clone_zip, *GetGame("clone"), false),
            (std::vector<std::string>{clone_zip, clone_7z, parent_zip, parent_7z}));
}

TEST_F(ArcadeLookupTest, ParentCycleEndsTheWalk)
{
  const std::string a = Touch("roms/loopa.zip");
  const std::string b = Touch("roms/loopb.zip");
  // Each set names the other as its parent, so the walk has to stop on meeting loopa again or it
  // would never end.
  EXPECT_EQ(GetArchivePathsForGame(a, *GetGame("loopa"), true), (std::vector<std::string>{a, b}));
}

TEST_F(ArcadeLookupTest, CHDHeadersIdentifyOneGNetGame)
{
  struct Case
  {
    u32 version;
    u32 header_length;
    const char* sha1;
    const char* expected;
  };
  static const Case cases[] = {
    {5, 124, DISK_SHA1, "gnet1"},  {4, 108, "00112233445566778899AABBCCDDEEFF00112233", "gnet1"},
    {3, 120, DISK_SHA1, "gnet1"},  {5, 120, DISK_SHA1, nullptr}, // length of another version
    {5, 124, OTHER_SHA1, nullptr}, // two games share it; the third differs only in handler case
    {6, 124, DISK_SHA1, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("v{} length {} {}", c.version, c.header_length, c.sha1));
    // Version 6 has no slot in the offset table, so the file is written as version 5 and byte 15,
    // the low byte of the version, is patched afterwards.
    const std::string path = WriteCHD("disk.chd", std::min<u32>(c.version, 5), c.header_length, c.sha1);
    if (c.version > 5)
    {
      std::string text = *FileSystem::ReadFileToString(path.c_str(), nullptr);
      text[15] = static_cast<char>(c.version);
      FileSystem::WriteStringToFile(path.c_str(), text, nullptr);
    }
    const GameEntry* game = GetGameForPath(path);
    EXPECT_EQ(game, c.expected ? GetGame(c.expected) : nullptr);
  }
  FileSystem::WriteStringToFile(m_db.Dir().File("short.chd").c_str(), "MComprHD", nullptr);
  EXPECT_EQ(GetGameForCHDPath(m_db.Dir().File("short.chd")), nullptr);
  WriteCHD("disk.chdx", 5, 124, DISK_SHA1);
  EXPECT_EQ(GetGameForCHDPath(m_db.Dir().File("disk.chdx")), nullptr);
}

TEST_F(ArcadeLookupTest, MediaFileNamesAndSearchOrder)
{
  MediaEntry media;
  media.type = MediaType::CHDCDROM;
  media.name = "disc.CHD";
  EXPECT_EQ(GetMediaFileName(media), "disc.CHD");
  media.name = "disc";
  EXPECT_EQ(GetMediaFileName(media), "disc.chd");
  media.type = MediaType::NAND;
  media.name = "nand0";
  EXPECT_EQ(GetMediaFileName(media), "nand0");

  const std::string content = m_db.Dir().File("roms/gnet1.zip");
  const std::string fallback = m_db.Dir().File("roms/gnet1/hdd.chd");
  // Nothing exists yet, but the result is still a path: the set's own folder beside the content.
  EXPECT_EQ(FindFileInGameDirectories(content, "gnet1", "parent", "hdd.chd"), fallback);

  m_settings.SetStringList("GameList", "Paths", {m_db.Dir().File("games")});
  m_settings.SetStringList("GameList", "RecursivePaths", {m_db.Dir().File("deep/GNET1")});
  // From here on each new file should win over those still present, which builds the search order
  // from its weakest place to its strongest.
  const std::string bare = Touch("games/hdd.chd");
  EXPECT_EQ(FindFileInGameDirectories(content, "gnet1", "", "hdd.chd"), bare);
  const std::string named_folder = Touch("deep/GNET1/hdd.chd");
  EXPECT_EQ(FindFileInGameDirectories(content, "gnet1", "", "hdd.chd"), named_folder);
  const std::string recorded = Touch("scan/gnet1/hdd.chd");
  RecordMediaFile(recorded);
  // With the named folder's file gone, the next check compares the recorded file only with the
  // bare one in games.
  FileSystem::DeleteFile(named_folder.c_str(), nullptr);
  EXPECT_EQ(FindFileInGameDirectories(content, "gnet1", "", "hdd.chd"), recorded);
  const std::string in_set_folder = Touch("games/gnet1/hdd.chd");
  EXPECT_EQ(FindFileInGameDirectories(content, "gnet1", "", "hdd.chd"), in_set_folder);
  const std::string beside = Touch("roms/gnet1/hdd.chd");
  EXPECT_EQ(FindFileInGameDirectories(content, "gnet1", "", "hdd.chd"), beside);

  const std::string parent_file = Touch("roms/parent/p.chd");
  EXPECT_EQ(FindFileInGameDirectories(content, "gnet1", "parent", "p.chd"), parent_file);
}

TEST_F(ArcadeLookupTest, MediaFileIndexKeepsTheFirstRecord)
{
  const std::string first = Touch("a/sfex/hdd.chd");
  const std::string second = Touch("b/SFEX/hdd.chd");
  RecordMediaFile(first);
  RecordMediaFile(second);
  EXPECT_EQ(LookupMediaFile("SFEX", "HDD.chd"), first);
  FileSystem::DeleteFile(first.c_str(), nullptr);
  // The second path was not kept as a spare, so once the first file is gone the lookup gives an
  // empty string until the index is cleared and filled again.
  EXPECT_EQ(LookupMediaFile("sfex", "hdd.chd"), "");
  ClearMediaFileIndex();
  RecordMediaFile(second);
  EXPECT_EQ(LookupMediaFile("sfex", "hdd.chd"), second);
}
