/*
 * Feeds small YAML documents to the arcade database and compares its warnings and errors word for
 * word and in order, then its lookups and content hash. The outcome of the first load is kept,
 * failure included, so a new document needs a new DatabaseFixture. Structural faults end the load
 * at the first one, while validation goes on through the whole document and leaves the entries
 * available, though the load still counts as failed.
 */
#include "arcade_test_util.h"

#include "common/sha1_digest.h"

#include "support/host_error_reports.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ArcadeDatabase;
using ArcadeTest::GameFields;
using ArcadeTest::MakeDocument;

namespace {

// Reduces the log to what the loader complained about. The function name goes in front, so the
// expected lines also pin who reported the problem; "operator()" is what a lambda reports as its
// name.
std::vector<std::string> ErrorAndWarningLines(const TestSupport::LogRecorder& log)
{
  std::vector<std::string> lines;
  for (const auto& entry : log.Entries())
  {
    // Severer levels have lower values, so this keeps warnings and errors and drops the
    // informational lines.
    if (entry.level <= LOGLEVEL::Warning && entry.channel == "ArcadeDatabase")
      lines.push_back(entry.function + ": " + entry.message);
  }
  return lines;
}

constexpr const char* SHA1_A = "0123456789abcdef0123456789abcdef01234567";

} // namespace

