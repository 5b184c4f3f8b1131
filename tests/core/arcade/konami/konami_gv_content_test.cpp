/*
 * Checks how a GV set's database entry, zipped EEPROM and disc image become one prepared content
 * record, or fail with an exact message. The fixture writes a real zip and CHD under its roms
 * folder, loads a database that matches them, and passes the entry to
 * EnsureGVGameDefinitionsInitialized. The definition table outlives a single call, so it is reset
 * around each test and again before a loop writes its next database. Write has to come before
 * Prepare, which looks the set up in the loaded database.
 */
#include "core/arcade/konami/konami_content_common.h"
#include "core/arcade/konami/konami_gv_content.h"

#include "common/error.h"
#include "common/sha1_digest.h"

#include "core/arcade/archive_writer.h"
#include "core/arcade/arcade_test_util.h"
#include "konami_gv_test_util.h"
#include "support/chd_writer.h"
#include "support/log_recorder.h"

#include <zlib.h>

#include <cctype>
#include <memory>

namespace {

std::string Lower(std::string text)
{
  // std::tolower is undefined for negative values, and plain char may be signed, hence the detour
  // through unsigned char.
  for (char& ch : text)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The defaults describe a set that prepares without error, so a test names just the field it wants
// to differ.
struct SetSpec
{
  // The media name in the database. It is independent of disc_file, so a test can pair "disc."
  // with a file called "disc..chd".
  std::string disc_name = "disc";
  std::string disc_file = "disc.chd"; // where the test puts the CHD, under roms/btchamp
  u32 eeprom_size = 128;
  bool wrong_sha1 = false;
};

class KonamiGVContentTest : public ::testing::Test
{
protected:
  void SetUp() override { Konami::ResetGVGameDefinitionsForTest(); }
  void TearDown() override { Konami::ResetGVGameDefinitionsForTest(); }

  // btchamp with an "eeprom" ROM in roms/btchamp.zip and its disc; "nodisc" lacks the disc media,
  // "zngame" belongs to another handler.
  void Write(const SetSpec& spec)
  {
    // Byte 24 is the first user byte of a raw Mode 2 sector, after 12 bytes of sync, 4 of header
    // and 8 of subheader.
    const auto layout = TestSupport::BuildChdCDLayout({{"MODE2_RAW", "NONE", 8}}, [](u32, u32 f, u8* out) {
      out[24] = static_cast<u8>(f);
    });
    const TestSupport::ChdImage chd = TestSupport::WriteChd(TestSupport::ChdOptions{}, layout.data, layout.metadata);
    KonamiGVTest::WriteFile(RomsPath("btchamp/" + spec.disc_file), chd.file);
    std::string sha1 = Lower(SHA1Digest::DigestToString(chd.sha1));
    // Changes one hex digit to a different one, so the digest stays well formed but cannot match
    // the disc.
    if (spec.wrong_sha1)
      sha1[0] = sha1[0] == '0' ? '1' : '0';

    m_eeprom = ArcadeTest::Bytes(spec.eeprom_size, 7);
    FileSystem::CreateDirectory(RomsPath("").c_str(), true, nullptr);
    ASSERT_TRUE(ArcadeTest::WriteZip(RomsPath("btchamp.zip"), {{"eeprom.bin", m_eeprom}}));
    // Size, CRC and SHA-1 come from the bytes just zipped, so a 127-byte EEPROM agrees with its
    // entry and it is the 128-byte rule that rejects it.
    const std::string rom = fmt::format(
      "roms: [{{role: eeprom, name: eeprom.bin, size: {}, crc32: {:08x}, sha1: {}}}]", m_eeprom.size(),
      static_cast<u32>(crc32_z(0, m_eeprom.data(), m_eeprom.size())),
      SHA1Digest::DigestToString(SHA1Digest::GetDigestOfSpan(m_eeprom)));
    // Doubled braces are literal ones to fmt. The nine arguments are used in order: four for
    // btchamp, two for nodisc, three for zngame.
    const std::string games =
      fmt::format("  btchamp: {{{}, {}, media: [{{role: disc, type: chd_cdrom, name: '{}', sha1: {}}}]}}\n"
                  "  nodisc: {{{}, {}}}\n"
                  "  zngame: {{{}, {}, media: [{{role: disc, type: chd_cdrom, name: disc, sha1: {}}}]}}\n",
                  ArcadeTest::GameFields("kgv"), rom, spec.disc_name, sha1, ArcadeTest::GameFields("kgv"), rom,
                  ArcadeTest::GameFields("gnet"), rom, sha1);
    // Tests that loop call Write more than once, so the database of the previous pass is dropped
    // first.
    ArcadeDatabase::Internal::ResetForTest();
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeDocument(
      games, "  kgv: {name: GV, manufacturer: Konami, hardwareFamily: gv, machineHandler: konami_gv, maxPlayers: 2}\n")));
  }

  std::string RomsPath(const std::string& name) const { return m_db.Dir().File("roms/" + name); }

  std::optional<KonamiGVContent> Prepare(std::string_view set, Error* error)
  {
    // The lookup uses the lower-case name, then the id gets the caller's spelling back so that the
    // code under test sees "BTCHAMP" as asked. The result is dereferenced directly: the set must
    // be one that Write defined.
    ArcadeDatabase::GameEntry game = *ArcadeDatabase::GetGame(Lower(std::string(set)));
    game.id = set;
    return Konami::EnsureGVGameDefinitionsInitialized(RomsPath("btchamp.zip"), game, error);
  }

