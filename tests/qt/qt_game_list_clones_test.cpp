/*
 * Checks which clones of a game the context menu offers to start from the parent's archive. A
 * small database with one parent and three clones is built as text, and zip files with chosen ROMs
 * are written beside it. Each lookup is judged by the clones it returns and, where it offers none,
 * by the log line giving the reason.
 */
#include "qt/gamelistcontextmenu.h"

#include "../core/arcade/arcade_test_util.h"
#include "../core/arcade/archive_writer.h"

#include "common/sha1_digest.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Describes one ROM for the database text. Size and checksums are computed from the same bytes
// that later go into the zip, so an archive holding the data matches its entry.
std::string RomYaml(const char* name, const std::vector<u8>& data)
{
  return fmt::format("{{role: program, name: {}, size: {}, crc32: {:08x}, sha1: {}, required: true}}", name,
                     data.size(), static_cast<u32>(crc32_z(0, data.data(), data.size())),
                     SHA1Digest::DigestToString(SHA1Digest::GetDigestOfSpan(data)));
}

TEST(QtGameListClones, ClonesNeedTheirROMsInTheParentsArchive)
{
  ArcadeTest::DatabaseFixture db;
  const std::vector<u8> parent_rom = ArcadeTest::Bytes(64, 1);
  const std::vector<u8> clone_roms[] = {ArcadeTest::Bytes(64, 2), ArcadeTest::Bytes(64, 3), ArcadeTest::Bytes(64, 4)};
  std::string games = "  par: {" + ArcadeTest::GameFields("zn") + ", roms: [" + RomYaml("p.bin", parent_rom) + "]}\n";
  // Makes kid0 to kid2, each needing one ROM of its own, k0.bin to k2.bin. Only kid1 has a region,
  // which shows up in its label later.
  for (int i = 0; i < 3; i++)
  {
    games += fmt::format("  kid{}: {{parent: par, {}, region: {}, roms: [{}]}}\n", i, ArcadeTest::GameFields("zn"),
                         (i == 1) ? "Japan" : "", RomYaml(fmt::format("k{}.bin", i).c_str(), clone_roms[i]));
  }
  ASSERT_TRUE(db.Load(ArcadeTest::MakeDocument(
    games, "  zn: {name: ZN, manufacturer: Sony, hardwareFamily: zn, machineHandler: unregistered_zn, maxPlayers: 2}\n")));

  const std::string zip = db.Dir().File("par.zip");
  ASSERT_TRUE(ArcadeTest::WriteZip(zip, {{"p.bin", parent_rom}}));
  const GameListContextMenu::EntryInfo entry = {zip, "par", "Title"};
  // Accepts every machine handler name in place of the default check, so the lookups below get
  // past the unregistered handler and reach the ROM check.
  const auto any_handler = [](std::string_view) { return true; };

  // A system whose machine handler is not registered loads no split sets.
  {
    TestSupport::LogRecorder log;
    EXPECT_TRUE(GameListContextMenu::FindClones(entry).empty());
    EXPECT_TRUE(log.Contains(
      "Clone launch unavailable for parent 'par': machine handler 'unregistered_zn' does not support split/merged sets."));
  }

  // Every clone's ROM is missing from the parent's archive: each is suppressed, then the summary.
  {
    // A recorder of its own keeps this block's messages apart from those of the block before.
    TestSupport::LogRecorder log;
    EXPECT_TRUE(GameListContextMenu::FindClones(entry, any_handler).empty());
    for (int i = 0; i < 3; i++)
    {
      EXPECT_TRUE(log.Contains(fmt::format(
        "Clone 'kid{}' suppressed for parent 'par': required ROMs could not be resolved using archive anchor '{}'.", i,
        zip)));
    }
    EXPECT_TRUE(log.Contains(
      "Start Clone menu suppressed for parent 'par': none of 3 database clone(s) could resolve their required ROMs."));
  }

  // A merged archive offers the clones it holds.
  FileSystem::DeleteFile(zip.c_str(), nullptr);
  ASSERT_TRUE(ArcadeTest::WriteZip(zip, {{"p.bin", parent_rom}, {"k1.bin", clone_roms[1]}}));
  const std::vector<GameListContextMenu::Clone> clones = GameListContextMenu::FindClones(entry, any_handler);
  // The archive now holds k1.bin next to the parent's ROM. The ROMs of kid0 and kid2 are still
  // missing, so one clone is left.
  ASSERT_EQ(clones.size(), 1u);
  EXPECT_EQ(clones[0].id, "kid1");
  // The anchor is the parent's archive, since that is where the clone's ROM was found.
  EXPECT_EQ(clones[0].anchor, zip);
  // The label joins the entry's title, the clone's region and its id.
  EXPECT_EQ(clones[0].label, QStringLiteral("Title - Japan [kid1]"));

  // A clone's own entry, and an entry the database does not know, offer none.
  TestSupport::LogRecorder log;
  // kid1.zip is never written: the entry is refused because the database lists kid1 as a clone,
  // whatever is on disk.
  EXPECT_TRUE(GameListContextMenu::FindClones({db.Dir().File("kid1.zip"), "kid1", "Title"}, any_handler).empty());
  EXPECT_TRUE(log.Contains(fmt::format("Clone launch unavailable for '{}': database game 'kid1' is a clone of 'par'.",
                                       db.Dir().File("kid1.zip"))));
  EXPECT_TRUE(GameListContextMenu::FindClones({"/roms/nothing.zip", "", ""}, any_handler).empty());
  EXPECT_TRUE(log.Contains(
    "Clone launch unavailable for '/roms/nothing.zip' (serial ''): entry is not present in the arcade database."));
}

} // namespace