TEST(ArcadeDatabaseLoad, DocumentFailuresAndTheirMessages)
{
  struct Case
  {
    std::string text;
    std::vector<std::string> messages;
  };
  const std::string game = "  g1: {" + GameFields() + "}\n";
  const std::vector<Case> cases = {
    {"schemaVersion: 2\nsystems: {}\ngames: {}\n",
     {"LoadDatabase: Unsupported arcade database schema version 2 (expected 1)."}},
    {"systems: {}\n",
     {"GetUnsigned: Arcade database numeric field 'schemaVersion' is required.",
      "LoadDatabase: Unsupported arcade database schema version 0 (expected 1)."}},
    {MakeDocument("  {}\n"), {"LoadDatabase: Arcade database must contain non-empty systems and games maps."}},
    {MakeDocument(game, "  GNET: {name: n, manufacturer: m, hardwareFamily: f, machineHandler: h}\n"),
     {"ParseSystem: Duplicate arcade system id 'GNET'."}},
    {MakeDocument(game + "  g2: {archive: roms/G1.7z, " + GameFields() + "}\n"),
     {"ParseGame: Duplicate arcade game id or archive for 'g2'."}},
    // A key written twice reaches the loader twice.
    {MakeDocument(game + game), {"ParseGame: Duplicate arcade game id or archive for 'g1'."}},
    {MakeDocument(game, "controlLayouts:\n  l: {displayName: L, controllerType: arcade}\n  L: {displayName: L, "
                        "controllerType: arcade}\n"),
     {"ParseControlLayout: Duplicate arcade control layout id 'L'."}},
    {"schemaVersion: 1\nname: \"abc\n",
     {"operator(): Arcade database parse error at 2:8 (offset=24): double-quoted scalar without closing quote"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    ArcadeTest::DatabaseFixture fixture;
    TestSupport::LogRecorder log;
    EXPECT_FALSE(fixture.Load(c.text));
    EXPECT_EQ(ErrorAndWarningLines(log), c.messages);
    // No hash may be offered for a document that was refused.
    EXPECT_TRUE(GetContentHash().empty());
  }
}

TEST(ArcadeDatabaseLoad, MissingFileFindsNothingAndTellsTheUserOnce)
{
  ArcadeTest::DatabaseFixture fixture;
  // Throws away reports left by earlier tests, so the count below covers this test alone.
  TestSupport::TakeHostErrorReports();
  TestSupport::LogRecorder log;
  // The fixture has written no database file, so the read fails.
  EXPECT_FALSE(LoadDatabase());
  EXPECT_EQ(ErrorAndWarningLines(log),
            std::vector<std::string>{"LoadDatabase: Failed to read universal arcade database 'dedarevo.yaml'."});
  EXPECT_EQ(GetGame("g1"), nullptr);
  EXPECT_TRUE(GetAllGames().empty());
  // The failure is remembered as well: this call answers false without a second report to the
  // user.
  EXPECT_FALSE(LoadDatabase());
  const std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "Failed to read universal arcade database 'dedarevo.yaml'.");
}

TEST(ArcadeDatabaseLoad, ValidationReportsEveryProblemAndKeepsEntries)
{
  ArcadeTest::DatabaseFixture fixture;
  // Doubled braces are fmt's escape for single ones. The entry is used twice in g2, which gives
  // the duplicate role "Main".
  const std::string rom = fmt::format("{{role: Main, name: a.bin, sha1: {}, size: 4}}", SHA1_A);
  // Good neighbours are mixed in and must stay unreported. off.bin needs 1 + 16 = 17 bytes of a
  // 16-byte region, while ok.bin fits exactly. nohash.bin lacks its sha1; opt.bin has no hashes at
  // all but is not required. lost.bin is optional too, yet its region must exist. "MAIN" finds the
  // role "Main", as case is ignored, and for the same reason "R" and "NV" count as duplicates.
  const std::string text = MakeDocument(
    "  g1: {" + GameFields("nowhere") + "}\n" + "  g2: {" + GameFields() + ", parent: gone, maxPlayers: 3, " +
      "supportsSystemLink: yes, roms: [" + rom + ", " + rom + "], " +
      "controls: {ports: [{type: trackball, layout: two}, {type: arcade, layout: missing}]}, " +
      "persistentStorage: [{id: nv, type: e, size: 1, defaultRomRole: MAIN}, {id: NV, type: e, size: 1, " +
      "defaultRomRole: none}]}\n",
    "  bp: {name: n, manufacturer: m, hardwareFamily: f, machineHandler: h, biosProfile: prof}\n"
    "  fw: {name: n, manufacturer: m, hardwareFamily: f, machineHandler: h, biosProfile: p, bios: {archive: b.zip,\n"
    "       romRegions: [{id: r, endianness: little, size: 16, width: 16}, {id: R, endianness: big, size: 4, width: "
    "8}],\n"
    "       roms: [{name: ok.bin, size: 16, crc32: 01234567, sha1: " +
      std::string(SHA1_A) +
      ", region: r},\n"
      "              {name: off.bin, size: 16, offset: 1, crc32: 01234567, sha1: " +
      std::string(SHA1_A) +
      ", region: r},\n"
      "              {name: nohash.bin, size: 4, crc32: 01234567}, {name: opt.bin, size: 4, required: false},\n"
      "              {name: lost.bin, size: 4, region: q, required: false}],\n"
      "       undumpedRoms: [{name: u.bin, size: 2, region: nowhere}]}}\n"
      "controlLayouts:\n  two: {displayName: Two, controllerType: arcade}\n");
  TestSupport::LogRecorder log;
  EXPECT_FALSE(fixture.Load(text));
  // The systems come first and then the games, each in document order, so a reordered check fails
  // here too.
  EXPECT_EQ(
    ErrorAndWarningLines(log),
    (std::vector<std::string>{
      "ValidateDatabase: Arcade system 'bp' field 'biosProfile' references 'prof' but no structured field 'bios' "
      "definition exists.",
      "ValidateDatabase: Arcade system 'fw' firmware 'p' defines duplicate ROM region id 'R' in field 'romRegions'.",
      "ValidateDatabase: Arcade system 'fw' firmware 'p' ROM 'off.bin' fields 'offset'/'size' exceed ROM region 'r' "
      "size 16.",
      "ValidateDatabase: Arcade system 'fw' firmware 'p' required ROM 'nohash.bin' must provide fields 'crc32' and "
      "'sha1'.",
      "ValidateDatabase: Arcade system 'fw' firmware 'p' ROM 'lost.bin' field 'region' references missing ROM region "
      "'q'.",
      "ValidateDatabase: Arcade system 'fw' firmware 'p' undumped ROM 'u.bin' field 'region' references missing ROM "
      "region 'nowhere'.",
      "ValidateDatabase: Arcade game 'g1' references missing system 'nowhere'.",
      "ValidateDatabase: Arcade game 'g2' supports 3 players, exceeding system 'gnet' maximum 2.",
      "ValidateDatabase: Arcade game 'g2' references parent 'gone' which is not currently present. Parent "
      "relationships are metadata only.",
      "ValidateDatabase: Arcade game 'g2' port layout 'two' does not match its controller type.",
      "ValidateDatabase: Arcade game 'g2' references missing control layout 'missing'.",
      "ValidateDatabase: Arcade game 'g2' defines duplicate ROM role 'Main'.",
      "ValidateDatabase: Arcade game 'g2' defines duplicate persistent storage id 'NV'.",
      "ValidateDatabase: Arcade game 'g2' persistent storage 'NV' references missing ROM role 'none'.",
    }));
  EXPECT_TRUE(GetContentHash().empty());
  // Validation does not throw entries away: both games are still found, even g1 with its missing
  // system.
  EXPECT_NE(GetGame("G1"), nullptr);
  EXPECT_NE(GetGame("g2"), nullptr);
  EXPECT_EQ(GetAllGames().size(), 2u);
}

TEST(ArcadeDatabaseLoad, GoodDatabaseRecordsLookupsAndHash)
{
  ArcadeTest::DatabaseFixture fixture;
  // SFEX names a parent that does not exist, which is a warning and does not stop the load.
  // "aliased" repeats the fields of "anchored" through a YAML anchor.
  const std::string text = MakeDocument(
    "  SFEX: {archive: 'sets/SFEX.7z', " + GameFields() + ", parent: gone}\n" + "  anchored: &entry {" + GameFields() +
    ", genre: Fighting, controls: {ports: [{type: arcade}, {type: arcade}]}}\n" + "  aliased: *entry\n");
  TestSupport::LogRecorder log;
  ASSERT_TRUE(fixture.Load(text));
  // The hash is the SHA-1 of the document's bytes as written, so even a change in spacing gives
  // another one.
  EXPECT_EQ(GetContentHash(), SHA1Digest::DigestToString(SHA1Digest::GetDigest(text.data(), text.size())));
  EXPECT_TRUE(log.Contains("Loaded universal arcade database: 2 systems, 3 games, 0 control layouts."));
  EXPECT_TRUE(log.Contains("Loaded structured arcade firmware: 0 definitions, 0 ROM members, 0 ROM regions, 0 undumped "
                           "requirements."));

  // The addresses are compared: each spelling must lead to the stored entry itself, here the first
  // game of the document.
  for (const char* id : {"SFEX", "sfex", "SfEx"})
    EXPECT_EQ(GetGame(id), &GetAllGames()[0]);
  // Case is ignored, but a trailing space is not trimmed.
  EXPECT_EQ(GetGame("sfex "), nullptr);
  EXPECT_EQ(GetGame("sfex")->id, "SFEX");
  // The entry's archive is "sets/SFEX.7z". The match goes by the bare file name, without folder,
  // extension or case. A path that leads on into the archive, as in the readme check below, finds
  // nothing.
  EXPECT_EQ(GetGameForArchivePath("/roms/sfex.ZIP"), GetGame("sfex"));
  EXPECT_EQ(GetGameForPath("/roms/Anchored.7Z"), GetGame("anchored"));
  EXPECT_EQ(GetGameForArchivePath("/roms/sfex.zip/readme"), nullptr);
  const GameEntry* aliased = GetGame("aliased");
  ASSERT_NE(aliased, nullptr);
  EXPECT_EQ(aliased->genre, "Fighting");
  // The default archive comes from the entry's own key, although its fields are shared with
  // "anchored".
  EXPECT_EQ(aliased->archive, "aliased.zip");
  EXPECT_EQ(aliased->ports[1].controllerType, ControllerType::Arcade);
  // Two ports are listed; the next slot keeps its default of no controller.
  EXPECT_EQ(aliased->ports[2].controllerType, ControllerType::None);

  // Later calls answer from the first load, whatever the file says now.
  fixture.WriteDatabase("schemaVersion: 9\n");
  // Schema version 9 would be refused if the file were read again, so a true answer shows that it
  // was not.
  EXPECT_TRUE(LoadDatabase());
  EXPECT_NE(GetGame("sfex"), nullptr);
}

TEST(ArcadeDatabaseLoad, AliasBombIsRefusedAtTheAlias)
{
  // Ten items in a0, and ten aliases of the level before in each further one: a1 stands for 100
  // items, a2 for 1000, and a8 for 10^9, from a text of well under a kilobyte. The loader has to
  // stop while expanding, not afterwards.
  std::string text = "schemaVersion: 1\na0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; i++)
    text +=
      fmt::format("a{0}: &a{0} [*a{1}, *a{1}, *a{1}, *a{1}, *a{1}, *a{1}, *a{1}, *a{1}, *a{1}, *a{1}]\n", i, i - 1);
  ArcadeTest::DatabaseFixture fixture;
  TestSupport::LogRecorder log;
  EXPECT_FALSE(fixture.Load(text));
  const std::vector<std::string> lines = ErrorAndWarningLines(log);
  ASSERT_EQ(lines.size(), 1u);
  // The position is left open; the beginning and the reason are what count.
  EXPECT_TRUE(lines[0].starts_with("operator(): Arcade database parse error at ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("alias expansion exceeds the node budget")) << lines[0];
}

TEST(ArcadeDatabaseLoad, IllFormedUTF8IsRefusedWhereItStands)
{
  // A bad byte inside a directive once hung the parser.
  ArcadeTest::DatabaseFixture fixture;
  TestSupport::LogRecorder log;
  EXPECT_FALSE(fixture.Load("schemaVersion: 1\n%Y \x84\n"));
  const std::vector<std::string> lines = ErrorAndWarningLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "operator(): Arcade database parse error at 2:4 (offset=20): invalid UTF-8");
}

TEST(ArcadeDatabaseLoad, ThreeThreadsShareTheFirstLoad)
{
  ArcadeTest::DatabaseFixture fixture;
  fixture.WriteDatabase(MakeDocument("  g1: {" + GameFields() + "}\n"));
  TestSupport::LogRecorder log;
  std::vector<std::thread> threads;
  // Each thread writes its own element, so no lock is needed. The array must outlive the threads,
  // which the joins below ensure.
  bool results[3] = {};
  for (int i = 0; i < 3; i++)
    threads.emplace_back([&results, i] { results[i] = LoadDatabase() && GetGame("g1") != nullptr; });
  for (std::thread& thread : threads)
    thread.join();
  // May be read only after the joins. A thread that came second must have waited for the load, or
  // GetGame would have found nothing.
  EXPECT_TRUE(results[0] && results[1] && results[2]);
  int loads = 0;
  for (const auto& entry : log.Entries())
    loads += entry.message.starts_with("Loaded universal arcade database");
  // Exactly one thread loaded the file; the other two used its result.
  EXPECT_EQ(loads, 1);
}
