/*
 * Exercises the Konami GQ content loader on sets built on the spot: Write puts a zip, a hard-disk
 * CHD and a game database into a temporary directory, and Prepare hands one database entry to the
 * loader and returns its content or its error. Write has to come first, because Prepare looks its
 * entry up in the database that Write loads. The loader's table of game definitions outlives a
 * single call, so it is reset around each test. The last test takes the longer road through the
 * registered machine handler and follows one set from preparation to shutdown.
 */
#include "core/arcade/konami/konami_content_common.h"
#include "core/arcade/konami/konami_gq_content.h"
#include "core/arcade/konami/konami.h"
#include "core/arcade/machine_handler_registry.h"
#include "core/arcade_boards.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/sha1_digest.h"

#include "core/arcade/archive_writer.h"
#include "core/arcade/arcade_test_util.h"
#include "core/arcade/drive_test_util.h"
#include "konami_gq_test_util.h"
#include "konami_gv_test_util.h"
#include "support/log_recorder.h"

#include <zlib.h>

#include <cctype>

namespace {

// The detour through unsigned char is needed because std::tolower is undefined for negative
// values, which a plain char may hold.
std::string Lower(std::string text)
{
  for (char& ch : text)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

std::string ROMEntry(std::string_view role, std::string_view name, const std::vector<u8>& data)
{
  // Doubled braces come out as single literal ones. The checksum is padded to eight digits, so a
  // CRC-32 with leading zeros keeps its full width.
  return fmt::format("{{role: {}, name: {}, size: {}, crc32: {:08x}, sha1: {}}}", role, name, data.size(),
                     static_cast<u32>(crc32_z(0, data.data(), data.size())),
                     SHA1Digest::DigestToString(SHA1Digest::GetDigestOfSpan(data)));
}

// The defaults describe a complete set that loads; a test names just the fields in which its set
// departs from that. Designated initializers must follow the order of declaration here.
struct SetSpec
{
  std::string disk_file = "disk.chd"; // where the test puts the CHD, under roms/cryptklr
  bool with_samples = true;           // the zip holds the "pcm_samples" member
  // Falsifies the digest in the database and leaves the CHD itself intact.
  bool wrong_sha1 = false;
  size_t rom_size = 4096;  // of the sound program and the samples
  bool with_bios = false;  // a "bios" ROM of the firmware's size
};

class KonamiGQContentTest : public ::testing::Test
{
protected:
  void SetUp() override { Konami::ResetGQGameDefinitionsForTest(); }
  void TearDown() override { Konami::ResetGQGameDefinitionsForTest(); }

  // cryptklr with its two ROMs in roms/cryptklr.zip and its hard disk; "nodisk" lacks the
  // hard-disk media, "gvgame" belongs to another handler.
  void Write(const SetSpec& spec)
  {
    const TestSupport::ChdImage chd = DriveTest::MakeDisk({});
    KonamiGVTest::WriteFile(RomsPath("cryptklr/" + spec.disk_file), chd.file);
    std::string sha1 = Lower(SHA1Digest::DigestToString(chd.sha1));
    // Swapping the first digit keeps a well-formed digest of the same length that is sure to
    // differ: "a3..." becomes "03...", and "03..." becomes "13...".
    if (spec.wrong_sha1)
      sha1[0] = sha1[0] == '0' ? '1' : '0';

    // A whole-size program is the sound section's test program, which the board starts.
    m_program = (spec.rom_size == KonamiGQTest::SOUND_ROM_SIZE) ? KonamiGQTest::SoundTestROM()
                                                                : ArcadeTest::Bytes(spec.rom_size, 3);
    m_samples = ArcadeTest::Bytes(spec.rom_size, 5);
    std::vector<ArcadeTest::Member> members = {{"program.bin", m_program}};
    if (spec.with_samples)
      members.push_back({"samples.bin", m_samples});
    // Both entries are listed even when with_samples is false, so the manifest then asks for a
    // member that the zip lacks. The bracket stays open for the optional BIOS entry.
    std::string roms = fmt::format("roms: [{}, {}", ROMEntry("sound_program", "program.bin", m_program),
                                   ROMEntry("pcm_samples", "samples.bin", m_samples));
    if (spec.with_bios)
    {
      const std::vector<u8> bios = ArcadeTest::Bytes(0x80000, 9);
      members.push_back({"bios.bin", bios});
      roms += ", " + ROMEntry("bios", "bios.bin", bios);
    }
    roms += "]";
    // A failed ASSERT leaves only Write; the calling test goes on.
    ASSERT_TRUE(ArcadeTest::WriteZip(RomsPath("cryptklr.zip"), members));
    // The numbered arguments let the three games share one ROM list. "nodisk" differs from
    // "cryptklr" only in having no media, while "gvgame" has a disk and takes its common fields
    // from "gnet".
    const std::string games = fmt::format(
      "  cryptklr: {{{0}, {1}, media: [{{role: HardDisk, type: chd_hard_disk, name: disk, sha1: {2}}}]}}\n"
      "  nodisk: {{{0}, {1}}}\n"
      "  gvgame: {{{3}, {1}, media: [{{role: harddisk, type: chd_hard_disk, name: disk, sha1: {2}}}]}}\n",
      ArcadeTest::GameFields("kgq"), roms, sha1, ArcadeTest::GameFields("gnet"));
    // ContentFailures calls Write once per case within a single test, so what the previous call
    // loaded is dropped first.
    ArcadeDatabase::Internal::ResetForTest();
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeDocument(
      games, "  kgq: {name: GQ, manufacturer: Konami, hardwareFamily: gq, machineHandler: konami_gq, maxPlayers: 3}\n")));
  }