  ArcadeTest::DatabaseFixture m_db;
  std::vector<u8> m_eeprom;
};

} // namespace

TEST_F(KonamiGVContentTest, PreparesTheContentOfASetNamedInAnyCase)
{
  Write({});
  Error error;
  const std::optional<KonamiGVContent> content = Prepare("BTCHAMP", &error);
  ASSERT_TRUE(content) << error.GetDescription();
  ASSERT_NE(content->definition, nullptr);
  EXPECT_EQ(content->definition->setName, "btchamp");
  EXPECT_EQ(content->definition->hardwareProfile, "p");
  EXPECT_EQ(content->set_name, "btchamp");
  EXPECT_EQ(std::vector<u8>(content->eeprom.begin(), content->eeprom.end()), m_eeprom);
  EXPECT_EQ(content->chd_path, RomsPath("btchamp/disc.chd"));
  EXPECT_EQ(content->chd_sha1, content->definition->discSHA1);
  // Only GV games with a disc are in the table.
  ASSERT_EQ(Konami::GetGVGameDefinitions().size(), 1u);
}

TEST_F(KonamiGVContentTest, AGameWithoutDiscMediaIsLeftOutWithOneErrorLine)
{
  Write({});
  TestSupport::LogRecorder log;
  const std::string missing = "Konami GV database entry 'nodisc' is missing its disc manifest.";
  // nodisc is asked for twice: both calls fail, but the table is built once, so its error line
  // must appear once.
  for (const char* set : {"nodisc", "zngame", "nodisc"})
  {
    SCOPED_TRACE(set);
    Error error;
    EXPECT_FALSE(Prepare(set, &error));
    EXPECT_EQ(error.GetDescription(), fmt::format("Konami GV game '{}' is not a recognized GV set.", set));
  }
  EXPECT_EQ(log.CountContaining(missing), 1u);
  for (const auto& entry : log.Entries())
  {
    if (entry.message == missing)
    {
      EXPECT_EQ(entry.level, LOGLEVEL::Error);
      EXPECT_EQ(entry.function, "EnsureGVGameDefinitionsInitialized");
    }
  }
}

TEST_F(KonamiGVContentTest, TheEEPROMMustBe128Bytes)
{
  for (u32 size : {127u, 129u})
  {
    SCOPED_TRACE(size);
    // Without the reset, the definitions built from the previous size's database would still be in
    // use.
    Konami::ResetGVGameDefinitionsForTest();
    Write({.eeprom_size = size});
    Error error;
    EXPECT_FALSE(Prepare("btchamp", &error));
    EXPECT_EQ(error.GetDescription(),
              fmt::format("Konami GV EEPROM for 'btchamp' has size {}, expected 128 bytes.", size));
  }
}

TEST_F(KonamiGVContentTest, DiscFileNamesGetTheirExtensionUnlessADotIsFollowedByACharacter)
{
  struct Case
  {
    const char* name;
    const char* file;
  };
  // The text after the dot need not be "chd": "d.isc" stays as it is. A dot at the very end does
  // not count, so "." becomes "..chd".
  const Case cases[] = {
    {"disc", "disc.chd"}, {"disc.chd", "disc.chd"}, {"disc.", "disc..chd"}, {"d.isc", "d.isc"}, {".", "..chd"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Konami::MakeCHDFileName(c.name), c.file) << c.name;

  // The database's media name finds the disc the same way.
  Write({.disc_name = "disc.", .disc_file = "disc..chd"});
  Error error;
  const std::optional<KonamiGVContent> content = Prepare("btchamp", &error);
  ASSERT_TRUE(content) << error.GetDescription();
  EXPECT_EQ(content->chd_path, RomsPath("btchamp/disc..chd"));
}

TEST_F(KonamiGVContentTest, TheDiscMustExistAndCarryTheExpectedSHA1)
{
  struct Case
  {
    const char* name;
    SetSpec spec;
    std::string expected; // "{}" stands for the disc's path
  };
  const Case cases[] = {
    {"missing", {.disc_file = "other.chd"}, "Konami GV CHD for 'btchamp' was not found:\n{}"},
    {"wrong SHA-1", {.wrong_sha1 = true}, "Konami GV CHD '{}' SHA-1 mismatch."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Konami::ResetGVGameDefinitionsForTest();
    // Removes the previous case's disc, so a leftover file cannot stand in for the one under test.
    FileSystem::RecursiveDeleteDirectory(RomsPath("btchamp").c_str());
    Write(c.spec);
    Error error;
    EXPECT_FALSE(Prepare("btchamp", &error));
    // Both messages name disc.chd, even in the first case, where the file on disk is other.chd.
    EXPECT_EQ(error.GetDescription(), fmt::format(fmt::runtime(c.expected), RomsPath("btchamp/disc.chd")));
  }

  // A file that is no CHD fails with the image's own error.
  KonamiGVTest::WriteFile(RomsPath("btchamp/disc.chd"), std::vector<u8>(4096, 0x42));
  // The last case's database is still loaded. The wording belongs to the image code, so the test
  // asks only for some text.
  Error error;
  EXPECT_FALSE(Prepare("btchamp", &error));
  EXPECT_FALSE(error.GetDescription().empty());
}