  std::string RomsPath(const std::string& name) const { return m_db.Dir().File("roms/" + name); }

  // An unknown name borrows the entry of "cryptklr" and only the id is replaced. Such a name
  // therefore reaches the loader's own lookup with otherwise valid data, and a refusal can come
  // only from the id. The id keeps the caller's spelling, so "CRYPTKLR" arrives in upper case.
  std::optional<KonamiGQContent> Prepare(std::string_view set, Error* error)
  {
    const ArcadeDatabase::GameEntry* entry = ArcadeDatabase::GetGame(set);
    ArcadeDatabase::GameEntry game = entry ? *entry : *ArcadeDatabase::GetGame("cryptklr");
    game.id = set;
    return Konami::EnsureGQGameDefinitionsInitialized(RomsPath("cryptklr.zip"), game, error);
  }

  ArcadeTest::DatabaseFixture m_db;
  std::vector<u8> m_program;
  std::vector<u8> m_samples;
};

} // namespace

TEST_F(KonamiGQContentTest, PreparesTheContentOfASetNamedInAnyCase)
{
  Write({});
  Error error;
  const std::optional<KonamiGQContent> content = Prepare("CRYPTKLR", &error);
  ASSERT_TRUE(content) << error.GetDescription();
  ASSERT_NE(content->definition, nullptr);
  EXPECT_EQ(content->definition->canonicalSet, "cryptklr");
  EXPECT_EQ(content->definition->title, "Title");
  EXPECT_EQ(content->definition->diskName, "disk");
  EXPECT_EQ(content->set_name, "cryptklr");
  EXPECT_EQ(content->sound_program, m_program);
  EXPECT_EQ(content->pcm_samples, m_samples);
  EXPECT_EQ(content->chd_path, RomsPath("cryptklr/disk.chd"));
  EXPECT_EQ(content->chd_sha1, content->definition->diskSha1) << "a lower-case digest matches";
  // Three games are in the database, but only the one with a GQ system and a disk becomes a
  // definition.
  ASSERT_EQ(Konami::GetGQGameDefinitions().size(), 1u);
}

TEST_F(KonamiGQContentTest, SetsOutsideTheTableAreNotRecognized)
{
  Write({});
  TestSupport::LogRecorder log;
  const std::string missing = "Konami GQ database entry 'nodisk' is missing its hard-disk manifest.";
  // "cryptkl" is one letter short and "cryptklrx" one too long, so a prefix match would show up
  // here. "nodisk" comes twice for the sake of the count below.
  for (const char* set : {"nodisk", "gvgame", "cryptkl", "cryptklrx", "nodisk"})
  {
    SCOPED_TRACE(set);
    Error error;
    EXPECT_FALSE(Prepare(set, &error));
    EXPECT_EQ(error.GetDescription(), fmt::format("Konami GQ game '{}' is not a recognized GQ set.", set));
  }
  // One message for five calls: the table is built once and then reused, not rebuilt at each
  // lookup.
  EXPECT_EQ(log.CountContaining(missing), 1u);
  for (const auto& entry : log.Entries())
  {
    if (entry.message == missing)
    {
      EXPECT_EQ(entry.level, LOGLEVEL::Error);
      EXPECT_EQ(entry.function, "EnsureGQGameDefinitionsInitialized");
    }
  }
}

TEST_F(KonamiGQContentTest, ContentFailures)
{
  struct Case
  {
    const char* name;
    SetSpec spec;
    std::string expected; // "{}" stands for the disk's path
  };
  const Case cases[] = {
    {"samples after the program", {.with_samples = false}, ""},
    {"missing disk", {.disk_file = "other.chd"}, "Konami GQ CHD for 'cryptklr' was not found:\n{}"},
    {"wrong SHA-1", {.wrong_sha1 = true}, "Konami GQ CHD '{}' SHA-1 mismatch."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each case loads a new database, possibly with another digest; definitions kept from the case
    // before would hide that.
    Konami::ResetGQGameDefinitionsForTest();
    // Without this, the "missing disk" case would find the disk.chd that the first case wrote.
    FileSystem::RecursiveDeleteDirectory(RomsPath("cryptklr").c_str());
    Write(c.spec);
    Error error;
    EXPECT_FALSE(Prepare("cryptklr", &error));
    // An empty expectation marks the case in which the error only has to name the absent member.
    if (c.expected.empty())
      EXPECT_NE(error.GetDescription().find("samples.bin"), std::string::npos) << error.GetDescription();
    else
      EXPECT_EQ(error.GetDescription(), fmt::format(fmt::runtime(c.expected), RomsPath("cryptklr/disk.chd")));
  }

  // A file that is no CHD fails with the reader's own error.
  KonamiGVTest::WriteFile(RomsPath("cryptklr/disk.chd"), std::vector<u8>(4096, 0x42));
  Error error;
  EXPECT_FALSE(Prepare("cryptklr", &error));
  EXPECT_FALSE(error.GetDescription().empty());
}

TEST(KonamiCHDFileName, TheFallbackNameGetsAnExtensionUnlessADotIsFollowedByACharacter)
{
  struct Case
  {
    const char* name;
    const char* file;
  };
  // In "disk." nothing follows the dot, so the name counts as having no extension and the whole
  // ".chd" is appended, which gives two dots.
  for (const Case c : {Case{"disk.img", "disk.img"}, Case{"disk", "disk.chd"}, Case{"disk.", "disk..chd"}})
    EXPECT_EQ(Konami::MakeCHDFileName(c.name), c.file) << c.name;
}

TEST_F(KonamiGQContentTest, TheHandlerPreparesBootsResetsAndShutsDownASyntheticSet)
{
  // 0x80000 is 524288, the size that the dispatch_ready message must report for both ROMs.
  Write({.rom_size = 0x80000, .with_bios = true});
  const LOGLEVEL level = Log::GetLogLevel();
  Log::SetLogLevel(LOGLEVEL::Verbose);
  TimingEvents::Reset();
  const ArcadeDatabase::GameEntry& game = *ArcadeDatabase::GetGame("cryptklr");
  const TestSupport::TempDir data;
  const Arcade::MachineBootContext context(RomsPath("cryptklr.zip"), game, *ArcadeDatabase::GetSystem(game.system),
                                           data.Path());
  const std::unique_ptr<Arcade::MachineHandler> handler = Arcade::CreateRegisteredMachineHandler("konami_gq");
  // Recording has to begin before Prepare, or the loader's message would be missed.
  TestSupport::LogRecorder log;
  Error error;
  ASSERT_TRUE(handler->Prepare(context, &error)) << error.GetDescription();
  ASSERT_TRUE(handler->Boot(context, &error)) << error.GetDescription();
  EXPECT_TRUE(log.Contains(fmt::format("KonamiGQ.Loader dispatch_ready canonical_set='cryptklr' "
                                       "sound_program_size=524288 pcm_size=524288 chd_path='{}'",
                                       RomsPath("cryptklr/disk.chd"))));
  EXPECT_TRUE(Konami::IsGQActive());
  std::vector<Arcade::NVRAMComponent> components;
  handler->AppendNVRAMComponents(components);
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(components[0].name, "eeprom");

  // Reset and shutdown go straight to the board's functions rather than through the handler; the
  // board must name its set in both messages.
  Konami::ResetGQ();
  EXPECT_TRUE(log.Contains("KonamiGQ.Lifecycle reset canonical_set='cryptklr'"));
  Konami::ShutdownGQ();
  EXPECT_TRUE(log.Contains("KonamiGQ.Lifecycle shutdown canonical_set='cryptklr'"));
  EXPECT_FALSE(Konami::IsGQActive());
  // The EEPROM file must still be in the data directory after shutdown, at its full 128 bytes.
  EXPECT_EQ(KonamiGVTest::ReadFile(data.File("nvram/cryptklr/eeprom")).size(), 128u);
  Log::SetLogLevel(level);
}
